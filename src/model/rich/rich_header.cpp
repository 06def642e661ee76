#include "model/rich/rich_header.h"

#include <algorithm>
#include <bit>

#include "model/image.h"
#include "pe/offsets.h"

namespace korvane::model::rich {

std::uint32_t RichChecksum(std::span<const std::uint8_t> bytesBeforeDans, std::span<const Entry> entries) {
    auto sum = static_cast<std::uint32_t>(bytesBeforeDans.size());
    for (std::size_t i = 0; i < bytesBeforeDans.size(); ++i) {
        if (i >= pe::kLfanewOffset && i < pe::kLfanewOffset + 4) continue;
        sum += std::rotl(std::uint32_t{bytesBeforeDans[i]}, static_cast<int>(i % 32));
    }
    for (const Entry& e : entries) sum += std::rotl(e.compId(), static_cast<int>(e.count % 32));
    return sum;
}

RichHeader DecodeRichHeader(const model::Image& image, const Limits& limits) {
    RichHeader h;
    if (!image.valid()) return h;
    const ByteView bytes = image.bytes();
    const std::uint32_t lfanew = image.headers().e_lfanew;
    // The key's word must end by e_lfanew and within the searched bytes.
    const std::uint64_t end = std::min<std::uint64_t>({lfanew, limits.searchBytes, bytes.size()});
    h.searchCut = lfanew > limits.searchBytes;
    if (end < kFirstOffset + 8) return h;

    // Dword steps from the start of the file, as the linker aligns the header.
    std::uint64_t rich = ((end - 8) / 4) * 4;
    for (;; rich -= 4) {
        if (*bytes.u32le(rich) == kRichSignature) break;
        if (rich < kFirstOffset + 4) return h;
    }
    h.searchCut = false;
    h.state = State::Damaged;
    h.richOffset = static_cast<std::uint32_t>(rich);
    h.key = *bytes.u32le(rich + 4);
    h.raw = {bytes.data() + rich, 8};

    // Every word of a file of one repeated word can decode to zero: this walk
    // ends at the DOS header whatever it meets, within the searched bytes.
    std::optional<std::uint64_t> dans;
    for (std::uint64_t at = rich; at >= kFirstOffset + 4;) {
        at -= 4;
        if ((*bytes.u32le(at) ^ h.key) == kDansSignature) {
            dans = at;
            break;
        }
    }
    if (!dans) {
        h.damage = Damage::NoStart;
        return h;
    }
    h.dansOffset = static_cast<std::uint32_t>(*dans);
    h.raw = {bytes.data() + *dans, static_cast<std::size_t>(rich + 8 - *dans)};

    const std::uint64_t first = *dans + 16;  // the first entry, after the padding
    bool paddingOk = first <= rich;
    for (std::uint64_t at = *dans + 4; paddingOk && at < first; at += 4) paddingOk = *bytes.u32le(at) == h.key;
    if (first <= rich) {
        const std::uint64_t pairs = (rich - first) / 8;
        h.entries.reserve(static_cast<std::size_t>(pairs));
        for (std::uint64_t i = 0; i < pairs; ++i) {
            const std::uint32_t compId = *bytes.u32le(first + 8 * i) ^ h.key;
            const std::uint32_t count = *bytes.u32le(first + 8 * i + 4) ^ h.key;
            h.entries.push_back({static_cast<std::uint16_t>(compId >> 16), static_cast<std::uint16_t>(compId), count});
        }
    }
    h.computedChecksum = RichChecksum({bytes.data(), static_cast<std::size_t>(*dans)}, h.entries);
    if (!paddingOk) h.damage = Damage::Padding;
    else if ((rich - first) % 8 != 0) h.damage = Damage::OddWords;
    else h.state = State::Valid;
    return h;
}

}  // namespace korvane::model::rich
