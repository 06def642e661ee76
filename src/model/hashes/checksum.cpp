#include "model/hashes/checksum.h"

#include <algorithm>
#include <cstring>

#include "model/image.h"
#include "pe/offsets.h"

namespace korvane::model::hashes {

namespace {

// The one's-complement sum of `size` bytes' little-endian 16-bit words,
// folded: 2^16 is 1 modulo 0xFFFF, so 32-bit words summed into 64 bits and
// folded give the same value as adding the 16-bit words one by one. A last
// odd byte is the low half of a word whose high half is zero.
std::uint64_t WordSum(const std::uint8_t* p, std::uint64_t size) {
    std::uint64_t sum = 0;
    std::uint64_t i = 0;
    // Folded every 2^30 words, long before 64 bits can overflow.
    while (size - i >= 4) {
        const std::uint64_t n = std::min<std::uint64_t>((size - i) / 4, std::uint64_t{1} << 30);
        std::uint64_t part = 0;
        for (std::uint64_t k = 0; k < n; ++k) {
            std::uint32_t w;
            std::memcpy(&w, p + i + 4 * k, 4);
            part += w;
        }
        i += 4 * n;
        sum += (part & 0xFFFFFFFFu) + (part >> 32);
    }
    for (std::uint32_t shift = 0; i < size; ++i, shift += 8) sum += std::uint64_t{p[i]} << shift;
    return sum;
}

std::uint32_t Fold16(std::uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum);
}

}  // namespace

std::uint32_t ComputeChecksum(const std::uint8_t* data, std::uint64_t size, std::uint64_t fieldOffset) {
    // The words before the field, the words that hold it (the field read
    // as zero; three of them when it starts at an odd offset), and the rest.
    const std::uint64_t cut = std::min(fieldOffset, size);
    const std::uint64_t resume = std::min(fieldOffset + 4, size);
    const std::uint64_t edgeStart = cut & ~std::uint64_t{1};
    const std::uint64_t edgeEnd = std::min<std::uint64_t>(size, (resume + 1) & ~std::uint64_t{1});
    std::uint64_t sum = WordSum(data, edgeStart);
    std::uint8_t edge[6] = {};
    std::size_t n = 0;
    for (std::uint64_t o = edgeStart; o < edgeEnd && n < sizeof edge; ++o, ++n)
        edge[n] = o < cut || o >= resume ? data[o] : 0;
    sum += WordSum(edge, n);
    if (edgeEnd < size) sum += WordSum(data + edgeEnd, size - edgeEnd);
    return Fold16(sum) + static_cast<std::uint32_t>(size);
}

Checksum DecodeChecksum(const model::Image& image) {
    Checksum c;
    if (!image.valid()) return c;
    c.stored = image.nt().optional.checkSum;
    c.fieldOffset = std::uint64_t{image.headers().e_lfanew} + pe::kCheckSum;
    const ByteView bytes = image.bytes();
    c.computed = ComputeChecksum(bytes.data(), bytes.size(), c.fieldOffset);
    c.state = c.stored == 0            ? ChecksumState::NotSet
              : c.stored == c.computed ? ChecksumState::Valid
                                       : ChecksumState::Invalid;
    return c;
}

}  // namespace korvane::model::hashes
