// How long the import tree takes to build and show: 1,000 DLLs of 1,000
// functions each, and a hostile directory held to its limits.
//   QT_QPA_PLATFORM=offscreen build/bench/korvane_import_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <cstdio>

#include "app/application.h"
#include "resources/control_ids.h"
#include "support/pe_builder.h"
#include "support/scripted_dialogs.h"
#include "views/imports/import_tree_model.h"
#include "views/imports/import_walk.h"

namespace korvane {
namespace {

using test::DllSpec;
using test::ImportEntry;

// Each DLL gets perDll entries, and one in ten (f = 9, 19, 29 and so on) goes in by ordinal, so
// 1,000 functions make 900 names and 100 ordinals. The ordinal or hint is f cut to 16 bits, so
// values repeat once perDll passes 65,536.
std::vector<std::uint8_t> ManyImports(int dlls, int perDll) {
    std::vector<DllSpec> specs;
    specs.reserve(static_cast<std::size_t>(dlls));
    char name[32];
    for (int d = 0; d < dlls; ++d) {
        DllSpec dll;
        std::snprintf(name, sizeof name, "LIBRARY%04d.dll", d);
        dll.name = name;
        dll.entries.reserve(static_cast<std::size_t>(perDll));
        for (int f = 0; f < perDll; ++f) {
            std::snprintf(name, sizeof name, "Function_%04d_%04d", d, f);
            dll.entries.push_back(f % 10 == 9 ? ImportEntry::Ordinal(static_cast<std::uint16_t>(f))
                                              : ImportEntry::Name(name, static_cast<std::uint16_t>(f)));
        }
        specs.push_back(std::move(dll));
    }
    test::PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    test::AddImports(pe, specs, 0x3000, 0x1000);
    return pe.build();
}

// Descriptors all naming one lookup table that fills the rest of the file.
std::vector<std::uint8_t> Amplifier(std::uint32_t descriptors, std::uint32_t entries) {
    // Offsets here count from the section start, and adding va turns one into an RVA. The
    // descriptors come first at 20 bytes each, then the 4-byte lookup entries, each run with one
    // spare slot for its terminator, then two 8-byte strings. For 50,000 descriptors and 200,000
    // entries the table starts at 1,000,020 and the section ends at 1,800,040, yet a walk without
    // limits would meet 10 billion functions.
    const std::uint32_t va = 0x1000, raw = 0x400;
    const std::uint32_t table = 20 * (descriptors + 1), hintName = table + 4 * (entries + 1);
    const std::uint32_t dllName = hintName + 8, size = dllName + 8;
    // The zero fill supplies the closing descriptor, the closing lookup entry, the hint and the
    // NUL after each name, so only nonzero fields are written below.
    std::vector<std::uint8_t> s(size, 0);
    const auto put32 = [&](std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    for (std::uint32_t d = 0; d < descriptors; ++d) {
        // Offsets 0, 12 and 16 of a descriptor are its lookup table, DLL name and address table;
        // both tables are the same one here.
        put32(20 * d, va + table);
        put32(20 * d + 12, va + dllName);
        put32(20 * d + 16, va + table);
    }
    for (std::uint32_t e = 0; e < entries; ++e) put32(table + 4 * e, va + hintName);
    // Two bytes of hint stand before the name.
    s[hintName + 2] = 'F';
    s[dllName] = 'D';
    test::PeBuilder pe;
    pe.addSection({".idata", size, va, size, raw, 0});
    pe.putBytes(raw, s);
    // Offset 0x80 of the 32-bit NT headers is the RVA of the import directory.
    pe.nt32(0x80, va);
    return pe.build();
}

// Built on the first call and kept until exit, so benchmarks share one image and a Held may refer
// to it.
const std::vector<std::uint8_t>& Million() {
    static const auto bytes = ManyImports(1000, 1000);
    return bytes;
}

// An open image over bytes it borrows: the vector must outlive the Held and keep its storage,
// since viewBase points into it.
class Held {
public:
    explicit Held(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {
        image.viewBase = ByteView(bytes_.data(), bytes_.size());
        image.e_lfanew = LoadU32(bytes_.data() + pe::kLfanewOffset);
        // The headers are copied before the section table is made, because numberOfSections() can
        // only go by what image already holds.
        std::copy_n(bytes_.begin() + image.e_lfanew, pe::kNtHeadersSize, image.ntHeaders.begin());
        image.sections = SectionTable(image.viewBase, image.e_lfanew, image.numberOfSections());
        image.imageOpen = true;
    }
    LoadedImage image;

private:
    const std::vector<std::uint8_t>& bytes_;
};

// DLLs x 1,000 functions; time per function should stay flat as the count grows.
void BM_WalkFunctions(benchmark::State& state) {
    const int dlls = static_cast<int>(state.range(0));
    // The result is a value either way, so the shared image is copied for 1,000 DLLs. That happens
    // before the timed loop.
    const auto bytes = dlls == 1000 ? Million() : ManyImports(dlls, 1000);
    Held held(bytes);
    for (auto _ : state) {
        auto tree = imports::BuildImportTree(held.image);
        benchmark::DoNotOptimize(tree.totalFunctions());
    }
    state.SetItemsProcessed(state.iterations() * dlls * 1000);
}
BENCHMARK(BM_WalkFunctions)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_WalkHostileDirectory(benchmark::State& state) {
    static const auto bytes = Amplifier(50'000, 200'000);
    Held held(bytes);
    for (auto _ : state) {
        auto tree = imports::BuildImportTree(held.image);
        benchmark::DoNotOptimize(tree.totalFunctions());
    }
    // Mebibytes, to set the walk's time against a file of under 2 MB.
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_WalkHostileDirectory)->Unit(benchmark::kMillisecond);

void BM_SelectLastDll(benchmark::State& state) {
    Held held(Million());
    // One walk runs untimed and its tree is dropped, so the loop measures only the lookup on an
    // image already walked.
    imports::BuildImportTree(held.image);
    for (auto _ : state) {
        // Names run from 0000 to 0999, which makes this the last DLL in the directory.
        auto panel = imports::ShowImportDescriptor(held.image, "LIBRARY0999.dll");
        benchmark::DoNotOptimize(panel.rows.size());
    }
}
BENCHMARK(BM_SelectLastDll)->Unit(benchmark::kMillisecond);

// The whole application: File > Open of the image (fill of every page), the
// tree shown with its root and one DLL opened, then File > Close.
void BM_OpenShowAndCloseMillionOnThePage(benchmark::State& state) {
    test::TempDir dir;
    const std::string path = dir.write("million.exe", Million());
    test::ScriptedDialogs dialogs;
    app::Application app(dialogs, [](int) {});
    app.show();
    app.shell.pageWindows[2]->show();
    QTreeView* tree = app.importView.treeView;
    int dlls = 0;
    for (auto _ : state) {
        dialogs.choose(path);
        app.command(ids::kCmdOpen);
        const QModelIndex root = app.importView.treeModel->index(0, 0);
        tree->expand(root);
        tree->expand(app.importView.treeModel->index(500, 0, root));
        QApplication::processEvents();
        dlls = app.importView.treeModel->rowCount(root);
        app.command(ids::kCmdClose);
        QApplication::processEvents();
    }
    state.counters["dlls"] = dlls;
}
BENCHMARK(BM_OpenShowAndCloseMillionOnThePage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin while it is constructed. A
    // value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
