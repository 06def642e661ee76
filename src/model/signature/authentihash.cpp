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

std::vector<hashes::Digest> ComputeAuthentihashes(const model::Image& image, const AuthentihashPlan& plan,
                                                  std::span<const EVP_MD* const> algorithms) {
    std::vector<hashes::Hasher> hashers;
    for (const EVP_MD* md : algorithms) hashers.emplace_back(md);
    const ByteView bytes = image.bytes();
    const std::uint64_t end = std::min(plan.end, bytes.size());
    // The bytes kept, as ranges in file order: around the two fields left out.
    struct Gap {
        std::uint64_t from, to;
    };
    std::array<Gap, 2> gaps{Gap{plan.checkSumOffset, plan.checkSumOffset + 4},
                            Gap{plan.directoryOffset, plan.directoryOffset + pe::kDataDirectoryEntrySize}};
    if (gaps[1].from < gaps[0].from) std::swap(gaps[0], gaps[1]);
    const auto feed = [&](std::uint64_t from, std::uint64_t to) {
        to = std::min(to, end);
        for (std::uint64_t at = from; at < to;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at));
            for (hashes::Hasher& h : hashers) h.update(bytes.data() + at, n);
            at += n;
        }
    };
    std::uint64_t at = 0;
    for (const Gap& g : gaps) {
        if (g.from > at) feed(at, g.from);
        at = std::max(at, g.to);
    }
    feed(at, end);
    static constexpr std::array<std::uint8_t, 8> kZeros{};
    for (hashes::Hasher& h : hashers) h.update(kZeros.data(), plan.padding);
    std::vector<hashes::Digest> out;
    for (hashes::Hasher& h : hashers) out.push_back(h.finish());
    return out;
}

}  // namespace korvane::model::signature
