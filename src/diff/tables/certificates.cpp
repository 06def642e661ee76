// The certificate table (the signature): where data directory 4 puts it in
// the file, its WIN_CERTIFICATE entries matched by place, each one's header
// fields and its certificate compared whole. All of it is what signing a
// file adds or re-signing changes: hidden with --ignore-signature.

#include <algorithm>
#include <vector>

#include "diff/tables.h"
#include "pe/byte_view.h"

namespace korvane::diff {

namespace {

constexpr std::uint32_t kDirectoryIndex = 4;
constexpr std::uint32_t kHeaderSize = 8;  // dwLength, wRevision, wCertificateType

struct Entry {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint16_t revision = 0, type = 0;
};

// One image's certificate table as far as it lies in the file, and the
// entries in it that a walk as the loader's signature check makes reaches.
struct Table1 {
    explicit Table1(const model::Image& image) {
        const pe::DataDirectory dd = image.nt().dataDirectories[kDirectoryIndex];
        const std::uint64_t fileSize = image.bytes().size();
        // A table inside the headers is none: no loader takes it.
        if (dd.virtualAddress == 0 || dd.size == 0 || dd.virtualAddress < image.nt().optional.sizeOfHeaders ||
            dd.virtualAddress >= fileSize)
            return;
        offset = dd.virtualAddress;
        size = std::min<std::uint64_t>(dd.size, fileSize - offset);
        bytes = {image.bytes().data() + offset, static_cast<std::size_t>(size)};
        for (std::uint64_t at = 0; at + kHeaderSize <= size;) {
            const std::uint8_t* p = bytes.data() + at;
            const Entry e{offset + at, LoadU32(p), LoadU16(p + 4), LoadU16(p + 6)};
            if (e.length < kHeaderSize || e.length > size - at) break;
            entries.push_back(e);
            at += (std::uint64_t{e.length} + 7) & ~std::uint64_t{7};
        }
    }
    bool present() const { return size != 0; }
    Place place() const { return present() ? Place{offset, size} : Place{}; }
    std::span<const std::uint8_t> certificate(std::size_t i) const {
        return bytes.subspan(static_cast<std::size_t>(entries[i].offset - offset + kHeaderSize),
                             entries[i].length - kHeaderSize);
    }
    Place certificatePlace(std::size_t i) const {
        return Place{entries[i].offset + kHeaderSize, entries[i].length - kHeaderSize};
    }

    std::uint64_t offset = 0, size = 0;
    std::span<const std::uint8_t> bytes;
    std::vector<Entry> entries;
};

std::string EntryPath(std::size_t i) { return "certificates[" + std::to_string(i + 1) + "]"; }

void EntryOnlyIn(Context& ctx, Side side, const Table1& t, std::size_t i) {
    const Entry& e = t.entries[i];
    ctx.claim(
        side, Place{e.offset, e.length}, ClaimKind::Entry, [&] { return EntryPath(i); }, Noise::Signature);
    ctx.present(side, EntryPath(i), Value{Context::NumberText(e.length, 8), e.length, e.offset, e.length},
                Noise::Signature);
}

void PairEntry(Context& ctx, const Table1& x, const Table1& y, std::size_t i) {
    const Entry &ex = x.entries[i], &ey = y.entries[i];
    const Traits traits{.noise = Noise::Signature};
    const auto path = [&](std::string_view field) { return EntryPath(i) + "." + std::string(field); };
    ctx.number([&] { return path("dwLength"); }, Number{ex.length, Place{ex.offset, 4}},
               Number{ey.length, Place{ey.offset, 4}}, traits);
    ctx.number([&] { return path("wRevision"); }, Number{ex.revision, Place{ex.offset + 4, 2}},
               Number{ey.revision, Place{ey.offset + 4, 2}}, traits);
    ctx.number([&] { return path("wCertificateType"); }, Number{ex.type, Place{ex.offset + 6, 2}},
               Number{ey.type, Place{ey.offset + 6, 2}}, traits);
    const Place px = x.certificatePlace(i), py = y.certificatePlace(i);
    const ClaimId claim = ctx.claimBoth(
        px, py, ClaimKind::Entry, [&] { return path("bCertificate"); }, Noise::Signature);
    ctx.data(path("bCertificate"), claim, x.certificate(i), px, y.certificate(i), py, Noise::Signature);
}

}  // namespace

CertificateTable CertificateTableIn(const model::Image& image) {
    const Table1 t(image);
    return {t.offset, t.size};
}

void MatchCertificates(Context& ctx) {
    const Table1 x(ctx.a), y(ctx.b);
    if (!x.present() && !y.present()) return;
    if (x.present() != y.present()) {
        const Side side = x.present() ? kA : kB;
        const Table1& t = x.present() ? x : y;
        ctx.claim(side, t.place(), ClaimKind::Data, "certificates", Noise::Signature);
        ctx.present(side, "certificates", Value{Context::NumberText(t.size, 8), t.size, t.offset, t.size},
                    Noise::Signature);
        return;
    }
    const std::size_t common = std::min(x.entries.size(), y.entries.size());
    for (std::size_t i = 0; i < common; ++i) PairEntry(ctx, x, y, i);
    for (std::size_t i = common; i < x.entries.size(); ++i) EntryOnlyIn(ctx, kA, x, i);
    for (std::size_t i = common; i < y.entries.size(); ++i) EntryOnlyIn(ctx, kB, y, i);
    // What the entries leave of the table: their padding, bytes past the
    // last one. Told only where the table kept its place and size: else the
    // entries and the directory's Size above already tell how it changed.
    const ClaimId claim = ctx.claimBoth(x.place(), y.place(), ClaimKind::Data, "certificates", Noise::Signature);
    if (x.offset == y.offset && x.size == y.size)
        ctx.data("certificates", claim, x.bytes, x.place(), y.bytes, y.place(), Noise::Signature);
}

}  // namespace korvane::diff
