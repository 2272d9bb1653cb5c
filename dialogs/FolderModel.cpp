#include "dialogs/FolderModel.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStorageInfo>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/DisplayText.h"

namespace oribel {

namespace {

QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    if (folder.endsWith('/'))
        return QByteArray(folder + name);
    return QByteArray(folder + '/' + name);
}

// The non-empty parts of a path, "." left out.
QList<QByteArray> PathParts(const QByteArray& path)
{
    QList<QByteArray> parts = path.split('/');
    parts.removeIf([](const QByteArray& part) { return part.isEmpty() || part == "."; });
    return parts;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names of the visible folders in `folder`, in the order the file system gives them; only
// the first one found when `firstOnly`. An unreadable folder has none. The entry's type comes
// from the listing itself; only links and entries of unknown type are looked up.
std::vector<QByteArray> SubfolderNames(const QByteArray& folder, bool firstOnly)
{
    std::vector<QByteArray> names;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            const QByteArray target = Join(folder, QByteArray(entry->d_name));
            isFolder = ::stat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder)
            continue;
        names.emplace_back(entry->d_name);
        if (firstOnly)
            break;
    }
    return names;
}

bool IsUnder(const QString& path, const QString& place)
{
    return path == place || path.startsWith(place + QLatin1Char('/'));
}

} // namespace

struct FolderModel::Node {
    enum class Probe : signed char { Unknown, Empty, NotEmpty };

    Node* parent = nullptr;
    int row = 0;
    bool top = false;
    TopFolder::Kind kind = TopFolder::Kind::Desktop; // of a top folder
    QByteArray path;
    QByteArray fileName; // the last part of the path, as listed
    QString name;
    bool listed = false;
    Probe probe = Probe::Unknown;
    std::vector<std::unique_ptr<Node>> children;
};

std::vector<TopFolder> DesktopTopFolders()
{
    std::vector<TopFolder> tops;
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
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
        desktop = home;
    add(TopFolder::Kind::Desktop, desktop, {});
    add(TopFolder::Kind::Home, home, {});
    add(TopFolder::Kind::Root, QStringLiteral("/"), QStringLiteral("/"));

    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        return a.rootPath() < b.rootPath();
    });
    for (const QStorageInfo& v : volumes) {
        if (!v.isValid() || !v.isReady() || v.isRoot() || !IsUserVolume(v.rootPath(), v.device()))
            continue;
        if (QFileInfo(v.rootPath()).isDir())
            add(TopFolder::Kind::Volume, v.rootPath(), v.displayName());
    }
    return tops;
}

bool IsUserVolume(const QString& rootPath, const QByteArray& device)
{
    if (rootPath == QStringLiteral("/"))
        return false;
    for (const char* place : {"/media", "/mnt", "/run/media"})
        if (IsUnder(rootPath, QLatin1String(place)))
            return true;
    if (!device.startsWith("/dev/") || device.startsWith("/dev/loop"))
        return false;
    for (const char* place : {"/boot", "/dev", "/efi", "/etc", "/proc", "/run", "/snap", "/sys",
                              "/tmp", "/usr", "/var"})
        if (IsUnder(rootPath, QLatin1String(place)))
            return false;
    return true;
}

FolderModel::FolderModel(const std::vector<TopFolder>& tops, QObject* parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{
    const QFileIconProvider icons;
    m_folderIcon = icons.icon(QFileIconProvider::Folder);
    m_desktopIcon = icons.icon(QFileIconProvider::Desktop);
    m_driveIcon = icons.icon(QFileIconProvider::Drive);

    m_root->listed = true;
    for (const TopFolder& t : tops) {
        auto node = std::make_unique<Node>();
        node->parent = m_root.get();
        node->row = static_cast<int>(m_root->children.size());
        node->kind = t.kind;
        node->top = true;
        node->path = t.path;
        node->name = t.name;
        m_root->children.push_back(std::move(node));
    }
}

FolderModel::~FolderModel() = default;

FolderModel::Node* FolderModel::NodeOf(const QModelIndex& index) const
{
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
    return index.isValid() ? NodeOf(index)->path : QByteArray();
}

QString FolderModel::Path(const QModelIndex& index) const
{
    return index.isValid() ? QFile::decodeName(NodeOf(index)->path) : QString();
}

void FolderModel::List(Node* node)
{
    if (node->listed)
        return;
    node->listed = true;
    const std::vector<QByteArray> names = SubfolderNames(node->path, false);
    const bool claimedChildren = node->probe != Node::Probe::Empty;
    node->probe = names.empty() ? Node::Probe::Empty : Node::Probe::NotEmpty;
    if (names.empty()) {
        // The branch may have been laid out as one that opens; now it is known to be empty.
        if (claimedChildren && node != m_root.get()) {
            const QList<QPersistentModelIndex> parents{IndexOf(node->parent)};
            Q_EMIT layoutAboutToBeChanged(parents);
            Q_EMIT layoutChanged(parents);
        }
        return;
    }

    std::vector<std::unique_ptr<Node>> children;
    children.reserve(names.size());
    for (const QByteArray& fileName : names) {
        auto child = std::make_unique<Node>();
        child->parent = node;
        child->path = Join(node->path, fileName);
        child->fileName = fileName;
        // Shown as the list shows text: UTF-8 when valid, otherwise Windows-1251.
        child->name = oribel::DisplayText(fileName.toStdString());
        if (names.size() > m_lookedIntoFolders)
            child->probe = Node::Probe::NotEmpty;
        children.push_back(std::move(child));
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(children.begin(), children.end(), [&collator](const auto& a, const auto& b) {
        const int order = collator.compare(a->name, b->name);
        return order != 0 ? order < 0 : a->fileName < b->fileName;
    });
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->row = static_cast<int>(i);

    beginInsertRows(IndexOf(node), 0, static_cast<int>(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}

QModelIndex FolderModel::Find(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return {};
    const QList<QByteArray> parts = PathParts(path);
    Node* start = nullptr;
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

    Node* node = start;
    for (qsizetype i = matched; i < parts.size(); ++i) {
        List(node);
        const auto found = std::find_if(node->children.begin(), node->children.end(),
                                        [&](const auto& c) { return c->fileName == parts[i]; });
        if (found == node->children.end())
            return {};
        node = found->get();
    }
    return IndexOf(node);
}

QModelIndex FolderModel::index(int row, int column, const QModelIndex& parent) const
{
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
    if (node->listed)
        return !node->children.empty();
    // Whether the branch can open: the first visible subfolder is enough to know.
    if (node->probe == Node::Probe::Unknown)
        node->probe =
            SubfolderNames(node->path, true).empty() ? Node::Probe::Empty : Node::Probe::NotEmpty;
    return node->probe == Node::Probe::NotEmpty;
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
        if (!node->top)
            return m_folderIcon;
        switch (node->kind) {
        case TopFolder::Kind::Desktop:
            return m_desktopIcon;
        case TopFolder::Kind::Root:
        case TopFolder::Kind::Volume:
            return m_driveIcon;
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
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool FolderModel::canFetchMore(const QModelIndex& parent) const
{
    return parent.isValid() && !NodeOf(parent)->listed;
}

void FolderModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        List(NodeOf(parent));
}

} // namespace oribel
