// The Qt-free core alone: open (check, map), and the walks behind each view.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench_images.h"
#include "image/image_file.h"

namespace korvane::bench {
namespace {

class NoViews : public ImageViews {
public:
    void setFileInfo(const std::string&, const std::string&) override {}
    void fillSectionList() override {}
    void fillPeInfoPage() override {}
    void fillImportTree() override {}
    void clearPeInfoPage() override {}
    void clearImportDescriptor() override {}
    void clearMainWindowFields() override {}
    void resetConverter() override {}
    void clearImportTree() override {}
    void clearSectionList() override {}
};

class SilentDialogs : public platform::UserDialogs {
public:
    std::optional<platform::FileDialogResult> runFileDialog(const platform::FileDialogRequest&) override {
        return std::nullopt;
    }
    void messageBox(const std::string&, const std::string&) override { std::abort(); }
};

std::string BenchDir() {
    static const std::string dir = [] {
        const auto p = std::filesystem::temp_directory_path() / "korvane-bench";
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return dir;
}

// Open, check and map a file of the given size whose tables are small: the
// cost must stay that of a small file (mapping, not reading).
void BM_OpenFileBySize(benchmark::State& state) {
    const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) << 20;
    const std::string path = SparseImageFile(BenchDir(), size);
    LoadedImage image;
    FileDialogState dialog;
    SilentDialogs dialogs;
    NoViews views;
    ImageContext ctx{image, dialog, dialogs, views};
    for (auto _ : state) {
        LoadImageFile(ctx, path);
        benchmark::DoNotOptimize(image.viewBase.data());
        CloseImage(image, views);
    }
    std::filesystem::remove(path);
    state.counters["peak_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_OpenFileBySize)->RangeMultiplier(10)->Range(1, 1000)->Unit(benchmark::kMicrosecond);

// Header checks and the prepared section table for many sections.
void BM_AdoptSections(benchmark::State& state) {
    const auto bytes = ManySections(static_cast<std::uint32_t>(state.range(0)));
    LoadedImage image;
    for (auto _ : state) {
        AdoptImageBytes(image, ByteView(bytes.data(), bytes.size()));
        benchmark::DoNotOptimize(image.sections.readableHeaders());
    }
    state.counters["peak_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_AdoptSections)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvane::bench

BENCHMARK_MAIN();
