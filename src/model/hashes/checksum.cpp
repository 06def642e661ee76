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

std::uint64_t FieldOffset(const model::Image& image) { return std::uint64_t{image.headers().e_lfanew} + pe::kCheckSum; }

std::uint32_t Fold16(std::uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum);
}

}  // namespace

ChecksumScan::ChecksumScan(const std::uint8_t* data, std::uint64_t size, std::uint64_t fieldOffset)
    : data_(data), size_(size), fieldOffset_(fieldOffset) {
    // The words before the field, the words that hold it (the field read
    // as zero; three of them when it starts at an odd offset), and the rest.
    const std::uint64_t cut = std::min(fieldOffset, size);
    const std::uint64_t resume = std::min(fieldOffset + 4, size);
    edgeStart_ = cut & ~std::uint64_t{1};
    edgeEnd_ = std::min<std::uint64_t>(size, (resume + 1) & ~std::uint64_t{1});
}

ChecksumScan::ChecksumScan(const model::Image& image)
    : ChecksumScan(image.valid() ? image.bytes().data() : nullptr, image.valid() ? image.bytes().size() : 0,
                   image.valid() ? FieldOffset(image) : 0) {
    if (!image.valid()) return;
    fromImage_ = true;
    stored_ = image.nt().optional.checkSum;
}

bool ChecksumScan::step(std::uint64_t bytes) {
    // An even count, so that every step but the last starts on a word.
    std::uint64_t left = std::max<std::uint64_t>(2, (bytes + 1) & ~std::uint64_t{1});
    while (left > 0 && position_ < size_) {
        if (position_ >= edgeStart_ && position_ < edgeEnd_) {
            // The few words that hold the field, at once.
            std::uint8_t edge[6] = {};
            std::size_t n = 0;
            for (std::uint64_t o = edgeStart_; o < edgeEnd_ && n < sizeof edge; ++o, ++n)
                edge[n] = o < fieldOffset_ || o >= fieldOffset_ + 4 ? data_[o] : 0;
            sum_ += WordSum(edge, n);
            left -= std::min<std::uint64_t>(left, edgeEnd_ - edgeStart_);
            position_ = edgeEnd_;
            continue;
        }
        const std::uint64_t stop = position_ < edgeStart_ ? edgeStart_ : size_;
        const std::uint64_t n = std::min(left, stop - position_);
        sum_ += WordSum(data_ + position_, n);
        position_ += n;
        left -= n;
    }
    return position_ >= size_;
}

std::uint32_t ChecksumScan::computed() const { return Fold16(sum_) + static_cast<std::uint32_t>(size_); }

Checksum ChecksumScan::result() const {
    Checksum c;
    if (!fromImage_) return c;
    c.stored = stored_;
    c.fieldOffset = fieldOffset_;
    c.computed = computed();
    c.state = c.stored == 0            ? ChecksumState::NotSet
              : c.stored == c.computed ? ChecksumState::Valid
                                       : ChecksumState::Invalid;
    return c;
}

std::uint32_t ComputeChecksum(const std::uint8_t* data, std::uint64_t size, std::uint64_t fieldOffset) {
    ChecksumScan scan(data, size, fieldOffset);
    scan.step(size);
    return scan.computed();
}

Checksum DecodeChecksum(const model::Image& image) {
    ChecksumScan scan(image);
    scan.step(scan.size());
    return scan.result();
}

}  // namespace korvane::model::hashes
