#include "model/hashes/rich_hash.h"

#include <vector>

#include "model/image.h"

namespace korvane::model::hashes {

RichHash DecodeRichHash(const model::Image& image) {
    RichHash out;
    if (!image.valid()) return out;
    out.state = RichHashState::NoHeader;
    // The header as model::rich finds it; the hash needs its start ("DanS"
    // and the padding after it) and its "Rich" mark.
    const rich::RichHeader& header = image.rich();
    if (!header.present() || !header.dansOffset || header.damage == rich::Damage::Padding) return out;
    const std::uint64_t begin = *header.dansOffset, end = header.richOffset;
    const ByteView bytes = image.bytes();
    std::vector<std::uint8_t> clear(bytes.data() + begin, bytes.data() + end);
    for (std::size_t i = 0; i < clear.size(); ++i) clear[i] ^= static_cast<std::uint8_t>(header.key >> (8 * (i % 4)));
    out.state = RichHashState::Computed;
    out.offset = begin;
    out.size = end - begin;
    out.key = header.key;
    out.md5 = DigestBytes(Algorithm::Md5, clear);
    return out;
}

}  // namespace korvane::model::hashes
