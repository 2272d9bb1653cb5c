// Every command that walks the list, fired in the real main window holding a large playlist, and
// how long the window's event loop went without getting back to its timers while it ran.
//
//   oribel_bench_commands FILE FOLDER
//
// Reads the playlist FILE into the window (OpenPlaylist, as "Открыть..." does), then fires the
// commands one after the other through their menu items, keys and dialogs, answered by the
// benchmark. FOLDER receives the saved playlist. For each command prints
//   gap_<name>_ms    the longest interval between two ticks of a 1 ms timer from the moment the
//                    command is fired until its effect is complete (the list changed, the file
//                    written) and painted
//   time_<name>_ms   that whole interval
// and the references measured in the same run:
//   stat_ms          a plain loop of stat() over the paths of the list
//   cp_ms            the saved playlist's bytes written again as the save writes them: into a new
//                    file in the same folder, flushed, renamed, the folder flushed (the saved file
//                    read back from the page cache, as the save had the list in memory); both
//                    start with nothing left to write back
//   saved_mb         the saved file's size
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "bench/CopyAsSaved.h"
#include "dialogs/Oribel2.h"
#include "platform/FileOperation.h"

namespace {

double NowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct Gap {
    double longestMs = 0;
    double totalMs = 0;
};

// Fires `fire` from the event loop and runs the loop until `done` holds and the paints that
// follow have been delivered, noting the longest stretch without a timer tick.
Gap Measure(const std::function<void()>& fire, const std::function<bool()>& done)
{
    Gap gap;
    double last = NowMs();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = NowMs();
        gap.longestMs = std::max(gap.longestMs, now - last);
        last = now;
    });
    ticker.start();
    bool fired = false;
    const double start = NowMs();
    QTimer::singleShot(0, [&] {
        fire();
        fired = true;
    });
    while (!fired || !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The paint of the changed list.
    QCoreApplication::processEvents();
    const double end = NowMs();
    gap.longestMs = std::max(gap.longestMs, end - last);
    gap.totalMs = end - start;
    return gap;
}

// Counts the files of the operation it is asked for, and does nothing with them.
class CountingOperations : public oribel::FileOperations {
public:
    bool Run(QWidget*, oribel::FileOperationKind, const std::vector<std::string>& sources,
             const std::string&) const override
    {
        Count = sources.size();
        return true;
    }
    mutable size_t Count = 0;
};

// Answers the next text query with `text` once it is up.
void AnswerQuery(const QString& text)
{
    auto* poll = new QTimer;
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, [poll, text] {
        if (auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            box->setTextValue(text);
            box->accept();
            poll->deleteLater();
        }
    });
    poll->start();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: oribel_bench_commands FILE FOLDER\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oribel"));
    const std::string folder = argv[2];

    oribel::Forms forms = oribel::CreateForms();
    TMainForm* w = forms.MainForm.get();
    oribel::PlaylistView* lv = w->lvM3U;
    w->show();
    QApplication::setActiveWindow(w);
    if (!QTest::qWaitForWindowActive(w)) {
        std::fprintf(stderr, "the window did not become active\n");
        return 1;
    }
    // Any message box is a failure here: note it and close it.
    QString message;
    QTimer boxWatch;
    boxWatch.setInterval(50);
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            box->done(0);
        }
    });
    boxWatch.start();

    const auto idle = [w] { return !w->IsBusy(); };
    const auto report = [](const char* name, const Gap& gap) {
        std::printf("gap_%s_ms=%.1f\ntime_%s_ms=%.1f\n", name, gap.longestMs, name, gap.totalMs);
        std::fflush(stdout);
    };

    bool read = false;
    QObject::connect(w, &TMainForm::ReadFinished, [&] { read = true; });
    report("load", Measure([&] { w->OpenPlaylist(QFile::decodeName(QByteArray(argv[1]))); },
                           [&] { return read; }));
    const size_t rows = w->Entries().size();
    std::printf("rows=%zu\n", rows);
    if (rows < 1000) {
        std::fprintf(stderr, "too few rows: %zu\n", rows);
        return 1;
    }
    const int middle = static_cast<int>(rows / 2);
    lv->SelectRow(middle);
    lv->setCurrentIndex(w->Model()->index(middle, 0));

    report("recalc", Measure([&] { w->ReCalcTime(); }, idle));
    report("mark_all", Measure([&] { w->list_specins_all->trigger(); }, idle));
    report("mark_none", Measure([&] { w->list_specins_none->trigger(); }, idle));
    lv->selectAll();
    report("list_ins", Measure([&] { w->list_ins->trigger(); }, idle));
    report("list_invert", Measure([&] { w->list_invert->trigger(); }, idle));
    report("list_desel", Measure([&] { w->list_desel->trigger(); }, idle));
    lv->SelectRow(middle);
    report("alt_ins", Measure(
                          [&] {
                              QTest::keyClick(w->windowHandle(), Qt::Key_Insert, Qt::AltModifier);
                          },
                          idle));

    // The missing files, beside a plain stat loop over the same paths.
    double statStart = NowMs();
    size_t missing = 0;
    for (const oribel::PlaylistEntry& e : w->Entries()) {
        struct stat st {};
        missing += ::stat(e.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 0 : 1;
    }
    const double statMs = NowMs() - statStart;
    std::printf("stat_ms=%.1f\nmissing=%zu\n", statMs, missing);
    report("mark_missing", Measure([&] { w->list_specins_notexist->trigger(); }, idle));

    report("mark_title", Measure(
                             [&] {
                                 AnswerQuery(QStringLiteral("Ночь"));
                                 w->list_specins_title->trigger();
                             },
                             idle));
    report("mark_path", Measure(
                            [&] {
                                AnswerQuery(QStringLiteral("/2001 - "));
                                w->list_specins_path->trigger();
                            },
                            idle));

    // Every other row marked: the source list of a file command, then saving and pruning.
    w->Model()->ChangeMarks([](oribel::EntryList& entries) {
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].Mark = i % 2 == 0 ? oribel::MarkState::Marked : oribel::MarkState::Unmarked;
    });
    // "Копировать файлы в папку..." up to the file operation: the folder chosen at once, the
    // operation only counting the files it is given.
    CountingOperations operations;
    w->SetFileOperations(operations);
    auto* choose = new QTimer;
    choose->setInterval(1);
    QObject::connect(choose, &QTimer::timeout, [choose] {
        if (auto* chooser = qobject_cast<TDirForm*>(QApplication::activeModalWidget())) {
            chooser->done(1);
            choose->deleteLater();
        }
    });
    report("sources", Measure(
                          [&] {
                              choose->start();
                              w->mp3_copy2dir->trigger();
                          },
                          [&] { return operations.Count > 0 && idle(); }));
    std::printf("sources=%zu\n", operations.Count);

    // The save goes to a new file of its own, not over the playlist that was read.
    const std::string saved = folder + "/saved.m3u";
    w->SetPlaylistFileName(QByteArray::fromStdString(saved));
    ::sync();
    report("save", Measure([&] { w->file_save->trigger(); }, idle));
    struct stat savedStat {};
    if (::stat(saved.c_str(), &savedStat) != 0 || savedStat.st_size == 0) {
        std::fprintf(stderr, "the save wrote nothing to %s\n", saved.c_str());
        return 1;
    }
    std::printf("saved_mb=%.1f\n", static_cast<double>(savedStat.st_size) / 1e6);
    ::sync();
    const double cpStart = NowMs();
    if (!oribel::bench::CopyAsSaved(saved, folder + "/copy.m3u")) {
        std::perror("the copy of the saved playlist failed");
        return 1;
    }
    std::printf("cp_ms=%.1f\n", NowMs() - cpStart);

    report("prune_marked", Measure([&] { w->list_del->trigger(); }, idle));
    std::printf("rows_after_prune=%zu\n", w->Entries().size());
    report("prune_missing", Measure([&] { w->list_delnotexist->trigger(); }, idle));
    std::printf("rows_after_prune_missing=%zu\n", w->Entries().size());

    if (!message.isEmpty()) {
        std::printf("message=%s\n", message.toUtf8().constData());
        return 1;
    }
    return 0;
}
