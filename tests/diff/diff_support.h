#pragma once
// What the diff's tests share: a pair of images built in code, its models,
// and the differences written as short lines to compare with a table.

#include <string>
#include <vector>

#include "diff/diff.h"
#include "model/image.h"
#include "support/diff_images.h"

namespace korvane::test {

struct DiffPair {
    std::vector<std::uint8_t> bytesA, bytesB;
    model::Image a, b;
    DiffPair(std::vector<std::uint8_t> x, std::vector<std::uint8_t> y)
        : bytesA(std::move(x)),
          bytesB(std::move(y)),
          a(ByteView(bytesA.data(), bytesA.size())),
          b(ByteView(bytesB.data(), bytesB.size())) {}
    DiffPair(const DiffImage& x, const DiffImage& y) : DiffPair(BuildDiffImage(x), BuildDiffImage(y)) {}
    diff::Result run(const diff::Options& options = {}) const { return diff::Diff(a, b, options); }
    // Bytes that differ place by place, those one file has past the other's end included.
    std::uint64_t differingBytes() const {
        const std::size_t common = std::min(bytesA.size(), bytesB.size());
        std::uint64_t n = std::max(bytesA.size(), bytesB.size()) - common;
        for (std::size_t i = 0; i < common; ++i) n += bytesA[i] != bytesB[i];
        return n;
    }
};

// "changed fileHeader.TimeDateStamp 5E000000 -> 5F000000": the kind, the
// path and both values' texts ("-" for a side that has none).
inline std::string Brief(const diff::Difference& d) {
    const auto text = [](const std::optional<diff::Value>& v) { return v ? v->text : std::string("-"); };
    std::string line = std::string(diff::KindWord(d.kind)) + " " + d.path;
    if (d.data) return line + " " + std::to_string(d.data->bytes) + " bytes in " + std::to_string(d.data->ranges);
    return line + " " + text(d.a) + " -> " + text(d.b);
}
inline std::vector<std::string> Briefs(const diff::Result& r) {
    std::vector<std::string> out;
    for (const diff::Difference& d : r.differences) out.push_back(Brief(d));
    return out;
}

}  // namespace korvane::test
