#include "model/hashes/rich_hash.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "model/image.h"
#include "pe/offsets.h"

namespace korvane::model::hashes {

namespace {
constexpr std::uint64_t kStart = 0x80;
constexpr std::uint32_t kDanS = 0x536E6144;  // "DanS"
}  // namespace

RichHash DecodeRichHash(const model::Image& image) {
    RichHash out;
    if (!image.valid()) return out;
    out.state = RichHashState::NoHeader;
    const ByteView bytes = image.bytes();
    // The first "Rich" from 0x80 that ends before the optional header,
    // whole dwords from 0x80 on, its key after it.
    const std::uint64_t end =
        std::min<std::uint64_t>(bytes.size(), std::uint64_t{image.headers().e_lfanew} + pe::kOptionalHeader);
    if (end < kStart + 4) return out;
    const std::string_view area(reinterpret_cast<const char*>(bytes.data()) + kStart, end - kStart);
    const std::size_t mark = area.find("Rich");
    if (mark == std::string_view::npos || mark % 4 != 0 || mark < 16) return out;
    const auto key = bytes.u32le(kStart + mark + 4);
    if (!key) return out;
    // The header's start decodes to "DanS" and three zero dwords of padding.
    const std::uint32_t first = *bytes.u32le(kStart), check = *bytes.u32le(kStart + 4);
    if ((first ^ check) != kDanS || *bytes.u32le(kStart + 8) != check || *bytes.u32le(kStart + 12) != check) return out;
    std::vector<std::uint8_t> clear(bytes.data() + kStart, bytes.data() + kStart + mark);
    for (std::size_t i = 0; i < clear.size(); ++i) clear[i] ^= static_cast<std::uint8_t>(*key >> (8 * (i % 4)));
    out.state = RichHashState::Computed;
    out.offset = kStart;
    out.size = mark;
    out.key = *key;
    out.md5 = DigestBytes(Algorithm::Md5, clear);
    return out;
}

}  // namespace korvane::model::hashes
