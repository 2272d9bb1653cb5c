#pragma once

#include <memory>

#include "app/AppIcon.h"
#include "app/Oribel1.h"
#include "dialogs/Oribel2.h"
#include "dialogs/Oribel3.h"
#include "platform/FileProbe.h"

namespace oribel {

// The program's three windows, created in order: the main window first (the application's main
// window), then the folder chooser and the about box, both hidden and owned by the main window.
struct Forms {
    std::unique_ptr<TMainForm> MainForm;
    TDirForm* DirForm = nullptr;
    TAboutForm* AboutForm = nullptr;
};

Forms CreateForms(const FileProbe& probe = SystemFileProbe());

} // namespace oribel
