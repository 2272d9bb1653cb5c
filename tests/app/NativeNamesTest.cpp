// A playlist's own name, and the folder chosen for the file commands, are the file system's bytes
// from where they come (the command line, a drop, the open and save dialogs, the folder chooser)
// to every read and write, also when they are not valid UTF-8. Each such name has a look-alike
// beside it: the name its text shows as in Qt (every invalid byte U+FFFD), encoded again. The
// tests tell the files apart by their contents and inodes.
#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "app/CommandLine.h"
#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "platform/DisplayText.h"
#include "platform/FileDialogs.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UrlCatcher.h"

using namespace oribel;
using oribel::test::SeenBox;

namespace {

// The name Qt's text of `name` stands for: another file when `name` is not valid UTF-8.
QByteArray LookAlike(const QByteArray& name)
{
    return QFile::encodeName(QFile::decodeName(name));
}

bool WriteFile(const QByteArray& path, std::string_view bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

struct FileState {
    ino_t inode = 0;
    std::string bytes;
    bool operator==(const FileState&) const = default;
};

// The file's inode and contents; nothing when there is no such file.
std::optional<FileState> StateOf(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileState state;
    state.inode = st.st_ino;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        state.bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return state;
}

bool IsFolder(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsEmptyFolder(const QByteArray& path)
{
    return IsFolder(path) &&
           QDir(QFile::decodeName(path))
               .isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

std::string Printable(const QByteArray& bytes)
{
    return bytes.toPercentEncoding("/.").toStdString();
}

struct NameCase {
    const char* what;
    QByteArray folder; // the playlist's folder inside the case's folder; empty: none
    QByteArray name;
};

const NameCase kNames[] = {
    {"a byte 0xFF", "", "name\xff.m3u"},
    {"Latin-1", "", "caf\xe9.m3u"},
    {"Windows-1251", "", "\xCF\xE5\xF1\xED\xE8.m3u"},
    {"a folder with 0xFF", "dir\xff", "list.m3u"},
    {"Windows-1251 folder and name", "\xCF\xE0\xEF\xEA\xE0", "\xD1\xEF\xE8\xF1\xEE\xEA.m3u"},
};

const std::string kReal = "#EXTM3U\n#EXTINF:1,real\n/real.mp3\n";

// One case laid out on disk: the playlist and its look-alikes (the look-alike name in the real
// folder, and both names in the look-alike folder), each with a title of its own.
struct Planted {
    QByteArray base;   // the case's own folder
    QByteArray folder; // the playlist's folder
    QByteArray real;   // the playlist
    std::vector<QByteArray> decoys;
    std::map<QByteArray, FileState> before;

    // Every look-alike is as it was: same inode, same bytes.
    void ExpectDecoysUntouched() const
    {
        for (const QByteArray& decoy : decoys) {
            SCOPED_TRACE(Printable(decoy));
            EXPECT_EQ(StateOf(decoy), before.at(decoy));
        }
    }

    // Takes every look-alike out of the way, and brings them back, keeping their inodes.
    void PutDecoysAside() const
    {
        for (const QByteArray& path : aside)
            EXPECT_EQ(::rename(path.constData(), QByteArray(path + ".aside").constData()), 0);
    }
    void BringDecoysBack() const
    {
        for (const QByteArray& path : aside)
            EXPECT_EQ(::rename(QByteArray(path + ".aside").constData(), path.constData()), 0);
    }
    std::vector<QByteArray> aside; // the look-alike folder, the look-alike in the real folder
};

class NativeNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = QFile::encodeName(dir.path());
        if (::mkdir(QByteArray(root + "/\xff").constData(), 0755) != 0)
            GTEST_SKIP() << "this file system does not take names that are not valid UTF-8";
        ::rmdir(QByteArray(root + "/\xff").constData());
    }
    void TearDown() override
    {
        test::CancelModalHandlers();
        forms.MainForm.reset();
        // QTemporaryDir removes by text, which misses names that are not UTF-8.
        if (!root.isEmpty()) {
            ::nftw(
                root.constData(),
                [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
                FTW_DEPTH | FTW_PHYS);
        }
    }

    void StartWindows()
    {
        forms = CreateForms();
        w = forms.MainForm.get();
        test::ShowActive(w);
    }

    Planted Plant(size_t index, const NameCase& c)
    {
        Planted p;
        p.base = root + '/' + QByteArray::number(qulonglong(index));
        EXPECT_EQ(::mkdir(p.base.constData(), 0755), 0);
        p.folder = c.folder.isEmpty() ? p.base : p.base + '/' + c.folder;
        std::vector<QByteArray> folders{p.folder};
        if (!c.folder.isEmpty()) {
            EXPECT_EQ(::mkdir(p.folder.constData(), 0755), 0);
            const QByteArray other = p.base + '/' + LookAlike(c.folder);
            EXPECT_NE(other, p.folder);
            EXPECT_EQ(::mkdir(other.constData(), 0755), 0);
            folders.push_back(other);
            p.aside.push_back(other);
        }
        p.real = p.folder + '/' + c.name;
        if (LookAlike(c.name) != c.name)
            p.aside.push_back(p.folder + '/' + LookAlike(c.name));
        for (const QByteArray& folder : folders) {
            for (const QByteArray& name : {c.name, LookAlike(c.name)}) {
                const QByteArray path = folder + '/' + name;
                if (path == p.real ||
                    std::find(p.decoys.begin(), p.decoys.end(), path) != p.decoys.end())
                    continue;
                p.decoys.push_back(path);
            }
        }
        EXPECT_FALSE(p.decoys.empty());
        EXPECT_TRUE(WriteFile(p.real, kReal));
        for (size_t i = 0; i < p.decoys.size(); ++i) {
            EXPECT_TRUE(WriteFile(p.decoys[i], "#EXTM3U\n#EXTINF:1,look-alike " +
                                                   std::to_string(i) + "\n/decoy.mp3\n"));
        }
        for (const QByteArray& path : p.decoys)
            p.before[path] = *StateOf(path);
        p.before[p.real] = *StateOf(p.real);
        return p;
    }

    // The window holds the rows of the real playlist under its name.
    void ExpectReadReal(const Planted& p)
    {
        ASSERT_EQ(w->Entries().size(), 1u);
        EXPECT_EQ(w->Entries()[0].Title, "real");
        EXPECT_EQ(w->PlaylistNativeName, p.real);
        EXPECT_EQ(w->PlaylistFileName, DisplayText(p.real.toStdString()));
    }

    // "Сохранить" after a row was added writes the real playlist and nothing else.
    void ExpectSaveWritesReal(const Planted& p)
    {
        PlaylistEntry added;
        added.Title = "added";
        added.Seconds = 2;
        added.Path = "/added.mp3";
        w->Model()->Append({added});
        SeenBox box;
        test::CloseNextBox(&box, 2000);
        w->file_save->trigger();
        test::CancelModalHandlers();
        EXPECT_FALSE(box.seen) << box.text.toStdString();
        const std::optional<FileState> saved = StateOf(p.real);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->bytes,
                  "#EXTM3U\r\n#EXTINF:1,real\r\n/real.mp3\r\n#EXTINF:2,added\r\n/added.mp3\r\n");
        p.ExpectDecoysUntouched();
    }

    // Runs "Открыть..." or "Сохранить как..." and lets `choose` answer its dialog.
    void WithDialog(QAction* command, const std::function<void(QFileDialog*)>& choose)
    {
        bool shown = false;
        test::OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            shown = true;
            choose(dialog);
        });
        QSignalSpy finished(w, &TMainForm::ReadFinished);
        command->trigger();
        EXPECT_TRUE(shown);
        if (command == w->file_open && w->IsReading()) {
            EXPECT_TRUE(finished.wait(10000));
        }
        test::CancelModalHandlers();
    }

    // Types `text` into the dialog and accepts it; the dialog refuses it with a message, which is
    // returned, and stays open until it is cancelled here.
    static SeenBox ChooseRefused(QFileDialog* dialog, const QString& text)
    {
        SeenBox box;
        test::OnNextModal(
            [&](QWidget* modal) {
                box.seen = true;
                if (auto* message = qobject_cast<QMessageBox*>(modal))
                    box.text = message->text();
                modal->close();
            },
            5000, dialog);
        test::ChooseInFileDialog(dialog, text);
        EXPECT_TRUE(dialog->isVisible());
        dialog->reject();
        return box;
    }

    QTemporaryDir dir;
    QByteArray root;
    Forms forms;
    TMainForm* w = nullptr;
};

QList<QByteArray> Arguments(std::initializer_list<QByteArray> given)
{
    QList<QByteArray> arguments{QByteArray("oribel"), QByteArray("-platform"),
                                QByteArray("offscreen")};
    for (const QByteArray& argument : given)
        arguments.append(argument);
    return arguments;
}

TEST_F(NativeNamesTest, TheCommandLineReadsAndSavesTheFileItsBytesName)
{
    for (size_t i = 0; i < std::size(kNames); ++i) {
        const NameCase& c = kNames[i];
        SCOPED_TRACE(c.what);
        const Planted p = Plant(i, c);
        // Relative to the working folder, which is the playlist's own folder; and absolute.
        for (const bool relative : {true, false}) {
            SCOPED_TRACE(relative ? "relative" : "absolute");
            const CommandLine line = relative
                                         ? ParseCommandLine(Arguments({c.name}), p.folder)
                                         : ParseCommandLine(Arguments({p.real}), QByteArray("/"));
            ASSERT_EQ(line.action, CommandLine::Action::Start);
            ASSERT_EQ(line.files, QList<QByteArray>{p.real});
            forms = StartForms(line.files);
            w = forms.MainForm.get();
            QSignalSpy finished(w, &TMainForm::ReadFinished);
            ASSERT_TRUE(finished.wait(10000));
            ExpectReadReal(p);
            EXPECT_TRUE(w->StatusText().isEmpty());
            ExpectSaveWritesReal(p);
            ASSERT_TRUE(WriteFile(p.real, kReal));

            // The open dialog offers the same file: taken as offered, it reads that file again,
            // though its look-alike shows the same text in the dialog.
            EXPECT_EQ(test::OfferedOpenName(w), QFile::decodeName(p.real));
            WithDialog(w->file_open,
                       [](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); });
            ExpectReadReal(p);
            p.ExpectDecoysUntouched();
            forms.MainForm.reset();
        }

        // The look-alike, named as such, is a file of its own.
        const QByteArray other = p.decoys.front();
        const CommandLine line = ParseCommandLine(Arguments({other}), QByteArray("/"));
        forms = StartForms(line.files);
        w = forms.MainForm.get();
        QSignalSpy finished(w, &TMainForm::ReadFinished);
        ASSERT_TRUE(finished.wait(10000));
        ASSERT_EQ(w->Entries().size(), 1u);
        EXPECT_EQ(w->Entries()[0].Title, "look-alike 0");
        EXPECT_EQ(w->PlaylistNativeName, other);
        forms.MainForm.reset();
    }
}

// Drags `data` over the window and drops it; whether the window took it.
bool Drop(TMainForm* w, const QMimeData& data)
{
    const QPoint at = w->rect().center();
    const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->windowHandle(), &enter);
    QDropEvent drop(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->windowHandle(), &drop);
    EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
    return drop.isAccepted();
}

// A drag from another program as the platform hands it over: its URL list is the bytes the
// program wrote. (A QMimeData filled with setData() parses the list into QUrls at once, mending
// bad escapes, which a drag from outside never goes through.)
class ForeignDrag : public QMimeData {
public:
    explicit ForeignDrag(QByteArray list) : m_list(std::move(list)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& format) const override
    {
        return format == QStringLiteral("text/uri-list");
    }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        return format == QStringLiteral("text/uri-list") ? QVariant(m_list) : QVariant();
    }

private:
    QByteArray m_list;
};

// A file manager's drag of one address, written as given.
std::unique_ptr<QMimeData> UriList(const QByteArray& address)
{
    return std::make_unique<ForeignDrag>(address + "\r\n");
}

TEST_F(NativeNamesTest, ADropReadsAndSavesTheFileItsAddressSpellsInBytes)
{
    StartWindows();
    for (size_t i = 0; i < std::size(kNames); ++i) {
        const NameCase& c = kNames[i];
        SCOPED_TRACE(c.what);
        const Planted p = Plant(i, c);
        QSignalSpy finished(w, &TMainForm::ReadFinished);
        ASSERT_TRUE(Drop(w, *UriList("file://" + p.real.toPercentEncoding("/"))));
        ASSERT_TRUE(finished.wait(10000));
        ExpectReadReal(p);
        ExpectSaveWritesReal(p);
    }
}

TEST_F(NativeNamesTest, ADroppedAddressThatNamesNoFileIsRefused)
{
    StartWindows();
    const QByteArray a = root + "/a.m3u";
    ASSERT_TRUE(WriteFile(a, kReal));
    ASSERT_EQ(::mkdir(QByteArray(root + "/sub").constData(), 0755), 0);
    // The files that a careless decoding would find.
    for (const char* name : {"/sub/x.m3u", "/sub\\x.m3u", "/a%zz.m3u", "/a.m3u%4", "/a.m3u%"})
        ASSERT_TRUE(WriteFile(root + name, kReal));
    const QByteArray encodedRoot = root.toPercentEncoding("/");
    const struct {
        const char* what;
        QByteArray address;
    } cases[] = {
        {"an escaped NUL", "file://" + encodedRoot + "/a.m3u%00.evil"},
        {"an escaped slash", "file://" + encodedRoot + "/sub%2Fx.m3u"},
        {"an escaped slash, lower case", "file://" + encodedRoot + "/sub%2fx.m3u"},
        {"an escaped backslash", "file://" + encodedRoot + "/sub%5Cx.m3u"},
        {"an escape without hexadecimal digits", "file://" + encodedRoot + "/a%zz.m3u"},
        {"an escape cut short", "file://" + encodedRoot + "/a.m3u%4"},
        {"a lone percent sign at the end", "file://" + encodedRoot + "/a.m3u%"},
        {"another host", "file://server" + encodedRoot + "/a.m3u"},
        {"another host that names this one by address",
         "file://127.0.0.1" + encodedRoot + "/a.m3u"},
        {"a host and no path", "file://localhost"},
        {"a folder", "file://" + encodedRoot + "/sub"},
        {"a folder, with its slash", "file://" + encodedRoot + "/sub/"},
        {"no scheme", encodedRoot + "/a.m3u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Drop(w, *UriList(c.address)));
        EXPECT_FALSE(w->IsReading());
        EXPECT_TRUE(w->PlaylistNativeName.isEmpty());
        EXPECT_TRUE(w->StatusText().isEmpty());
    }

    // The same file by the forms of the address that name it.
    for (const QByteArray& address : QList<QByteArray>{
             "file://" + encodedRoot + "/a.m3u", "file://LocalHost" + encodedRoot + "/a.m3u",
             "file:" + encodedRoot + "/a.m3u", "file://" + encodedRoot + "/%61.m3u"}) {
        SCOPED_TRACE(address.toStdString());
        QSignalSpy finished(w, &TMainForm::ReadFinished);
        ASSERT_TRUE(Drop(w, *UriList(address)));
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(w->PlaylistNativeName, a);
        ASSERT_EQ(w->Entries().size(), 1u);
    }
}

TEST_F(NativeNamesTest, TheOpenDialogReadsTheFileChosenAndRefusesATextThatShowsTwo)
{
    StartWindows();
    for (size_t i = 0; i < std::size(kNames); ++i) {
        const NameCase& c = kNames[i];
        SCOPED_TRACE(c.what);
        const Planted p = Plant(i, c);
        const QString text = QFile::decodeName(p.real); // what the dialog shows and returns
        w->Model()->Clear();

        // Beside its look-alike the text names two files: neither is read.
        SeenBox box;
        WithDialog(w->file_open, [&](QFileDialog* dialog) { box = ChooseRefused(dialog, text); });
        EXPECT_TRUE(box.seen);
        EXPECT_TRUE(box.text.contains(QStringLiteral("несколько файлов")))
            << box.text.toStdString();
        EXPECT_FALSE(w->IsReading());
        EXPECT_TRUE(w->Entries().empty());
        EXPECT_NE(w->PlaylistNativeName, p.real);

        // Alone, it is found by its bytes.
        p.PutDecoysAside();
        WithDialog(w->file_open,
                   [&](QFileDialog* dialog) { test::ChooseInFileDialog(dialog, text); });
        ExpectReadReal(p);
        EXPECT_EQ(w->OpenDialog->NativeFileName(), p.real);

        // Offered again, with the look-alikes back, it is still that file.
        p.BringDecoysBack();
        WithDialog(w->file_open,
                   [](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); });
        ExpectReadReal(p);
        ExpectSaveWritesReal(p);
    }
}

TEST_F(NativeNamesTest, SaveAsWritesIntoTheFolderChosenByItsBytes)
{
    StartWindows();
    for (size_t i = 0; i < std::size(kNames); ++i) {
        const NameCase& c = kNames[i];
        SCOPED_TRACE(c.what);
        const Planted p = Plant(i, c);
        w->Model()->Clear();
        PlaylistEntry row;
        row.Title = "saved";
        row.Seconds = 5;
        row.Path = "/saved.mp3";
        w->Model()->Append({row});
        const std::string saved = "#EXTM3U\r\n#EXTINF:5,saved\r\n/saved.mp3\r\n";

        // A new name in the real folder, typed in full. Beside a look-alike folder that text
        // names two folders: nothing is written.
        const QByteArray copy = p.folder + "/copy.m3u";
        const QString copyText = QFile::decodeName(copy);
        if (!c.folder.isEmpty()) {
            const QByteArray previous = w->PlaylistNativeName;
            SeenBox box;
            WithDialog(w->file_saveas,
                       [&](QFileDialog* dialog) { box = ChooseRefused(dialog, copyText); });
            EXPECT_TRUE(box.seen);
            EXPECT_TRUE(box.text.contains(QStringLiteral("несколько файлов")))
                << box.text.toStdString();
            EXPECT_FALSE(StateOf(copy));
            EXPECT_FALSE(StateOf(p.base + '/' + LookAlike(c.folder) + "/copy.m3u"));
            EXPECT_EQ(w->PlaylistNativeName, previous);
            ASSERT_EQ(::rename(QByteArray(p.base + '/' + LookAlike(c.folder)).constData(),
                               QByteArray(p.base + "/aside").constData()),
                      0);
        }
        WithDialog(w->file_saveas,
                   [&](QFileDialog* dialog) { test::ChooseInFileDialog(dialog, copyText); });
        if (!c.folder.isEmpty()) {
            ASSERT_EQ(::rename(QByteArray(p.base + "/aside").constData(),
                               QByteArray(p.base + '/' + LookAlike(c.folder)).constData()),
                      0);
        }
        const std::optional<FileState> written = StateOf(copy);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->bytes, saved);
        EXPECT_EQ(w->PlaylistNativeName, copy);
        EXPECT_EQ(w->PlaylistFileName, DisplayText(copy.toStdString()));
        p.ExpectDecoysUntouched();

        // The first playlist's name, typed in full. Where its text shows two files it is
        // refused; where it shows one (its folder taken from the name offered) replacing that
        // file is asked about, declined here. Nothing is written either way.
        {
            SeenBox box;
            WithDialog(w->file_saveas, [&](QFileDialog* dialog) {
                box = ChooseRefused(dialog, QFile::decodeName(p.real));
            });
            EXPECT_TRUE(box.seen);
            if (LookAlike(c.name) != c.name)
                EXPECT_TRUE(box.text.contains(QStringLiteral("несколько файлов")))
                    << box.text.toStdString();
            else
                EXPECT_TRUE(box.text.contains(QString::fromLatin1(c.name)))
                    << box.text.toStdString();
            EXPECT_EQ(w->PlaylistNativeName, copy);
            EXPECT_EQ(StateOf(p.real), p.before.at(p.real));
            p.ExpectDecoysUntouched();
        }

        // The name offered next is the same file; replacing it is asked about first.
        bool asked = false;
        WithDialog(w->file_saveas, [&](QFileDialog* dialog) {
            test::OnNextModal(
                [&](QWidget* modal) {
                    auto* question = qobject_cast<QMessageBox*>(modal);
                    ASSERT_NE(question, nullptr);
                    asked = true;
                    question->button(QMessageBox::Yes)->click();
                },
                5000, dialog);
            static_cast<QDialog*>(dialog)->accept();
        });
        EXPECT_TRUE(asked);
        EXPECT_EQ(w->PlaylistNativeName, copy);
        EXPECT_EQ(StateOf(copy)->bytes, saved);
        p.ExpectDecoysUntouched();
    }
}

TEST_F(NativeNamesTest, CopyingGoesIntoTheFolderChosenInTheChooserByItsBytes)
{
    StartWindows();
    const QByteArray folders[] = {"dir\xff", "caf\xe9", "\xCF\xE0\xEF\xEA\xE0"};
    // The chooser lists a folder once: every folder is there before it is first shown.
    const auto baseOf = [&](size_t i) -> QByteArray {
        return root + "/copy" + QByteArray::number(qulonglong(i));
    };
    for (size_t i = 0; i < std::size(folders); ++i) {
        for (const QByteArray& folder : QList<QByteArray>{baseOf(i), baseOf(i) + '/' + folders[i],
                                                          baseOf(i) + '/' + LookAlike(folders[i])})
            ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    }
    for (size_t i = 0; i < std::size(folders); ++i) {
        const QByteArray& name = folders[i];
        SCOPED_TRACE(Printable(name));
        const QByteArray base = baseOf(i);
        const QByteArray target = base + '/' + name;
        const QByteArray other = base + '/' + LookAlike(name);
        const QByteArray song = root + "/song" + QByteArray::number(qulonglong(i)) + ".mp3";
        ASSERT_TRUE(WriteFile(song, "music " + std::to_string(i)));

        w->Model()->Clear();
        PlaylistEntry row;
        row.Title = "song";
        row.Path = song.toStdString();
        row.Mark = MarkState::Marked;
        w->Model()->Append({row});

        // The chooser shows the folder as the list shows such bytes; a click on it chooses it.
        bool chosen = false;
        test::OnNextModal([&](QWidget* modal) {
            auto* chooser = qobject_cast<TDirForm*>(modal);
            ASSERT_NE(chooser, nullptr);
            ASSERT_TRUE(chooser->SelectFolder(base));
            QTreeView* tree = chooser->stvDir;
            const QModelIndex parent = tree->currentIndex();
            tree->expand(parent);
            const QString shown = DisplayText(name.toStdString());
            QModelIndex found;
            // The chooser reads a folder in the background: its folders come a moment later.
            (void)QTest::qWaitFor(
                [&] {
                    if (tree->model()->canFetchMore(parent))
                        tree->model()->fetchMore(parent);
                    for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
                        const QModelIndex child = tree->model()->index(r, 0, parent);
                        if (child.data().toString() == shown)
                            found = child;
                    }
                    return found.isValid();
                },
                5000);
            if (!found.isValid())
                chooser->reject();
            ASSERT_TRUE(found.isValid()) << shown.toStdString();
            tree->scrollTo(found);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualRect(found).center());
            chosen = true;
            chooser->bOk->click();
        });
        QTest::keyClick(w, Qt::Key_F5);
        EXPECT_TRUE(chosen);
        test::ShowActive(w);

        const QByteArray copied = target + "/song" + QByteArray::number(qulonglong(i)) + ".mp3";
        const std::optional<FileState> state = StateOf(copied);
        ASSERT_TRUE(state) << Printable(copied);
        EXPECT_EQ(state->bytes, "music " + std::to_string(i));
        EXPECT_NE(state->inode, StateOf(song)->inode);
        EXPECT_TRUE(IsEmptyFolder(other));
    }
}

// "Проиграть файл" hands the desktop the address of the row's bytes, not of their text.
TEST_F(NativeNamesTest, PlayOpensTheAddressOfTheFilesBytes)
{
    StartWindows();
    test::UrlCatcher catcher({QStringLiteral("file")});
    const struct {
        std::string path;
        QByteArray address;
    } cases[] = {
        {"/m/name\xff.mp3", "file:///m/name%FF.mp3"},
        {"/m/\xCF\xE5\xF1\xED\xE8 1.mp3", "file:///m/%CF%E5%F1%ED%E8%201.mp3"},
        {"/m/\xD0\xAE #1?.mp3", "file:///m/%D0%AE%20%231%3F.mp3"},
        {"/m/100%.mp3", "file:///m/100%25.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        w->Model()->Clear();
        PlaylistEntry row;
        row.Path = c.path;
        w->Model()->Append({row});
        test::SelectRows(w->lvM3U, {0});
        catcher.opened.clear();
        w->mp3_play->trigger();
        ASSERT_EQ(catcher.opened.size(), 1);
        EXPECT_EQ(catcher.opened.front().toEncoded(), c.address);
    }
}

} // namespace
