// Renders the program's windows to PNG files for the README: the main window with a sample
// playlist (some rows marked, one selected, the summary in the status bar), the folder chooser
// and the about box. Runs on the offscreen platform, over made-up songs, folders and disks:
// nothing of the machine it runs on shows.
//
//     oribel_screenshots OUTDIR
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "app/Forms.h"
#include "app/PlaylistView.h"
#include "components/KirrScrollText.h"
#include "platform/Translations.h"

namespace {

struct Sample {
    const char* title;
    int seconds;
    const char* file; // under the made-up music folder
    qint64 size;      // -1: a file that is not there
};

// The playlist names its songs in a made-up music folder, which the pictures show; the songs'
// sizes come from the probe below, so no song needs to exist anywhere.
constexpr const char* kMusicFolder = "/home/user/Музыка/";

const Sample kSamples[] = {
    {"Кино - Группа крови", 286, "Кино/01.mp3", 6864213},
    {"Кино - Закрой за мной дверь", 255, "Кино/02.mp3", 6120448},
    {"Аквариум - Город золотой", 183, "Аквариум/05.mp3", 4392960},
    {"Ludwig van Beethoven - Für Elise", 175, "Classical/elise.mp3", 2801664},
    {"Miles Davis - So What", 562, "Jazz/so-what.mp3", 13488128},
    {"Наутилус Помпилиус - Крылья", 311, "Наутилус/08.mp3", 7464960},
    {"Dave Brubeck - Take Five", 324, "Jazz/take-five.mp3", 7776000},
    {"ДДТ - Осень", 301, "ДДТ/03.mp3", -1},
    {"Antonio Vivaldi - Spring", 200, "Classical/spring.mp3", 4800000},
};

// Answers for the songs of the sample playlist only.
class SampleProbe : public oribel::FileProbe {
public:
    int64_t FileSize(const std::string& path) const override
    {
        for (const Sample& s : kSamples)
            if (path == std::string(kMusicFolder) + s.file)
                return s.size;
        return -1;
    }
    oribel::Existence FileExists(const std::string& path) const override
    {
        return FileSize(path) >= 0 ? oribel::Existence::Exists : oribel::Existence::Missing;
    }
};

bool WritePlaylist(const QString& playlist)
{
    QByteArray text = "#EXTM3U\r\n";
    for (const Sample& s : kSamples)
        text += "#EXTINF:" + QByteArray::number(s.seconds) + ',' + QByteArray(s.title) + "\r\n" +
                QByteArray(kMusicFolder) + QByteArray(s.file) + "\r\n";
    QFile f(playlist);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

bool Save(const QPixmap& picture, const QString& file)
{
    if (picture.save(file, "PNG"))
        return true;
    std::fprintf(stderr, "oribel_screenshots: cannot write %s\n", qPrintable(file));
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: oribel_screenshots OUTDIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oribel"));
    oribel::InstallQtTranslations(app);
    const QString out = QFile::decodeName(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "oribel_screenshots: cannot make %s\n", argv[1]);
        return 1;
    }

    // A sample home folder, its desktop and two disks, so that the folders in the pictures stay
    // the same from run to run and nothing of this machine shows: the folder chooser is headed by
    // these under made-up names, never by the machine's own folders and disks.
    QDir root(QDir::tempPath() + QStringLiteral("/oribel-shots"));
    root.removeRecursively();
    const QString home = root.filePath(QStringLiteral("user"));
    const QString music = home + QStringLiteral("/Музыка");
    const QString fileSystem = root.filePath(QStringLiteral("root"));
    const QString stick = root.filePath(QStringLiteral("MUSIC"));
    const QString backup = root.filePath(QStringLiteral("backup"));
    bool made = true;
    for (const char* folder :
         {"user/Desktop/Проекты", "user/Desktop/Фото", "user/Документы", "user/Загрузки",
          "user/Музыка/Аквариум", "user/Музыка/Кино", "user/Музыка/Наутилус", "root/bin",
          "root/etc", "root/home", "root/media", "root/usr", "MUSIC/Концерты", "MUSIC/Новое",
          "backup/2024"})
        made = root.mkpath(QString::fromUtf8(folder)) && made;
    const QString playlist = music + QStringLiteral("/Избранное.m3u");
    made = made && WritePlaylist(playlist);
    if (!made) {
        std::fprintf(stderr, "oribel_screenshots: cannot write the sample files\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home));
    qunsetenv("XDG_CONFIG_HOME");
    using oribel::TopFolder;
    const std::vector<TopFolder> tops = {
        {TopFolder::Kind::Desktop, QStringLiteral("Desktop"),
         QFile::encodeName(home + QStringLiteral("/Desktop"))},
        {TopFolder::Kind::Home, QStringLiteral("user"), QFile::encodeName(home)},
        {TopFolder::Kind::Root, QStringLiteral("/"), QFile::encodeName(fileSystem)},
        {TopFolder::Kind::Volume, QStringLiteral("MUSIC"), QFile::encodeName(stick)},
        {TopFolder::Kind::Volume, QStringLiteral("Архив"), QFile::encodeName(backup)},
    };

    const SampleProbe probe;
    oribel::Forms forms = oribel::CreateForms(probe, tops);
    TMainForm* w = forms.MainForm.get();
    w->show();
    QEventLoop loop;
    QObject::connect(w, &TMainForm::ReadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    w->OpenPlaylist(playlist);
    loop.exec();
    if (w->IsReading()) {
        std::fprintf(stderr, "oribel_screenshots: the sample playlist did not load\n");
        return 1;
    }

    // Marks on three rows through the command, then one other row selected.
    oribel::PlaylistView* list = w->lvM3U;
    list->selectionModel()->clearSelection();
    for (int row : {0, 2, 4})
        list->SelectRow(row);
    w->list_ins->trigger();
    list->selectionModel()->clearSelection();
    list->SelectRow(6);
    list->setCurrentIndex(list->model()->index(6, 0));
    list->RepaintAll();

    bool ok = Save(w->grab(), out + QStringLiteral("/main-window.png"));

    forms.DirForm->show();
    forms.DirForm->SelectFolder(music);
    // The tree learns in the background which folders open; the picture shows it once known.
    QElapsedTimer waited;
    waited.start();
    while (forms.DirForm->Folders()->Waiting() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ok = Save(forms.DirForm->grab(), out + QStringLiteral("/folder-chooser.png")) && ok;
    forms.DirForm->hide();

    // The about text part way up, as it looks a few seconds after the box opens.
    TAboutForm* about = forms.AboutForm;
    about->show();
    about->kstAbout->SetActive(true);
    for (int tick = 0; tick < 100; ++tick)
        about->kstAbout->Tick();
    about->kstAbout->SetActive(false);
    ok = Save(about->grab(), out + QStringLiteral("/about-box.png")) && ok;
    about->hide();

    // The windows go first: the file dialogs leave their settings in the home folder as they go.
    forms.MainForm.reset();
    if (!root.removeRecursively())
        std::fprintf(stderr, "oribel_screenshots: could not remove %s\n", qPrintable(root.path()));
    return ok ? 0 : 1;
}
