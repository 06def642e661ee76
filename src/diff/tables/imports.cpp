// The import directory: DLLs matched by name (as the loader does, without
// regard to case), each DLL's functions by name or ordinal.

#include <cctype>
#include <unordered_map>

#include "diff/function_key.h"
#include "diff/rows.h"
#include "diff/tables.h"
#include "diff/texts.h"
#include "model/image_reads.h"
#include "pe/offsets.h"

namespace korvane::diff {

namespace {

constexpr std::uint64_t kOrdinal = FunctionKey::kOrdinal;
constexpr std::uint64_t kUnreadable = FunctionKey::kUnreadable;

FunctionKey KeyOf(const imports::ThunkList& list, std::size_t row) {
    const imports::ThunkRowValues& v = list.values[row];
    if (v.byOrdinal) return {{}, kOrdinal | v.ordinal};
    if (!v.nameReadable) return {{}, kUnreadable | v.entry};
    return {list.names[row], 0};
}

// One image's import directory as the diff names it.
struct Directory1 {
    const model::Image& image;
    const imports::ImportDirectory& dir;
    std::uint32_t thunkSize;
    std::vector<std::string> dllKeys, dllPaths;

    explicit Directory1(const model::Image& im)
        : image(im), dir(im.importDirectory()), thunkSize(im.nt().traits().thunkSize) {
        std::unordered_map<std::string, std::uint32_t> seen;
        for (const imports::ImportedDll& d : dir.dlls) {
            std::string key = d.nameReadable ? std::string(d.name) : imports::UnreadableDllNameText(d.descriptor.name);
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::uint32_t occurrence = ++seen[key];
            dllPaths.push_back("imports[" + KeyText(d.nameReadable ? Shown(d.name) : key, occurrence) + "]");
            dllKeys.push_back(std::move(key));
        }
    }
    std::string_view dllText(std::size_t i) const {
        return dir.dlls[i].nameReadable ? dir.dlls[i].name : std::string_view();
    }
    Place namePlace(std::size_t i) const {
        const imports::ImportedDll& d = dir.dlls[i];
        if (!d.nameReadable) return {};
        return Place{
            static_cast<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(d.name.data()) - image.bytes().data()),
            d.name.size() + 1};
    }
};

// The functions of one DLL of one image: their keys' texts and places made as asked.
class Functions1 {
public:
    Functions1(const Directory1& d, std::size_t dll) : d_(d), dll_(d.dir.dlls[dll]), prefix_(d.dllPaths[dll]) {}

    std::size_t size() const { return dll_.thunks.size(); }
    FunctionKey key(std::size_t row) const { return KeyOf(dll_.thunks, row); }
    const imports::ThunkRowValues& values(std::size_t row) const { return dll_.thunks.values[row]; }

    // The Name column's text, an ordinal as "#N".
    std::string shownKey(std::size_t row) const {
        const FunctionKey k = key(row);
        if (k.tag & kOrdinal) return "#" + std::to_string(values(row).ordinal);
        if (k.tag & kUnreadable)
            return imports::UnreadableFunctionNameText(values(row).entry, d_.image.nt().traits().hexDigits);
        return Shown(k.name);
    }
    std::string path(std::size_t row) {
        if (occurrence_.empty()) countOccurrences();
        return prefix_ + ".functions[" + KeyText(shownKey(row), occurrence_[row]) + "]";
    }
    // The lookup-table and address-table entries of `row`.
    Place lookupPlace(std::size_t row) { return entryPlace(dll_.descriptor.originalFirstThunk, row); }
    Place iatPlace(std::size_t row) { return entryPlace(dll_.descriptor.firstThunk, row); }
    // The hint and the name after it, where the name was read from the image.
    Place hintPlace(std::size_t row) const {
        const auto at = nameOffset(row);
        return at && *at >= 2 ? Place{*at - 2, 2} : Place{};
    }
    Place namePlace(std::size_t row) const {
        const auto at = nameOffset(row);
        return at ? Place{*at, dll_.thunks.names[row].size() + 1} : Place{};
    }

private:
    std::optional<std::uint64_t> nameOffset(std::size_t row) const {
        const std::string_view name = dll_.thunks.names[row];
        const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(name.data());
        const ByteView bytes = d_.image.bytes();
        if (!values(row).nameReadable || values(row).byOrdinal || p < bytes.data() || p > bytes.data() + bytes.size())
            return std::nullopt;
        return static_cast<std::uint64_t>(p - bytes.data());
    }
    Place entryPlace(std::uint32_t table, std::size_t row) {
        const auto at = model::Translate(d_.image, table + static_cast<std::uint32_t>(row * d_.thunkSize), hint_);
        return At(at, d_.thunkSize);
    }
    void countOccurrences() {
        std::unordered_map<FunctionKey, std::uint32_t, FunctionKeyHash> seen;
        occurrence_.resize(size());
        for (std::size_t r = 0; r < size(); ++r) occurrence_[r] = ++seen[key(r)];
    }

    const Directory1& d_;
    const imports::ImportedDll& dll_;
    const std::string& prefix_;
    std::size_t hint_ = 0;
    std::vector<std::uint32_t> occurrence_;
};

void ClaimFunction(Context& ctx, Side side, Functions1& f, std::size_t row) {
    const auto path = [&] { return f.path(row); };
    ctx.claim(side, f.lookupPlace(row), ClaimKind::Field, [&] { return path() + ".HintNameArray"; });
    ctx.claim(side, f.iatPlace(row), ClaimKind::Field, [&] { return path() + ".ImportAddressTable"; });
    ctx.claim(side, f.hintPlace(row), ClaimKind::Field, [&] { return path() + ".Hint"; });
    ctx.claim(side, f.namePlace(row), ClaimKind::Entry, [&] { return path() + ".Name"; });
}

void FunctionOnlyIn(Context& ctx, Side side, Functions1& f, std::size_t row) {
    ClaimFunction(ctx, side, f, row);
    const imports::ThunkRowValues& v = f.values(row);
    Value value;
    value.text = f.shownKey(row);
    value.number = v.entry;
    const Place at = f.lookupPlace(row);
    value.offset = at.offset;
    value.size = at.size;
    ctx.present(side, f.path(row), std::move(value));
}

void PairFunction(Context& ctx, Functions1& x, std::size_t i, Functions1& y, std::size_t j, std::uint8_t digitsA,
                  std::uint8_t digitsB) {
    const imports::ThunkRowValues& vx = x.values(i);
    const imports::ThunkRowValues& vy = y.values(j);
    const auto path = [&](std::string_view field) { return x.path(i) + "." + std::string(field); };
    const bool named = !vx.byOrdinal && !vy.byOrdinal;
    ctx.number([&] { return path("HintNameArray"); }, Number{vx.entry, x.lookupPlace(i), digitsA},
               Number{vy.entry, y.lookupPlace(j), digitsB}, Traits{.rva = named});
    if (vx.hasAddress && vy.hasAddress) {
        // An address table not yet bound holds the lookup table's RVAs.
        const bool rvas = named && vx.address == vx.entry && vy.address == vy.entry;
        ctx.number([&] { return path("ImportAddressTable"); }, Number{vx.address, x.iatPlace(i), digitsA},
                   Number{vy.address, y.iatPlace(j), digitsB}, Traits{.rva = rvas});
    } else {
        ctx.claimBoth(x.iatPlace(i), y.iatPlace(j), ClaimKind::Field, [&] { return path("ImportAddressTable"); });
        ctx.madeText([&] { return path("ImportAddressTable"); },
                     vx.hasAddress ? Context::NumberText(vx.address, digitsA) : "",
                     vy.hasAddress ? Context::NumberText(vy.address, digitsB) : "");
    }
    if (vx.hasHint && vy.hasHint) {
        ctx.number([&] { return path("Hint"); }, Number{vx.hint, x.hintPlace(i)}, Number{vy.hint, y.hintPlace(j)});
    } else {
        ctx.claimBoth(x.hintPlace(i), y.hintPlace(j), ClaimKind::Field, [&] { return path("Hint"); });
    }
    ctx.claimBoth(x.namePlace(i), y.namePlace(j), ClaimKind::Entry, [&] { return path("Name"); });
}

constexpr std::pair<std::string_view, std::uint32_t> kDescriptorFields[] = {
    {"OriginalFirstThunk", pe::kDescOriginalFirstThunk},
    {"TimeDateStamp", pe::kDescTimeDateStamp},
    {"ForwarderChain", pe::kDescForwarderChain},
    {"Name", pe::kDescName},
    {"FirstThunk", pe::kDescFirstThunk}};

std::uint32_t DescriptorField(const imports::Descriptor& d, std::uint32_t at) {
    switch (at) {
    case pe::kDescOriginalFirstThunk:
        return d.originalFirstThunk;
    case pe::kDescTimeDateStamp:
        return d.timeDateStamp;
    case pe::kDescForwarderChain:
        return d.forwarderChain;
    case pe::kDescName:
        return d.name;
    default:
        return d.firstThunk;
    }
}

void DllOnlyIn(Context& ctx, Side side, const Directory1& d, std::size_t i) {
    const imports::ImportedDll& dll = d.dir.dlls[i];
    ctx.claim(side, Place{dll.offset, pe::kImportDescriptorSize}, ClaimKind::Entry, d.dllPaths[i]);
    ctx.claim(side, d.namePlace(i), ClaimKind::Entry, [&] { return d.dllPaths[i] + ".name"; });
    Functions1 f(d, i);
    for (std::size_t r = 0; r < f.size(); ++r) ClaimFunction(ctx, side, f, r);
    Value v = Context::TextValue(d.dllText(i), Place{dll.offset, pe::kImportDescriptorSize});
    if (!dll.nameReadable) v.text = imports::UnreadableDllNameText(dll.descriptor.name);
    ctx.present(side, d.dllPaths[i], std::move(v));
}

void PairDll(Context& ctx, const Directory1& x, std::size_t i, const Directory1& y, std::size_t j) {
    const imports::ImportedDll& dx = x.dir.dlls[i];
    const imports::ImportedDll& dy = y.dir.dlls[j];
    const std::string& path = x.dllPaths[i];
    ctx.text([&] { return path + ".name"; }, x.dllText(i), x.namePlace(i), y.dllText(j), y.namePlace(j));
    for (const auto& field : kDescriptorFields) {
        const std::uint32_t at = field.second;
        ctx.number([&] { return path + "." + std::string(field.first); },
                   Number{DescriptorField(dx.descriptor, at), Place{dx.offset + at, 4}},
                   Number{DescriptorField(dy.descriptor, at), Place{dy.offset + at, 4}},
                   Traits{.rva = at != pe::kDescTimeDateStamp && at != pe::kDescForwarderChain});
    }
    ctx.madeText([&] { return path + ".thunksLeftOut"; }, dx.thunks.leftOut ? imports::kEntriesLeftOutText : "",
                 dy.thunks.leftOut ? imports::kEntriesLeftOutText : "");

    Functions1 fx(x, i), fy(y, j);
    const Pairing p = PairByKey<FunctionKey, FunctionKeyHash>(
        fx.size(), fy.size(), [&](std::size_t r) { return fx.key(r); }, [&](std::size_t r) { return fy.key(r); });
    const auto digitsA = static_cast<std::uint8_t>(x.image.nt().traits().hexDigits);
    const auto digitsB = static_cast<std::uint8_t>(y.image.nt().traits().hexDigits);
    for (std::size_t r = 0; r < fx.size(); ++r) {
        if (p.partnerOfA[r] == Pairing::kNone) FunctionOnlyIn(ctx, kA, fx, r);
        else PairFunction(ctx, fx, r, fy, p.partnerOfA[r], digitsA, digitsB);
    }
    for (std::size_t r = 0; r < fy.size(); ++r)
        if (p.partnerOfB[r] == Pairing::kNone) FunctionOnlyIn(ctx, kB, fy, r);
}

}  // namespace

void MatchImports(Context& ctx) {
    const Directory1 x(ctx.a), y(ctx.b);
    ctx.madeText("imports.leftOut", x.dir.leftOut ? imports::kImportsLeftOutText : "",
                 y.dir.leftOut ? imports::kImportsLeftOutText : "");
    const Pairing p = PairByKey<std::string_view>(
        x.dllKeys.size(), y.dllKeys.size(), [&](std::size_t i) { return std::string_view(x.dllKeys[i]); },
        [&](std::size_t j) { return std::string_view(y.dllKeys[j]); });
    WalkPairing(
        p, [&](std::size_t i, std::size_t j) { PairDll(ctx, x, i, y, j); },
        [&](std::size_t i) { DllOnlyIn(ctx, kA, x, i); }, [&](std::size_t j) { DllOnlyIn(ctx, kB, y, j); });
}

std::optional<TableRow> ImportRowAt(const model::Image& image, std::uint64_t offset) {
    const auto holds = [offset](const Place& p) {
        return p.offset && offset >= *p.offset && offset - *p.offset < p.size;
    };
    const Directory1 d(image);
    for (std::size_t i = 0; i < d.dir.dlls.size(); ++i) {
        const auto item = static_cast<std::uint32_t>(i);
        if (holds(Place{d.dir.dlls[i].offset, pe::kImportDescriptorSize}) || holds(d.namePlace(i)))
            return TableRow{item, std::nullopt};
        Functions1 f(d, i);
        for (std::size_t r = 0; r < f.size(); ++r)
            if (holds(f.lookupPlace(r)) || holds(f.iatPlace(r)) || holds(f.hintPlace(r)) || holds(f.namePlace(r)))
                return TableRow{item, static_cast<std::uint32_t>(r)};
    }
    return std::nullopt;
}

}  // namespace korvane::diff
