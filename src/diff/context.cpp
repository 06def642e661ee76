#include "diff/context.h"

#include <algorithm>

#include "diff/byte_compare.h"
#include "diff/texts.h"
#include "pe/flags.h"
#include "pe/number_text.h"

namespace korvane::diff {

namespace {

constexpr std::uint32_t kSectionAlignField = 0x00F00000;

std::vector<std::string> NamesOf(FlagSet set, std::uint64_t bits) {
    switch (set) {
    case FlagSet::File:
        return pe::FileCharacteristicsNames(static_cast<std::uint16_t>(bits));
    case FlagSet::Dll:
        return pe::DllCharacteristicsNames(static_cast<std::uint16_t>(bits));
    case FlagSet::Section:
        return pe::SectionCharacteristicsNames(static_cast<std::uint32_t>(bits));
    case FlagSet::None:
        break;
    }
    return {};
}

// The names of the bits `to` has and `from` lacks; a section's alignment,
// a number in four bits rather than a flag, counts as one name that changed.
std::vector<std::string> FlagsGained(FlagSet set, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t field = set == FlagSet::Section ? kSectionAlignField : 0;
    std::vector<std::string> names = NamesOf(set, to & ~from & ~field);
    if ((to & field) != (from & field) && (to & field) != 0) {
        std::vector<std::string> align = NamesOf(set, to & field);
        names.insert(names.end(), align.begin(), align.end());
    }
    return names;
}

}  // namespace

std::string_view NoiseOption(Noise noise) {
    switch (noise) {
    case Noise::Timestamps:
        return "--ignore-timestamps";
    case Noise::CheckSum:
        return "--ignore-checksum";
    case Noise::Overlay:
        return "--ignore-overlay";
    case Noise::FollowMoves:
        return "--follow-moves";
    case Noise::DebugIds:
        return "--ignore-debug-ids";
    case Noise::Signature:
        return "--ignore-signature";
    case Noise::None:
        break;
    }
    return {};
}

std::string_view KindWord(Kind kind) {
    switch (kind) {
    case Kind::Added:
        return "added";
    case Kind::Removed:
        return "removed";
    case Kind::Changed:
        return "changed";
    case Kind::Moved:
        return "moved";
    }
    return {};
}

std::string_view ClaimKindWord(ClaimKind kind) {
    switch (kind) {
    case ClaimKind::Field:
        return "field";
    case ClaimKind::Entry:
        return "entry";
    case ClaimKind::Data:
        return "data";
    case ClaimKind::SectionData:
        return "section data";
    case ClaimKind::Overlay:
        return "overlay";
    case ClaimKind::Unclaimed:
        return "not part of any structure";
    }
    return {};
}

std::string KeyText(std::string_view shownKey, std::uint32_t occurrence) {
    std::string text(shownKey);
    if (occurrence > 1) text += "#" + std::to_string(occurrence);
    return text;
}

void Context::add(Difference d) {
    d.group = group_;
    if (d.noise != Noise::None && options.hides(d.noise)) {
        ++result_.hidden[static_cast<std::size_t>(d.noise)];
        return;
    }
    result_.differences.push_back(std::move(d));
}

std::size_t Context::count() const {
    std::size_t n = result_.differences.size();
    for (const std::size_t hidden : result_.hidden) n += hidden;
    return n;
}

std::string Context::NumberText(std::uint64_t value, std::uint8_t digits) {
    if (digits == 16) return Hex16(value);
    if (digits == 8) return Hex8(static_cast<std::uint32_t>(value));
    return Decimal(value);
}

Value Context::numberValue(const Number& n, const Traits& traits, Side side) const {
    Value v;
    v.text = traits.text ? traits.text(n.value, image(side)) : NumberText(n.value, n.digits ? n.digits : traits.digits);
    v.number = n.value;
    v.offset = n.place.offset;
    v.size = n.place.size;
    return v;
}

Value Context::TextValue(std::string_view bytes, const Place& place) {
    Value v;
    v.text = Shown(bytes);
    v.offset = place.offset;
    v.size = place.size;
    return v;
}

void Context::changedNumber(std::string path, const Number& x, const Number& y, const Traits& traits) {
    Difference d;
    d.kind = Kind::Changed;
    d.path = std::move(path);
    d.a = numberValue(x, traits, kA);
    d.b = numberValue(y, traits, kB);
    d.noise = traits.noise;
    if (traits.rva && d.noise == Noise::None && options.followMoves && followed(x.value, y.value))
        d.noise = Noise::FollowMoves;
    if (traits.flags != FlagSet::None) {
        d.flags = true;
        d.flagsSet = FlagsGained(traits.flags, x.value, y.value);
        d.flagsCleared = FlagsGained(traits.flags, y.value, x.value);
    }
    add(std::move(d));
}

void Context::changedText(std::string path, std::string_view x, const Place& px, std::string_view y, const Place& py,
                          Noise noise) {
    Difference d;
    d.kind = Kind::Changed;
    d.path = std::move(path);
    d.a = TextValue(x, px);
    d.b = TextValue(y, py);
    d.noise = noise;
    add(std::move(d));
}

void Context::changedMadeText(std::string path, std::string_view x, std::string_view y, Noise noise) {
    Difference d;
    d.kind = Kind::Changed;
    d.path = std::move(path);
    d.a = Value{std::string(x), std::nullopt, std::nullopt, 0};
    d.b = Value{std::string(y), std::nullopt, std::nullopt, 0};
    d.noise = noise;
    add(std::move(d));
}

void Context::data(std::string path, ClaimId claim, std::span<const std::uint8_t> x, const Place& px,
                   std::span<const std::uint8_t> y, const Place& py, Noise noise) {
    Difference d;
    d.kind = Kind::Changed;
    d.path = std::move(path);
    d.a = Value{NumberText(x.size(), 8), x.size(), px.offset, px.size};
    d.b = Value{NumberText(y.size(), 8), y.size(), py.offset, py.size};
    d.noise = noise;
    if (px.offset == py.offset && x.size() == y.size()) {
        // No claim kept: none of its bytes differ.
        if (x.empty() || claim == kNoClaim) return;
        // Held in its place among the others until the claims are counted.
        d.group = group_;
        d.data = ByteCounts{};
        pending_.push_back({result_.differences.size(), claim, noise});
        result_.differences.push_back(std::move(d));
        return;
    }
    const ByteCounts counts = CompareBytes(x, y);
    if (counts.bytes == 0) return;
    d.data = counts;
    add(std::move(d));
}

void Context::settle() {
    if (pending_.empty()) return;
    std::vector<bool> drop(result_.differences.size(), false);
    for (const Pending& p : pending_) {
        Difference& d = result_.differences[p.index];
        const ByteCounts& counts = claims_.counts(p.claim);
        if (counts.bytes == 0) {
            drop[p.index] = true;
        } else if (p.noise != Noise::None && options.hides(p.noise)) {
            ++result_.hidden[static_cast<std::size_t>(p.noise)];
            drop[p.index] = true;
        } else {
            d.data = counts;
        }
    }
    pending_.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < result_.differences.size(); ++i)
        if (!drop[i]) {
            if (kept != i) result_.differences[kept] = std::move(result_.differences[i]);
            ++kept;
        }
    result_.differences.resize(kept);
}

void Context::present(Side side, std::string path, Value value, Noise noise) {
    Difference d;
    d.kind = side == kA ? Kind::Removed : Kind::Added;
    d.path = std::move(path);
    (side == kA ? d.a : d.b) = std::move(value);
    d.noise = noise;
    add(std::move(d));
}

std::optional<std::uint32_t> Context::moved(std::uint64_t x) const {
    if (!options.followMoves || x > 0xFFFFFFFFu) return std::nullopt;
    const auto& moves = sections.moves;
    auto it = std::upper_bound(moves.begin(), moves.end(), x,
                               [](std::uint64_t rva, const SectionPairing::Span& s) { return rva < s.start; });
    if (it == moves.begin()) return std::nullopt;
    --it;
    if (x >= it->end) return std::nullopt;
    return static_cast<std::uint32_t>(x - it->start + it->startInB);
}

bool Context::followed(std::uint64_t x, std::uint64_t y) const {
    const auto m = moved(x);
    return m && y <= 0xFFFFFFFFu && *m == y;
}

}  // namespace korvane::diff
