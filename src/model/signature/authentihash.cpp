#include "model/signature/authentihash.h"

#include <algorithm>
#include <array>

#include "model/image.h"
#include "pe/offsets.h"

namespace korvane::model::signature {

namespace {
constexpr std::uint32_t kCertificateDirectoryIndex = 4;
constexpr std::size_t kChunk = std::size_t{1} << 20;
}  // namespace

AuthentihashPlan PlanAuthentihash(const model::Image& image, std::optional<std::uint64_t> tableOffset) {
    AuthentihashPlan plan;
    const std::uint64_t size = image.bytes().size();
    const std::uint64_t nt = image.headers().e_lfanew;
    plan.checkSumOffset = nt + pe::kCheckSum;
    plan.directoryOffset = nt + pe::Traits(image.layout()).dataDirectoryOffset +
                           std::uint64_t{pe::kDataDirectoryEntrySize} * kCertificateDirectoryIndex;
    if (tableOffset && *tableOffset <= size) {
        plan.end = *tableOffset;
    } else {
        plan.end = size;
        plan.padding = static_cast<std::uint32_t>((8 - size % 8) % 8);
    }
    return plan;
}

AuthentihashScan::AuthentihashScan(const model::Image& image, const AuthentihashPlan& plan,
                                   std::span<const EVP_MD* const> algorithms)
    : bytes_(image.bytes()), plan_(plan), end_(std::min(plan.end, image.bytes().size())) {
    for (const EVP_MD* md : algorithms) hashers_.emplace_back(md);
    // The bytes kept, as ranges in file order: around the two fields left out.
    struct Gap {
        std::uint64_t from, to;
    };
    std::array<Gap, 2> gaps{Gap{plan.checkSumOffset, plan.checkSumOffset + 4},
                            Gap{plan.directoryOffset, plan.directoryOffset + pe::kDataDirectoryEntrySize}};
    if (gaps[1].from < gaps[0].from) std::swap(gaps[0], gaps[1]);
    std::uint64_t at = 0;
    for (const Gap& g : gaps) {
        if (g.from > at && at < end_) ranges_.push_back({at, std::min(g.from, end_)});
        at = std::max(at, g.to);
    }
    if (at < end_) ranges_.push_back({at, end_});
    for (const Range& r : ranges_) total_ += r.to - r.from;
}

bool AuthentihashScan::step(std::uint64_t bytes) {
    if (done_) return true;
    std::uint64_t budget = std::max<std::uint64_t>(bytes, 1);
    while (next_ < ranges_.size() && budget > 0) {
        Range& r = ranges_[next_];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({kChunk, r.to - r.from, budget}));
        for (hashes::Hasher& h : hashers_) h.update(bytes_.data() + r.from, n);
        r.from += n;
        position_ += n;
        budget -= std::min<std::uint64_t>(budget, n);
        if (r.from == r.to) ++next_;
    }
    if (next_ < ranges_.size()) return false;
    static constexpr std::array<std::uint8_t, 8> kZeros{};
    for (hashes::Hasher& h : hashers_) {
        h.update(kZeros.data(), plan_.padding);
        digests_.push_back(h.finish());
    }
    done_ = true;
    return true;
}

std::vector<hashes::Digest> ComputeAuthentihashes(const model::Image& image, const AuthentihashPlan& plan,
                                                  std::span<const EVP_MD* const> algorithms) {
    AuthentihashScan scan(image, plan, algorithms);
    while (!scan.step(std::uint64_t{1} << 30)) {
    }
    return scan.result();
}

}  // namespace korvane::model::signature
