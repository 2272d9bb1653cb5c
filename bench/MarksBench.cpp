// Marking in the real main window holding a large playlist.
//
//   oribel_bench_marks [ENTRIES]     (default 1,000,000)
//
// The entries are put into the list directly (reading is measured by oribel_bench_load). Then,
// with the window shown:
//   step_*_ms      one Alt+Ins press on the selected row, as typed: toggle, repaint of the row,
//                  the selection moving down, the summary, and the paint that follows (median,
//                  95th percentile and worst of 300 presses walking down from the middle)
//   mark_all_ms    "Отметить все файлы" and the paint that follows (median of 11)
//   mark_none_ms   "Снять выделение со всех файлов", the same
//   recalc_ms      the summary alone over all entries (median of 31)
//   prune_half_ms  "Удалить из списка" with every other row marked and a thousand rows selected,
//                  and the paint that follows (one run)
// Prints key=value lines.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "bench/PlaylistGen.h"

namespace {

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto i = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

template <class F> double TimeMs(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void Flush()
{
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    if (count < 1000) {
        std::fprintf(stderr, "usage: oribel_bench_marks [ENTRIES >= 1000]\n");
        return 2;
    }

    oribel::Forms forms = oribel::CreateForms();
    TMainForm* w = forms.MainForm.get();
    oribel::PlaylistView* lv = w->lvM3U;

    std::vector<oribel::PlaylistEntry> entries(static_cast<size_t>(count));
    oribel::bench::Random random(7);
    for (long i = 0; i < count; ++i) {
        oribel::PlaylistEntry& e = entries[static_cast<size_t>(i)];
        e.Title = "Artist " + std::to_string(random.Below(3000)) + " - Track " + std::to_string(i);
        e.Path = "/home/user/Music/Artist " + std::to_string(random.Below(3000)) + "/Album/" +
                 std::to_string(i) + ".mp3";
        e.Seconds = static_cast<int32_t>(60 + random.Below(600));
        e.Size = static_cast<int64_t>(1000000 + random.Below(9000000));
    }
    w->Model()->Append(std::move(entries));
    lv->header()->resizeSection(0, 250);
    lv->header()->resizeSection(1, 50);
    lv->header()->resizeSection(2, 330);
    w->show();
    QApplication::setActiveWindow(w);
    if (!QTest::qWaitForWindowActive(w)) {
        std::fprintf(stderr, "the window did not become active\n");
        return 1;
    }

    const QModelIndex middle = w->Model()->index(static_cast<int>(count / 2), 0);
    lv->setCurrentIndex(middle);
    lv->scrollTo(middle);
    Flush();

    std::vector<double> steps;
    for (int i = 0; i < 300; ++i)
        steps.push_back(TimeMs([&] {
            QTest::keyClick(w->windowHandle(), Qt::Key_Insert, Qt::AltModifier);
            Flush();
        }));
    const int expectedRow = static_cast<int>(count / 2) + 300;
    if (lv->currentIndex().row() != expectedRow) {
        std::fprintf(stderr, "the walk ended on row %d, expected %d\n", lv->currentIndex().row(),
                     expectedRow);
        return 1;
    }

    std::vector<double> all;
    std::vector<double> none;
    for (int i = 0; i < 11; ++i) {
        all.push_back(TimeMs([&] {
            w->list_specins_all->trigger();
            Flush();
        }));
        none.push_back(TimeMs([&] {
            w->list_specins_none->trigger();
            Flush();
        }));
    }
    w->list_specins_all->trigger();
    std::vector<double> recalc;
    for (int i = 0; i < 31; ++i)
        recalc.push_back(TimeMs([&] { w->ReCalcTime(); }));

    // "Удалить из списка" with every other row marked and a few thousand rows selected: half
    // of the list goes at once.
    w->Model()->ChangeMarks([](oribel::EntryList& rows) {
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].Mark = i % 2 == 0 ? oribel::MarkState::Marked : oribel::MarkState::Unmarked;
    });
    lv->selectionModel()->clearSelection();
    for (long row = 0; row < count; row += count / 1000)
        lv->SelectRow(static_cast<int>(row));
    Flush();
    const double pruneMs = TimeMs([&] {
        w->list_del->trigger();
        Flush();
    });
    if (w->Entries().size() != static_cast<size_t>(count / 2)) {
        std::fprintf(stderr, "pruning left %zu rows\n", w->Entries().size());
        return 1;
    }

    std::printf("entries=%ld\n", count);
    std::printf("prune_half_ms=%.3f\n", pruneMs);
    std::printf("step_median_ms=%.3f\n", Percentile(steps, 0.5));
    std::printf("step_p95_ms=%.3f\n", Percentile(steps, 0.95));
    std::printf("step_max_ms=%.3f\n", Percentile(steps, 1.0));
    std::printf("mark_all_ms=%.3f\n", Percentile(all, 0.5));
    std::printf("mark_none_ms=%.3f\n", Percentile(none, 0.5));
    std::printf("recalc_ms=%.3f\n", Percentile(recalc, 0.5));
    std::printf("status=%s\n", w->StatusText().toUtf8().constData());
    return 0;
}
