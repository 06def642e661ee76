// The section table, matched by name, and each section's raw data.

#include <algorithm>
#include <unordered_map>

#include "diff/tables.h"
#include "diff/texts.h"
#include "pe/offsets.h"

namespace korvane::diff {

namespace {

struct SectionField {
    std::string_view name;
    std::uint32_t at, size;
    Traits traits;
};
// In the header's order. VirtualAddress and PointerToRawData of a section
// that moved with its bytes are told as one move instead (--follow-moves).
constexpr SectionField kFields[] = {
    {"VirtualSize", pe::kSectionVirtualSize, 4, {}},
    {"VirtualAddress", pe::kSectionVirtualAddress, 4, {}},
    {"SizeOfRawData", pe::kSectionSizeOfRawData, 4, {}},
    {"PointerToRawData", pe::kSectionPointerToRawData, 4, {}},
    {"PointerToRelocations", pe::kSectionPointerToRelocations, 4, {}},
    {"PointerToLinenumbers", pe::kSectionPointerToLinenumbers, 4, {}},
    {"NumberOfRelocations", pe::kSectionNumberOfRelocations, 2, {}},
    {"NumberOfLinenumbers", pe::kSectionNumberOfLinenumbers, 2, {}},
    {"Characteristics", pe::kSectionCharacteristics, 4, {.flags = FlagSet::Section}},
};
constexpr bool PlacesSection(std::uint32_t at) {
    return at == pe::kSectionVirtualAddress || at == pe::kSectionPointerToRawData;
}

std::uint64_t FieldValue(const pe::SectionHeader& h, std::uint32_t at) {
    switch (at) {
    case pe::kSectionVirtualSize:
        return h.virtualSize;
    case pe::kSectionVirtualAddress:
        return h.virtualAddress;
    case pe::kSectionSizeOfRawData:
        return h.sizeOfRawData;
    case pe::kSectionPointerToRawData:
        return h.pointerToRawData;
    case pe::kSectionPointerToRelocations:
        return h.pointerToRelocations;
    case pe::kSectionPointerToLinenumbers:
        return h.pointerToLinenumbers;
    case pe::kSectionNumberOfRelocations:
        return h.numberOfRelocations;
    case pe::kSectionNumberOfLinenumbers:
        return h.numberOfLinenumbers;
    default:
        return h.characteristics;
    }
}

// One image's section table as the diff names it.
struct Table1 {
    const model::Image& image;
    std::span<const pe::SectionHeader> headers;
    std::vector<std::string> paths;  // "sections[.text]", "sections[.text#2]"

    explicit Table1(const model::Image& im) : image(im), headers(im.sections()) {
        std::unordered_map<std::string_view, std::uint32_t> seen;
        paths.reserve(headers.size());
        for (const pe::SectionHeader& h : headers)
            paths.push_back("sections[" + KeyText(Shown(h.nameText()), ++seen[h.nameText()]) + "]");
    }
    std::uint64_t headerOffset(std::size_t i) const {
        return pe::SectionHeaderOffset(image.headers().sectionTableOffset(), static_cast<std::uint32_t>(i));
    }
    Number field(std::size_t i, std::uint32_t at, std::uint32_t size) const {
        return Number{FieldValue(headers[i], at), Place{headerOffset(i) + at, size}};
    }
    // The raw data as far as the file holds it.
    std::span<const std::uint8_t> data(std::size_t i) const {
        const pe::SectionHeader& h = headers[i];
        const std::uint64_t size = image.bytes().size();
        if (h.pointerToRawData >= size) return {};
        return {image.bytes().data() + h.pointerToRawData,
                static_cast<std::size_t>(std::min<std::uint64_t>(h.sizeOfRawData, size - h.pointerToRawData))};
    }
    Place dataPlace(std::size_t i) const { return Place{headers[i].pointerToRawData, data(i).size()}; }
};

void ClaimData(Context& ctx, Side side, const Table1& t, std::size_t i) {
    ctx.claim(
        side, t.dataPlace(i), ClaimKind::SectionData, [&] { return t.paths[i] + ".data"; }, Noise::None,
        Shown(t.headers[i].nameText()));
}

void OnlyIn(Context& ctx, Side side, const Table1& t, std::size_t i) {
    const std::uint64_t at = t.headerOffset(i);
    ctx.claim(side, Place{at, pe::kSectionHeaderSize}, ClaimKind::Entry, t.paths[i]);
    ClaimData(ctx, side, t, i);
    ctx.present(side, t.paths[i], Context::TextValue(t.headers[i].nameText(), Place{at, pe::kSectionHeaderSize}));
}

std::string PlaceText(const pe::SectionHeader& h) {
    return "VirtualAddress " + Context::NumberText(h.virtualAddress, 8) + ", PointerToRawData " +
           Context::NumberText(h.pointerToRawData, 8);
}

void Pair(Context& ctx, const Table1& x, std::size_t i, const Table1& y, std::size_t j) {
    const std::string& path = x.paths[i];
    const pe::SectionHeader& hx = x.headers[i];
    const pe::SectionHeader& hy = y.headers[j];
    ctx.text([&] { return path + ".Name"; }, hx.nameText(), Place{x.headerOffset(i), pe::kSectionNameSize},
             hy.nameText(), Place{y.headerOffset(j), pe::kSectionNameSize}, ClaimKind::Field);
    const auto dx = x.data(i), dy = y.data(j);
    const bool placed = hx.virtualAddress != hy.virtualAddress || hx.pointerToRawData != hy.pointerToRawData;
    const bool moved = ctx.options.followMoves && placed && dx.size() == dy.size() &&
                       hx.sizeOfRawData == hy.sizeOfRawData && CompareBytes(dx, dy).bytes == 0;
    if (moved) {
        Difference d;
        d.kind = Kind::Moved;
        d.path = path;
        d.a = Value{PlaceText(hx), hx.virtualAddress, x.headerOffset(i), pe::kSectionHeaderSize};
        d.b = Value{PlaceText(hy), hy.virtualAddress, y.headerOffset(j), pe::kSectionHeaderSize};
        ctx.add(std::move(d));
    }
    for (const SectionField& f : kFields) {
        if (moved && PlacesSection(f.at)) {
            ctx.claimBoth(x.field(i, f.at, f.size).place, y.field(j, f.at, f.size).place, ClaimKind::Field,
                          [&] { return path + "." + std::string(f.name); });
            continue;
        }
        ctx.number([&] { return path + "." + std::string(f.name); }, x.field(i, f.at, f.size), y.field(j, f.at, f.size),
                   f.traits);
    }
    const ClaimId data = ctx.claimBoth(
        x.dataPlace(i), y.dataPlace(j), ClaimKind::SectionData, [&] { return path + ".data"; }, Noise::None,
        Shown(hx.nameText()));
    ctx.data(path + ".data", data, dx, x.dataPlace(i), dy, y.dataPlace(j));
}

}  // namespace

SectionPairing PairSections(const model::Image& a, const model::Image& b) {
    const auto sa = a.sections(), sb = b.sections();
    const Pairing p = PairByKey<std::string_view>(
        sa.size(), sb.size(), [&](std::size_t i) { return sa[i].nameText(); },
        [&](std::size_t j) { return sb[j].nameText(); });
    SectionPairing s;
    s.partnerOfA = p.partnerOfA;
    s.partnerOfB = p.partnerOfB;
    // Left over on both sides at one place in the table, starting at one
    // RVA with as many raw bytes and the same flags: renamed.
    for (std::size_t i = 0; i < std::min(sa.size(), sb.size()); ++i)
        if (s.partnerOfA[i] == SectionPairing::kNone && s.partnerOfB[i] == SectionPairing::kNone &&
            sa[i].virtualAddress == sb[i].virtualAddress && sa[i].sizeOfRawData == sb[i].sizeOfRawData &&
            sa[i].characteristics == sb[i].characteristics) {
            s.partnerOfA[i] = s.partnerOfB[i] = static_cast<std::uint32_t>(i);
        }
    for (std::size_t i = 0; i < sa.size(); ++i) {
        if (s.partnerOfA[i] == SectionPairing::kNone) continue;
        const pe::SectionHeader& h = sa[i];
        const std::uint64_t end = std::uint64_t{h.virtualAddress} + std::max(h.virtualSize, h.sizeOfRawData);
        s.moves.push_back({h.virtualAddress, static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu)),
                           sb[s.partnerOfA[i]].virtualAddress});
    }
    std::sort(s.moves.begin(), s.moves.end(),
              [](const SectionPairing::Span& x, const SectionPairing::Span& y) { return x.start < y.start; });
    return s;
}

void MatchSections(Context& ctx) {
    const Table1 x(ctx.a), y(ctx.b);
    for (std::size_t i = 0; i < x.headers.size(); ++i) {
        const std::uint32_t j = ctx.sections.partnerOfA[i];
        if (j == SectionPairing::kNone) OnlyIn(ctx, kA, x, i);
        else Pair(ctx, x, i, y, j);
    }
    for (std::size_t j = 0; j < y.headers.size(); ++j)
        if (ctx.sections.partnerOfB[j] == SectionPairing::kNone) OnlyIn(ctx, kB, y, j);
}

}  // namespace korvane::diff
