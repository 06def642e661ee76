/*
 * Builds the default form of two DumpWriter calls: parsed headers become a flat run of Field
 * cells, row after row, which goes to the format's own table(). A format that overrides neither
 * still gets both tables through that one call. The cells only view their hex texts, which live in
 * a local buffer of the calling method, so table() must use or copy them before it returns.
 */
#include "dump/dump_writer.h"

#include "pe/number_text.h"

namespace korvane::dump {

namespace {

constexpr TableColumn kDataDirectoryColumns[] = {
    {"Index", "Index"}, {"Name", "Name"}, {"VirtualAddress", "Virtual Address"}, {"Size", "Size"}};
// One cell for each column above per entry: sixteen entries make 64.
constexpr std::size_t kDataDirectoryCells = 4 * pe::kDataDirectoryEntries;

// The table's cells, row after row; `hex` holds the addresses' and sizes' texts.
std::array<Field, kDataDirectoryCells> DataDirectoryCells(const pe::DataDirectoryTable& directories,
                                                          char (&hex)[pe::kDataDirectoryEntries][2][8]) {
    static constexpr std::array<std::string_view, 16> kIndexTexts = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                                                     "8", "9", "10", "11", "12", "13", "14", "15"};
    static_assert(kIndexTexts.size() == pe::kDataDirectoryEntries);
    std::array<Field, kDataDirectoryCells> cells;
    for (std::uint32_t i = 0; i < pe::kDataDirectoryEntries; ++i) {
        const pe::DataDirectory& d = directories[i];
        PutHex8(hex[i][0], d.virtualAddress);
        PutHex8(hex[i][1], d.size);
        // Row i fills cells 4i to 4i + 3, so entry 2 takes 8 to 11.
        cells[4 * i] = Field{"", "", kIndexTexts[i], i, true};
        cells[4 * i + 1] = Field{"", "", pe::kDataDirectoryNames[i].title, std::nullopt, false};
        // The buffer holds exactly eight digits with no room for a terminator, hence the explicit
        // length.
        cells[4 * i + 2] = Field{"", "", std::string_view(hex[i][0], 8), d.virtualAddress, true};
        cells[4 * i + 3] = Field{"", "", std::string_view(hex[i][1], 8), d.size, true};
    }
    return cells;
}

// The cells, row after row; `hex` holds the Characteristics texts, one per header.
std::vector<Field> SectionFlagsCells(std::span<const pe::SectionHeader> headers,
                                     std::span<const std::vector<std::string>* const> flags,
                                     std::vector<std::array<char, 8>>& hex) {
    // Sized in full before the loop, because growing it later would move the arrays the cells
    // already view.
    hex.resize(headers.size());
    std::vector<Field> cells;
    cells.reserve(2 * headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::uint32_t characteristics = headers[i].characteristics;
        PutHex8(hex[i].data(), characteristics);
        cells.push_back(Field{"", "", headers[i].nameText(), std::nullopt, false});
        cells.push_back(Field{"", "", std::string_view(hex[i].data(), 8), characteristics, true});
        // The cell keeps the pointer, not a copy, and `flags` needs an entry for every header.
        cells.back().flags = flags[i];
    }
    return cells;
}

}  // namespace

void DumpWriter::sectionFlags(std::span<const pe::SectionHeader> headers,
                              std::span<const std::vector<std::string>* const> flags) {
    std::vector<std::array<char, 8>> hex;
    const std::vector<Field> cells = SectionFlagsCells(headers, flags, hex);
    // Without headers this still runs, with no cells.
    table("sectionFlags", "Section Flags", kSectionFlagsColumns, cells);
}

void DumpWriter::dataDirectories(const pe::DataDirectoryTable& directories) {
    char hex[pe::kDataDirectoryEntries][2][8];
    const auto cells = DataDirectoryCells(directories, hex);
    table("dataDirectories", "Data Directories", kDataDirectoryColumns, cells);
}

}  // namespace korvane::dump
