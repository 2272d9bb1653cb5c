// Renders the program's windows to PNG files for the README: the main window with a sample
// playlist (some rows marked, one selected, the summary in the status bar), the folder chooser
// and the about box. Runs on the offscreen platform.
//
//     oribel_screenshots OUTDIR
#include <QApplication>
#include <QDir>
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
    const char* file; // under the sample folder; empty: a file that is not there
    qint64 size;
};

const Sample kSamples[] = {
    {"Кино - Группа крови", 286, "Кино/01.mp3", 6864213},
    {"Кино - Закрой за мной дверь", 255, "Кино/02.mp3", 6120448},
    {"Аквариум - Город золотой", 183, "Аквариум/05.mp3", 4392960},
    {"Ludwig van Beethoven - Für Elise", 175, "Classical/elise.mp3", 2801664},
    {"Miles Davis - So What", 562, "Jazz/so-what.mp3", 13488128},
    {"Наутилус Помпилиус - Крылья", 311, "Наутилус/08.mp3", 7464960},
    {"Dave Brubeck - Take Five", 324, "Jazz/take-five.mp3", 7776000},
    {"ДДТ - Осень", 301, "", 0},
    {"Antonio Vivaldi - Spring", 200, "Classical/spring.mp3", 4800000},
};

bool MakeSamples(const QString& folder, const QString& playlist)
{
    if (!QDir().mkpath(folder))
        return false;
    QByteArray text = "#EXTM3U\r\n";
    for (const Sample& s : kSamples) {
        const QString name = QString::fromUtf8(*s.file ? s.file : "ДДТ/03.mp3");
        const QString path = folder + QLatin1Char('/') + name;
        if (*s.file) {
            QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || !f.resize(s.size))
                return false;
        }
        text += "#EXTINF:" + QByteArray::number(s.seconds) + ',' + QByteArray(s.title) + "\r\n" +
                QFile::encodeName(path) + "\r\n";
    }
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

    // A sample home folder at a fixed place, so that the paths and folders in the pictures
    // stay the same from run to run and nothing of the real home shows.
    QDir root(QDir::tempPath() + QStringLiteral("/oribel-shots"));
    root.removeRecursively();
    const QString home = root.filePath(QStringLiteral("user"));
    const QString folder = home + QStringLiteral("/Музыка");
    const QString playlist = folder + QStringLiteral("/Избранное.m3u");
    bool made = MakeSamples(folder, playlist);
    for (const char* other : {"Desktop/Проекты", "Desktop/Фото", "Документы", "Загрузки"})
        made = QDir(home).mkpath(QString::fromUtf8(other)) && made;
    if (!made) {
        std::fprintf(stderr, "oribel_screenshots: cannot write the sample files\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home));
    qunsetenv("XDG_CONFIG_HOME");

    oribel::Forms forms = oribel::CreateForms();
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
    forms.DirForm->SelectFolder(folder);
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
