#pragma once
// What a table's matcher works with: the two models, the options, and the
// calls that compare a field (telling the difference and claiming the
// field's bytes in both files at once), tell an entry added or removed, and
// claim a region. Paths are given as callables and made only where a
// difference is told or a differing byte is near: a table of a million
// equal rows makes no string.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "diff/claims.h"
#include "diff/diff.h"
#include "model/image.h"

namespace korvane::diff {

// A path given as text or as a callable that makes it.
template <class P>
std::string MakePath(P&& path) {
    if constexpr (std::is_invocable_v<P>) return std::string(path());
    else return std::string(path);
}

// Where a value lies in its file: none where it lies in no file (a value
// the model made, a field past the end).
struct Place {
    std::optional<std::uint64_t> offset;
    std::uint64_t size = 0;
};

enum class FlagSet : std::uint8_t { None, File, Dll, Section };

// Digits of a number's text: eight or sixteen hex digits, or decimal.
inline constexpr std::uint8_t kDecimal = 10;

// How a number field is shown and judged.
struct Traits {
    std::uint8_t digits = 8;  // 8, 16 or kDecimal
    Noise noise = Noise::None;
    bool rva = false;  // an RVA: followed when its section moved (--follow-moves)
    FlagSet flags = FlagSet::None;
    // Its text where it is not the number's digits (the machine's name).
    std::string (*text)(std::uint64_t value, const model::Image& image) = nullptr;
};

struct Number {
    std::uint64_t value = 0;
    Place place;
    std::uint8_t digits = 0;  // where they are not the traits' (a field as wide as its layout's addresses)
};

// Which sections of a go with which of b: by name, then by place among
// sections of one name; a section left over on each side at the same table
// index and VirtualAddress is one section renamed.
struct SectionPairing {
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    std::vector<std::uint32_t> partnerOfA;  // per section of a, its section in b or kNone
    std::vector<std::uint32_t> partnerOfB;
    // a's sections that have a partner, by VirtualAddress: where an RVA of a lies.
    struct Span {
        std::uint32_t start = 0, end = 0;  // RVAs of a
        std::uint32_t startInB = 0;
    };
    std::vector<Span> moves;
};
SectionPairing PairSections(const model::Image& a, const model::Image& b);

// A key of section name (or DLL, function, resource) and its place among
// equal keys: "[.text]" for the first, "[.text#2]" for the second.
std::string KeyText(std::string_view shownKey, std::uint32_t occurrence);

class Context {
public:
    Context(const model::Image& a, const model::Image& b, const Options& options, Claims& claims, Result& result,
            const SectionPairing& sections)
        : a(a), b(b), options(options), sections(sections), claims_(claims), result_(result) {}

    const model::Image& a;
    const model::Image& b;
    const Options& options;
    const SectionPairing& sections;

    const model::Image& image(Side side) const { return side == kA ? a : b; }
    void setGroup(std::size_t group) { group_ = group; }

    // Tells `d` (in the current group), or counts it hidden where its noise is.
    void add(Difference d);
    // Differences told or hidden so far.
    std::size_t count() const;

    // A number field both files have: claimed in both, told where it differs.
    template <class P>
    void number(P&& path, const Number& x, const Number& y, const Traits& traits = {}) {
        claimBoth(x.place, y.place, ClaimKind::Field, path, traits.noise);
        if (x.value != y.value) changedNumber(MakePath(path), x, y, traits);
    }
    // A text field (bytes from the image, shown escaped) both files have.
    template <class P>
    void text(P&& path, std::string_view x, const Place& px, std::string_view y, const Place& py,
              ClaimKind kind = ClaimKind::Entry, Noise noise = Noise::None) {
        claimBoth(px, py, kind, path, noise);
        if (x != y) changedText(MakePath(path), x, px, y, py, noise);
    }
    // A value the model made (a flag, a count, a notice) both files have: told where it differs, never claimed.
    template <class P>
    void madeText(P&& path, std::string_view x, std::string_view y, Noise noise = Noise::None) {
        if (x != y) changedMadeText(MakePath(path), x, y, noise);
    }
    // Two ranges of bytes that stand for one structure (a section's raw
    // data, a resource's), claimed by the caller as `claim`: told with the
    // count of differing bytes when any differ or their sizes do. Where both
    // lie at one place in their files, the count is of the bytes their claim
    // covers (the rest belongs to finer structures in them, told on their
    // own, their noise hidden with them), known once every byte is claimed;
    // elsewhere the two ranges are compared from their starts.
    void data(std::string path, ClaimId claim, std::span<const std::uint8_t> x, const Place& px,
              std::span<const std::uint8_t> y, const Place& py, Noise noise = Noise::None);
    // Once the claims are counted: gives the differences data() left for
    // them their counts, and drops those whose bytes do not differ (or whose
    // noise is hidden).
    void settle();

    // An entry only one file has: `value` is its side's.
    void present(Side side, std::string path, Value value, Noise noise = Noise::None);

    // Bytes of `side`'s file that belong to `path`: a structure only that file has.
    template <class P>
    ClaimId claim(Side side, const Place& place, ClaimKind kind, P&& path, Noise noise = Noise::None,
                  std::string_view section = {}) {
        if (!place.offset) return kNoClaim;
        return claims_.add(
            side, *place.offset, place.size, kind, noise, [&] { return MakePath(path); }, section);
    }
    // The bytes of one structure both files have, in each.
    template <class P>
    ClaimId claimBoth(const Place& x, const Place& y, ClaimKind kind, P&& path, Noise noise = Noise::None,
                      std::string_view section = {}) {
        return claims_.addPair(
            x.offset, x.size, y.offset, y.size, kind, noise, [&] { return MakePath(path); }, section);
    }

    // With --follow-moves: true when RVA `y` of b is RVA `x` of a moved
    // with the section of a that holds it.
    bool followed(std::uint64_t x, std::uint64_t y) const;
    // With --follow-moves: RVA `x` of a moved with the section of a that holds it; none elsewhere.
    std::optional<std::uint32_t> moved(std::uint64_t x) const;

    // The text of a number as the viewer shows it.
    static std::string NumberText(std::uint64_t value, std::uint8_t digits);
    Value numberValue(const Number& n, const Traits& traits, Side side) const;
    // Bytes from the image, shown (texts.h).
    static Value TextValue(std::string_view bytes, const Place& place);

private:
    void changedNumber(std::string path, const Number& x, const Number& y, const Traits& traits);
    void changedText(std::string path, std::string_view x, const Place& px, std::string_view y, const Place& py,
                     Noise noise);
    void changedMadeText(std::string path, std::string_view x, std::string_view y, Noise noise);

    Claims& claims_;
    Result& result_;
    std::size_t group_ = 0;
    // Differences of data() waiting for their claims' counts: their places in result_.differences.
    struct Pending {
        std::size_t index;
        ClaimId claim;
        Noise noise;
    };
    std::vector<Pending> pending_;
};

// Pairs the entries of two tables by key: an entry's key is its key and its
// place among the entries of equal key, so the second ".text" goes with the
// second. Runs of equal keys at the same places (the common case, a table
// that mostly did not change) are paired without a look-up. `keyA(i)` and
// `keyB(j)` give keys of one type, hashable by `Hash`.
struct Pairing {
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    std::vector<std::uint32_t> partnerOfA, partnerOfB;
};
template <class Key, class Hash = std::hash<Key>, class KeyA, class KeyB>
Pairing PairByKey(std::size_t na, std::size_t nb, KeyA&& keyA, KeyB&& keyB);

// Each row of A with its partner or alone, in A's order; then the rows of B
// no row of A took, in B's.
template <class Both, class OnlyA, class OnlyB>
void WalkPairing(const Pairing& p, Both&& both, OnlyA&& onlyA, OnlyB&& onlyB) {
    for (std::size_t i = 0; i < p.partnerOfA.size(); ++i) {
        if (p.partnerOfA[i] == Pairing::kNone) onlyA(i);
        else both(i, std::size_t{p.partnerOfA[i]});
    }
    for (std::size_t j = 0; j < p.partnerOfB.size(); ++j)
        if (p.partnerOfB[j] == Pairing::kNone) onlyB(j);
}

}  // namespace korvane::diff

#include "diff/pair_by_key.h"
