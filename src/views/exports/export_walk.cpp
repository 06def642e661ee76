#include "views/exports/export_walk.h"

#include <algorithm>
#include <cstring>

#include "pe/number_text.h"

namespace korvane::exports {

namespace {

// Ordinal-table entries are 16 bits wide, so a name can point at no index
// beyond this many.
constexpr std::size_t kNameableIndexes = 0x10000;

std::optional<std::uint64_t> Translate(const LoadedImage& image, std::uint32_t rva, std::size_t& hint) {
    std::uint32_t offset = 0;
    if (!image.imageOpen || !image.rvaToOffset(rva, hint, offset)) return std::nullopt;
    return std::uint64_t{offset};
}

// How many `width`-byte entries of a table at `rva` the file holds, at most
// `wanted`; 0 when the RVA does not translate.
std::uint64_t EntriesInFile(const LoadedImage& image, std::uint32_t rva, std::uint64_t wanted, std::uint32_t width,
                            std::uint64_t& offset) {
    std::size_t hint = 0;
    const auto at = wanted ? Translate(image, rva, hint) : std::nullopt;
    if (!at || *at >= image.viewBase.size()) return 0;
    offset = *at;
    return std::min(wanted, (image.viewBase.size() - *at) / width);
}

// The 8-bit string at `offset`, up to its zero byte, the end of the file or
// `maxLength` bytes; seen where it lies, copied once by the caller.
std::optional<std::string_view> StringAt(const ByteView& view, std::uint64_t offset, std::size_t maxLength) {
    if (offset >= view.size()) return std::nullopt;
    const std::uint64_t avail = view.size() - offset;
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(avail, maxLength));
    const auto* start = reinterpret_cast<const char*>(view.at(offset, limit));
    const void* zero = limit ? std::memchr(start, 0, limit) : nullptr;
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : limit;
    return std::string_view(start, length);
}

// The rows as they are made: texts go into the table's buffer within the
// text budget, rows within the row limit.
class RowMaker {
public:
    RowMaker(const LoadedImage& image, std::string& chars, std::vector<Export>& rows, const Limits& limits)
        : image_(image), chars_(chars), rows_(rows), limits_(limits) {}

    // False when the row is not made: out of rows or of text.
    bool add(Export row, std::optional<std::uint32_t> nameRva, const DirectoryEntry& range) {
        if (rows_.size() >= limits_.rows) return false;
        if (nameRva && !append(*nameRva, UnreadableNameText, row.name)) return false;
        if (!row.orphaned && range.contains(row.rva)) {
            row.forwarder = true;
            if (!append(row.rva, UnreadableForwarderText, row.forwarderText)) return false;
        }
        rows_.push_back(row);
        return true;
    }

private:
    // The string at `rva`, or the unreadable text, appended as `span`.
    bool append(std::uint32_t rva, std::string (*unreadable)(std::uint32_t), Export::Span& span) {
        const std::size_t budget = limits_.textBytes - std::min(limits_.textBytes, chars_.size());
        const auto offset = Translate(image_, rva, hint_);
        // One byte more than the budget tells a string that fits from one that goes on.
        const auto text =
            offset ? StringAt(image_.viewBase, *offset, budget == SIZE_MAX ? budget : budget + 1) : std::nullopt;
        const std::size_t from = chars_.size();
        if (text) {
            if (text->size() > budget) return false;
            chars_.append(*text);
        } else {
            const std::string t = unreadable(rva);
            if (t.size() > budget) return false;
            chars_.append(t);
        }
        span = {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(chars_.size() - from)};
        return true;
    }

    const LoadedImage& image_;
    std::string& chars_;
    std::vector<Export>& rows_;
    const Limits& limits_;
    std::size_t hint_ = 0;
};

}  // namespace

std::string UnreadableNameText(std::uint32_t rva) { return "(name unreadable: RVA " + Hex8(rva) + ")"; }

std::string UnreadableForwarderText(std::uint32_t rva) {
    return "(forwarder unreadable: RVA " + Hex8(rva) + ")";
}

std::optional<DirectoryEntry> ExportDirectoryEntry(const LoadedImage& image) {
    // Unlike the import entry's, this count is obeyed, as loaders obey it.
    if (image.nt.optional.numberOfRvaAndSizes <= pe::kExportDirectoryIndex) return std::nullopt;
    const pe::DataDirectory& d = image.nt.dataDirectories[pe::kExportDirectoryIndex];
    return DirectoryEntry{d.virtualAddress, d.size};
}

std::optional<Directory> ReadDirectory(const LoadedImage& image, const DirectoryEntry& entry) {
    // RVA 0 means "no exports", whatever the section table would make of it.
    if (entry.rva == 0) return std::nullopt;
    std::size_t hint = 0;
    const auto at = Translate(image, entry.rva, hint);
    if (!at) return std::nullopt;
    return pe::ReadExportDirectory(image.viewBase, *at);
}

ExportTable BuildExportTable(const LoadedImage& image, const Limits& limits) {
    ExportTable t;
    const auto entry = ExportDirectoryEntry(image);
    if (!entry) return t;
    t.entry_ = *entry;
    t.directory_ = ReadDirectory(image, *entry);
    if (!t.directory_) return t;
    const Directory& d = *t.directory_;
    const ByteView& view = image.viewBase;

    {
        std::size_t hint = 0;
        const auto at = Translate(image, d.name, hint);
        const auto name = at ? StringAt(view, *at, limits.textBytes) : std::nullopt;
        t.dllName_ = name ? std::string(*name) : UnreadableNameText(d.name);
    }

    bool tooLarge = false;  // a limit was reached
    bool cut = false;       // a table ends before the count it was given

    // The names, grouped by the address-table index their ordinal-table
    // entry gives, in name-table order within each index: a counting sort
    // over the 65536 indexes a 16-bit entry can name.
    std::uint64_t namesAt = 0, ordinalsAt = 0;
    const std::uint64_t wanted = std::min<std::uint64_t>(d.numberOfNames, limits.names);
    if (wanted < d.numberOfNames) tooLarge = true;
    const std::uint64_t names = std::min(EntriesInFile(image, d.addressOfNames, wanted, 4, namesAt),
                                         EntriesInFile(image, d.addressOfNameOrdinals, wanted, 2, ordinalsAt));
    if (names < wanted) cut = true;
    std::vector<std::uint32_t> firstName(kNameableIndexes + 1, 0);
    for (std::uint64_t j = 0; j < names; ++j) ++firstName[*view.u16le(ordinalsAt + 2 * j) + 1];
    for (std::size_t i = 1; i <= kNameableIndexes; ++i) firstName[i] += firstName[i - 1];
    std::vector<std::uint32_t> byIndex(static_cast<std::size_t>(names));
    {
        std::vector<std::uint32_t> next(firstName.begin(), firstName.end() - 1);
        for (std::uint64_t j = 0; j < names; ++j)
            byIndex[next[*view.u16le(ordinalsAt + 2 * j)]++] = static_cast<std::uint32_t>(j);
    }
    const auto nameRvaOf = [&](std::uint32_t j) { return *view.u32le(namesAt + 4 * std::uint64_t{j}); };

    RowMaker make(image, t.chars_, t.rows_, limits);
    // The rows of one index: one per name pointing at it, or one without a name.
    const auto rowsOfIndex = [&](std::uint64_t index, std::uint32_t rva, bool orphaned) {
        Export row;
        row.ordinal = std::uint64_t{d.base} + index;
        row.rva = rva;
        row.orphaned = orphaned;
        const bool named = index < kNameableIndexes && firstName[index] < firstName[index + 1];
        if (!named) return make.add(row, std::nullopt, *entry);
        for (std::uint32_t k = firstName[index]; k < firstName[index + 1]; ++k) {
            row.nameIndex = byIndex[k];
            if (!make.add(row, nameRvaOf(byIndex[k]), *entry)) return false;
        }
        return true;
    };

    std::uint64_t functionsAt = 0;
    const std::uint64_t functions = EntriesInFile(image, d.addressOfFunctions, d.numberOfFunctions, 4, functionsAt);
    if (functions < d.numberOfFunctions) cut = true;
    bool stopped = false;
    for (std::uint64_t i = 0; i < functions && !stopped; ++i) {
        const std::uint32_t rva = *view.u32le(functionsAt + 4 * i);
        if (rva != 0) stopped = !rowsOfIndex(i, rva, false);
    }
    // Names pointing past the address table: shown, never looked up in it.
    for (std::uint64_t i = d.numberOfFunctions; i < kNameableIndexes && !stopped; ++i)
        if (firstName[i] < firstName[i + 1]) stopped = !rowsOfIndex(i, 0, true);

    if (stopped || tooLarge) t.leftOut_ = kExportsLeftOutText;
    else if (cut) t.leftOut_ = kExportsCutText;
    return t;
}

std::array<std::uint32_t, kDirectoryFields> DirectoryFieldValues(const Directory& d) {
    return {d.characteristics,   d.timeDateStamp, d.majorVersion,       d.minorVersion,
            d.name,              d.base,          d.numberOfFunctions,  d.numberOfNames,
            d.addressOfFunctions, d.addressOfNames, d.addressOfNameOrdinals};
}

std::array<std::string, kDirectoryFields> DirectoryFieldTexts(const ExportTable& table) {
    std::array<std::string, kDirectoryFields> texts;
    if (!table.present()) return texts;
    const auto values = DirectoryFieldValues(*table.directory());
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = Hex8(values[i]);
    return texts;
}

std::array<std::string, kExportColumns> RowTexts(const ExportTable& table, const Export& e) {
    return {Decimal(e.ordinal), e.orphaned ? std::string(kOrphanedText) : Hex8(e.rva), std::string(table.name(e)),
            std::string(table.forwarder(e))};
}

void SortRows(const ExportTable& table, std::vector<std::uint32_t>& order, SortColumn column, bool descending) {
    // Each row's key in one number, sorted as pairs that lie together; for
    // texts the key is their first eight bytes, big-endian, and only rows
    // whose first eight bytes agree are compared further.
    const bool text = column == SortColumn::Name || column == SortColumn::Forwarder;
    const auto textOf = [&](std::uint32_t r) {
        const Export& e = table.row(r);
        return column == SortColumn::Name ? table.name(e) : table.forwarder(e);
    };
    const auto keyOf = [&](std::uint32_t r) -> std::uint64_t {
        const Export& e = table.row(r);
        switch (column) {
        case SortColumn::Ordinal: return e.ordinal;
        case SortColumn::Rva: return e.orphaned ? 0 : std::uint64_t{e.rva} + 1;  // no RVA sorts first
        default: break;
        }
        const std::string_view s = textOf(r);
        std::uint64_t k = 0;
        for (std::size_t i = 0; i < 8; ++i)
            k = (k << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
        return k;
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) keyed[i] = {keyOf(order[i]), order[i]};
    if (descending)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (text) {
        for (std::size_t from = 0; from < keyed.size();) {
            std::size_t to = from + 1;
            while (to < keyed.size() && keyed[to].first == keyed[from].first) ++to;
            if (to - from > 1) {
                const auto less = [&](const auto& a, const auto& b) {
                    return descending ? textOf(b.second) < textOf(a.second) : textOf(a.second) < textOf(b.second);
                };
                std::stable_sort(keyed.begin() + static_cast<std::ptrdiff_t>(from),
                                 keyed.begin() + static_cast<std::ptrdiff_t>(to), less);
            }
            from = to;
        }
    }
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].second;
}

}  // namespace korvane::exports
