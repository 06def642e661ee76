// The whole application on real widgets (offscreen): File > Open of an image
// until the page in view has been laid out and painted, and selecting a DLL
// item (descriptor fields and thunk rows, with the thunk window shown), and
// expanding the whole import tree.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/korvane_bench_ui

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/application.h"
#include "bench_images.h"
#include "bench_sizes.h"
#include "platform/ui/report_list_model.h"
#include "platform/ui/tab_control.h"
#include "resources/control_ids.h"
#include "support/scripted_dialogs.h"
#include "views/exports/export_list_model.h"
#include "views/imports/import_tree_model.h"
#include "views/layout/layout_page.h"
#include "views/layout/layout_picture.h"

namespace korvane::bench {
namespace {

enum Page {
    kPeInfo = 0,
    kSectionHeaders = 1,
    kImportTable = 2,
    kExportTable = 3,
    kResources = 4,
    kDirectories = 5,
    kLayout = 6
};

// Lets the views do what they put off: layout, then painting.
void Settle() {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

class UiApp {
public:
    explicit UiApp(Page page) : app_(dialogs_, [](int) {}) {
        app_.show();
        app_.shell.tabControl->setCurrentIndex(page);
        Settle();
    }

    void open(const std::string& path) {
        dialogs_.choose(path);
        app_.command(ids::kCmdOpen);
        if (!dialogs_.messages.empty()) {
            std::fprintf(stderr, "unexpected message: %s\n", dialogs_.messages.front().text.c_str());
            std::abort();
        }
    }
    void close() {
        app_.command(ids::kCmdClose);
        Settle();
    }

    app::Application& app() { return app_; }
    test::ScriptedDialogs& dialogs() { return dialogs_; }
    QTreeView* tree() const { return app_.importViews().treeView; }
    views::ImportTreeModel* treeModel() const { return app_.importViews().treeModel; }
    QModelIndex lastDll() const {
        const QModelIndex root = treeModel()->rootIndex();
        return treeModel()->index(treeModel()->rowCount(root) - 1, 0, root);
    }

private:
    test::ScriptedDialogs dialogs_;
    app::Application app_;
};

// Opens `path` on every iteration, runs `show` and lets the widgets settle;
// the close after it is not timed.
template <typename Show>
void OpenOnPage(benchmark::State& state, Page page, const std::string& path, Show show) {
    ResetPeakMemory();
    UiApp ui(page);
    for (auto _ : state) {
        ui.open(path);
        show(ui);
        Settle();
        state.PauseTiming();
        ui.close();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = PeakRssMiB();
}

void BM_UiOpenFileBySizeMiB(benchmark::State& state) {
    const std::string path = SparseImageFile(static_cast<std::uint64_t>(state.range(0)) << 20);
    OpenOnPage(state, kPeInfo, path, [](UiApp&) {});
    state.counters["work"] = 1;
}
BENCHMARK(BM_UiOpenFileBySizeMiB)->Apply(FileSizesMiB)->Unit(benchmark::kMillisecond);

// With the Section Headers page in view: one row per section, the last one
// scrolled to.
void OpenSections(benchmark::State& state, pe::Layout layout) {
    const auto sections = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("sections.exe", ManySections(sections, layout));
    int rows = 0;
    OpenOnPage(state, kSectionHeaders, path, [&](UiApp& ui) {
        platform::ReportListView* list = ui.app().sectionPage()->sectionList();
        rows = list->model()->rowCount();
        list->scrollTo(list->model()->index(rows - 1, 0));
    });
    if (rows != static_cast<int>(sections)) state.SkipWithError("wrong number of rows");
    state.counters["work"] = sections;
}
void BM_UiOpenSections(benchmark::State& state) { OpenSections(state, pe::Layout::Pe32); }
BENCHMARK(BM_UiOpenSections)->Apply(SectionCounts)->Unit(benchmark::kMillisecond);
void BM_UiOpenSections64(benchmark::State& state) { OpenSections(state, pe::Layout::Pe32Plus); }
BENCHMARK(BM_UiOpenSections64)->Apply(SectionCounts)->Unit(benchmark::kMillisecond);

// With the Import Table page in view: the root and the largest (last) DLL
// expanded, as a user opens them, and scrolled to the end.
void OpenImportsAndExpandLast(benchmark::State& state, std::uint32_t dlls, std::uint32_t functions,
                              pe::Layout layout = pe::Layout::Pe32) {
    const std::string path = WriteImageFile("imports.exe", ManyImports(dlls, functions, layout));
    int lastRows = 0;
    OpenOnPage(state, kImportTable, path, [&](UiApp& ui) {
        ui.tree()->expand(ui.treeModel()->rootIndex());
        const QModelIndex last = ui.lastDll();
        ui.tree()->expand(last);
        lastRows = ui.treeModel()->rowCount(last);
        ui.tree()->scrollTo(ui.treeModel()->index(lastRows - 1, 0, last));
    });
    if (lastRows != static_cast<int>(functions - (functions / dlls) * (dlls - 1)))
        state.SkipWithError("wrong number of function items");
}

void BM_UiOpenImports(benchmark::State& state) {
    OpenImportsAndExpandLast(state, static_cast<std::uint32_t>(state.range(1)),
                             static_cast<std::uint32_t>(state.range(0)));
    state.counters["work"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_UiOpenImports)->Apply(ImportShapes)->Unit(benchmark::kMillisecond);

void BM_UiOpenImports64(benchmark::State& state) {
    OpenImportsAndExpandLast(state, static_cast<std::uint32_t>(state.range(1)),
                             static_cast<std::uint32_t>(state.range(0)), pe::Layout::Pe32Plus);
    state.counters["work"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_UiOpenImports64)->Apply(ImportShapes)->Unit(benchmark::kMillisecond);

// One DLL of 10 to 65,535 functions, all of them in the expanded item.
void BM_UiOpenOneDll(benchmark::State& state) {
    OpenImportsAndExpandLast(state, 1, static_cast<std::uint32_t>(state.range(0)));
    state.counters["work"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_UiOpenOneDll)->Apply(RowCounts)->Unit(benchmark::kMillisecond);

// Selecting the last DLL item fills its descriptor fields and the thunk
// window's rows (the window shown); between selections the root is selected,
// which changes nothing and is not timed.
void SelectLargestDll(benchmark::State& state, std::uint32_t dlls, std::uint32_t functions) {
    const std::string path = WriteImageFile("imports.exe", ManyImports(dlls, functions));
    ResetPeakMemory();
    UiApp ui(kImportTable);
    ui.open(path);
    ui.tree()->expand(ui.treeModel()->rootIndex());
    ui.app().importPage()->showThunkWindow();
    Settle();
    const QModelIndex last = ui.lastDll();
    for (auto _ : state) {
        state.PauseTiming();
        ui.tree()->setCurrentIndex(ui.treeModel()->rootIndex());
        Settle();
        state.ResumeTiming();
        ui.tree()->setCurrentIndex(last);
        Settle();
    }
    const int rows = ui.app().importViews().thunkRows->rowCount();
    if (rows != static_cast<int>(functions - (functions / dlls) * (dlls - 1)))
        state.SkipWithError("wrong number of thunk rows");
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["rows"] = rows;
    state.counters["work"] = rows + static_cast<double>(dlls);
    ui.close();
}

void BM_UiSelectLargestDll(benchmark::State& state) {
    SelectLargestDll(state, static_cast<std::uint32_t>(state.range(1)), static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_UiSelectLargestDll)->Apply(ImportShapes)->Unit(benchmark::kMillisecond);

void BM_UiSelectDllRows(benchmark::State& state) {
    SelectLargestDll(state, 1, static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_UiSelectDllRows)->Apply(RowCounts)->Unit(benchmark::kMillisecond);

// Measures the longest the windows go without the event loop turning while
// an export runs: a zero-interval timer ticks whenever the loop turns.
class LongestWait {
public:
    LongestWait() {
        tick_.setInterval(0);
        QObject::connect(&tick_, &QTimer::timeout, [this] { lap(); });
    }
    void during(const std::function<void()>& work) {
        clock_.start();
        last_ = 0;
        tick_.start();
        work();
        tick_.stop();
        lap();
    }
    double ms() const { return static_cast<double>(longest_); }

private:
    void lap() {
        longest_ = std::max(longest_, clock_.elapsed() - last_);
        last_ = clock_.elapsed();
    }
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
    QTimer tick_;
};

// Split file in sections, with the Section Headers page in view: the whole
// split, and the longest the windows went without the event loop turning
// (none turns before the progress dialog shows, after half a second).
void BM_UiSplitSections(benchmark::State& state) {
    const auto sections = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("split.exe", ManySections(sections));
    UiApp ui(kSectionHeaders);
    ui.open(path);
    LongestWait wait;
    for (auto _ : state) wait.during([&] { ui.app().sectionPage()->command(ids::kSplitButton); });
    if (static_cast<std::int64_t>(ui.dialogs().messages.size()) != state.iterations())
        state.SkipWithError("a split failed");
    state.counters["work"] = sections;
    state.counters["longest_wait_ms"] = wait.ms();
}
BENCHMARK(BM_UiSplitSections)->Apply(SectionCounts)->Unit(benchmark::kMillisecond);

// Dump Section of one section of 1 to 1,000 MiB, from a hole (so the disk's
// reading is not what is measured): the whole dump, and the longest the
// windows went without the event loop turning.
void BM_UiDumpSectionMiB(benchmark::State& state) {
    const auto mib = static_cast<std::uint32_t>(state.range(0));
    const std::string path = OneLargeSectionFile(mib << 20);
    const std::string out = BenchDir() + "/dumped.bin";
    UiApp ui(kSectionHeaders);
    ui.open(path);
    platform::ReportListView* list = ui.app().sectionPage()->sectionList();
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    LongestWait wait;
    for (auto _ : state) {
        ui.dialogs().choose(out, 4);
        wait.during([&] { ui.app().sectionPage()->command(ids::kCmdDumpSection); });
    }
    if (static_cast<std::int64_t>(ui.dialogs().messages.size()) != state.iterations())
        state.SkipWithError("a dump failed");
    std::remove(out.c_str());
    state.counters["work"] = mib;
    state.counters["longest_wait_ms"] = wait.ms();
}
BENCHMARK(BM_UiDumpSectionMiB)->Apply(FileSizesMiB)->Unit(benchmark::kMillisecond);

// Split file in sections of an image with one section of 1 to 1,000 MiB, from
// a hole: the whole split, and the longest the windows went without the
// event loop turning while its one large file was written.
void BM_UiSplitSectionMiB(benchmark::State& state) {
    const auto mib = static_cast<std::uint32_t>(state.range(0));
    const std::string path = OneLargeSectionFile(mib << 20);
    UiApp ui(kSectionHeaders);
    ui.open(path);
    LongestWait wait;
    for (auto _ : state) wait.during([&] { ui.app().sectionPage()->command(ids::kSplitButton); });
    if (static_cast<std::int64_t>(ui.dialogs().messages.size()) != state.iterations())
        state.SkipWithError("a split failed");
    state.counters["work"] = mib;
    state.counters["longest_wait_ms"] = wait.ms();
}
BENCHMARK(BM_UiSplitSectionMiB)->RangeMultiplier(10)->Range(1, 1000)->Unit(benchmark::kMillisecond);

// Selecting the root and pressing "*", the expand-all key of the tree, as a
// user does: every DLL item opened, laid out and painted. The open before it
// and the close after it are not timed.
void ExpandAll(benchmark::State& state, const std::string& path) {
    ResetPeakMemory();
    UiApp ui(kImportTable);
    bool expanded = false;
    double items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ui.open(path);
        const QModelIndex root = ui.treeModel()->rootIndex();
        ui.tree()->setCurrentIndex(root);
        Settle();
        state.ResumeTiming();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Asterisk, Qt::NoModifier, QStringLiteral("*"));
        QApplication::sendEvent(ui.tree(), &press);
        Settle();
        state.PauseTiming();
        const imports::ImportTree& tree = ui.treeModel()->tree();
        expanded = ui.tree()->isExpanded(root) && ui.tree()->isExpanded(ui.treeModel()->index(0, 0, root)) &&
                   ui.tree()->isExpanded(ui.treeModel()->index(static_cast<int>(tree.dllCount()) - 1, 0, root));
        items = static_cast<double>(tree.dllCount() + tree.totalFunctions());
        ui.close();
        state.ResumeTiming();
    }
    if (!expanded) state.SkipWithError("not every DLL item expanded");
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["work"] = items;
}

// 10 to 1,000,000 functions, about 1,000 to a DLL.
void BM_UiExpandAll(benchmark::State& state) {
    const auto functions = static_cast<std::uint32_t>(state.range(0));
    const auto dlls = static_cast<std::uint32_t>(state.range(1));
    ExpandAll(state, WriteImageFile("imports.exe", ManyImports(dlls, functions)));
}
BENCHMARK(BM_UiExpandAll)->Apply(ImportShapes)->Unit(benchmark::kMillisecond);

// The same functions spread over few or many DLLs.
void BM_UiExpandAllSpread(benchmark::State& state) { BM_UiExpandAll(state); }
BENCHMARK(BM_UiExpandAllSpread)->Apply(SpreadShapes)->Unit(benchmark::kMillisecond);

// The crafted directory of BM_CoreOpenHostileDirectory, cut at 2,000,000
// function items.
void BM_UiExpandAllHostileDirectory(benchmark::State& state) {
    ExpandAll(state, WriteImageFile("hostile.exe", Amplifier(50'000, 200'000)));
}
BENCHMARK(BM_UiExpandAllHostileDirectory)->Unit(benchmark::kMillisecond);

// With the Resources page in view: the tree filled, the last type opened.
void BM_UiOpenResources(benchmark::State& state) {
    const auto leaves = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("resources.dll", ManyResources(leaves));
    int types = 0;
    OpenOnPage(state, kResources, path, [&](UiApp& ui) {
        QTreeView* tree = ui.app().resourcePage()->tree();
        types = tree->model()->rowCount();
        tree->expand(tree->model()->index(0, 0));
    });
    if (types != static_cast<int>((leaves + 49'999) / 50'000 + 1)) state.SkipWithError("unexpected tree");
    state.counters["work"] = static_cast<double>(leaves);
}
BENCHMARK(BM_UiOpenResources)->Apply(ResourceCounts)->Unit(benchmark::kMillisecond);

// With the Export Table page in view: the fields and the list filled, the
// last row scrolled to.
void BM_UiOpenExports(benchmark::State& state) {
    const auto exports = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("exports.dll", ManyExports(exports));
    int rows = 0;
    OpenOnPage(state, kExportTable, path, [&](UiApp& ui) {
        platform::ReportListView* list = ui.app().exportPage()->exportList();
        rows = list->model()->rowCount();
        list->scrollTo(list->model()->index(rows - 1, 0));
    });
    if (rows != static_cast<int>(exports)) state.SkipWithError("wrong number of rows");
    state.counters["work"] = exports;
}
BENCHMARK(BM_UiOpenExports)->Apply(ExportCounts)->Unit(benchmark::kMillisecond);

// Clicks on the header, as the user makes them: by name, by name again
// (reversed), then by ordinal, each painted.
void SortExportsByHeader(UiApp& ui) {
    QHeaderView* header = ui.app().exportPage()->exportList()->header();
    for (const auto& [column, order] :
         {std::pair{2, Qt::AscendingOrder}, std::pair{2, Qt::DescendingOrder}, std::pair{0, Qt::AscendingOrder}}) {
        header->setSortIndicator(column, order);
        Settle();
    }
}

void BM_UiSortExports(benchmark::State& state) {
    const auto exports = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("exports.dll", ManyExports(exports));
    ResetPeakMemory();
    UiApp ui(kExportTable);
    ui.open(path);
    Settle();
    for (auto _ : state) SortExportsByHeader(ui);
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["work"] = exports;
}
BENCHMARK(BM_UiSortExports)->Apply(ExportCounts)->Unit(benchmark::kMillisecond);

// An image the size of ntdll's export table: opened with the page in view,
// then sorted by every column both ways and back.
void BM_UiExportsNtdllSize(benchmark::State& state) {
    const std::string path = WriteImageFile("exports.dll", ManyExports(kNtdllExports));
    OpenOnPage(state, kExportTable, path, [](UiApp& ui) {
        QHeaderView* header = ui.app().exportPage()->exportList()->header();
        for (int column : {1, 2, 3, 0})
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                header->setSortIndicator(column, order);
                Settle();
            }
        header->setSortIndicator(0, Qt::AscendingOrder);
    });
    state.counters["work"] = kNtdllExports;
}
BENCHMARK(BM_UiExportsNtdllSize)->Unit(benchmark::kMillisecond);

// With the Layout page in view and its entropy counted: the picture drawn
// again (its scene built: bands merged below a pixel, joins, marks, strip,
// and painted), as a zoom or a resize does.
void LayoutPaint(benchmark::State& state, const std::string& path) {
    UiApp ui(kLayout);
    ui.open(path);
    views::LayoutPage* page = ui.app().layoutPage();
    page->finishCounting();
    Settle();
    views::LayoutPicture* picture = page->picture();
    ResetPeakMemory();
    for (auto _ : state) {
        picture->setView(picture->view());
        picture->repaint();
    }
    if (!page->entropyCounted()) state.SkipWithError("entropy not counted");
    state.counters["shapes"] = static_cast<double>(picture->scene().rects.size() + picture->scene().joins.size());
    state.counters["peak_MiB"] = PeakRssMiB();
}

void BM_UiLayoutPaintSections(benchmark::State& state) {
    const auto sections = static_cast<std::uint32_t>(state.range(0));
    LayoutPaint(state, WriteImageFile("sections.exe", ManySections(sections)));
    state.counters["work"] = sections;
}
BENCHMARK(BM_UiLayoutPaintSections)->Apply(SectionCounts)->Unit(benchmark::kMillisecond);

void BM_UiLayoutPaintMiB(benchmark::State& state) {
    const auto mib = static_cast<std::uint32_t>(state.range(0));
    LayoutPaint(state, OneLargeSectionFile(mib << 20));
    state.counters["work"] = mib;
}
BENCHMARK(BM_UiLayoutPaintMiB)->Apply(FileSizesMiB)->Unit(benchmark::kMillisecond);

// File > Open with the Layout page in view until the entropy of one section
// of 1 to 1,000 MiB (a hole) is counted and shown, the event loop running:
// the bands show at once; the longest the windows went without the loop
// turning is what a user would feel.
void BM_UiLayoutEntropyMiB(benchmark::State& state) {
    const auto mib = static_cast<std::uint32_t>(state.range(0));
    const std::string path = OneLargeSectionFile(mib << 20);
    UiApp ui(kLayout);
    LongestWait wait;
    double firstPaint = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        wait.during([&] {
            clock.start();
            ui.open(path);
            ui.app().layoutPage()->picture()->repaint();
            firstPaint = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            while (!ui.app().layoutPage()->entropyCounted()) QApplication::processEvents();
        });
        state.PauseTiming();
        ui.close();
        state.ResumeTiming();
    }
    state.counters["work"] = mib;
    state.counters["bands_shown_ms"] = firstPaint;
    state.counters["longest_wait_ms"] = wait.ms();
}
BENCHMARK(BM_UiLayoutEntropyMiB)->Apply(FileSizesMiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
