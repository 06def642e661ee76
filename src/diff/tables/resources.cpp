// The resource tree: entries matched level by level by type, name and
// language; a leaf's data compared as what it holds where the viewer
// decodes it (a string table's strings, version information), else as bytes.

#include <functional>

#include "diff/rows.h"
#include "diff/tables.h"
#include "diff/texts.h"
#include "model/resources/resource_contents.h"
#include "model/resources/resource_texts.h"
#include "model/resources/version_info.h"

namespace korvane::diff {

namespace {

namespace res = model::resources;

constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint32_t kDataEntrySize = 16;

struct EntryKey {
    bool named = false;
    std::uint16_t id = 0;
    std::string_view name;
    bool operator==(const EntryKey&) const = default;
};
struct EntryKeyHash {
    std::size_t operator()(const EntryKey& k) const {
        return k.named ? std::hash<std::string_view>()(k.name) : std::hash<std::uint32_t>()(k.id + 0x10000u);
    }
};
EntryKey KeyOf(const res::Entry& e) {
    return {e.named, e.named ? std::uint16_t{0} : e.id, e.named ? std::string_view(e.name) : ""};
}

// An entry's part of a path: a type by its RT_ name, an ID in decimal, a name as it reads.
std::string Segment(const res::Entry& e) {
    if (e.named) return e.nameReadable ? ShownUtf8(e.name) : "(name unreadable)";
    if (e.level == res::Level::Type && !res::TypeName(e.id).empty()) return std::string(res::TypeName(e.id));
    return std::to_string(e.id);
}

std::string_view ProblemText(res::Problem p) {
    switch (p) {
    case res::Problem::PastEnd:
        return "runs past the end of the file";
    case res::Problem::Loop:
        return "points back at a directory above it";
    case res::Problem::TooDeep:
        return "a directory below the language level";
    case res::Problem::None:
        break;
    }
    return {};
}

// Where each entry's segments join: "resources[RT_ICON/1/1033]".
std::string PathOf(const std::string& within, const std::string& segment) {
    return within.empty() ? "resources[" + segment + "]" : within.substr(0, within.size() - 1) + "/" + segment + "]";
}

struct Tree1 {
    const model::Image& image;
    const res::Tree& tree;
};

constexpr std::pair<std::string_view, std::uint32_t> kHeaderFields[] = {
    {"Characteristics", 0}, {"TimeDateStamp", 4},         {"MajorVersion", 8},
    {"MinorVersion", 10},   {"NumberOfNamedEntries", 12}, {"NumberOfIdEntries", 14}};

std::uint32_t HeaderField(const res::DirectoryHeader& h, std::uint32_t at) {
    switch (at) {
    case 0:
        return h.characteristics;
    case 4:
        return h.timeDateStamp;
    case 8:
        return h.majorVersion;
    case 10:
        return h.minorVersion;
    case 12:
        return h.numberOfNamedEntries;
    default:
        return h.numberOfIdEntries;
    }
}

void ClaimHeader(Context& ctx, Side side, std::uint64_t at, const std::string& path) {
    for (const auto& field : kHeaderFields)
        ctx.claim(
            side, Place{at + field.second, field.second >= 8 ? 2u : 4u}, ClaimKind::Field,
            [&] { return path + "." + std::string(field.first); }, field.second == 4 ? Noise::Timestamps : Noise::None);
}

void PairHeaders(Context& ctx, const res::DirectoryHeader& x, std::uint64_t ax, const res::DirectoryHeader& y,
                 std::uint64_t ay, const std::string& path) {
    for (const auto& field : kHeaderFields) {
        const std::uint32_t at = field.second, size = at >= 8 ? 2 : 4;
        ctx.number([&] { return path + "." + std::string(field.first); },
                   Number{HeaderField(x, at), Place{ax + at, size}}, Number{HeaderField(y, at), Place{ay + at, size}},
                   Traits{.noise = at == 4 ? Noise::Timestamps : Noise::None});
    }
}

Place DataPlace(const res::Entry& e) {
    if (!e.data || !e.data->fileOffset) return {};
    return Place{*e.data->fileOffset, e.data->size};
}

// Claims `e` and everything below it in `side`'s file; each leaf (and each
// directory without children) told as only there.
void OnlyIn(Context& ctx, Side side, const Tree1& t, const res::Entry& e, const std::string& path) {
    ctx.claim(side, Place{e.entryOffset, kEntrySize}, ClaimKind::Entry, path);
    if (e.header) ClaimHeader(ctx, side, e.headerOffset, path);
    if (e.data) {
        ctx.claim(side, Place{e.data->entryOffset, kDataEntrySize}, ClaimKind::Entry,
                  [&] { return path + ".dataEntry"; });
        ctx.claim(side, DataPlace(e), ClaimKind::Data, [&] { return path + ".data"; });
    }
    const auto children = t.tree.children(e);
    for (const res::Entry& c : children) OnlyIn(ctx, side, t, c, PathOf(path, Segment(c)));
    if (!children.empty()) return;
    Value v;
    if (e.data) {
        v.text = Context::NumberText(e.data->size, 8);
        v.number = e.data->size;
        v.offset = e.data->fileOffset;
        v.size = e.data->size;
    } else {
        v.offset = e.entryOffset;
        v.size = kEntrySize;
    }
    ctx.present(side, path, std::move(v));
}

void MatchStrings(Context& ctx, std::uint16_t block, std::span<const std::uint8_t> bx, std::span<const std::uint8_t> by,
                  const std::string& path) {
    const res::StringBlock sx = res::DecodeStringBlock(block, bx), sy = res::DecodeStringBlock(block, by);
    const Pairing p = PairByKey<std::uint32_t>(
        sx.strings.size(), sy.strings.size(), [&](std::size_t i) { return sx.strings[i].id; },
        [&](std::size_t j) { return sy.strings[j].id; });
    const auto stringPath = [&](std::uint32_t id) { return path + ".strings[" + std::to_string(id) + "]"; };
    const auto value = [](const res::StringResource& s) { return Value{ShownUtf8(s.text), std::nullopt, {}, 0}; };
    for (std::size_t i = 0; i < sx.strings.size(); ++i) {
        if (p.partnerOfA[i] == Pairing::kNone) ctx.present(kA, stringPath(sx.strings[i].id), value(sx.strings[i]));
        else
            ctx.madeText(stringPath(sx.strings[i].id), ShownUtf8(sx.strings[i].text),
                         ShownUtf8(sy.strings[p.partnerOfA[i]].text));
    }
    for (std::size_t j = 0; j < sy.strings.size(); ++j)
        if (p.partnerOfB[j] == Pairing::kNone) ctx.present(kB, stringPath(sy.strings[j].id), value(sy.strings[j]));
}

// Pairs two lists by a key of text and calls `pair`, `only` for the rest.
template <class List, class KeyOfItem, class PairFn, class OnlyFn>
void PairTexts(const List& x, const List& y, KeyOfItem key, PairFn pair, OnlyFn only) {
    const Pairing p = PairByKey<std::string_view>(
        x.size(), y.size(), [&](std::size_t i) { return key(x[i]); }, [&](std::size_t j) { return key(y[j]); });
    WalkPairing(
        p, [&](std::size_t i, std::size_t j) { pair(x[i], y[j]); }, [&](std::size_t i) { only(kA, x[i]); },
        [&](std::size_t j) { only(kB, y[j]); });
}

void MatchVersion(Context& ctx, std::span<const std::uint8_t> bx, std::span<const std::uint8_t> by,
                  const std::string& path) {
    const res::VersionInfo vx = res::DecodeVersionInfo(bx), vy = res::DecodeVersionInfo(by);
    const auto text = [](std::string_view t) { return Value{ShownUtf8(t), std::nullopt, {}, 0}; };
    ctx.madeText(path + ".damaged", vx.damaged ? "damaged" : "", vy.damaged ? "damaged" : "");
    if (vx.fixed && vy.fixed) {
        const auto fx = res::FixedFileInfoFields(*vx.fixed), fy = res::FixedFileInfoFields(*vy.fixed);
        for (std::size_t f = 0; f < fx.size() && f < fy.size(); ++f)
            ctx.madeText(path + ".VS_FIXEDFILEINFO." + std::string(fx[f].key), fx[f].text, fy[f].text);
    } else if (vx.fixed || vy.fixed) {
        ctx.present(vx.fixed ? kA : kB, path + ".VS_FIXEDFILEINFO", text("VS_FIXEDFILEINFO"));
    }
    PairTexts(
        vx.tables, vy.tables, [](const res::StringTable& t) { return std::string_view(t.key); },
        [&](const res::StringTable& tx, const res::StringTable& ty) {
            const std::string tablePath = path + ".StringFileInfo[" + ShownUtf8(tx.key) + "]";
            using Pair = std::pair<std::string, std::string>;
            PairTexts(
                tx.strings, ty.strings, [](const Pair& s) { return std::string_view(s.first); },
                [&](const Pair& sx, const Pair& sy) {
                    ctx.madeText(tablePath + "." + ShownUtf8(sx.first), ShownUtf8(sx.second), ShownUtf8(sy.second));
                },
                [&](Side side, const Pair& s) {
                    ctx.present(side, tablePath + "." + ShownUtf8(s.first), text(s.second));
                });
        },
        [&](Side side, const res::StringTable& t) {
            ctx.present(side, path + ".StringFileInfo[" + ShownUtf8(t.key) + "]", text(t.key));
        });
    const auto translations = [](const res::VersionInfo& v) {
        std::string out;
        for (const auto& [language, codePage] : v.translations)
            out += (out.empty() ? "" : " ") + res::TranslationText(language, codePage);
        return out;
    };
    ctx.madeText(path + ".VarFileInfo.Translation", translations(vx), translations(vy));
}

// What the levels above a leaf say of it: its type, and its name's ID
// (a string table's block number).
struct Above {
    std::uint16_t type = 0;  // 0 for a named type
    std::uint16_t nameId = 0;
    bool named = false;  // its name is a name, not an ID
};

void PairLeaves(Context& ctx, const Tree1& x, const res::Entry& ex, const Tree1& y, const res::Entry& ey,
                const std::string& path, const Above& above) {
    const res::DataEntry& dx = *ex.data;
    const res::DataEntry& dy = *ey.data;
    const auto field = [&](std::string_view name, std::uint32_t vx, std::uint32_t vy, std::uint32_t at, bool rva) {
        ctx.number([&] { return path + "." + std::string(name); }, Number{vx, Place{dx.entryOffset + at, 4}},
                   Number{vy, Place{dy.entryOffset + at, 4}}, Traits{.rva = rva});
    };
    field("OffsetToData", dx.rva, dy.rva, 0, true);
    field("Size", dx.size, dy.size, 4, false);
    field("CodePage", dx.codePage, dy.codePage, 8, false);
    field("Reserved", dx.reserved, dy.reserved, 12, false);
    const ClaimId data = ctx.claimBoth(DataPlace(ex), DataPlace(ey), ClaimKind::Data, [&] { return path + ".data"; });
    const auto bx = res::LeafBytes(x.image, ex), by = res::LeafBytes(y.image, ey);
    ctx.madeText(path + ".readable", bx ? "" : "data past the end of the file",
                 by ? "" : "data past the end of the file");
    if (!bx || !by) return;
    const std::size_t before = ctx.count();
    if (above.type == res::kStringType && !above.named) MatchStrings(ctx, above.nameId, *bx, *by, path);
    else if (above.type == res::kVersionType) MatchVersion(ctx, *bx, *by, path);
    // Whatever the decoded contents do not show (or none are decoded): the bytes.
    if (ctx.count() == before) ctx.data(path + ".data", data, *bx, DataPlace(ex), *by, DataPlace(ey));
}

void MatchLevel(Context& ctx, const Tree1& x, std::span<const res::Entry> lx, const Tree1& y,
                std::span<const res::Entry> ly, const std::string& within, const Above& above);

void PairEntries(Context& ctx, const Tree1& x, const res::Entry& ex, const Tree1& y, const res::Entry& ey,
                 const std::string& path, Above above) {
    if (ex.level == res::Level::Type) above.type = ex.named ? 0 : ex.id;
    if (ex.level == res::Level::Name) {
        above.nameId = ex.id;
        above.named = ex.named;
    }
    ctx.claimBoth(Place{ex.entryOffset, kEntrySize}, Place{ey.entryOffset, kEntrySize}, ClaimKind::Entry, path);
    ctx.madeText(path + ".problem", ProblemText(ex.problem), ProblemText(ey.problem));
    if (ex.header && ey.header) PairHeaders(ctx, *ex.header, ex.headerOffset, *ey.header, ey.headerOffset, path);
    if (ex.data && ey.data) {
        ctx.claimBoth(Place{ex.data->entryOffset, kDataEntrySize}, Place{ey.data->entryOffset, kDataEntrySize},
                      ClaimKind::Entry, [&] { return path + ".dataEntry"; });
        PairLeaves(ctx, x, ex, y, ey, path, above);
        return;
    }
    if (ex.directory != ey.directory || ex.data.has_value() != ey.data.has_value()) {
        // One side holds a directory where the other holds data: each side's own, only there.
        ctx.madeText(path + ".kind", ex.directory ? "directory" : "data", ey.directory ? "directory" : "data");
        for (const res::Entry& c : x.tree.children(ex)) OnlyIn(ctx, kA, x, c, PathOf(path, Segment(c)));
        for (const res::Entry& c : y.tree.children(ey)) OnlyIn(ctx, kB, y, c, PathOf(path, Segment(c)));
        return;
    }
    MatchLevel(ctx, x, x.tree.children(ex), y, y.tree.children(ey), path, above);
}

void MatchLevel(Context& ctx, const Tree1& x, std::span<const res::Entry> lx, const Tree1& y,
                std::span<const res::Entry> ly, const std::string& within, const Above& above) {
    const Pairing p = PairByKey<EntryKey, EntryKeyHash>(
        lx.size(), ly.size(), [&](std::size_t i) { return KeyOf(lx[i]); }, [&](std::size_t j) { return KeyOf(ly[j]); });
    // Each entry's path, with its place among equal keys of its directory.
    const auto paths = [&](std::span<const res::Entry> level) {
        std::vector<std::string> out;
        std::unordered_map<EntryKey, std::uint32_t, EntryKeyHash> seen;
        for (const res::Entry& e : level) out.push_back(PathOf(within, KeyText(Segment(e), ++seen[KeyOf(e)])));
        return out;
    };
    const std::vector<std::string> px = paths(lx), py = paths(ly);
    WalkPairing(
        p, [&](std::size_t i, std::size_t j) { PairEntries(ctx, x, lx[i], y, ly[j], px[i], above); },
        [&](std::size_t i) { OnlyIn(ctx, kA, x, lx[i], px[i]); },
        [&](std::size_t j) { OnlyIn(ctx, kB, y, ly[j], py[j]); });
}

void TreeOnlyIn(Context& ctx, Side side, const Tree1& t) {
    ClaimHeader(ctx, side, t.tree.rootOffset, "resources");
    for (const res::Entry& e : t.tree.types()) OnlyIn(ctx, side, t, e, PathOf({}, Segment(e)));
}

}  // namespace

void MatchResources(Context& ctx) {
    const Tree1 x{ctx.a, ctx.a.resources()}, y{ctx.b, ctx.b.resources()};
    if (!x.tree.present || !y.tree.present) {
        if (x.tree.present) TreeOnlyIn(ctx, kA, x);
        if (y.tree.present) TreeOnlyIn(ctx, kB, y);
        return;
    }
    PairHeaders(ctx, x.tree.root, x.tree.rootOffset, y.tree.root, y.tree.rootOffset, "resources");
    ctx.madeText("resources.leftOut", x.tree.leftOut ? res::kEntriesLeftOutText : "",
                 y.tree.leftOut ? res::kEntriesLeftOutText : "");
    MatchLevel(ctx, x, x.tree.types(), y, y.tree.types(), {}, Above{});
}

std::optional<std::uint32_t> ResourceEntryOf(const model::Image& image, std::string_view path) {
    const res::Tree& tree = image.resources();
    // Whether `path` is that of the entry at `at`, or of something in or below it.
    const auto within = [path](const std::string& at) {
        const std::string_view open = std::string_view(at).substr(0, at.size() - 1);
        return path == at || (path.starts_with(at) && path[at.size()] == '.') ||
               (path.starts_with(open) && path.size() > open.size() && path[open.size()] == '/');
    };
    std::optional<std::uint32_t> found;
    std::string at;
    std::span<const res::Entry> level = tree.types();
    std::uint32_t first = 0;
    for (;;) {
        std::unordered_map<EntryKey, std::uint32_t, EntryKeyHash> seen;
        std::optional<std::uint32_t> next;
        std::string nextPath;
        for (std::uint32_t k = 0; k < level.size() && !next; ++k) {
            const std::string p = PathOf(at, KeyText(Segment(level[k]), ++seen[KeyOf(level[k])]));
            if (within(p)) {
                next = first + k;
                nextPath = p;
            }
        }
        if (!next) return found;
        found = next;
        const res::Entry& e = tree.entries[*next];
        if (!e.directory) return found;
        at = std::move(nextPath);
        level = tree.children(e);
        first = e.firstChild;
    }
}

}  // namespace korvane::diff
