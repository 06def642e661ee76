// The CLR header: its fields by name, the metadata root's fields, and its
// streams matched by name (then by place among streams of one name), each
// stream's header fields and its bytes compared whole.

#include "diff/tables.h"
#include "diff/texts.h"
#include "model/clr/clr_texts.h"
#include "pe/byte_view.h"

namespace korvane::diff {

namespace {

namespace clr = model::clr;

// The header's fields: at, size and how each is shown.
struct HeaderField {
    std::string_view name;
    std::uint32_t at, size;
    Traits traits;
};
constexpr HeaderField kHeaderFields[] = {
    {"cb", 0, 4, {}},
    {"MajorRuntimeVersion", 4, 2, {.digits = kDecimal}},
    {"MinorRuntimeVersion", 6, 2, {.digits = kDecimal}},
    {"MetaData.VirtualAddress", 8, 4, {.rva = true}},
    {"MetaData.Size", 12, 4, {}},
    {"Flags", 16, 4, {}},
    {"EntryPoint", 20, 4, {}},
    {"Resources.VirtualAddress", 24, 4, {.rva = true}},
    {"Resources.Size", 28, 4, {}},
    {"StrongNameSignature.VirtualAddress", 32, 4, {.rva = true}},
    {"StrongNameSignature.Size", 36, 4, {}},
    {"CodeManagerTable.VirtualAddress", 40, 4, {.rva = true}},
    {"CodeManagerTable.Size", 44, 4, {}},
    {"VTableFixups.VirtualAddress", 48, 4, {.rva = true}},
    {"VTableFixups.Size", 52, 4, {}},
    {"ExportAddressTableJumps.VirtualAddress", 56, 4, {.rva = true}},
    {"ExportAddressTableJumps.Size", 60, 4, {}},
    {"ManagedNativeHeader.VirtualAddress", 64, 4, {.rva = true}},
    {"ManagedNativeHeader.Size", 68, 4, {}},
};

// The metadata root's fixed fields before its version string.
constexpr HeaderField kRootFields[] = {
    {"Signature", 0, 4, {}},
    {"MajorVersion", 4, 2, {.digits = kDecimal}},
    {"MinorVersion", 6, 2, {.digits = kDecimal}},
    {"Reserved", 8, 4, {}},
    {"Length", 12, 4, {}},
};

// One image's CLR directory as the diff names it. Fields are read from the
// file where the model found them, so a value and its bytes are one.
class Directory1 {
public:
    explicit Directory1(const model::Image& image) : image_(image), dir_(image.clr()) {}
    const clr::ClrDirectory& dir() const { return dir_; }
    const clr::Metadata& md() const { return dir_.metadata; }
    bool present() const { return dir_.state == clr::State::Present || dir_.state == clr::State::Truncated; }
    // A field of `size` bytes at `at` past `base`, where it lies wholly in the file.
    std::optional<Number> field(std::uint64_t base, std::uint32_t at, std::uint32_t size) const {
        const ByteView bytes = image_.bytes();
        if (base + at + size > bytes.size()) return std::nullopt;
        const std::uint8_t* p = bytes.data() + base + at;
        return Number{size == 2 ? LoadU16(p) : LoadU32(p), Place{base + at, size}};
    }
    Place headerPlace() const { return present() ? At(dir_.offset, clr::kHeaderSize) : Place{}; }
    bool rootRead() const { return md().state == clr::MetadataState::Present; }
    Place rootPlace() const { return rootRead() ? Place{md().offset, clr::kMetadataFixedSize} : Place{}; }
    Place versionPlace() const {
        return rootRead() ? Place{md().offset + clr::kMetadataFixedSize, md().length} : Place{};
    }
    // Flags and the stream count, after the version's Length bytes.
    std::uint64_t afterVersion() const { return md().offset + clr::kMetadataFixedSize + md().length; }

    std::size_t streams() const { return md().streams.size(); }
    const clr::Stream& stream(std::size_t i) const { return md().streams[i]; }
    std::string path(std::size_t i) const {
        std::uint32_t occurrence = 1;
        for (std::size_t k = 0; k < i; ++k) occurrence += stream(k).name == stream(i).name;
        return "clr.streams[" + KeyText(Shown(stream(i).name), occurrence) + "]";
    }
    // The stream header: Offset, Size and the name padded to four bytes.
    Place streamHeaderPlace(std::size_t i) const {
        return Place{stream(i).headerOffset, 8 + ((stream(i).name.size() + 4) & ~std::uint64_t{3})};
    }
    Place namePlace(std::size_t i) const {
        const Place h = streamHeaderPlace(i);
        return Place{*h.offset + 8, h.size - 8};
    }
    // The stream's bytes, as far as they lie in the metadata.
    std::span<const std::uint8_t> streamData(std::size_t i) const {
        const clr::Stream& s = stream(i);
        if (s.offset >= md().bytes) return {};
        const std::uint64_t size = std::min<std::uint64_t>(s.size, md().bytes - s.offset);
        return {image_.bytes().data() + md().offset + s.offset, static_cast<std::size_t>(size)};
    }
    Place streamDataPlace(std::size_t i) const {
        const auto d = streamData(i);
        return d.empty() ? Place{} : Place{md().offset + stream(i).offset, d.size()};
    }

private:
    const model::Image& image_;
    const clr::ClrDirectory& dir_;
};

void ClaimStream(Context& ctx, Side side, const Directory1& t, std::size_t i) {
    ctx.claim(side, t.streamHeaderPlace(i), ClaimKind::Entry, [&] { return t.path(i); });
    ctx.claim(side, t.streamDataPlace(i), ClaimKind::Data, [&] { return t.path(i) + ".data"; });
}

void StreamOnlyIn(Context& ctx, Side side, const Directory1& t, std::size_t i) {
    ClaimStream(ctx, side, t, i);
    const Place at = t.streamHeaderPlace(i);
    ctx.present(side, t.path(i), Context::TextValue(t.stream(i).name, at));
}

void PairStream(Context& ctx, const Directory1& x, std::size_t i, const Directory1& y, std::size_t j) {
    const auto path = [&](std::string_view field) { return x.path(i) + "." + std::string(field); };
    const clr::Stream& sx = x.stream(i);
    const clr::Stream& sy = y.stream(j);
    ctx.number([&] { return path("Offset"); }, Number{sx.offset, Place{sx.headerOffset, 4}},
               Number{sy.offset, Place{sy.headerOffset, 4}});
    ctx.number([&] { return path("Size"); }, Number{sx.size, Place{sx.headerOffset + 4, 4}},
               Number{sy.size, Place{sy.headerOffset + 4, 4}});
    // The name is the key; its padding can still differ.
    ctx.claimBoth(x.namePlace(i), y.namePlace(j), ClaimKind::Entry, [&] { return path("Name"); });
    const Place px = x.streamDataPlace(i), py = y.streamDataPlace(j);
    const ClaimId claim = ctx.claimBoth(px, py, ClaimKind::Data, [&] { return path("data"); });
    ctx.data(path("data"), claim, x.streamData(i), px, y.streamData(j), py);
}

void ClaimDirectory(Context& ctx, Side side, const Directory1& t) {
    ctx.claim(side, t.headerPlace(), ClaimKind::Entry, "clr");
    ctx.claim(side, t.rootPlace(), ClaimKind::Entry, "clr.metadata");
    ctx.claim(side, t.versionPlace(), ClaimKind::Entry, "clr.metadata.Version");
    if (t.rootRead()) ctx.claim(side, Place{t.afterVersion(), 4}, ClaimKind::Entry, "clr.metadata");
    for (std::size_t i = 0; i < t.streams(); ++i) ClaimStream(ctx, side, t, i);
}

void PairMetadata(Context& ctx, const Directory1& x, const Directory1& y) {
    ctx.madeText("clr.metadata.state", clr::MetadataStateText(x.md().state), clr::MetadataStateText(y.md().state));
    if (!x.rootRead() || !y.rootRead()) {
        if (x.rootRead()) ClaimDirectory(ctx, kA, x);  // its header was claimed already: the rest
        if (y.rootRead()) ClaimDirectory(ctx, kB, y);
        return;
    }
    for (const HeaderField& f : kRootFields)
        if (const auto nx = x.field(x.md().offset, f.at, f.size), ny = y.field(y.md().offset, f.at, f.size); nx && ny)
            ctx.number([&] { return "clr.metadata." + std::string(f.name); }, *nx, *ny, f.traits);
    ctx.text("clr.metadata.Version", x.md().version, x.versionPlace(), y.md().version, y.versionPlace());
    ctx.number("clr.metadata.Flags", Number{x.md().flags, Place{x.afterVersion(), 2}},
               Number{y.md().flags, Place{y.afterVersion(), 2}});
    ctx.number("clr.metadata.Streams", Number{x.md().streamCount, Place{x.afterVersion() + 2, 2}},
               Number{y.md().streamCount, Place{y.afterVersion() + 2, 2}}, Traits{.digits = kDecimal});
    ctx.madeText("clr.metadata.streamsEnd", clr::StreamsEndText(x.md()), clr::StreamsEndText(y.md()));

    const Pairing p = PairByKey<std::string_view>(
        x.streams(), y.streams(), [&](std::size_t i) { return x.stream(i).name; },
        [&](std::size_t j) { return y.stream(j).name; });
    WalkPairing(
        p, [&](std::size_t i, std::size_t j) { PairStream(ctx, x, i, y, j); },
        [&](std::size_t i) { StreamOnlyIn(ctx, kA, x, i); }, [&](std::size_t j) { StreamOnlyIn(ctx, kB, y, j); });
}

}  // namespace

void MatchClr(Context& ctx) {
    const Directory1 x(ctx.a), y(ctx.b);
    if (!x.present() || !y.present()) {
        for (const auto& [side, t] : {std::pair{kA, &x}, std::pair{kB, &y}}) {
            if (!t->present()) continue;
            ClaimDirectory(ctx, side, *t);
            const Place at = t->headerPlace();
            ctx.present(side, "clr",
                        Value{Context::NumberText(t->dir().entry.virtualAddress, 8), t->dir().entry.virtualAddress,
                              at.offset, at.size});
        }
        return;
    }
    for (const HeaderField& f : kHeaderFields)
        if (const auto nx = x.field(x.dir().offset, f.at, f.size), ny = y.field(y.dir().offset, f.at, f.size); nx && ny)
            ctx.number([&] { return "clr." + std::string(f.name); }, *nx, *ny, f.traits);
    PairMetadata(ctx, x, y);
}

}  // namespace korvane::diff
