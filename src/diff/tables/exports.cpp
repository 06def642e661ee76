// The export directory: its fields, and its rows matched by ordinal and
// name; a row left over on each side with one ordinal is that export renamed.

#include <unordered_map>

#include "diff/rows.h"
#include "diff/tables.h"
#include "diff/texts.h"
#include "pe/offsets.h"

namespace korvane::diff {

namespace {

// Compares the export tables of two images and hands the results to the Context as values, places
// and claims. MatchExports wraps each image in a Table1, compares the directory fields and the DLL
// name, then pairs the rows by RowKey and pairs what is left by ordinal alone. The finished
// pairing sends matched rows to PairRow and the others to RowOnlyIn; when just one image has a
// table, TableOnlyIn reports it as a whole. ExportRowAt uses the same place methods the other way
// round, to get from a file offset to a row.
struct RowKey {
    std::uint64_t ordinal = 0;
    // A view, not a copy: the text it points at must outlive the key.
    std::string_view name;
    // Tells an export without a name from one whose name is empty, since both have an empty view.
    bool named = false;
    bool operator==(const RowKey&) const = default;
};
// Uses the same three members as operator==, so equal keys hash alike. Ordinal 5 goes in as 11
// when named and as 10 when not.
struct RowKeyHash {
    std::size_t operator()(const RowKey& k) const {
        return std::hash<std::string_view>()(k.name) ^ (std::hash<std::uint64_t>()(k.ordinal * 2 + k.named) * 31);
    }
};

// MatchExports uses one index for this array, DirectoryFieldValues and kDirectoryFieldNames, so
// the order here must match both. An entry missing at the end would compile and silently give
// offset 0.
constexpr std::uint32_t kFieldAt[exports::kDirectoryFields] = {pe::kExpCharacteristics,
                                                               pe::kExpTimeDateStamp,
                                                               pe::kExpMajorVersion,
                                                               pe::kExpMinorVersion,
                                                               pe::kExpName,
                                                               pe::kExpBase,
                                                               pe::kExpNumberOfFunctions,
                                                               pe::kExpNumberOfNames,
                                                               pe::kExpAddressOfFunctions,
                                                               pe::kExpAddressOfNames,
                                                               pe::kExpAddressOfNameOrdinals};

Traits FieldTraits(std::uint32_t at) {
    if (at == pe::kExpTimeDateStamp) return {.noise = Noise::Timestamps};
    const bool rva = at == pe::kExpName || at == pe::kExpAddressOfFunctions || at == pe::kExpAddressOfNames ||
                     at == pe::kExpAddressOfNameOrdinals;
    return {.rva = rva};
}

// One image's export table as the diff names it.
class Table1 {
public:
    // Keeps references to the image and its export table, so both must outlive this object. The
    // directory's entry is looked up only when the table is present.
    explicit Table1(const model::Image& image) : image_(image), table_(image.exports()) {
        if (table_.present()) directoryAt_ = image.loaderRvaToOffset(table_.entry().rva);
    }
    const exports::ExportTable& table() const { return table_; }
    std::size_t size() const { return table_.rowCount(); }
    const exports::Export& row(std::size_t r) const { return table_.row(r); }
    RowKey key(std::size_t r) const {
        const exports::Export& e = row(r);
        const bool named = e.nameIndex != exports::Export::kNoName;
        return {e.ordinal(), named ? table_.name(e) : std::string_view(), named};
    }
    // Numbers rows with equal keys from 1 in table order: with rows "7 f", "7 g", "7 f", the last
    // one gets occurrence 2.
    std::string path(std::size_t r) const {
        // The rows of one ordinal stand together: an equal key can only be among them.
        const RowKey k = key(r);
        std::uint32_t occurrence = 1;
        // The test comes before the decrement, so row 0 makes no pass and the others look at r - 1
        // downwards until the ordinal changes.
        for (std::size_t i = r; i-- > 0 && row(i).ordinal() == k.ordinal;) occurrence += key(i) == k;
        return "exports[" + KeyText(std::to_string(k.ordinal) + (k.named ? " " + Shown(k.name) : ""), occurrence) + "]";
    }

    Place directoryPlace() const { return At(directoryAt_, pe::kExportDirectorySize); }
    Place fieldPlace(std::uint32_t at, std::uint32_t size) const {
        return directoryAt_ ? Place{*directoryAt_ + at, size} : Place{};
    }
    // present() is tested first because directory() is dereferenced below. The extra byte in the
    // size is the terminating NUL.
    Place dllNamePlace() const {
        if (!table_.present()) return {};
        const auto at = image_.loaderRvaToOffset(table_.directory()->name);
        return at && *at < image_.bytes().size() ? Place{*at, table_.dllName().size() + 1} : Place{};
    }
    // The row's address-table entry, name-table and ordinal-table entries, name and forwarder.
    Place addressPlace(std::size_t r) {
        // An orphaned export has no slot in the address table, hence the empty place. For the
        // others the slot is the ordinal less the base: ordinal 12 with base 10 is slot 2, 8 bytes
        // into the table.
        const exports::Export& e = row(r);
        if (e.orphaned()) return {};
        const exports::Directory& d = *table_.directory();
        return tablePlace(d.addressOfFunctions, e.ordinal() - d.base, 4);
    }
    Place nameEntryPlace(std::size_t r) {
        const exports::Export& e = row(r);
        if (e.nameIndex == exports::Export::kNoName) return {};
        return tablePlace(table_.directory()->addressOfNames, e.nameIndex, 4);
    }
    // The ordinal table runs parallel to the name table, so one nameIndex serves both: index 3
    // lies 12 bytes into the names and 6 bytes into the ordinals.
    Place ordinalEntryPlace(std::size_t r) {
        const exports::Export& e = row(r);
        if (e.nameIndex == exports::Export::kNoName) return {};
        return tablePlace(table_.directory()->addressOfNameOrdinals, e.nameIndex, 2);
    }
    // Without a name, or with a text marked as made, there are no file bytes to point at. The
    // length is widened before the NUL is added, so the sum is done in 64 bits.
    Place namePlace(std::size_t r) const {
        const exports::TextAt t = row(r).name();
        if (row(r).nameIndex == exports::Export::kNoName || t.made) return {};
        return Place{t.at, std::uint64_t{t.length} + 1};
    }
    Place forwarderPlace(std::size_t r) const {
        const exports::Export& e = row(r);
        if (!e.isForwarder() || e.forwarderStart().made) return {};
        return Place{e.forwarderStart().at, table_.forwarder(e).size() + 1};
    }

private:
    // The sum is done in 64 bits so that an overrun shows: table 0xFFFFFFF8 with index 4 of size 4
    // gives 0x100000008, which is refused instead of being cut down to 8.
    Place tablePlace(std::uint32_t table, std::uint64_t index, std::uint32_t size) {
        const std::uint64_t rva = table + index * size;
        if (rva > 0xFFFFFFFFu) return {};
        std::uint32_t offset = 0;
        if (!image_.loaderRvaToOffset(static_cast<std::uint32_t>(rva), hint_, offset)) return {};
        return Place{offset, size};
    }

    const model::Image& image_;
    const exports::ExportTable& table_;
    // Empty when the table is absent and also when its RVA maps to no file offset; fieldPlace then
    // answers with an empty place.
    std::optional<std::uint64_t> directoryAt_;
    // Handed to each lookup in tablePlace and kept between calls. The methods that go through
    // tablePlace are not const, so the helpers below take Table1 by plain reference.
    std::size_t hint_ = 0;
};

// The labels are passed as lambdas because path() scans back over the rows of the same ordinal;
// the text need not be built unless it is asked for.
void ClaimRow(Context& ctx, Side side, Table1& t, std::size_t r) {
    const auto path = [&](std::string_view field) { return t.path(r) + "." + std::string(field); };
    ctx.claim(side, t.addressPlace(r), ClaimKind::Field, [&] { return path("rva"); });
    ctx.claim(side, t.nameEntryPlace(r), ClaimKind::Field, [&] { return path("nameRva"); });
    ctx.claim(side, t.ordinalEntryPlace(r), ClaimKind::Field, [&] { return path("nameOrdinal"); });
    ctx.claim(side, t.namePlace(r), ClaimKind::Entry, [&] { return path("name"); });
    ctx.claim(side, t.forwarderPlace(r), ClaimKind::Entry, [&] { return path("forwarder"); });
}

std::string RowText(Table1& t, std::size_t r) {
    const exports::Export& e = t.row(r);
    return std::to_string(e.ordinal()) +
           (e.nameIndex != exports::Export::kNoName ? " " + Shown(t.table().name(e)) : "");
}

// Claims all the row's bytes but presents one value, placed at the address-table slot.
void RowOnlyIn(Context& ctx, Side side, Table1& t, std::size_t r) {
    ClaimRow(ctx, side, t, r);
    const Place at = t.addressPlace(r);
    ctx.present(side, t.path(r), Value{RowText(t, r), t.row(r).ordinal(), at.offset, at.size});
}

// Paths are built from a's row, so a renamed export appears under the name it has in a.
void PairRow(Context& ctx, Table1& x, std::size_t i, Table1& y, std::size_t j) {
    const exports::Export& ex = x.row(i);
    const exports::Export& ey = y.row(j);
    const auto path = [&](std::string_view field) { return x.path(i) + "." + std::string(field); };
    if (!ex.orphaned() && !ey.orphaned()) {
        // A forwarder's rva leads to a string instead of the exported code or data, so one
        // forwarder on either side is enough to drop the RVA treatment.
        ctx.number([&] { return path("rva"); }, Number{ex.rva, x.addressPlace(i)}, Number{ey.rva, y.addressPlace(j)},
                   Traits{.rva = !ex.isForwarder() && !ey.isForwarder()});
    } else {
        // At least one side has no address to compare as a number, so both become text; two
        // orphaned rows give equal texts.
        ctx.claimBoth(x.addressPlace(i), y.addressPlace(j), ClaimKind::Field, [&] { return path("rva"); });
        ctx.madeText([&] { return path("rva"); },
                     ex.orphaned() ? exports::kOrphanedText : Context::NumberText(ex.rva, 8),
                     ey.orphaned() ? exports::kOrphanedText : Context::NumberText(ey.rva, 8));
    }
    // For rows paired by ordinal alone, this is where the renaming shows.
    ctx.text([&] { return path("name"); }, x.table().name(ex), x.namePlace(i), y.table().name(ey), y.namePlace(j));
    ctx.text([&] { return path("forwarder"); }, x.table().forwarder(ex), x.forwarderPlace(i), y.table().forwarder(ey),
             y.forwarderPlace(j));
    // These entries are claimed without comparing their values: the name's text is compared above,
    // so a string that merely moved is not reported here.
    ctx.claimBoth(x.nameEntryPlace(i), y.nameEntryPlace(j), ClaimKind::Field, [&] { return path("nameRva"); });
    ctx.claimBoth(x.ordinalEntryPlace(i), y.ordinalEntryPlace(j), ClaimKind::Field,
                  [&] { return path("nameOrdinal"); });
    // A name added earlier in the name table can shift an index from 4 to 5. The kNoName marker is
    // shown as an empty text, not as a number.
    if (ex.nameIndex != ey.nameIndex) {
        const auto index = [](const exports::Export& e) {
            return e.nameIndex == exports::Export::kNoName ? std::string() : std::to_string(e.nameIndex);
        };
        ctx.madeText(path("nameIndex"), index(ex), index(ey));
    }
}

// Rows are claimed one by one so that their bytes are accounted for, but a single "exports" value
// is presented for the whole table.
void TableOnlyIn(Context& ctx, Side side, Table1& t) {
    ctx.claim(side, t.directoryPlace(), ClaimKind::Entry, "exports");
    ctx.claim(side, t.dllNamePlace(), ClaimKind::Entry, "exports.DllName");
    for (std::size_t r = 0; r < t.size(); ++r) ClaimRow(ctx, side, t, r);
    const Place at = t.directoryPlace();
    ctx.present(side, "exports", Value{Shown(t.table().dllName()), std::nullopt, at.offset, at.size});
}

}  // namespace

void MatchExports(Context& ctx) {
    Table1 x(ctx.a), y(ctx.b);
    // With no table on either side nothing is reported. The return also guards the dereferences of
    // directory() below.
    if (!x.table().present() || !y.table().present()) {
        if (x.table().present()) TableOnlyIn(ctx, kA, x);
        if (y.table().present()) TableOnlyIn(ctx, kB, y);
        return;
    }
    const auto fx = exports::DirectoryFieldValues(*x.table().directory());
    const auto fy = exports::DirectoryFieldValues(*y.table().directory());
    for (std::size_t f = 0; f < exports::kDirectoryFields; ++f) {
        const std::uint32_t at = kFieldAt[f];
        const std::uint32_t size = at == pe::kExpMajorVersion || at == pe::kExpMinorVersion ? 2 : 4;
        ctx.number([&] { return "exports." + std::string(exports::kDirectoryFieldNames[f]); },
                   Number{fx[f], x.fieldPlace(at, size)}, Number{fy[f], y.fieldPlace(at, size)}, FieldTraits(at));
    }
    ctx.text("exports.DllName", x.table().dllName(), x.dllNamePlace(), y.table().dllName(), y.dllNamePlace());
    ctx.madeText("exports.leftOut", x.table().leftOut(), y.table().leftOut());

    // Exact matches go first, so a row that kept its ordinal and name is never taken for a renamed
    // one. The pairing is not const because the next step adds to it.
    Pairing p = PairByKey<RowKey, RowKeyHash>(
        x.size(), y.size(), [&](std::size_t r) { return x.key(r); }, [&](std::size_t r) { return y.key(r); });
    // Left over on both sides with one ordinal: renamed (or a name given to an ordinal-only export).
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> leftInB;
    // Filled from the last row to the first, so that back() yields the lowest index: leftover rows
    // 4 and 6 are stored as 6, 4 and handed out as 4, then 6.
    for (std::size_t j = y.size(); j-- > 0;)
        if (p.partnerOfB[j] == Pairing::kNone) leftInB[y.row(j).ordinal()].push_back(static_cast<std::uint32_t>(j));
    if (!leftInB.empty())
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (p.partnerOfA[i] != Pairing::kNone) continue;
            const auto it = leftInB.find(x.row(i).ordinal());
            // A list can be used up when a has more leftovers of an ordinal than b; back() on it
            // would be undefined, and the row simply stays unpaired.
            if (it == leftInB.end() || it->second.empty()) continue;
            const std::uint32_t j = it->second.back();
            it->second.pop_back();
            // Both directions are set, or b's row would still count as left over.
            p.partnerOfA[i] = j;
            p.partnerOfB[j] = static_cast<std::uint32_t>(i);
        }
    WalkPairing(
        p, [&](std::size_t i, std::size_t j) { PairRow(ctx, x, i, y, j); },
        [&](std::size_t i) { RowOnlyIn(ctx, kA, x, i); }, [&](std::size_t j) { RowOnlyIn(ctx, kB, y, j); });
}

// Returns the lowest matching row: names sharing one ordinal share an address slot, and an offset
// there gives the first of them. The directory and the DLL name are not tested.
std::optional<std::uint32_t> ExportRowAt(const model::Image& image, std::uint64_t offset) {
    const auto holds = [offset](const Place& p) { return Holds(p, offset); };
    Table1 t(image);
    for (std::size_t r = 0; r < t.size(); ++r)
        if (holds(t.addressPlace(r)) || holds(t.nameEntryPlace(r)) || holds(t.ordinalEntryPlace(r)) ||
            holds(t.namePlace(r)) || holds(t.forwarderPlace(r)))
            return static_cast<std::uint32_t>(r);
    return std::nullopt;
}

}  // namespace korvane::diff
