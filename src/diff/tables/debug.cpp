// The debug directory: its entries matched by type (then by place among
// entries of one type), each entry's fields, its CodeView record's fields
// (the PDB's GUID or NB10 signature and its age are the ids a rebuild
// changes), and the rest of each entry's data compared whole.

#include <cstring>

#include "diff/tables.h"
#include "diff/texts.h"
#include "model/debug/debug_texts.h"

namespace korvane::diff {

namespace {

namespace dbg = model::debug;

struct EntryField {
    std::string_view name;
    std::uint32_t at, size;
    Traits traits;
};
constexpr EntryField kEntryFields[] = {
    {"Characteristics", 0, 4, {}},
    {"TimeDateStamp", 4, 4, {.noise = Noise::Timestamps}},
    {"MajorVersion", 8, 2, {.digits = kDecimal}},
    {"MinorVersion", 10, 2, {.digits = kDecimal}},
    {"Type", 12, 4, {}},
    {"SizeOfData", 16, 4, {}},
    {"AddressOfRawData", 20, 4, {.rva = true}},
    {"PointerToRawData", 24, 4, {}},
};

std::uint64_t FieldValue(const dbg::Entry& e, std::uint32_t at) {
    switch (at) {
    case 0:
        return e.characteristics;
    case 4:
        return e.timeDateStamp;
    case 8:
        return e.majorVersion;
    case 10:
        return e.minorVersion;
    case 12:
        return e.type;
    case 16:
        return e.sizeOfData;
    case 20:
        return e.addressOfRawData;
    default:
        return e.pointerToRawData;
    }
}

std::string TypeKey(std::uint32_t type) {
    const std::string_view name = dbg::TypeName(type);
    return name.empty() ? Context::NumberText(type, 8) : std::string(name);
}

std::string_view KindText(const dbg::CodeView& cv) {
    switch (cv.kind) {
    case dbg::CodeViewKind::Rsds:
        return "RSDS";
    case dbg::CodeViewKind::Nb10:
        return "NB10";
    case dbg::CodeViewKind::Unknown:
        return "unknown";
    case dbg::CodeViewKind::Short:
        return "short";
    case dbg::CodeViewKind::Unreadable:
        break;
    }
    return "unreadable";
}

// One image's debug directory as the diff names it.
class Directory1 {
public:
    explicit Directory1(const model::Image& image) : image_(image), dir_(image.debug()) {}
    const dbg::DebugDirectory& dir() const { return dir_; }
    std::size_t size() const { return dir_.entries.size(); }
    const dbg::Entry& entry(std::size_t i) const { return dir_.entries[i]; }
    std::string path(std::size_t i) const {
        std::uint32_t occurrence = 1;
        for (std::size_t k = 0; k < i; ++k) occurrence += entry(k).type == entry(i).type;
        return "debug[" + KeyText(TypeKey(entry(i).type), occurrence) + "]";
    }
    Place entryPlace(std::size_t i) const { return Place{entry(i).offset, dbg::kEntrySize}; }
    Place fieldPlace(std::size_t i, std::uint32_t at, std::uint32_t size) const {
        return Place{entry(i).offset + at, size};
    }
    // The entry's data as far as it lies in the file.
    std::span<const std::uint8_t> data(std::size_t i) const {
        const dbg::Entry& e = entry(i);
        const std::uint64_t fileSize = image_.bytes().size();
        if (!e.dataOffset || *e.dataOffset >= fileSize) return {};
        const std::uint64_t size = std::min<std::uint64_t>(e.sizeOfData, fileSize - *e.dataOffset);
        return {image_.bytes().data() + *e.dataOffset, static_cast<std::size_t>(size)};
    }
    Place dataPlace(std::size_t i) const {
        const auto d = data(i);
        return d.empty() ? Place{} : Place{entry(i).dataOffset, d.size()};
    }
    // The CodeView record's fixed part: its bytes from the data's start, 0 for none.
    std::uint32_t codeViewHeader(std::size_t i) const {
        const auto& cv = entry(i).codeView;
        if (!cv || !entry(i).dataOffset) return 0;
        if (cv->kind == dbg::CodeViewKind::Rsds) return dbg::kRsdsHeaderSize;
        if (cv->kind == dbg::CodeViewKind::Nb10) return dbg::kNb10HeaderSize;
        return 0;
    }

private:
    const model::Image& image_;
    const dbg::DebugDirectory& dir_;
};

void ClaimEntry(Context& ctx, Side side, const Directory1& t, std::size_t i) {
    ctx.claim(side, t.entryPlace(i), ClaimKind::Entry, [&] { return t.path(i); });
    ctx.claim(side, t.dataPlace(i), ClaimKind::Data, [&] { return t.path(i) + ".data"; });
}

// The CodeView record of two paired entries that both hold one of a kind.
void PairCodeView(Context& ctx, const Directory1& x, std::size_t i, const Directory1& y, std::size_t j) {
    const dbg::CodeView& cx = *x.entry(i).codeView;
    const dbg::CodeView& cy = *y.entry(j).codeView;
    const std::uint64_t ax = *x.entry(i).dataOffset, ay = *y.entry(j).dataOffset;
    const auto path = [&](std::string_view field) { return x.path(i) + ".codeView." + std::string(field); };
    const auto at = [](std::uint64_t base, std::uint32_t offset, std::uint32_t size) {
        return Place{base + offset, size};
    };
    ctx.number([&] { return path("Signature"); }, Number{cx.signature, at(ax, 0, 4)},
               Number{cy.signature, at(ay, 0, 4)});
    std::uint32_t ageAt = 0, pathAt = 0;
    if (cx.kind == dbg::CodeViewKind::Rsds) {
        const std::string gx = dbg::GuidText(cx.guid), gy = dbg::GuidText(cy.guid);
        ctx.claimBoth(
            at(ax, 4, 16), at(ay, 4, 16), ClaimKind::Field, [&] { return path("Guid"); }, Noise::DebugIds);
        ctx.madeText([&] { return path("Guid"); }, gx, gy, Noise::DebugIds);
        ageAt = 20;
        pathAt = dbg::kRsdsHeaderSize;
    } else {
        ctx.number([&] { return path("Offset"); }, Number{cx.nb10Offset, at(ax, 4, 4)},
                   Number{cy.nb10Offset, at(ay, 4, 4)});
        ctx.number([&] { return path("PdbSignature"); }, Number{cx.nb10Signature, at(ax, 8, 4)},
                   Number{cy.nb10Signature, at(ay, 8, 4)}, Traits{.noise = Noise::DebugIds});
        ageAt = 12;
        pathAt = dbg::kNb10HeaderSize;
    }
    ctx.number([&] { return path("Age"); }, Number{cx.age, at(ax, ageAt, 4)}, Number{cy.age, at(ay, ageAt, 4)},
               Traits{.digits = kDecimal, .noise = Noise::DebugIds});
    ctx.text([&] { return path("PdbPath"); }, cx.path, at(ax, pathAt, cx.path.size() + !cx.pathUnterminated), cy.path,
             at(ay, pathAt, cy.path.size() + !cy.pathUnterminated));
}

void PairEntry(Context& ctx, const Directory1& x, std::size_t i, const Directory1& y, std::size_t j) {
    const dbg::Entry& ex = x.entry(i);
    const dbg::Entry& ey = y.entry(j);
    for (const EntryField& f : kEntryFields)
        ctx.number([&] { return x.path(i) + "." + std::string(f.name); },
                   Number{FieldValue(ex, f.at), x.fieldPlace(i, f.at, f.size)},
                   Number{FieldValue(ey, f.at), y.fieldPlace(j, f.at, f.size)}, f.traits);
    const ClaimId claim =
        ctx.claimBoth(x.dataPlace(i), y.dataPlace(j), ClaimKind::Data, [&] { return x.path(i) + ".data"; });
    std::uint32_t hx = x.codeViewHeader(i), hy = y.codeViewHeader(j);
    if (hx != 0 && hx == hy) {
        PairCodeView(ctx, x, i, y, j);
    } else if (ex.codeView && ey.codeView) {
        hx = hy = 0;
        ctx.madeText([&] { return x.path(i) + ".codeView.kind"; }, KindText(*ex.codeView), KindText(*ey.codeView));
    }
    // The rest of the data: where it lies at one place, its claim counts
    // only the bytes the record's fields leave; elsewhere its tail is
    // compared from past the fixed part and the path.
    auto dx = x.data(i), dy = y.data(j);
    Place px = x.dataPlace(i), py = y.dataPlace(j);
    if (hx != 0 && px.offset != py.offset) {
        const auto skip = [](std::span<const std::uint8_t> d, Place& p, std::size_t n) {
            n = std::min(n, d.size());
            if (p.offset) *p.offset += n;
            p.size -= n;
            return d.subspan(n);
        };
        const auto& cx = *ex.codeView;
        const auto& cy = *ey.codeView;
        dx = skip(dx, px, hx + cx.path.size() + !cx.pathUnterminated);
        dy = skip(dy, py, hy + cy.path.size() + !cy.pathUnterminated);
    }
    ctx.data(x.path(i) + ".data", claim, dx, px, dy, py);
}

void EntryOnlyIn(Context& ctx, Side side, const Directory1& t, std::size_t i) {
    ClaimEntry(ctx, side, t, i);
    const Place at = t.entryPlace(i);
    ctx.present(side, t.path(i), Value{TypeKey(t.entry(i).type), t.entry(i).type, at.offset, at.size});
}

}  // namespace

void MatchDebug(Context& ctx) {
    const Directory1 x(ctx.a), y(ctx.b);
    const auto notice = [](const dbg::DebugDirectory& d) { return dbg::NoticeText(d); };
    ctx.madeText("debug.notice", notice(x.dir()), notice(y.dir()));
    const Pairing p = PairByKey<std::uint32_t>(
        x.size(), y.size(), [&](std::size_t r) { return x.entry(r).type; },
        [&](std::size_t r) { return y.entry(r).type; });
    WalkPairing(
        p, [&](std::size_t i, std::size_t j) { PairEntry(ctx, x, i, y, j); },
        [&](std::size_t i) { EntryOnlyIn(ctx, kA, x, i); }, [&](std::size_t j) { EntryOnlyIn(ctx, kB, y, j); });
}

}  // namespace korvane::diff
