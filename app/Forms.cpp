/*
 * Builds the main window first, then passes it to the constructors of the folder chooser and the
 * about box, and gives both back to it through SetForms. StartForms adds showing the window and
 * reading one playlist.
 */
#include "app/Forms.h"

#include "app/AppIcon.h"

namespace oribel {

Forms CreateForms(const FileProbe& probe, const std::vector<TopFolder>& topFolders,
                  std::shared_ptr<const FolderCalls> folderCalls)
{
    Forms forms;
    forms.MainForm = std::make_unique<TMainForm>(probe);
    forms.MainForm->setWindowIcon(AppIcon());
    forms.DirForm = new TDirForm(forms.MainForm.get(), topFolders, std::move(folderCalls));
    forms.AboutForm = new TAboutForm(forms.MainForm.get());
    forms.MainForm->SetForms(forms.DirForm, forms.AboutForm);
    return forms;
}

Forms StartForms(const QList<QByteArray>& playlists, const FileProbe& probe)
{
    Forms forms = CreateForms(probe);
    forms.MainForm->show();
    // Only the first name is opened; any others are not used here.
    if (!playlists.isEmpty())
        forms.MainForm->OpenPlaylist(playlists.front());
    return forms;
}

} // namespace oribel
