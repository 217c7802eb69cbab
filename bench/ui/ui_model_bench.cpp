// The lock list model behind ListView1 with 10,000 and 100,000 rows: filling it after a
// listing, and sorting it on a header click, each with the view attached as in the window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeView>

#include <cstdio>
#include <random>
#include <string>

#include "discovery/sorting.h"
#include "lock_list_model.h"

namespace {

using vardentil::LockList;
using vardentil::LockListModel;
using vardentil::LockRow;

// Rows as a listing of a large share gives them: deep paths, all four marks, repeated times.
LockList makeRows(std::size_t count) {
    static const char* const names[] = {"PARADOX.LCK", "PDOXUSRS.LCK", "PARADOX.NET", "PDOXUSRS.NET", "$PALMEM$"};
    std::mt19937 random(42);
    const auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    LockList rows;
    rows.reserve(count);
    char modified[32];
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned dir = below(50000);
        std::string file = "/srv/paradox/Branch" + std::to_string(dir % 97) + "/Data" + std::to_string(dir) + "/" +
                           names[below(5)];
        std::snprintf(modified, sizeof modified, "%02u/%02u/20%02u %02u:%02u:%02u", below(28) + 1, below(12) + 1,
                      below(25), below(24), below(60), below(60));
        const int mark = static_cast<int>(below(4));
        rows.push_back(LockRow{mark, {std::move(file), mark == 3 ? "DIRLOCK" : "N/A", modified}, false, {}, {}, {}});
    }
    return rows;
}

struct Window {
    LockListModel model;
    QTreeView view;
    Window() {
        view.setUniformRowHeights(true);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setModel(&model);
        view.resize(632, 266);
        view.show();
    }
};

void BM_Fill(benchmark::State& state) {
    const LockList rows = makeRows(static_cast<std::size_t>(state.range(0)));
    Window window;
    for (auto _ : state) {
        window.model.setList(rows);
        QApplication::processEvents();  // the view lays out and paints the visible rows
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Fill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// range(1): the column clicked; range(2): 1 when every other row is selected, so the
// selection has to move with the rows.
void BM_Sort(benchmark::State& state) {
    const LockList rows = makeRows(static_cast<std::size_t>(state.range(0)));
    Window window;
    vardentil::SortState sort;
    const int column = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        window.model.setList(rows);
        if (state.range(2) != 0) {
            QItemSelection selection;
            for (int r = 0; r < window.model.rowCount(); r += 2) {
                selection.select(window.model.index(r, 0), window.model.index(r, LockListModel::ColumnCount - 1));
            }
            window.view.selectionModel()->select(selection, QItemSelectionModel::Select);
        }
        QApplication::processEvents();
        state.ResumeTiming();

        sort.columnClick(column);
        window.model.sortRows([&](const LockRow& a, const LockRow& b) { return vardentil::compareRows(sort, a, b); });
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sort)
    ->ArgsProduct({{10000, 100000}, {0, 1, 3}, {0}})
    ->Args({100000, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
