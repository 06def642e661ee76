// The overlay: the bytes past the image's last section, compared whole
// (less the certificate table, where that lies in them).

#include <algorithm>
#include <vector>

#include "diff/tables.h"

namespace korvane::diff {

std::uint64_t OverlayStart(const model::Image& image) {
    std::uint64_t end = image.nt().optional.sizeOfHeaders;
    for (const pe::SectionHeader& h : image.sections())
        if (h.sizeOfRawData != 0) end = std::max(end, std::uint64_t{h.pointerToRawData} + h.sizeOfRawData);
    return std::min(end, image.bytes().size());
}

namespace {

// The overlay less the certificate table where the table lies in it: the
// signature is a structure of its own, with its own noise.
class Overlay1 {
public:
    explicit Overlay1(const model::Image& image) : start_(OverlayStart(image)) {
        const std::span<const std::uint8_t> whole(image.bytes().data() + start_,
                                                  static_cast<std::size_t>(image.bytes().size() - start_));
        whole_ = Place{start_, whole.size()};
        rest_ = whole;
        restAt_ = start_;
        const CertificateTable t = CertificateTableIn(image);
        if (t.size == 0 || t.offset < start_) return;
        const std::size_t from = static_cast<std::size_t>(t.offset - start_);
        const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(from + t.size, whole.size()));
        if (to == whole.size()) {
            rest_ = whole.first(from);
        } else if (from == 0) {
            rest_ = whole.subspan(to);
            restAt_ = start_ + to;
        } else {
            joined_.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(from));
            joined_.insert(joined_.end(), whole.begin() + static_cast<std::ptrdiff_t>(to), whole.end());
            rest_ = joined_;
        }
    }
    Overlay1(const Overlay1&) = delete;
    Overlay1& operator=(const Overlay1&) = delete;

    const Place& whole() const { return whole_; }
    std::span<const std::uint8_t> rest() const { return rest_; }
    Place restPlace() const { return Place{restAt_, rest_.size()}; }

private:
    std::uint64_t start_;
    Place whole_;
    std::span<const std::uint8_t> rest_;
    std::uint64_t restAt_ = 0;
    std::vector<std::uint8_t> joined_;
};

}  // namespace

void MatchOverlay(Context& ctx) {
    const Overlay1 oa(ctx.a), ob(ctx.b);
    const ClaimId claim = ctx.claimBoth(oa.whole(), ob.whole(), ClaimKind::Overlay, "overlay", Noise::Overlay);
    const auto x = oa.rest(), y = ob.rest();
    const Place px = oa.restPlace(), py = ob.restPlace();
    if (x.empty() != y.empty()) {
        const Side side = x.empty() ? kB : kA;
        const std::uint64_t size = (x.empty() ? y : x).size();
        ctx.present(side, "overlay", Value{Context::NumberText(size, 8), size, (x.empty() ? py : px).offset, size},
                    Noise::Overlay);
        return;
    }
    ctx.data("overlay", claim, x, px, y, py, Noise::Overlay);
}

}  // namespace korvane::diff
