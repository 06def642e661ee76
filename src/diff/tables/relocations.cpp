// The base relocations: blocks matched by their page's RVA (then by place
// among blocks of one page), each block's header fields, and its entries
// matched by their offset in the page (then by place among equal offsets).

#include "model/relocations/relocations.h"
#include "diff/tables.h"
#include "model/relocations/relocations_texts.h"

namespace korvane::diff {

namespace {

namespace rel = model::relocations;

constexpr std::uint32_t kBlockHeader = 8;

struct Slot {
    rel::Entry entry;
    Place place;  // its slot, and its parameter's
};

// One image's relocations as the diff names them.
class Table1 {
public:
    explicit Table1(const model::Image& image) : image_(image), relocations_(rel::DecodeRelocations(image)) {}
    const model::Image& image() const { return image_; }
    const std::vector<rel::Block>& blocks() const { return relocations_.blocks; }
    std::string path(std::size_t b) const {
        std::uint32_t occurrence = 1;
        for (std::size_t k = 0; k < b; ++k) occurrence += blocks()[k].pageRva == blocks()[b].pageRva;
        return "relocations[" + KeyText(Context::NumberText(blocks()[b].pageRva, 8), occurrence) + "]";
    }
    Place blockPlace(std::size_t b) const {
        const rel::Block& k = blocks()[b];
        return Place{k.fileOffset, kBlockHeader + std::uint64_t{k.entryCount} * 2};
    }
    std::vector<Slot> slots(std::size_t b) const {
        const rel::Block& k = blocks()[b];
        std::vector<Slot> out;
        std::uint64_t at = k.fileOffset + kBlockHeader;
        for (const rel::Entry& e : rel::BlockEntries(image_, k)) {
            const std::uint64_t size = e.hasParameter ? 4 : 2;
            out.push_back({e, Place{at, size}});
            at += size;
        }
        return out;
    }
    std::string typeText(std::uint8_t type) const {
        const std::string_view name = rel::TypeName(type, image_.nt().file.machine);
        return name.empty() ? std::to_string(type) : std::string(name);
    }

private:
    const model::Image& image_;
    rel::Relocations relocations_;
};

std::string EntryPath(const std::string& block, const std::vector<Slot>& slots, std::size_t i) {
    std::uint32_t occurrence = 1;
    for (std::size_t k = 0; k < i; ++k) occurrence += slots[k].entry.offset == slots[i].entry.offset;
    return block + ".entries[" + KeyText(Context::NumberText(slots[i].entry.offset, 8).substr(5), occurrence) + "]";
}

void EntryOnlyIn(Context& ctx, Side side, const Table1& t, const std::string& block, const std::vector<Slot>& slots,
                 std::size_t i) {
    ctx.claim(side, slots[i].place, ClaimKind::Field, [&] { return EntryPath(block, slots, i); });
    ctx.present(
        side, EntryPath(block, slots, i),
        Value{t.typeText(slots[i].entry.type), slots[i].entry.type, slots[i].place.offset, slots[i].place.size});
}

void PairBlock(Context& ctx, const Table1& x, std::size_t i, const Table1& y, std::size_t j) {
    const std::string path = x.path(i);
    const rel::Block &bx = x.blocks()[i], &by = y.blocks()[j];
    ctx.number(path + ".VirtualAddress", Number{bx.pageRva, Place{bx.fileOffset, 4}},
               Number{by.pageRva, Place{by.fileOffset, 4}}, Traits{.rva = true});
    ctx.number(path + ".SizeOfBlock", Number{bx.sizeOfBlock, Place{bx.fileOffset + 4, 4}},
               Number{by.sizeOfBlock, Place{by.fileOffset + 4, 4}});
    const std::vector<Slot> sx = x.slots(i), sy = y.slots(j);
    const Pairing p = PairByKey<std::uint32_t>(
        sx.size(), sy.size(), [&](std::size_t r) { return sx[r].entry.offset; },
        [&](std::size_t r) { return sy[r].entry.offset; });
    for (std::size_t r = 0; r < sx.size(); ++r) {
        const std::uint32_t s = p.partnerOfA[r];
        if (s == Pairing::kNone) {
            EntryOnlyIn(ctx, kA, x, path, sx, r);
            continue;
        }
        const auto entryPath = [&] { return EntryPath(path, sx, r); };
        ctx.claimBoth(sx[r].place, sy[s].place, ClaimKind::Field, entryPath);
        ctx.madeText([&] { return entryPath() + ".type"; }, x.typeText(sx[r].entry.type), y.typeText(sy[s].entry.type));
        if (sx[r].entry.hasParameter && sy[s].entry.hasParameter && sx[r].entry.parameter != sy[s].entry.parameter)
            ctx.madeText(entryPath() + ".parameter", Context::NumberText(sx[r].entry.parameter, 8),
                         Context::NumberText(sy[s].entry.parameter, 8));
    }
    for (std::size_t s = 0; s < sy.size(); ++s)
        if (p.partnerOfB[s] == Pairing::kNone) EntryOnlyIn(ctx, kB, y, path, sy, s);
}

void BlockOnlyIn(Context& ctx, Side side, const Table1& t, std::size_t b) {
    const Place at = t.blockPlace(b);
    ctx.claim(side, at, ClaimKind::Entry, [&] { return t.path(b); });
    const std::uint32_t page = t.blocks()[b].pageRva;
    ctx.present(side, t.path(b), Value{Context::NumberText(page, 8), page, at.offset, at.size});
}

}  // namespace

void MatchRelocations(Context& ctx) {
    const Table1 x(ctx.a), y(ctx.b);
    const Pairing p = PairByKey<std::uint32_t>(
        x.blocks().size(), y.blocks().size(), [&](std::size_t r) { return x.blocks()[r].pageRva; },
        [&](std::size_t r) { return y.blocks()[r].pageRva; });
    WalkPairing(
        p, [&](std::size_t i, std::size_t j) { PairBlock(ctx, x, i, y, j); },
        [&](std::size_t i) { BlockOnlyIn(ctx, kA, x, i); }, [&](std::size_t j) { BlockOnlyIn(ctx, kB, y, j); });
}

}  // namespace korvane::diff
