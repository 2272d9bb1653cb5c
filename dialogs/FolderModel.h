#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/CallRunner.h"
#include "platform/FolderCalls.h"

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
// volumes a user would pick, by mount point. The volumes come from the mount table's text alone:
// nothing is asked of the mounted file systems, so a hung share or a sleeping disk cannot hold
// up start-up.
std::vector<TopFolder> DesktopTopFolders(const FolderCalls& calls = *SystemFolderCalls());

// One line of the mount table (/proc/self/mountinfo), its escapes (\040 for a space and the
// like) decoded into the bytes they stand for.
struct MountEntry {
    QByteArray mountPoint;
    QByteArray type;
    QByteArray source;
};

// The lines of a mount table's text, in order; malformed lines are left out.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// Whether a file system type is one of the kernel's own views (processes, devices, control
// groups and the like) rather than storage a user keeps files on.
bool IsPseudoFileSystem(const QByteArray& type);

// Whether a mounted volume is one a user would choose a folder on: anything mounted under the
// usual places for removable and extra disks, or a real disk mounted elsewhere outside the
// system's own folders.
bool IsUserVolume(const QString& rootPath, const QByteArray& device);

// A tree of folders, listed when a branch is first opened and never again: the file system is
// not watched. Only folders are listed (symbolic links to folders count), never files or hidden
// folders (names beginning with a dot), sorted by name regardless of case. Names and paths are
// kept as the file system's bytes and decoded for display, so a name that is not valid in the
// locale's encoding is still listed and opened.
//
// Every question to the file system (listing a folder, whether a folder has subfolders, where a
// link leads) runs off the UI thread, so a folder on a share that does not answer holds up
// nothing but itself. Meanwhile a folder being listed shows one greyed row "…"; a folder not yet
// looked into shows as one that opens; a link whose target has not answered yet shows greyed, by
// its name, and becomes a folder or goes when the answer comes.
class FolderModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit FolderModel(const std::vector<TopFolder>& tops, QObject* parent = nullptr,
                         std::shared_ptr<const FolderCalls> calls = SystemFolderCalls());
    ~FolderModel() override;

    // The row shown in a folder while it is being listed.
    static QString PendingText() { return QStringLiteral("…"); }

    // Whether any answer from the file system is still awaited.
    bool Waiting() const { return m_awaited > 0; }
    // Whether the row stands for something not known yet: the row "…" of a folder being listed,
    // or a link whose target has not answered.
    bool IsPending(const QModelIndex& index) const;

    // The folder's path as the file system's bytes; empty for an invalid index.
    QByteArray NativePath(const QModelIndex& index) const;
    // The same path decoded as text.
    QString Path(const QModelIndex& index) const;

    // A view asks every listed folder whether it can open. A folder's folders are looked into
    // for that when there are at most this many of them; in a larger folder each one is taken to
    // open until it is opened, so that opening it stays quick.
    void SetLookedIntoFolders(size_t count) { m_lookedIntoFolders = count; }

    // The index of the folder at the absolute `path`, reached from the top folder whose path is
    // the longest leading part of it, listing the branches on the way (the event loop runs while
    // it waits for them). Invalid when a part of the path is not listed (missing, hidden, not a
    // folder) or no top folder leads to it.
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
    struct Sink;

    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Node* node) const;
    void StartListing(Node* node);
    void StartProbe(Node* node) const;
    void Post(std::function<void()> job) const;
    void ProbeAnswered(Node* node, bool hasFolders);
    void ListingArrived(Node* node, std::vector<QByteArray> folders,
                        std::vector<QByteArray> pendingLinks);
    void LinkResolved(Node* parent, const QByteArray& fileName, bool isFolder);
    void RefreshBranch(Node* node);

    std::shared_ptr<const FolderCalls> m_calls;
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<CallRunner> m_runner;
    mutable QTimer m_kick;
    mutable int m_awaited = 0;
    std::unique_ptr<Node> m_root;
    size_t m_lookedIntoFolders = 1000;
    QIcon m_folderIcon;
    QIcon m_desktopIcon;
    QIcon m_driveIcon;
};

} // namespace oribel
