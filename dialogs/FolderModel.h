#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QIcon>
#include <QString>
#include <memory>
#include <vector>

namespace oribel {

// A folder shown at the top level of the folder tree.
struct TopFolder {
    enum class Kind { Desktop, Home, Root, Volume };
    Kind kind = Kind::Desktop;
    QString name;    // as shown
    QByteArray path; // the file system's bytes
};

// The top folders of this desktop, in the order shown: the user's desktop folder (the home folder
// when there is no desktop folder), the home folder, the file system root, then the mounted
// volumes a user would pick, by mount point.
std::vector<TopFolder> DesktopTopFolders();

// Whether a mounted volume is one a user would choose a folder on: anything mounted under the
// usual places for removable and extra disks, or a real disk mounted elsewhere outside the
// system's own folders.
bool IsUserVolume(const QString& rootPath, const QByteArray& device);

// A tree of folders, listed when a branch is first opened and never again: the file system is
// not watched. Only folders are listed (symbolic links to folders count), never files or hidden
// folders (names beginning with a dot), sorted by name regardless of case. Names and paths are
// kept as the file system's bytes and decoded for display, so a name that is not valid in the
// locale's encoding is still listed and opened.
class FolderModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit FolderModel(const std::vector<TopFolder>& tops, QObject* parent = nullptr);
    ~FolderModel() override;

    // The folder's path as the file system's bytes; empty for an invalid index.
    QByteArray NativePath(const QModelIndex& index) const;
    // The same path decoded as text.
    QString Path(const QModelIndex& index) const;

    // A view asks every listed folder whether it can open. A folder's folders are looked into
    // for that when there are at most this many of them; in a larger folder each one is taken to
    // open until it is opened, so that opening it stays quick.
    void SetLookedIntoFolders(size_t count) { m_lookedIntoFolders = count; }

    // The index of the folder at the absolute `path`, reached from the top folder whose path is
    // the longest leading part of it, listing the branches on the way. Invalid when a part of the
    // path is not listed (missing, hidden, not a folder) or no top folder leads to it.
    QModelIndex Find(const QByteArray& path);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Node;

    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Node* node) const;
    void List(Node* node);

    std::unique_ptr<Node> m_root;
    size_t m_lookedIntoFolders = 1000;
    QIcon m_folderIcon;
    QIcon m_desktopIcon;
    QIcon m_driveIcon;
};

} // namespace oribel
