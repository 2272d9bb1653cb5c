#include "app/Forms.h"

#include "app/AppIcon.h"

namespace oribel {

Forms CreateForms(const FileProbe& probe, const std::vector<TopFolder>& topFolders)
{
    Forms forms;
    forms.MainForm = std::make_unique<TMainForm>(probe);
    forms.MainForm->setWindowIcon(AppIcon());
    forms.DirForm = new TDirForm(forms.MainForm.get(), topFolders);
    forms.AboutForm = new TAboutForm(forms.MainForm.get());
    forms.MainForm->SetForms(forms.DirForm, forms.AboutForm);
    return forms;
}

Forms StartForms(const QList<QByteArray>& playlists, const FileProbe& probe)
{
    Forms forms = CreateForms(probe);
    forms.MainForm->show();
    if (!playlists.isEmpty())
        forms.MainForm->OpenPlaylist(playlists.front());
    return forms;
}

} // namespace oribel
