// The delay-load import directory, matched as the import directory is: DLLs
// by name (without regard to case), each DLL's functions by name or
// ordinal; each descriptor's fields and each function's table entries.

#include <cctype>
#include <unordered_map>

#include "diff/function_key.h"
#include "diff/tables.h"
#include "diff/texts.h"
#include "model/delay_imports/delay_imports.h"
#include "model/delay_imports/delay_imports_texts.h"

namespace korvane::diff {

namespace {

namespace dl = model::delay_imports;

constexpr std::uint64_t kOrdinal = FunctionKey::kOrdinal;
constexpr std::uint64_t kUnreadable = FunctionKey::kUnreadable;

constexpr std::pair<std::string_view, std::uint32_t> kDescriptorFields[] = {
    {"Attributes", 0},
    {"DllNameRVA", 4},
    {"ModuleHandleRVA", 8},
    {"ImportAddressTableRVA", 12},
    {"ImportNameTableRVA", 16},
    {"BoundImportAddressTableRVA", 20},
    {"UnloadInformationTableRVA", 24},
    {"TimeDateStamp", 28},
};

std::uint32_t DescriptorField(const dl::Descriptor& d, std::uint32_t at) {
    switch (at) {
    case 0:
        return d.attributes;
    case 4:
        return d.dllNameRva;
    case 8:
        return d.moduleHandleRva;
    case 12:
        return d.importAddressTableRva;
    case 16:
        return d.importNameTableRva;
    case 20:
        return d.boundImportAddressTableRva;
    case 24:
        return d.unloadInformationTableRva;
    default:
        return d.timeDateStamp;
    }
}

// One image's delay-load imports as the diff names them.
class Directory1 {
public:
    explicit Directory1(const model::Image& image)
        : image_(image),
          dir_(dl::DecodeDelayImports(image)),
          thunk_(image.nt().traits().thunkSize),
          digits_(static_cast<std::uint8_t>(image.nt().traits().hexDigits)) {
        std::unordered_map<std::string, std::uint32_t> seen;
        for (const dl::Descriptor& d : dir_.descriptors) {
            std::string key = d.nameReadable ? std::string(d.name) : dl::DllText(d);
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::uint32_t occurrence = ++seen[key];
            paths_.push_back("delayImports[" + KeyText(d.nameReadable ? Shown(d.name) : key, occurrence) + "]");
            keys_.push_back(std::move(key));
        }
    }
    const dl::DelayImports& dir() const { return dir_; }
    std::uint8_t digits() const { return digits_; }
    std::size_t size() const { return keys_.size(); }
    std::string_view key(std::size_t i) const { return keys_[i]; }
    const std::string& path(std::size_t i) const { return paths_[i]; }
    const dl::Descriptor& descriptor(std::size_t i) const { return dir_.descriptors[i]; }
    Place descriptorPlace(std::size_t i) const { return Place{descriptor(i).fileOffset, dl::kDescriptorSize}; }
    Place namePlace(std::size_t i) const {
        const dl::Descriptor& d = descriptor(i);
        return d.nameReadable ? Place{offsetOf(d.name.data()), d.name.size() + 1} : Place{};
    }

    // Descriptor `i`'s function `k`.
    const dl::Function& function(std::size_t i, std::size_t k) const {
        return dir_.functions[descriptor(i).firstFunction + k];
    }
    FunctionKey functionKey(std::size_t i, std::size_t k) const {
        const dl::Function& f = function(i, k);
        if (f.kind == dl::FunctionKind::ByOrdinal) return {{}, kOrdinal | f.ordinal};
        if (!f.hasName()) return {{}, kUnreadable | f.nameTableEntry};
        return {dir_.name(f), 0};
    }
    std::string shownFunction(std::size_t i, std::size_t k) const {
        const dl::Function& f = function(i, k);
        if (f.kind == dl::FunctionKind::ByOrdinal) return "#" + std::to_string(f.ordinal);
        if (f.hasName()) return Shown(dir_.name(f));
        return dl::FunctionText(dir_, descriptor(i).firstFunction + k, image_.layout());
    }
    std::string functionPath(std::size_t i, std::size_t k) const {
        std::vector<std::uint32_t>& occurrence = occurrences_[i];
        if (occurrence.empty()) {
            std::unordered_map<FunctionKey, std::uint32_t, FunctionKeyHash> seen;
            occurrence.resize(descriptor(i).functionCount);
            for (std::size_t n = 0; n < occurrence.size(); ++n) occurrence[n] = ++seen[functionKey(i, n)];
        }
        return path(i) + ".functions[" + KeyText(shownFunction(i, k), occurrence[k]) + "]";
    }
    // The function's entries in the name table, the address table and the bound one.
    Place slotPlace(std::uint32_t table, std::size_t k) const {
        if (table == 0) return {};
        return At(image_.loaderRvaToOffset(table + static_cast<std::uint32_t>(k * thunk_)), thunk_);
    }
    Place nameTablePlace(std::size_t i, std::size_t k) const { return slotPlace(descriptor(i).importNameTable, k); }
    Place addressPlace(std::size_t i, std::size_t k) const { return slotPlace(descriptor(i).importAddressTable, k); }
    Place boundPlace(std::size_t i, std::size_t k) const { return slotPlace(descriptor(i).boundImportAddressTable, k); }
    Place hintPlace(std::size_t i, std::size_t k) const {
        const dl::Function& f = function(i, k);
        return f.hasHint() && f.hasName() && f.nameAt >= 2 ? Place{f.nameAt - 2u, 2} : Place{};
    }
    Place functionNamePlace(std::size_t i, std::size_t k) const {
        const dl::Function& f = function(i, k);
        return f.hasName() ? Place{f.nameAt, f.nameLength + 1ull} : Place{};
    }

private:
    std::uint64_t offsetOf(const char* p) const {
        return static_cast<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(p) - image_.bytes().data());
    }

    const model::Image& image_;
    dl::DelayImports dir_;
    std::uint32_t thunk_;
    std::uint8_t digits_;
    std::vector<std::string> keys_, paths_;
    // Per descriptor, each function's place among its equals: counted when a path is first made.
    mutable std::unordered_map<std::size_t, std::vector<std::uint32_t>> occurrences_;
};

void ClaimFunction(Context& ctx, Side side, const Directory1& t, std::size_t i, std::size_t k) {
    const auto path = [&] { return t.functionPath(i, k); };
    ctx.claim(side, t.nameTablePlace(i, k), ClaimKind::Field, [&] { return path() + ".ImportNameTable"; });
    ctx.claim(side, t.addressPlace(i, k), ClaimKind::Field, [&] { return path() + ".ImportAddressTable"; });
    ctx.claim(side, t.boundPlace(i, k), ClaimKind::Field, [&] { return path() + ".BoundImportAddressTable"; });
    ctx.claim(side, t.hintPlace(i, k), ClaimKind::Field, [&] { return path() + ".Hint"; });
    ctx.claim(side, t.functionNamePlace(i, k), ClaimKind::Entry, [&] { return path() + ".Name"; });
}

void FunctionOnlyIn(Context& ctx, Side side, const Directory1& t, std::size_t i, std::size_t k) {
    ClaimFunction(ctx, side, t, i, k);
    const Place at = t.nameTablePlace(i, k);
    ctx.present(side, t.functionPath(i, k),
                Value{t.shownFunction(i, k), t.function(i, k).nameTableEntry, at.offset, at.size});
}

void PairFunction(Context& ctx, const Directory1& x, std::size_t i, std::size_t k, const Directory1& y, std::size_t j,
                  std::size_t l) {
    const dl::Function& fx = x.function(i, k);
    const dl::Function& fy = y.function(j, l);
    const auto path = [&](std::string_view field) { return x.functionPath(i, k) + "." + std::string(field); };
    const bool named = fx.kind == dl::FunctionKind::ByName && fy.kind == dl::FunctionKind::ByName;
    ctx.number([&] { return path("ImportNameTable"); }, Number{fx.nameTableEntry, x.nameTablePlace(i, k), x.digits()},
               Number{fy.nameTableEntry, y.nameTablePlace(j, l), y.digits()}, Traits{.rva = named});
    if (fx.hasAddress() && fy.hasAddress()) {
        ctx.number([&] { return path("ImportAddressTable"); }, Number{fx.address, x.addressPlace(i, k), x.digits()},
                   Number{fy.address, y.addressPlace(j, l), y.digits()});
    } else {
        ctx.claimBoth(x.addressPlace(i, k), y.addressPlace(j, l), ClaimKind::Field,
                      [&] { return path("ImportAddressTable"); });
    }
    const std::size_t bx = x.descriptor(i).firstFunction + k, by = y.descriptor(j).firstFunction + l;
    if (fx.hasBoundAddress() && fy.hasBoundAddress()) {
        ctx.number([&] { return path("BoundImportAddressTable"); },
                   Number{x.dir().boundAddress(bx), x.boundPlace(i, k), x.digits()},
                   Number{y.dir().boundAddress(by), y.boundPlace(j, l), y.digits()});
    } else {
        ctx.claimBoth(x.boundPlace(i, k), y.boundPlace(j, l), ClaimKind::Field,
                      [&] { return path("BoundImportAddressTable"); });
    }
    if (fx.hasHint() && fy.hasHint() && named) {
        ctx.number([&] { return path("Hint"); }, Number{fx.hint, x.hintPlace(i, k)},
                   Number{fy.hint, y.hintPlace(j, l)});
    } else {
        ctx.claimBoth(x.hintPlace(i, k), y.hintPlace(j, l), ClaimKind::Field, [&] { return path("Hint"); });
    }
    ctx.claimBoth(x.functionNamePlace(i, k), y.functionNamePlace(j, l), ClaimKind::Entry, [&] { return path("Name"); });
}

void DllOnlyIn(Context& ctx, Side side, const Directory1& t, std::size_t i) {
    ctx.claim(side, t.descriptorPlace(i), ClaimKind::Entry, t.path(i));
    ctx.claim(side, t.namePlace(i), ClaimKind::Entry, [&] { return t.path(i) + ".name"; });
    for (std::size_t k = 0; k < t.descriptor(i).functionCount; ++k) ClaimFunction(ctx, side, t, i, k);
    Value v = Context::TextValue(t.descriptor(i).name, t.descriptorPlace(i));
    if (!t.descriptor(i).nameReadable) v.text = dl::DllText(t.descriptor(i));
    ctx.present(side, t.path(i), std::move(v));
}

void PairDll(Context& ctx, const Directory1& x, std::size_t i, const Directory1& y, std::size_t j) {
    const dl::Descriptor& dx = x.descriptor(i);
    const dl::Descriptor& dy = y.descriptor(j);
    const std::string& path = x.path(i);
    ctx.text([&] { return path + ".name"; }, dx.nameReadable ? dx.name : std::string_view(), x.namePlace(i),
             dy.nameReadable ? dy.name : std::string_view(), y.namePlace(j));
    for (const auto& field : kDescriptorFields) {
        const std::uint32_t at = field.second;
        ctx.number([&] { return path + "." + std::string(field.first); },
                   Number{DescriptorField(dx, at), Place{dx.fileOffset + at, 4}},
                   Number{DescriptorField(dy, at), Place{dy.fileOffset + at, 4}}, Traits{.rva = at != 0 && at != 28});
    }
    ctx.madeText([&] { return path + ".tableEnd"; }, dl::TableEndText(dx.tableEnd), dl::TableEndText(dy.tableEnd));

    const Pairing p = PairByKey<FunctionKey, FunctionKeyHash>(
        dx.functionCount, dy.functionCount, [&](std::size_t k) { return x.functionKey(i, k); },
        [&](std::size_t l) { return y.functionKey(j, l); });
    for (std::size_t k = 0; k < dx.functionCount; ++k) {
        if (p.partnerOfA[k] == Pairing::kNone) FunctionOnlyIn(ctx, kA, x, i, k);
        else PairFunction(ctx, x, i, k, y, j, p.partnerOfA[k]);
    }
    for (std::size_t l = 0; l < dy.functionCount; ++l)
        if (p.partnerOfB[l] == Pairing::kNone) FunctionOnlyIn(ctx, kB, y, j, l);
}

}  // namespace

void MatchDelayImports(Context& ctx) {
    const Directory1 x(ctx.a), y(ctx.b);
    ctx.madeText("delayImports.notice", dl::ListNotice(x.dir()), dl::ListNotice(y.dir()));
    const Pairing p = PairByKey<std::string_view>(
        x.size(), y.size(), [&](std::size_t i) { return x.key(i); }, [&](std::size_t j) { return y.key(j); });
    WalkPairing(
        p, [&](std::size_t i, std::size_t j) { PairDll(ctx, x, i, y, j); },
        [&](std::size_t i) { DllOnlyIn(ctx, kA, x, i); }, [&](std::size_t j) { DllOnlyIn(ctx, kB, y, j); });
}

}  // namespace korvane::diff
