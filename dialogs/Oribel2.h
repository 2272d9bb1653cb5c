#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <vector>

#include "dialogs/FolderModel.h"

class QFrame;
class QKeyEvent;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QTreeView;

// The folder chooser: a tree of the desktop's folders and two buttons. Shown modally by the file
// commands, hidden between uses, so the selected folder, the open branches, the focused control,
// the position and the size carry over from one use to the next. Ends with 1 for "Выбрать" and 2
// for "Отмена" or the close box; Escape does nothing, and Enter presses a button only while that
// button has the focus.
class TDirForm : public QDialog {
    Q_OBJECT

public:
    // The tree is headed by `topFolders`: the desktop's own unless others are given. The folders
    // are looked into through `calls`, off the UI thread.
    explicit TDirForm(
        QWidget* parent = nullptr,
        const std::vector<oribel::TopFolder>& topFolders = oribel::DesktopTopFolders(),
        std::shared_ptr<const oribel::FolderCalls> calls = oribel::SystemFolderCalls());
    ~TDirForm() override;

    // Controls, in tab order.
    QFrame* pDir = nullptr;      // fills the window above the button bar
    QTreeView* stvDir = nullptr; // fills pDir
    QFrame* pNav = nullptr;      // the button bar along the bottom edge
    QPushButton* bOk = nullptr;
    QPushButton* bCancel = nullptr;

    // The selected folder's full path; empty when no folder is selected. Read after the window
    // has closed with 1; neither checked nor altered.
    QString SelectedFolderPath() const;
    // The same path as the file system's bytes, exact also for names that are not valid text in
    // the locale's encoding.
    QByteArray SelectedFolderNativePath() const;

    // Opens the branches down to the folder at the absolute `path` and selects it, as a user
    // would by clicking through the tree, letting the event loop run while the folders on the
    // way are listed. False, with the selection and the open branches left
    // as they were, when the tree does not lead to that folder (missing, hidden, not a folder,
    // or not an absolute path).
    bool SelectFolder(const QString& path);
    // The same for a path given as the file system's bytes.
    bool SelectFolder(const QByteArray& nativePath);

    // Keeps both buttons at the right end of the bar; runs on every change of the window's size.
    void FormResize();

    oribel::FolderModel* Folders() const { return m_folders; }

    // The close box (and the window menu's Close) ends the window with 2.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void AlignPanels();

    oribel::FolderModel* m_folders = nullptr;
    bool m_shownBefore = false;
};
