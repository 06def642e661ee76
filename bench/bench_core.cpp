// The Qt-free core alone: open (check, map), and the walks that decide what
// each view shows, without any widget. Every image is a file on disk, opened
// as File > Open opens it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include "bench_images.h"
#include "bench_sizes.h"
#include "image/image_file.h"
#include "model/delay_imports/delay_imports.h"
#include "model/exceptions/exceptions.h"
#include "model/exports/export_walk.h"
#include "model/headers/pe_info_texts.h"
#include "model/image.h"
#include "model/imports/import_walk.h"
#include "model/layout/entropy.h"
#include "model/layout/layout_scene.h"
#include "model/layout/layout_svg.h"
#include "model/load_config/load_config.h"
#include "model/relocations/relocations.h"
#include "model/sections/section_rows.h"

namespace korvane::bench {
namespace {

// What the views' fills decide, kept until the close as the pages keep
// their rows and items.
struct Shown {
    std::vector<views::SectionRow> rows;
    imports::ImportTree tree;
    std::size_t count() const { return rows.size() + tree.dllCount() + tree.totalFunctions(); }
};

// An open as File > Open makes it, once its file has been chosen: the load,
// then the three fills in their order. Every image here is valid.
void Open(LoadedImage& image, const std::string& path, Shown& shown) {
    if (!LoadImage(image, path)) {
        std::fprintf(stderr, "unexpected refusal: %s\n", path.c_str());
        std::abort();
    }
    const model::Image model(image.viewBase);
    shown.rows.clear();
    shown.rows.reserve(model.sections().size());
    for (const pe::SectionHeader& h : model.sections()) shown.rows.push_back(views::FormatSectionRow(h));
    benchmark::DoNotOptimize(views::PeInfoTexts(model.nt()));
    shown.tree = imports::BuildImportTree(model);
}

// Opens `path` on every iteration and closes it again; the close is not timed.
void OpenAndWalk(benchmark::State& state, const std::string& path) {
    LoadedImage image;
    Shown shown;
    ResetPeakMemory();
    std::size_t count = 0;
    for (auto _ : state) {
        Open(image, path, shown);
        count = shown.count();
        state.PauseTiming();
        ReleaseImage(image);
        shown = {};
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["shown"] = static_cast<double>(count);
}

// A file of 1 MB to 1 GB whose tables are small: the cost must stay that of
// a small file (mapping, not reading).
void OpenFileBySize(benchmark::State& state, pe::Layout layout) {
    const std::string path = SparseImageFile(static_cast<std::uint64_t>(state.range(0)) << 20, layout);
    OpenAndWalk(state, path);
    state.counters["work"] = 1;
}
void BM_CoreOpenFileBySizeMiB(benchmark::State& state) { OpenFileBySize(state, pe::Layout::Pe32); }
BENCHMARK(BM_CoreOpenFileBySizeMiB)->Apply(FileSizesMiB)->Unit(benchmark::kMicrosecond);
void BM_CoreOpenFileBySizeMiB64(benchmark::State& state) { OpenFileBySize(state, pe::Layout::Pe32Plus); }
BENCHMARK(BM_CoreOpenFileBySizeMiB64)->Apply(FileSizesMiB)->Unit(benchmark::kMicrosecond);

void OpenSections(benchmark::State& state, pe::Layout layout) {
    const auto sections = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("sections.exe", ManySections(sections, layout));
    OpenAndWalk(state, path);
    state.counters["work"] = sections;
}
void BM_CoreOpenSections(benchmark::State& state) { OpenSections(state, pe::Layout::Pe32); }
BENCHMARK(BM_CoreOpenSections)->Apply(SectionCounts)->Unit(benchmark::kMicrosecond);
void BM_CoreOpenSections64(benchmark::State& state) { OpenSections(state, pe::Layout::Pe32Plus); }
BENCHMARK(BM_CoreOpenSections64)->Apply(SectionCounts)->Unit(benchmark::kMicrosecond);

void OpenImports(benchmark::State& state, pe::Layout layout) {
    const auto functions = static_cast<std::uint32_t>(state.range(0));
    const auto dlls = static_cast<std::uint32_t>(state.range(1));
    const std::string path = WriteImageFile("imports.exe", ManyImports(dlls, functions, layout));
    OpenAndWalk(state, path);
    state.counters["work"] = functions;
}
void BM_CoreOpenImports(benchmark::State& state) { OpenImports(state, pe::Layout::Pe32); }
BENCHMARK(BM_CoreOpenImports)->Apply(ImportShapes)->Unit(benchmark::kMicrosecond);
void BM_CoreOpenImports64(benchmark::State& state) { OpenImports(state, pe::Layout::Pe32Plus); }
BENCHMARK(BM_CoreOpenImports64)->Apply(ImportShapes)->Unit(benchmark::kMicrosecond);

// Selecting a DLL item: the descriptor looked up by name from the start of
// the directory, its fields and its thunk rows.
void SelectLargestDll(benchmark::State& state, std::uint32_t dlls, std::uint32_t functions) {
    const std::string path = WriteImageFile("imports.exe", ManyImports(dlls, functions));
    LoadedImage image;
    Shown shown;
    Open(image, path, shown);
    const std::string largest = DllName(dlls - 1);
    const model::Image model(image.viewBase);
    ResetPeakMemory();
    std::size_t rows = 0;
    for (auto _ : state) {
        const imports::DescriptorPanel panel = imports::ShowImportDescriptor(model, largest);
        if (!panel.found) std::abort();
        rows = panel.rows.size();
    }
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["work"] = static_cast<double>(rows + dlls);
    ReleaseImage(image);
}

// On the images of BM_CoreOpenImports: the last DLL, 1,000 rows at most.
void BM_CoreSelectLargestDll(benchmark::State& state) {
    SelectLargestDll(state, static_cast<std::uint32_t>(state.range(1)), static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_CoreSelectLargestDll)->Apply(ImportShapes)->Unit(benchmark::kMicrosecond);

// One DLL of 10 to 65,535 functions: the thunk rows grow with it.
void BM_CoreSelectDllRows(benchmark::State& state) {
    SelectLargestDll(state, 1, static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_CoreSelectDllRows)->Apply(RowCounts)->Unit(benchmark::kMicrosecond);

// The walk's limits keep the work near the size of the file.
void BM_CoreOpenHostileDirectory(benchmark::State& state) {
    const std::string path = WriteImageFile("hostile.exe", Amplifier(50'000, 200'000));
    OpenAndWalk(state, path);
}
BENCHMARK(BM_CoreOpenHostileDirectory)->Unit(benchmark::kMillisecond);

// The resource tree decoded from an open image.
void BM_CoreResources(benchmark::State& state) {
    const auto leaves = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("resources.dll", ManyResources(leaves));
    LoadedImage image;
    if (!LoadImage(image, path)) std::abort();
    ResetPeakMemory();
    std::size_t entries = 0;
    for (auto _ : state) {
        const model::Image model(image.viewBase);
        entries = model.resources().entries.size();
        benchmark::DoNotOptimize(entries);
    }
    if (entries != 2ull * leaves + (leaves + 49'999) / 50'000 + 3) state.SkipWithError("unexpected tree");
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["work"] = static_cast<double>(leaves);
    ReleaseImage(image);
}
BENCHMARK(BM_CoreResources)->Apply(ResourceCounts)->Unit(benchmark::kMicrosecond);

// The Export Table's rows decided from an open image.
void BM_CoreExportTable(benchmark::State& state) {
    const auto exports = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("exports.dll", ManyExports(exports));
    LoadedImage image;
    if (!LoadImage(image, path)) std::abort();
    ResetPeakMemory();
    std::size_t rows = 0;
    for (auto _ : state) {
        const exports::ExportTable table = exports::BuildExportTable(model::Image(image.viewBase));
        rows = table.rowCount();
    }
    if (rows != exports) state.SkipWithError("wrong number of rows");
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["work"] = exports;
    ReleaseImage(image);
}
BENCHMARK(BM_CoreExportTable)->Apply(ExportCounts)->Unit(benchmark::kMicrosecond);

// Sorting the rows by name and back to ordinal order, as two header clicks do.
void BM_CoreSortExportsByName(benchmark::State& state) {
    const auto exports = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("exports.dll", ManyExports(exports));
    LoadedImage image;
    if (!LoadImage(image, path)) std::abort();
    const exports::ExportTable table = exports::BuildExportTable(model::Image(image.viewBase));
    std::vector<std::uint32_t> order(table.rowCount());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    ResetPeakMemory();
    bool descending = false;
    for (auto _ : state) {
        exports::SortRows(table, order, exports::SortColumn::Name, descending);
        exports::SortRows(table, order, exports::SortColumn::Ordinal, false);
        descending = !descending;
    }
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["work"] = exports;
    ReleaseImage(image);
}
BENCHMARK(BM_CoreSortExportsByName)->Apply(ExportCounts)->Unit(benchmark::kMicrosecond);

// The first click on each header of a table just opened, in which the sorts
// have kept nothing yet: by name, RVA, forwarder, then back to ordinal.
void BM_CoreSortExportsFirstClicks(benchmark::State& state) {
    const auto exports = static_cast<std::uint32_t>(state.range(0));
    const std::string path = WriteImageFile("exports.dll", ManyExports(exports));
    LoadedImage image;
    if (!LoadImage(image, path)) std::abort();
    ResetPeakMemory();
    std::optional<exports::ExportTable> table;
    std::vector<std::uint32_t> order;
    for (auto _ : state) {
        state.PauseTiming();
        table.emplace(exports::BuildExportTable(model::Image(image.viewBase)));
        order.resize(table->rowCount());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        state.ResumeTiming();
        for (const auto column : {exports::SortColumn::Name, exports::SortColumn::Rva, exports::SortColumn::Forwarder,
                                  exports::SortColumn::Ordinal})
            exports::SortRows(*table, order, column, false);
    }
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["work"] = exports;
    ReleaseImage(image);
}
BENCHMARK(BM_CoreSortExportsFirstClicks)->Apply(ExportCounts)->Unit(benchmark::kMicrosecond);

// A directory decoded from an open image on every iteration, as a page or
// korvane-dump asks for it once per image: `decode` gives the count it made.
template <typename Decode>
void DecodeDirectory(benchmark::State& state, const std::string& name, const std::vector<std::uint8_t>& bytes,
                     std::uint64_t expected, Decode decode) {
    const std::string path = WriteImageFile(name, bytes);
    LoadedImage image;
    if (!LoadImage(image, path)) std::abort();
    const model::Image model(image.viewBase);
    ResetPeakMemory();
    std::uint64_t made = 0;
    for (auto _ : state) made = decode(model);
    if (made != expected) state.SkipWithError("wrong count");
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["work"] = static_cast<double>(expected);
    ReleaseImage(image);
}

// Every block of 1,000 to 1,000,000 relocations, their entries counted by type.
void Relocations(benchmark::State& state, pe::Layout layout) {
    const auto entries = static_cast<std::uint32_t>(state.range(0));
    DecodeDirectory(state, "relocations.exe", ManyRelocations(entries, layout), entries + (entries & 1),
                    [](const model::Image& m) { return model::relocations::DecodeRelocations(m).entries; });
}
void BM_CoreRelocations(benchmark::State& state) { Relocations(state, pe::Layout::Pe32); }
BENCHMARK(BM_CoreRelocations)->Apply(RelocationCounts)->Unit(benchmark::kMicrosecond);
void BM_CoreRelocations64(benchmark::State& state) { Relocations(state, pe::Layout::Pe32Plus); }
BENCHMARK(BM_CoreRelocations64)->Apply(RelocationCounts)->Unit(benchmark::kMicrosecond);

// The entries of every block decoded, as selecting each block in turn would.
void BM_CoreRelocationEntries(benchmark::State& state) {
    const auto entries = static_cast<std::uint32_t>(state.range(0));
    DecodeDirectory(state, "relocations.exe", ManyRelocations(entries), entries + (entries & 1),
                    [](const model::Image& m) {
                        const model::relocations::Relocations r = model::relocations::DecodeRelocations(m);
                        std::uint64_t n = 0;
                        for (const auto& b : r.blocks) n += model::relocations::BlockEntries(m, b).size();
                        return n;
                    });
}
BENCHMARK(BM_CoreRelocationEntries)->Apply(RelocationCounts)->Unit(benchmark::kMicrosecond);

// Delay-load imports of 10 to 1,000,000 functions, about 1,000 to a DLL.
void DelayImports(benchmark::State& state, pe::Layout layout) {
    const auto functions = static_cast<std::uint32_t>(state.range(0));
    const auto dlls = static_cast<std::uint32_t>(state.range(1));
    DecodeDirectory(state, "delayimports.exe", ManyDelayImports(dlls, functions, layout), functions,
                    [](const model::Image& m) { return model::delay_imports::DecodeDelayImports(m).functions.size(); });
}
void BM_CoreDelayImports(benchmark::State& state) { DelayImports(state, pe::Layout::Pe32); }
BENCHMARK(BM_CoreDelayImports)->Apply(ImportShapes)->Unit(benchmark::kMicrosecond);
void BM_CoreDelayImports64(benchmark::State& state) { DelayImports(state, pe::Layout::Pe32Plus); }
BENCHMARK(BM_CoreDelayImports64)->Apply(ImportShapes)->Unit(benchmark::kMicrosecond);

// An x64 exception table of 1,000 to 1,000,000 entries, judged whole.
void BM_CoreExceptions(benchmark::State& state) {
    const auto functions = static_cast<std::uint32_t>(state.range(0));
    DecodeDirectory(state, "exceptions.exe", ManyRuntimeFunctions(functions), functions,
                    [](const model::Image& m) { return model::exceptions::DecodeExceptions(m).read; });
}
BENCHMARK(BM_CoreExceptions)->Apply(RuntimeFunctionCounts)->Unit(benchmark::kMicrosecond);

// The load config of the same images, its guard table of as many entries.
void BM_CoreLoadConfig(benchmark::State& state) {
    const auto functions = static_cast<std::uint32_t>(state.range(0));
    DecodeDirectory(state, "loadconfig.exe", ManyRuntimeFunctions(functions), functions, [](const model::Image& m) {
        return model::load_config::DecodeLoadConfig(m).guardCfFunctions.rvas.size();
    });
}
BENCHMARK(BM_CoreLoadConfig)->Apply(RuntimeFunctionCounts)->Unit(benchmark::kMicrosecond);

// What guarding the file against other programs costs per open and close of
// a small image: the lease, the process's one inotify instance, or the stamp
// alone. The close is timed too: letting a fresh inotify instance go waits
// for a kernel grace period, which is why there is only one.
void OpenAndCloseGuarded(benchmark::State& state, const platform::WatchCalls& calls, platform::FileWatch::Means means,
                         bool freshInstance) {
    const std::string path = WriteImageFile("guarded.exe", ManySections(1));
    LoadedImage image;
    image.watchCalls = &calls;
    for (auto _ : state) {
        if (!LoadImage(image, path) || image.fileWatch.means() != means) std::abort();
        if (freshInstance) {
            // The watch as it was before the instance was shared.
            const int instance = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (instance < 0 || ::inotify_add_watch(instance, path.c_str(), IN_MODIFY) < 0) std::abort();
            ::close(instance);
        }
        ReleaseImage(image);
    }
    state.counters["work"] = 1;
}

int RefuseWatch(int, const char*, std::uint32_t) { return -1; }
const platform::WatchCalls kNoLease{nullptr};
const platform::WatchCalls kNoLeaseNoWatch{nullptr, RefuseWatch};

void BM_CoreGuardLease(benchmark::State& state) {
    OpenAndCloseGuarded(state, platform::KernelWatchCalls(), platform::FileWatch::Means::Lease, false);
}
BENCHMARK(BM_CoreGuardLease)->Unit(benchmark::kMicrosecond);
void BM_CoreGuardSharedInstance(benchmark::State& state) {
    OpenAndCloseGuarded(state, kNoLease, platform::FileWatch::Means::Notifications, false);
}
BENCHMARK(BM_CoreGuardSharedInstance)->Unit(benchmark::kMicrosecond);
void BM_CoreGuardStampOnly(benchmark::State& state) {
    OpenAndCloseGuarded(state, kNoLeaseNoWatch, platform::FileWatch::Means::StampOnly, false);
}
BENCHMARK(BM_CoreGuardStampOnly)->Unit(benchmark::kMicrosecond);
void BM_CoreGuardInstancePerOpen(benchmark::State& state) {
    OpenAndCloseGuarded(state, kNoLeaseNoWatch, platform::FileWatch::Means::StampOnly, true);
}
BENCHMARK(BM_CoreGuardInstancePerOpen)->Unit(benchmark::kMicrosecond);

// The entropy of a section of 1 to 1,000 MiB mapped from a hole (one value:
// the counting's worst case), every band and the strip in one pass.
void BM_CoreEntropyMiB(benchmark::State& state) {
    const auto mib = static_cast<std::uint32_t>(state.range(0));
    const std::string path = OneLargeSectionFile(mib << 20);
    LoadedImage image;
    if (!LoadImage(image, path)) std::abort();
    const model::Image model(image.viewBase);
    const model::layout::Layout layout = model::layout::BuildLayout(model);
    for (auto _ : state) benchmark::DoNotOptimize(model::layout::ComputeEntropies(model.bytes(), layout));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * model.bytes().size());
    state.counters["work"] = mib;
}
BENCHMARK(BM_CoreEntropyMiB)->Apply(FileSizesMiB)->Unit(benchmark::kMillisecond);

// The same over 256 MiB of random bytes in memory, as packed data is.
void BM_CoreEntropyRandom256MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> head = OneLargeSectionHead(256u << 20);
    std::vector<std::uint8_t> bytes(head.size() + (std::size_t{256} << 20));
    std::copy(head.begin(), head.end(), bytes.begin());
    std::mt19937_64 rng(35);
    for (std::size_t i = head.size(); i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    const model::Image model(ByteView(bytes.data(), bytes.size()));
    const model::layout::Layout layout = model::layout::BuildLayout(model);
    for (auto _ : state) benchmark::DoNotOptimize(model::layout::ComputeEntropies(model.bytes(), layout));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
    state.counters["work"] = 256;
}
BENCHMARK(BM_CoreEntropyRandom256MiB)->Unit(benchmark::kMillisecond);

// The layout of 1 to 65,535 sections and its picture's shapes, and the SVG
// korvane-dump would write (entropy counted too).
void BM_CoreLayoutSections(benchmark::State& state) {
    const auto sections = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> bytes = ManySections(sections);
    const model::Image model(ByteView(bytes.data(), bytes.size()));
    std::size_t shapes = 0;
    for (auto _ : state) {
        const model::layout::Layout layout = model::layout::BuildLayout(model);
        model::layout::SceneMetrics m;
        m.width = 1200;
        const model::layout::Scene scene = model::layout::BuildScene(
            layout, nullptr, {model::layout::WholeAxis(layout.fileSize), model::layout::WholeAxis(layout.memoryExtent)},
            m);
        shapes = scene.rects.size() + scene.joins.size();
    }
    state.counters["shapes"] = static_cast<double>(shapes);
    state.counters["work"] = sections;
}
BENCHMARK(BM_CoreLayoutSections)->Apply(SectionCounts)->Unit(benchmark::kMillisecond);

void BM_CoreLayoutSvgSections(benchmark::State& state) {
    const auto sections = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> bytes = ManySections(sections);
    const model::Image model(ByteView(bytes.data(), bytes.size()));
    std::size_t size = 0;
    for (auto _ : state) {
        std::ostringstream out;
        model::layout::WriteLayoutSvg(model, out);
        size = out.str().size();
    }
    state.counters["svg_KiB"] = static_cast<double>(size) / 1024.0;
    state.counters["work"] = sections;
}
BENCHMARK(BM_CoreLayoutSvgSections)->Apply(SectionCounts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane::bench

BENCHMARK_MAIN();
