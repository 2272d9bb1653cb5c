/*
 * Serves a lazily filled tree of folders to Qt views. The top rows are fixed folders and user
 * volumes read from the mount table. A folder's subfolders are read only when a view asks, by jobs
 * on a CallRunner that use the FolderCalls file-system calls. Answers return to the UI thread
 * through the shared Sink, whose model pointer the destructor clears so that late jobs reach
 * nothing. Until an answer comes, a greyed placeholder row or greyed pending links show what is
 * unknown, and m_awaited counts the answers still due, keeping the kick timer running.
 */
#include "dialogs/FolderModel.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <algorithm>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>

#include "platform/QueuedCall.h"
#include "platform/DisplayText.h"

namespace oribel {

namespace {

// Adds a slash only when the folder lacks one, so "/" and "a" give "/a", not "//a".
QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    if (folder.endsWith('/'))
        return QByteArray(folder + name);
    return QByteArray(folder + '/' + name);
}

// The non-empty parts of a path, "." left out.
QList<QByteArray> PathParts(const QByteArray& path)
{
    // Splitting "/a//b/" gives "", "a", "", "b", "". Dropping the empty parts makes it compare
    // equal to "/a/b" in Find.
    QList<QByteArray> parts = path.split('/');
    parts.removeIf([](const QByteArray& part) { return part.isEmpty() || part == "."; });
    return parts;
}

bool IsFolder(const FolderCalls& calls, const QByteArray& path)
{
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder. Any failure counts as no
    // folder.
    return calls.Stat(path.toStdString(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The visible entries of `folder`: those the listing itself says are folders, and the links and
// entries of unknown type, which only a look at their target can tell. With `firstOnly` the
// listing stops at the first folder.
struct Listing {
    std::vector<QByteArray> folders;
    std::vector<QByteArray> maybe;
};

Listing ReadListing(const FolderCalls& calls, const QByteArray& folder, bool firstOnly)
{
    Listing listing;
    calls.ReadFolder(folder.toStdString(), [&](const char* name, unsigned char type) {
        // Skips hidden names, "." and ".." among them. Returning false ends the listing early;
        // returning true goes on.
        if (name[0] == '.')
            return true;
        if (type == DT_DIR) {
            listing.folders.emplace_back(name);
            return !firstOnly;
        }
        if (type == DT_LNK || type == DT_UNKNOWN)
            listing.maybe.emplace_back(name);
        return true;
    });
    return listing;
}

// Whether `folder` holds a visible folder: the listing's own folders first, links only when
// there are none.
bool HasSubfolder(const FolderCalls& calls, const QByteArray& folder)
{
    const Listing listing = ReadListing(calls, folder, true);
    // The cheap case comes first, since a folder type from the listing needs no stat. The links
    // are stat'ed one after another only when no such folder was found.
    if (!listing.folders.empty())
        return true;
    return std::any_of(listing.maybe.begin(), listing.maybe.end(),
                       [&](const QByteArray& name) { return IsFolder(calls, Join(folder, name)); });
}

bool IsUnder(const QString& path, const QString& place)
{
    // The appended slash keeps "/mntx" from counting as under "/mnt".
    return path == place || path.startsWith(place + QLatin1Char('/'));
}

int OctalDigit(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// A field of the mount table: the kernel writes a space, tab, newline and backslash in a path as
// a backslash and three octal digits.
QByteArray DecodeField(std::string_view field)
{
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(field.size()));
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const int a = OctalDigit(field[i + 1]);
            const int b = OctalDigit(field[i + 2]);
            const int c = OctalDigit(field[i + 3]);
            // A first digit above 3 would give more than 255. "\040" gives 4 * 8 = 32, a space.
            // Anything else is kept byte for byte, backslashes included.
            if (a >= 0 && b >= 0 && c >= 0 && a <= 3) {
                bytes.append(static_cast<char>(a * 64 + b * 8 + c));
                i += 3;
                continue;
            }
        }
        bytes.append(field[i]);
    }
    return bytes;
}

// Waiting long enough for links to answer before a listing is shown keeps the usual case free
// of greyed rows; a link that takes longer shows as pending.
constexpr std::chrono::milliseconds kLinkGrace{150};

} // namespace

struct FolderModel::Node {
    enum class Probe : signed char { Unknown, Pending, Empty, NotEmpty };
    enum class What : signed char { Folder, PendingLink, Placeholder };

    Node* parent = nullptr;
    int row = 0;
    bool top = false;
    What what = What::Folder;
    TopFolder::Kind kind = TopFolder::Kind::Desktop; // of a top folder
    QByteArray path;
    QByteArray fileName; // the last part of the path, as listed
    QString name;
    bool listed = false;  // the children are known
    bool listing = false; // asked for, not answered yet
    Probe probe = Probe::Unknown;
    std::vector<std::unique_ptr<Node>> children;
};

// Where answers go: the model while it lives. A job that ends after the model has gone finds no
// one to tell.
struct FolderModel::Sink {
    std::mutex mutex;
    FolderModel* model = nullptr;

    // Calls `f` with the model on the UI thread, if the model still lives.
    template <class F> void Answer(F f)
    {
        const std::lock_guard lock(mutex);
        if (model != nullptr)
            PostCall(model, [m = model, f = std::move(f)]() mutable { f(m); });
    }
};

std::vector<MountEntry> ParseMountTable(std::string_view text)
{
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        // A last line without a newline runs to the end of the text, and the min below keeps
        // remove_prefix within bounds.
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));

        std::vector<std::string_view> fields;
        // Fields are split at single spaces, and the empty ones from repeated spaces are dropped.
        // from may reach line.size(), so the field after the last space is kept.
        for (size_t from = 0; from <= line.size();) {
            const size_t to = std::min(line.find(' ', from), line.size());
            if (to > from)
                fields.push_back(line.substr(from, to - from));
            from = to + 1;
        }
        // id, parent, device number, root, mount point, options, optional fields, "-", type,
        // source, options of the file system.
        const auto dash = std::find(fields.begin() + std::min<size_t>(fields.size(), 6),
                                    fields.end(), std::string_view("-"));
        // The search starts past the six fixed fields, so only the separator of the optional
        // fields is taken. A line without it, or without the two fields after it, is skipped.
        if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 3)
            continue;
        // Keeps the mount point and the two fields after the dash, each with its octal escapes
        // decoded.
        entries.push_back({DecodeField(fields[4]), DecodeField(dash[1]), DecodeField(dash[2])});
    }
    return entries;
}

bool IsPseudoFileSystem(const QByteArray& type)
{
    static const char* const pseudo[] = {
        "autofs",          "binfmt_misc", "bpf",        "cgroup",     "cgroup2",     "configfs",
        "debugfs",         "devpts",      "devtmpfs",   "efivarfs",   "fuse.portal", "fusectl",
        "fuse.gvfsd-fuse", "hugetlbfs",   "mqueue",     "nsfs",       "nfsd",        "proc",
        "pstore",          "rootfs",      "rpc_pipefs", "securityfs", "selinuxfs",   "squashfs",
        "sysfs",           "tracefs",
    };
    // An exact match on the type name. A type not in the table is treated as a real file system.
    return std::any_of(std::begin(pseudo), std::end(pseudo),
                       [&type](const char* p) { return type == p; });
}

std::vector<TopFolder> DesktopTopFolders(const FolderCalls& calls)
{
    std::vector<TopFolder> tops;
    // The first entry for a path wins, so when the desktop falls back to home only the Desktop row
    // remains. An empty name becomes the last part of the cleaned path, or the path itself when
    // that part is empty.
    const auto add = [&tops](TopFolder::Kind kind, const QString& path, QString name) {
        const QString clean = QDir::cleanPath(path);
        const QByteArray bytes = QFile::encodeName(clean);
        for (const TopFolder& t : tops)
            if (t.path == bytes)
                return;
        if (name.isEmpty())
            name = QFileInfo(clean).fileName();
        if (name.isEmpty())
            name = clean;
        tops.push_back({kind, name, bytes});
    };

    const QString home = QDir::homePath();
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // When there is no desktop folder on disk, home stands in for it.
    if (desktop.isEmpty() || !IsFolder(calls, QFile::encodeName(desktop)))
        desktop = home;
    add(TopFolder::Kind::Desktop, desktop, {});
    add(TopFolder::Kind::Home, home, {});
    add(TopFolder::Kind::Root, QStringLiteral("/"), QStringLiteral("/"));

    // A volume is named by its mount point, as it is listed.
    std::vector<std::pair<QString, QByteArray>> volumes;
    for (const MountEntry& m : ParseMountTable(calls.ReadMountTable())) {
        const QString rootPath = QFile::decodeName(m.mountPoint);
        if (!m.mountPoint.startsWith('/') || IsPseudoFileSystem(m.type) ||
            !IsUserVolume(rootPath, m.source))
            continue;
        volumes.emplace_back(rootPath, m.mountPoint);
    }
    // Volumes are ordered by their decoded mount point. stable_sort keeps the table's order for
    // equal ones, and add drops a mount point listed twice.
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [rootPath, bytes] : volumes)
        add(TopFolder::Kind::Volume, rootPath, rootPath);
    return tops;
}

bool IsUserVolume(const QString& rootPath, const QByteArray& device)
{
    if (rootPath == QStringLiteral("/"))
        return false;
    // These are checked before the system places below, so "/run/media/u/stick" counts even though
    // "/run" is excluded.
    for (const char* place : {"/media", "/mnt", "/run/media"})
        if (IsUnder(rootPath, QLatin1String(place)))
            return true;
    // Elsewhere only a /dev source counts, and loop devices are left out.
    if (!device.startsWith("/dev/") || device.startsWith("/dev/loop"))
        return false;
    for (const char* place : {"/boot", "/dev", "/efi", "/etc", "/proc", "/run", "/snap", "/sys",
                              "/tmp", "/usr", "/var"})
        if (IsUnder(rootPath, QLatin1String(place)))
            return false;
    return true;
}

FolderModel::FolderModel(const std::vector<TopFolder>& tops, QObject* parent,
                         std::shared_ptr<const FolderCalls> calls)
    : QAbstractItemModel(parent), m_calls(std::move(calls)), m_sink(std::make_shared<Sink>()),
      m_runner(std::make_shared<CallRunner>()), m_root(std::make_unique<Node>())
{
    // Set before any job is posted; only the destructor clears it again.
    m_sink->model = this;
    // While jobs wait, every stalled thread gets a companion.
    m_kick.setInterval(static_cast<int>(CallRunner::StalledAfter.count()));
    connect(&m_kick, &QTimer::timeout, this, [this] {
        m_runner->Kick();
        if (m_awaited == 0)
            m_kick.stop();
    });

    const QFileIconProvider icons;
    m_folderIcon = icons.icon(QFileIconProvider::Folder);
    m_desktopIcon = icons.icon(QFileIconProvider::Desktop);
    m_driveIcon = icons.icon(QFileIconProvider::Drive);

    // The hidden root counts as listed, so hasChildren reads its children and never probes it.
    m_root->listed = true;
    for (const TopFolder& t : tops) {
        auto node = std::make_unique<Node>();
        node->parent = m_root.get();
        // row must match the position in children, since IndexOf builds indexes from it.
        node->row = static_cast<int>(m_root->children.size());
        node->kind = t.kind;
        node->top = true;
        node->path = t.path;
        node->name = t.name;
        m_root->children.push_back(std::move(node));
    }
}

FolderModel::~FolderModel()
{
    {
        // Taken under the mutex, so an Answer already running finishes first and any later one
        // finds null.
        const std::lock_guard lock(m_sink->mutex);
        m_sink->model = nullptr;
    }
    m_runner->Stop();
}

FolderModel::Node* FolderModel::NodeOf(const QModelIndex& index) const
{
    // The invalid index stands for the hidden root, which is Qt's convention for the top level.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex FolderModel::IndexOf(const Node* node) const
{
    if (node == m_root.get())
        return {};
    return createIndex(node->row, 0, node);
}

QByteArray FolderModel::NativePath(const QModelIndex& index) const
{
    // The placeholder row has no path of its own, so it gives an empty path.
    if (!index.isValid() || NodeOf(index)->what == Node::What::Placeholder)
        return {};
    return NodeOf(index)->path;
}

QString FolderModel::Path(const QModelIndex& index) const
{
    return QFile::decodeName(NativePath(index));
}

bool FolderModel::IsPending(const QModelIndex& index) const
{
    return index.isValid() && NodeOf(index)->what != Node::What::Folder;
}

void FolderModel::Post(std::function<void()> job) const
{
    // Each posted job owes one answer on the UI thread, and the kick timer runs until m_awaited is
    // back at zero.
    ++m_awaited;
    m_runner->Post(std::move(job));
    if (!m_kick.isActive())
        m_kick.start();
}

void FolderModel::StartProbe(Node* node) const
{
    node->probe = Node::Probe::Pending;
    // The path is copied, so the worker never reads the node. The node pointer is used again only
    // on the UI thread.
    Post([calls = m_calls, sink = m_sink, node, path = node->path] {
        const bool hasFolders = HasSubfolder(*calls, path);
        // The model keeps every folder node while it lives.
        sink->Answer([node, hasFolders](FolderModel* m) { m->ProbeAnswered(node, hasFolders); });
    });
}

void FolderModel::StartListing(Node* node)
{
    node->listing = true;
    // One greyed row until the answer comes.
    auto placeholder = std::make_unique<Node>();
    placeholder->parent = node;
    placeholder->what = Node::What::Placeholder;
    placeholder->name = PendingText();
    // The placeholder keeps its default row 0, since it is the only row while the listing is
    // pending.
    beginInsertRows(IndexOf(node), 0, 0);
    node->children.push_back(std::move(placeholder));
    endInsertRows();

    Post([calls = m_calls, sink = m_sink, runner = m_runner, node, path = node->path] {
        const Listing listing = ReadListing(*calls, path, false);
        // Each link is looked up on its own, so that one stuck in a share holds back only itself.
        struct Links {
            std::mutex mutex;
            std::condition_variable answered;
            std::vector<std::pair<QByteArray, bool>> known;
            bool delivered = false;
        };
        const auto links = std::make_shared<Links>();
        // Link jobs go to the runner directly rather than through Post, so they add nothing to
        // m_awaited. ListingArrived accounts for the links still pending.
        for (const QByteArray& name : listing.maybe) {
            runner->Post([calls, sink, links, node, target = Join(path, name), name] {
                const bool isFolder = IsFolder(*calls, target);
                {
                    const std::lock_guard lock(links->mutex);
                    if (!links->delivered) {
                        links->known.emplace_back(name, isFolder);
                        links->answered.notify_all();
                        return;
                    }
                }
                // The listing went before (it was posted under the lock): this follows it.
                sink->Answer([node, name, isFolder](FolderModel* m) {
                    m->LinkResolved(node, name, isFolder);
                });
            });
        }
        std::unique_lock lock(links->mutex);
        // Waits at most kLinkGrace for all links; with no links the predicate holds at once. The
        // lock stays held until the job ends, which is after the listing's answer is posted.
        links->answered.wait_for(lock, kLinkGrace,
                                 [&] { return links->known.size() == listing.maybe.size(); });
        // From here on, a link job delivers its own answer. Links already known to be folders join
        // the folders, those known not to be are dropped, and the rest become pending rows.
        links->delivered = true;
        std::vector<QByteArray> folders = listing.folders;
        std::vector<QByteArray> pending;
        for (const QByteArray& name : listing.maybe) {
            const auto known = std::find_if(links->known.begin(), links->known.end(),
                                            [&name](const auto& k) { return k.first == name; });
            if (known == links->known.end())
                pending.push_back(name);
            else if (known->second)
                folders.push_back(name);
        }
        sink->Answer([node, folders = std::move(folders),
                      pending = std::move(pending)](FolderModel* m) mutable {
            m->ListingArrived(node, std::move(folders), std::move(pending));
        });
    });
}

// Makes the view ask again whether `node` opens.
void FolderModel::RefreshBranch(Node* node)
{
    if (node == m_root.get())
        return;
    const QList<QPersistentModelIndex> parents{IndexOf(node->parent)};
    Q_EMIT layoutAboutToBeChanged(parents);
    Q_EMIT layoutChanged(parents);
}

void FolderModel::ProbeAnswered(Node* node, bool hasFolders)
{
    --m_awaited;
    if (node->listed || node->listing)
        return;
    node->probe = hasFolders ? Node::Probe::NotEmpty : Node::Probe::Empty;
    // It was shown as one that opens while the answer was awaited.
    if (!hasFolders)
        RefreshBranch(node);
}

void FolderModel::ListingArrived(Node* node, std::vector<QByteArray> folders,
                                 std::vector<QByteArray> pendingLinks)
{
    // This answer's own count is dropped, and one is added for each pending link whose
    // LinkResolved answer comes later. Two pending links give a net +1.
    m_awaited += static_cast<int>(pendingLinks.size()) - 1;
    const size_t count = folders.size() + pendingLinks.size();
    std::vector<std::unique_ptr<Node>> children;
    children.reserve(count);
    const auto add = [&](const QByteArray& fileName, Node::What what) {
        auto child = std::make_unique<Node>();
        child->parent = node;
        child->what = what;
        child->path = Join(node->path, fileName);
        child->fileName = fileName;
        // Shown as the list shows text: UTF-8 when valid, otherwise Windows-1251.
        child->name = oribel::DisplayText(fileName.toStdString());
        // When the listing holds more entries than m_lookedIntoFolders, each child is taken to
        // open without a probe, so hasChildren starts none for them.
        if (count > m_lookedIntoFolders)
            child->probe = Node::Probe::NotEmpty;
        children.push_back(std::move(child));
    };
    for (const QByteArray& fileName : folders)
        add(fileName, Node::What::Folder);
    for (const QByteArray& fileName : pendingLinks)
        add(fileName, Node::What::PendingLink);
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Case-insensitive in the locale's order, with ties broken by the raw bytes so that names
    // which collate alike still get a fixed order.
    std::sort(children.begin(), children.end(), [&collator](const auto& a, const auto& b) {
        const int order = collator.compare(a->name, b->name);
        return order != 0 ? order < 0 : a->fileName < b->fileName;
    });
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->row = static_cast<int>(i);

    if (!node->children.empty()) { // the row "…"
        beginRemoveRows(IndexOf(node), 0, static_cast<int>(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    node->listing = false;
    node->listed = true;
    // From here on, hasChildren answers from children, not from the probe.
    node->probe = children.empty() ? Node::Probe::Empty : Node::Probe::NotEmpty;
    if (children.empty()) {
        // The branch was laid out as one that opens; now it is known to be empty.
        RefreshBranch(node);
        return;
    }
    beginInsertRows(IndexOf(node), 0, static_cast<int>(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}

void FolderModel::LinkResolved(Node* parent, const QByteArray& fileName, bool isFolder)
{
    --m_awaited;
    // Found by file name, since rows may have moved since the listing arrived. A name already
    // resolved or gone is ignored, though its awaited answer has still been counted off.
    const auto found = std::find_if(parent->children.begin(), parent->children.end(),
                                    [&](const auto& c) { return c->fileName == fileName; });
    if (found == parent->children.end() || (*found)->what != Node::What::PendingLink)
        return;
    Node* link = found->get();
    if (isFolder) {
        link->what = Node::What::Folder;
        const QModelIndex index = IndexOf(link);
        // The row loses its grey look and becomes selectable, and RefreshBranch lets the view ask
        // whether it opens.
        Q_EMIT dataChanged(index, index);
        RefreshBranch(link);
        return;
    }
    beginRemoveRows(IndexOf(parent), link->row, link->row);
    parent->children.erase(found);
    // The rows after the removed one shift up, so every row number is set again.
    for (size_t i = 0; i < parent->children.size(); ++i)
        parent->children[i]->row = static_cast<int>(i);
    endRemoveRows();
    if (parent->children.empty()) {
        parent->probe = Node::Probe::Empty;
        RefreshBranch(parent);
    }
}

QModelIndex FolderModel::Find(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return {};
    const QList<QByteArray> parts = PathParts(path);
    Node* start = nullptr;
    // Starts at -1 so that "/", which has no parts, can match. The top folder sharing the longest
    // leading run of parts wins: for "/home/u/music" with tops "/", "/home/u" and
    // "/home/u/Desktop", "/home/u" is chosen with 2 parts matched.
    qsizetype matched = -1;
    for (const auto& top : m_root->children) {
        const QList<QByteArray> topParts = PathParts(top->path);
        if (topParts.size() > matched && topParts.size() <= parts.size() &&
            std::equal(topParts.begin(), topParts.end(), parts.begin())) {
            start = top.get();
            matched = topParts.size();
        }
    }
    if (start == nullptr)
        return {};

    // Lets the answers in; gives up on a share that does not answer for half a minute.
    QElapsedTimer clock;
    // One clock covers the whole walk, so the half minute is for all steps together, not for each.
    clock.start();
    const auto waitUntil = [&clock](const std::function<bool()>& done) {
        while (!done()) {
            if (clock.elapsed() > 30000)
                return false;
            // Runs the UI event loop so that posted answers such as ListingArrived and
            // LinkResolved are handled while Find waits.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    };
    const auto child = [](Node* node, const QByteArray& fileName) -> Node* {
        const auto found = std::find_if(node->children.begin(), node->children.end(),
                                        [&](const auto& c) { return c->fileName == fileName; });
        return found == node->children.end() ? nullptr : found->get();
    };

    Node* node = start;
    for (qsizetype i = matched; i < parts.size(); ++i) {
        if (!node->listed && !node->listing)
            StartListing(node);
        if (!waitUntil([node] { return node->listed; }))
            return {};
        // A matching pending link is waited for until it becomes a folder or is removed. A missing
        // name ends the wait at once and the walk with an invalid index.
        if (!waitUntil([&] {
                const Node* c = child(node, parts[i]);
                return c == nullptr || c->what == Node::What::Folder;
            }))
            return {};
        node = child(node, parts[i]);
        if (node == nullptr)
            return {};
    }
    return IndexOf(node);
}

QModelIndex FolderModel::index(int row, int column, const QModelIndex& parent) const
{
    // There is one column only, and a parent in another column has no children.
    if (column != 0 || row < 0 || parent.column() > 0)
        return {};
    const Node* node = NodeOf(parent);
    if (static_cast<size_t>(row) >= node->children.size())
        return {};
    return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
}

QModelIndex FolderModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    return IndexOf(NodeOf(child)->parent);
}

int FolderModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(NodeOf(parent)->children.size());
}

int FolderModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool FolderModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return false;
    Node* node = NodeOf(parent);
    // Placeholders and pending links never open.
    if (node->what != Node::What::Folder)
        return false;
    // While a listing is pending, the placeholder makes the branch show as one that opens.
    if (node->listed || node->listing)
        return !node->children.empty();
    // Whether the branch can open: the first visible subfolder is enough to know. Until the
    // answer comes it shows as one that opens.
    if (node->probe == Node::Probe::Unknown)
        StartProbe(node);
    // Unknown (now Pending) and NotEmpty both show as opening. Only a probe that found nothing
    // closes the branch.
    return node->probe != Node::Probe::Empty;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node* node = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return node->name;
    case Qt::DecorationRole:
        if (node->what == Node::What::Placeholder)
            return {};
        if (!node->top)
            return m_folderIcon;
        switch (node->kind) {
        case TopFolder::Kind::Desktop:
            return m_desktopIcon;
        case TopFolder::Kind::Root:
        case TopFolder::Kind::Volume:
            return m_driveIcon;
        // The home folder gets the plain folder icon.
        case TopFolder::Kind::Home:
            break;
        }
        return m_folderIcon;
    default:
        return {};
    }
}

Qt::ItemFlags FolderModel::flags(const QModelIndex& index) const
{
    // What is not known yet shows greyed and cannot be chosen.
    if (!index.isValid() || NodeOf(index)->what != Node::What::Folder)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool FolderModel::canFetchMore(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return false;
    const Node* node = NodeOf(parent);
    // Views call fetchMore when a branch is expanded. A folder is listed once, and never again
    // while its listing is pending.
    return node->what == Node::What::Folder && !node->listed && !node->listing;
}

void FolderModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        StartListing(NodeOf(parent));
}

} // namespace oribel
