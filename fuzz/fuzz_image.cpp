// One input is one file: judge it as an image, then run everything that
// decides what the views, the converter and the exports would show.

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image_file.h"
#include "image/rva.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvane;
    LoadedImage image;
    const ByteView bytes(data, size);
    if (!AdoptImageBytes(image, bytes)) return 0;

    // Differential: the prepared table answers like the walk.
    const std::uint16_t n = image.numberOfSections();
    for (std::uint32_t rva : {0u, 0x1000u, image.nt32(pe::kAddressOfEntryPoint), image.nt32(pe::kImportDirectoryRva),
                              0xFFFFFFFFu}) {
        if (RvaToOffset(bytes, image.e_lfanew, n, rva) != image.rvaToOffset(rva)) __builtin_trap();
    }
    return 0;
}
