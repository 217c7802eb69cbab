// The lock list model behind ListView1 with 10,000 and 100,000 rows: filling it after a
// listing, and sorting it on a header click, each with the view attached as in the window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "controller/lock_session.h"
#include "lock_list_model.h"
#include "testing/memory_platform.h"

namespace {

using vardentil::Column;
using vardentil::columnAt;
using vardentil::DosDateTime;
using vardentil::kColumnCount;
using vardentil::LockKind;
using vardentil::LockList;
using vardentil::LockListModel;
using vardentil::LockRow;
using vardentil::LockSession;
using vardentil::Mark;

// Rows as a listing of a large share gives them: deep paths, all four marks, repeated times.
LockList makeRows(std::size_t count) {
    static const char* const names[] = {"PARADOX.LCK", "PDOXUSRS.LCK", "PARADOX.NET", "PDOXUSRS.NET", "$PALMEM$"};
    std::mt19937 random(42);
    const auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    LockList rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned dir = below(50000);
        std::string file = "/srv/paradox/Branch" + std::to_string(dir % 97) + "/Data" + std::to_string(dir) + "/" +
                           names[below(5)];
        const DosDateTime modified{((below(25) + 20) << 25) | ((below(12) + 1) << 21) | ((below(28) + 1) << 16) |
                                   (below(24) << 11) | (below(60) << 5) | below(30)};
        const auto mark = static_cast<Mark>(below(4));
        LockRow& row = rows.emplace_back();
        row.mark = mark;
        row.file = std::move(file);
        row.kind = mark == Mark::DirLock ? LockKind::DirLock : LockKind::Plain;
        row.modified = modified;
    }
    return rows;
}

// The window's session, model and view, with a session whose listings give `rows`.
struct Window {
    vardentil::MemoryPlatform platform;
    LockSession session;
    LockListModel model{session};
    QTreeView view;

    explicit Window(LockList rows) : session(platform, options(std::move(rows))) {
        session.activate();
        view.setUniformRowHeights(true);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setModel(&model);
        view.resize(632, 266);
        view.show();
    }

    static vardentil::SessionOptions options(LockList rows) {
        vardentil::SessionOptions o;
        o.list = [rows = std::move(rows)](vardentil::Platform&, LockList& list, const std::string&,
                                          const vardentil::ScanOptions&) {
            list = rows;
            return true;
        };
        return o;
    }

    // A listing that ends with the rows, shown in the model in their listed order.
    void list() {
        session.startListing();
        while (session.busy()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            session.collect();
        }
        model.reset([] {});
    }
};

void BM_Fill(benchmark::State& state) {
    Window window(makeRows(static_cast<std::size_t>(state.range(0))));
    window.list();
    for (auto _ : state) {
        window.model.reset([] {});
        QApplication::processEvents();  // the view lays out and paints the visible rows
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Fill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// range(1): the column clicked; range(2): 1 when every other row is selected, so the
// selection has to move with the rows.
void BM_Sort(benchmark::State& state) {
    Window window(makeRows(static_cast<std::size_t>(state.range(0))));
    const Column column = columnAt(static_cast<int>(state.range(1))).value();
    for (auto _ : state) {
        state.PauseTiming();
        window.list();
        if (state.range(2) != 0) {
            QItemSelection selection;
            for (int r = 0; r < window.model.rowCount(); r += 2) {
                selection.select(window.model.index(r, 0), window.model.index(r, kColumnCount - 1));
            }
            window.view.selectionModel()->select(selection, QItemSelectionModel::Select);
        }
        QApplication::processEvents();
        state.ResumeTiming();

        window.model.reorder([&] { return window.session.sortByColumn(column); });
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sort)->ArgsProduct({{10000, 100000}, {0, 1, 3}, {0}})->Args({100000, 1, 1})->Unit(benchmark::kMillisecond);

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
