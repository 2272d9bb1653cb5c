#include "app/Forms.h"

#include "app/AppIcon.h"

namespace oribel {

Forms CreateForms(const FileProbe& probe)
{
    Forms forms;
    forms.MainForm = std::make_unique<TMainForm>(probe);
    forms.MainForm->setWindowIcon(AppIcon());
    forms.DirForm = new TDirForm(forms.MainForm.get());
    forms.AboutForm = new TAboutForm(forms.MainForm.get());
    forms.MainForm->SetForms(forms.DirForm, forms.AboutForm);
    return forms;
}

} // namespace oribel
