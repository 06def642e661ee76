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

}  // namespace korvane::model::signature
