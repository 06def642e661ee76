#pragma once
// The Rich header hash: the MD5 of the Rich header's bytes from offset 0x80
// up to its "Rich" mark, each XORed with the key that follows the mark, as
// pefile and yara define it (get_rich_header_hash, pe.rich_signature's
// clear_data), the header as model::rich finds it.

#include <cstdint>

#include "model/hashes/digest.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::hashes {

enum class RichHashState : std::uint8_t {
    Absent,    // no image
    NoHeader,  // no Rich header, or one without "DanS" and its zero padding
    Computed,
};

struct RichHash {
    RichHashState state = RichHashState::Absent;
    std::uint64_t offset = 0;  // where the hashed bytes start: at "DanS" (0x80 as linkers put it)
    std::uint64_t size = 0;    // how many: up to the "Rich" mark
    std::uint32_t key = 0;
    Digest md5;
};

RichHash DecodeRichHash(const model::Image& image);

}  // namespace korvane::model::hashes
