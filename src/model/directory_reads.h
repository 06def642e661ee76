#pragma once
// What the decoders of the directories beyond imports and exports share:
// a data directory entry as the loader takes it (directory_entry.h), and
// reads at RVAs as the loader maps the image.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "model/directory_entry.h"
#include "model/image.h"
#include "model/image_reads.h"
#include "pe/headers.h"

namespace korvane::model {

// Reads of little-endian numbers at RVAs, each translated as the loader maps
// the image; none where the RVA does not translate or its bytes leave the
// file. Keeps its hint, so a walk through one table searches once.
class LoadedReader {
public:
    explicit LoadedReader(const Image& image) : image_(image) {}

    std::optional<std::uint64_t> offset(std::uint32_t rva) { return TranslateLoaded(image_, rva, hint_); }
    // The `length` bytes at `rva`, or none; they lie in the file from its offset on.
    const std::uint8_t* at(std::uint32_t rva, std::uint64_t length) {
        const auto o = offset(rva);
        return o ? image_.bytes().at(*o, length) : nullptr;
    }
    std::optional<std::uint16_t> u16(std::uint32_t rva) {
        const auto o = offset(rva);
        return o ? image_.bytes().u16le(*o) : std::nullopt;
    }
    std::optional<std::uint32_t> u32(std::uint32_t rva) {
        const auto o = offset(rva);
        return o ? image_.bytes().u32le(*o) : std::nullopt;
    }
    std::optional<std::uint64_t> u64(std::uint32_t rva) {
        const auto o = offset(rva);
        return o ? image_.bytes().u64le(*o) : std::nullopt;
    }
    // A lookup or address table entry as wide as the image's layout says.
    std::optional<std::uint64_t> thunk(std::uint32_t rva) {
        if (image_.layout() == pe::Layout::Pe32Plus) return u64(rva);
        const auto v = u32(rva);
        return v ? std::optional<std::uint64_t>(*v) : std::nullopt;
    }

private:
    const Image& image_;
    std::size_t hint_ = 0;
};

}  // namespace korvane::model
