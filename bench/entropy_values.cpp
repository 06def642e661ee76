// The entropies korvane shows, for bench/peers/compare_entropy.py to hold
// beside pefile's: one JSON line per file named, each section's entropy in
// table order (null without raw data in the file), the overlay's and where
// its parts lie.
//   build-bench/bench/korvane_entropy_values FILE...

#include <cstdio>

#include "image/image_file.h"
#include "model/image.h"
#include "model/layout/entropy.h"

int main(int argc, char** argv) {
    using namespace korvane;
    namespace lt = model::layout;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        LoadedImage file;
        if (!LoadImage(file, argv[i], Holding::Shared)) {
            std::fprintf(stderr, "%s: not opened\n", argv[i]);
            status = 1;
            continue;
        }
        const model::Image image(file.viewBase);
        const lt::Layout layout = lt::BuildLayout(image);
        const lt::Entropies e = lt::ComputeEntropies(image.bytes(), layout);
        // The path goes out as JSON text: every byte past ASCII as \u00XX of its Latin-1 reading.
        std::printf("{\"path\":\"");
        for (const char* p = argv[i]; *p; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\') std::printf("\\%c", c);
            else if (c < 0x20 || c >= 0x7F) std::printf("\\u%04x", c);
            else std::putchar(c);
        }
        std::printf("\",\"sections\":[");
        for (std::size_t s = 0; s < e.sections.size(); ++s) {
            if (s) std::putchar(',');
            if (e.sections[s]) std::printf("%.17g", *e.sections[s]);
            else std::printf("null");
        }
        std::printf("],\"overlay\":");
        if (e.overlay) std::printf("%.17g", *e.overlay);
        else std::printf("null");
        std::printf(",\"overlayParts\":[");
        bool first = true;
        for (const lt::FileBand& b : layout.fileBands) {
            if (b.kind != lt::FileBandKind::Overlay) continue;
            std::printf("%s[%llu,%llu]", first ? "" : ",", static_cast<unsigned long long>(b.offset),
                        static_cast<unsigned long long>(b.size));
            first = false;
        }
        std::printf("]}\n");
        ReleaseImage(file);
    }
    return status;
}
