#pragma once
// The Authentihash: the digest an Authenticode signature signs. The file
// from its start to the certificate table, less the optional header's
// CheckSum and the certificate table's directory entry; a file without a
// table is hashed as if padded with zeros to the 8-byte boundary where its
// table would start, as the signing tools pad it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/hashes/digest.h"
#include "pe/byte_view.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::signature {

struct AuthentihashPlan {
    std::uint64_t checkSumOffset = 0;   // 4 bytes left out
    std::uint64_t directoryOffset = 0;  // 8 bytes left out: data directory 4
    std::uint64_t end = 0;              // hashed up to here
    std::uint32_t padding = 0;          // zeros hashed after `end`
};

// `tableOffset`: where a certificate table in the file starts, or none.
AuthentihashPlan PlanAuthentihash(const model::Image& image, std::optional<std::uint64_t> tableOffset);

// The digests of the plan's bytes, one per algorithm, all in one pass.
std::vector<hashes::Digest> ComputeAuthentihashes(const model::Image& image, const AuthentihashPlan& plan,
                                                  std::span<const EVP_MD* const> algorithms);

// The same a slice at a time on the calling thread, for a caller that gives
// its event loop back between slices; it reads the image's bytes only in
// step().
class AuthentihashScan {
public:
    AuthentihashScan(const model::Image& image, const AuthentihashPlan& plan,
                     std::span<const EVP_MD* const> algorithms);
    // Hashes up to `bytes` more; true once all are hashed.
    bool step(std::uint64_t bytes);
    std::uint64_t position() const { return position_; }
    std::uint64_t size() const { return total_; }
    // One digest per algorithm, in their order, once step() has said true.
    const std::vector<hashes::Digest>& result() const { return digests_; }

private:
    struct Range {
        std::uint64_t from, to;
    };
    ByteView bytes_;
    AuthentihashPlan plan_;
    std::uint64_t end_ = 0;
    std::vector<hashes::Hasher> hashers_;
    std::vector<Range> ranges_;
    std::size_t next_ = 0;
    std::uint64_t position_ = 0, total_ = 0;
    std::vector<hashes::Digest> digests_;
    bool done_ = false;
};

}  // namespace korvane::model::signature
