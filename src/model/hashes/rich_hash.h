#pragma once
// The Rich header hash: the MD5 of the Rich header's bytes from offset 0x80
// up to its "Rich" mark, each XORed with the key that follows the mark, as
// pefile and yara define it (get_rich_header_hash, pe.rich_signature's
// clear_data). Read here only as far as the hash needs: the Rich header's
// own decoder shows its entries.

#include <cstdint>

#include "model/hashes/digest.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::hashes {

enum class RichHashState : std::uint8_t {
    Absent,    // no image
    NoHeader,  // no Rich header before the NT headers (or one whose "DanS" mark does not decode)
    Computed,
};

struct RichHash {
    RichHashState state = RichHashState::Absent;
    std::uint64_t offset = 0;  // where the hashed bytes start (0x80)
    std::uint64_t size = 0;    // how many: up to the "Rich" mark
    std::uint32_t key = 0;
    Digest md5;
};

RichHash DecodeRichHash(const model::Image& image);

}  // namespace korvane::model::hashes
