#include "model/exports/export_walk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

#include "model/image.h"
#include "model/image_reads.h"
#include "pe/number_text.h"
#include "platform/memory.h"

namespace korvane::exports {

static_assert(sizeof(Export) == 24, "a row stays small: tables hold millions");

namespace {

// Export tables are read as the loader maps the image: one may lie in the headers.
using model::StringAt;
using model::TranslateLoaded;

// How many `width`-byte entries of a table at `rva` the file holds, at most
// `wanted`; 0 when the RVA does not translate.
std::uint64_t EntriesInFile(const model::Image& image, std::uint32_t rva, std::uint64_t wanted, std::uint32_t width,
                            std::uint64_t& offset) {
    std::size_t hint = 0;
    const auto at = wanted ? TranslateLoaded(image, rva, hint) : std::nullopt;
    if (!at || *at >= image.bytes().size()) return 0;
    offset = *at;
    return std::min(wanted, (image.bytes().size() - *at) / width);
}

// The rows as they are made: each text is looked at where it lies and
// counted against the text budget, rows within the row limit.
class RowMaker {
public:
    RowMaker(const model::Image& image, std::vector<Export>& rows, std::vector<std::uint64_t>& forwarders,
             std::string& made, std::size_t& textBytes, const Limits& limits)
        : image_(image), rows_(rows), forwarders_(forwarders), made_(made), textBytes_(textBytes), limits_(limits) {}

    // False when the row is not made: out of rows or of text.
    // Made part of the loop over the rows: a call per row costs a tenth of its making.
    [[gnu::always_inline]] bool add(const Export& row, std::optional<std::uint32_t> nameRva,
                                    const DirectoryEntry& range) {
        if (rows_.size() >= limits_.rows) return false;
        TextAt name, forwarder;
        if (nameRva && !take(*nameRva, UnreadableNameText, name)) return false;
        const bool isForwarder = !row.orphaned() && range.contains(row.rva);
        if (isForwarder) {
            // The names of one entry share its forwarder: it is looked up
            // once, and counted again for each row that shows it.
            if (!lastForwarder_ || lastForwarderRva_ != row.rva) {
                lastForwarder_ = false;
                if (!take(row.rva, UnreadableForwarderText, forwarder)) return false;
                lastForwarder_ = true;
                lastForwarderRva_ = row.rva;
                lastForwarderText_ = forwarder;
            } else {
                if (lastForwarderText_.length > budget()) return false;
                forwarder = lastForwarderText_;
                textBytes_ += forwarder.length;
            }
        }
        // Made where it lies: a row put together on the stack and copied
        // whole is read back before its last bytes land.
        if (isForwarder) {
            const std::size_t word = rows_.size() / 64;
            if (word >= forwarders_.size()) forwarders_.resize(word + 1, 0);
            forwarders_[word] |= std::uint64_t{1} << (rows_.size() % 64);
        }
        rows_.emplace_back(row.ordinal(), row.rva, row.nameIndex, name, forwarder, row.orphaned(), isForwarder);
        return true;
    }

private:
    std::size_t budget() const { return textLimit_ - std::min(textLimit_, textBytes_); }

    // Where the string at `rva` lies, or the unreadable text made for it.
    [[gnu::always_inline]] bool take(std::uint32_t rva, std::string (*unreadable)(std::uint32_t), TextAt& text) {
        const std::size_t budget = this->budget();
        const auto offset = TranslateLoaded(image_, rva, hint_);
        // One byte more than the budget tells a string that fits from one that goes on.
        const auto found = offset ? StringAt(image_.bytes(), *offset, budget + 1) : std::nullopt;
        if (!found) return made(unreadable, rva, budget, text);
        if (found->size() > budget) return false;
        text = {static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(found->size()), false};
        textBytes_ += text.length;
        return true;
    }
    // The unreadable text made for a string. Apart, so that take() stays
    // small enough to be made part of the loop over a million names.
    [[gnu::noinline]] bool made(std::string (*unreadable)(std::uint32_t), std::uint32_t rva, std::size_t budget,
                                TextAt& text) {
        const std::string t = unreadable(rva);
        if (t.size() > budget) return false;
        text = {static_cast<std::uint32_t>(made_.size()), static_cast<std::uint32_t>(t.size()), true};
        made_.append(t).push_back('\0');
        textBytes_ += text.length;
        return true;
    }

    const model::Image& image_;
    std::vector<Export>& rows_;
    std::vector<std::uint64_t>& forwarders_;
    std::string& made_;  // the texts made, each followed by a zero byte
    std::size_t& textBytes_;
    const Limits& limits_;
    // A row holds its name's length in 27 bits, and every text's place in 32.
    const std::size_t textLimit_ = std::min(limits_.textBytes, Export::kMaxTextBytes);
    std::size_t hint_ = 0;
    // The last forwarder looked up, while it is valid.
    bool lastForwarder_ = false;
    std::uint32_t lastForwarderRva_ = 0;
    TextAt lastForwarderText_;
};

}  // namespace

std::string UnreadableNameText(std::uint32_t rva) { return "(name unreadable: RVA " + Hex8(rva) + ")"; }

std::string UnreadableForwarderText(std::uint32_t rva) { return "(forwarder unreadable: RVA " + Hex8(rva) + ")"; }

std::optional<DirectoryEntry> ExportDirectoryEntry(const model::Image& image) {
    // Unlike the import entry's, this count is obeyed, as loaders obey it.
    if (image.nt().optional.numberOfRvaAndSizes <= pe::kExportDirectoryIndex) return std::nullopt;
    const pe::DataDirectory& d = image.nt().dataDirectories[pe::kExportDirectoryIndex];
    return DirectoryEntry{d.virtualAddress, d.size};
}

std::optional<Directory> ReadDirectory(const model::Image& image, const DirectoryEntry& entry) {
    // RVA 0 means "no exports", whatever the section table would make of it.
    if (entry.rva == 0) return std::nullopt;
    std::size_t hint = 0;
    const auto at = TranslateLoaded(image, entry.rva, hint);
    if (!at) return std::nullopt;
    return pe::ReadExportDirectory(image.bytes(), *at);
}

ExportTable BuildExportTable(const model::Image& image, const Limits& limits) {
    ExportTable t;
    const auto entry = ExportDirectoryEntry(image);
    if (!entry) return t;
    t.entry_ = *entry;
    t.directory_ = ReadDirectory(image, *entry);
    if (!t.directory_) return t;
    const Directory& d = *t.directory_;
    const ByteView view = image.bytes();

    {
        std::size_t hint = 0;
        const auto at = TranslateLoaded(image, d.name, hint);
        const auto name = at ? StringAt(view, *at, limits.textBytes) : std::nullopt;
        t.dllName_ = name ? std::string(*name) : UnreadableNameText(d.name);
    }

    bool tooLarge = false;  // a limit was reached
    bool cut = false;       // a table ends before the count it was given

    // The names, grouped by the address-table index their ordinal-table
    // entry gives, in name-table order within each index: a counting sort
    // over the indexes a 16-bit entry can name (65536 at most).
    std::uint64_t namesAt = 0, ordinalsAt = 0;
    const std::uint64_t wanted = std::min<std::uint64_t>(d.numberOfNames, limits.names);
    if (wanted < d.numberOfNames) tooLarge = true;
    const std::uint64_t names = std::min(EntriesInFile(image, d.addressOfNames, wanted, 4, namesAt),
                                         EntriesInFile(image, d.addressOfNameOrdinals, wanted, 2, ordinalsAt));
    if (names < wanted) cut = true;
    t.nameEntries_ = static_cast<std::size_t>(names);
    // As many indexes as the names reach, so a small table makes small work.
    std::size_t nameable = 0;
    for (std::uint64_t j = 0; j < names; ++j)
        nameable = std::max<std::size_t>(nameable, *view.u16le(ordinalsAt + 2 * j) + std::size_t{1});
    std::vector<std::uint32_t> firstName(nameable + 1, 0);
    for (std::uint64_t j = 0; j < names; ++j) ++firstName[*view.u16le(ordinalsAt + 2 * j) + 1];
    for (std::size_t i = 1; i <= nameable; ++i) firstName[i] += firstName[i - 1];
    // Every place is written below: not filled with zeros first.
    SortRoom<std::uint32_t> byIndex(static_cast<std::size_t>(names));
    {
        std::vector<std::uint32_t> next(firstName.begin(), firstName.end() - 1);
        for (std::uint64_t j = 0; j < names; ++j)
            byIndex[next[*view.u16le(ordinalsAt + 2 * j)]++] = static_cast<std::uint32_t>(j);
    }
    const auto nameRvaOf = [&](std::uint32_t j) { return *view.u32le(namesAt + 4 * std::uint64_t{j}); };

    t.file_ = reinterpret_cast<const char*>(view.data());
    t.fileSize_ = static_cast<std::size_t>(view.size());
    RowMaker make(image, t.rows_, t.forwarders_, t.made_, t.textBytes_, limits);
    // The rows of one index: one per name pointing at it, or one without a name.
    const auto rowsOfIndex = [&](std::uint64_t index, std::uint32_t rva, bool orphaned) {
        Export row(std::uint64_t{d.base} + index, rva, orphaned);
        const bool named = index < nameable && firstName[index] < firstName[index + 1];
        if (!named) return make.add(row, std::nullopt, *entry);
        for (std::uint32_t k = firstName[index]; k < firstName[index + 1]; ++k) {
            row.nameIndex = byIndex[k];
            if (!make.add(row, nameRvaOf(byIndex[k]), *entry)) return false;
        }
        return true;
    };

    std::uint64_t functionsAt = 0;
    const std::uint64_t wantedFunctions = std::min<std::uint64_t>(d.numberOfFunctions, limits.entries);
    if (wantedFunctions < d.numberOfFunctions) tooLarge = true;
    const std::uint64_t functions = EntriesInFile(image, d.addressOfFunctions, wantedFunctions, 4, functionsAt);
    // Room for every row at once (unused room is never touched): a table
    // grown by doubling would copy its rows and fault in its pages afresh.
    // Each name gives one row, each other used entry one: an index with a
    // name makes no row without one.
    std::uint64_t namedIndexes = 0;
    for (std::size_t i = 0; i < std::min<std::uint64_t>(functions, nameable); ++i)
        namedIndexes += firstName[i] < firstName[i + 1];
    const std::uint64_t rowBound = std::min<std::uint64_t>(limits.rows, functions - namedIndexes + names);
    t.rows_.reserve(static_cast<std::size_t>(rowBound));
    platform::PreferHugePages(t.rows_.data(), t.rows_.capacity() * sizeof(Export));
    t.forwarders_.reserve(static_cast<std::size_t>((rowBound + 63) / 64));
    if (functions < wantedFunctions) cut = true;
    bool stopped = false;
    for (std::uint64_t i = 0; i < functions && !stopped; ++i) {
        const std::uint32_t rva = *view.u32le(functionsAt + 4 * i);
        if (rva != 0) stopped = !rowsOfIndex(i, rva, false);
    }
    // Names pointing past the address table: shown, never looked up in it.
    for (std::uint64_t i = d.numberOfFunctions; i < nameable && !stopped; ++i)
        if (firstName[i] < firstName[i + 1]) stopped = !rowsOfIndex(i, 0, true);

    if (stopped || tooLarge) t.leftOut_ = kExportsLeftOutText;
    else if (cut) t.leftOut_ = kExportsCutText;
    return t;
}

std::array<std::uint32_t, kDirectoryFields> DirectoryFieldValues(const Directory& d) {
    return {d.characteristics,
            d.timeDateStamp,
            d.majorVersion,
            d.minorVersion,
            d.name,
            d.base,
            d.numberOfFunctions,
            d.numberOfNames,
            d.addressOfFunctions,
            d.addressOfNames,
            d.addressOfNameOrdinals};
}

std::array<std::string, kDirectoryFields> DirectoryFieldTexts(const ExportTable& table) {
    std::array<std::string, kDirectoryFields> texts;
    if (!table.present()) return texts;
    const auto values = DirectoryFieldValues(*table.directory());
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = Hex8(values[i]);
    return texts;
}

std::string CellText(const ExportTable& table, const Export& e, std::size_t column) {
    switch (column) {
    case 0:
        return Decimal(e.ordinal());
    case 1:
        return e.orphaned() ? std::string(kOrphanedText) : Hex8(e.rva);
    case 2:
        return std::string(table.name(e));
    default:
        return std::string(table.forwarder(e));
    }
}

std::array<std::string, kExportColumns> RowTexts(const ExportTable& table, const Export& e) {
    return {CellText(table, e, 0), CellText(table, e, 1), CellText(table, e, 2), CellText(table, e, 3)};
}

}  // namespace korvane::exports
