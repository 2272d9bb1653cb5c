#pragma once

#include <QStringList>
#include <memory>

#include "app/AppIcon.h"
#include "app/Oribel1.h"
#include "dialogs/FolderModel.h"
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

// The folder chooser is headed by `topFolders`: the desktop's own folders and disks unless others
// are given; it looks into folders through `folderCalls`.
Forms CreateForms(const FileProbe& probe = SystemFileProbe(),
                  const std::vector<TopFolder>& topFolders = DesktopTopFolders(),
                  std::shared_ptr<const FolderCalls> folderCalls = SystemFolderCalls());

// Start-up: creates the windows, shows the main window and reads the first of `playlists` (the
// files named on the command line, by absolute names in the file system's bytes) as "Открыть..." would; with none, the list
// stays empty and nothing is read.
Forms StartForms(const QList<QByteArray>& playlists, const FileProbe& probe = SystemFileProbe());

} // namespace oribel
