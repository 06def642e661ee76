#pragma once
// What the Export Table page shows, decided from the bytes of the open image
// alone (no widgets here): the fields of IMAGE_EXPORT_DIRECTORY and one row
// per exported function.
//
// Every read goes through model::Image::loaderRvaToOffset and ByteView: an RVA that
// does not translate, or whose bytes are not in the file, is never read. The
// counts the directory states (up to 0xFFFFFFFF) are never trusted for size:
// the tables are read only as far as the file holds them, and no further than
// the limits below, so a crafted directory cannot make the work outgrow the
// file or the page's memory.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/exports/export_sort.h"
#include "pe/exports.h"

namespace korvane::model {
class Image;
}

namespace korvane::exports {

// Bounds no genuine image comes near; where one is hit the list ends in a
// notice row saying that exports were left out.
struct Limits {
    // Rows in the list: twice the largest export table we aim to show
    // quickly (1,000,000), far above any real DLL.
    std::size_t rows = 2'000'000;
    // Entries taken from the name table (and the ordinal table beside it).
    std::size_t names = 2'000'000;
    // Bytes of text in the list (names and forwarders): what this bounds is
    // names that run on to the end of a big file, or many rows sharing one.
    std::size_t textBytes = std::size_t{64} << 20;
    // Address-table entries looked at, unused ones included: 64 MiB of table,
    // so a count of billions over a big file of zeros (a memory dump) is not
    // read to its end. A DLL holds at most 65,536 entries a name can reach.
    std::size_t entries = std::size_t{16} << 20;
};
inline constexpr Limits kDefaultLimits{};

// The notice row's texts, in the Name column.
inline constexpr std::string_view kExportsLeftOutText = "(more exports not shown: the export table is too large)";
inline constexpr std::string_view kExportsCutText =
    "(more exports not shown: the export table runs past the end of the file)";
// The RVA column of a name whose ordinal-table entry points past the address table.
inline constexpr std::string_view kOrphanedText = "(orphaned)";
std::string UnreadableNameText(std::uint32_t rva);
std::string UnreadableForwarderText(std::uint32_t rva);

using DirectoryEntry = pe::ExportRange;
using Directory = pe::ExportDirectory;

// Data directory entry 0 as the image's layout places it; none when the
// image says it has no data directories.
std::optional<DirectoryEntry> ExportDirectoryEntry(const model::Image& image);
// The directory at `entry.rva`; none when that RVA is 0, does not translate,
// or the 40 bytes there are not wholly in the file.
std::optional<Directory> ReadDirectory(const model::Image& image, const DirectoryEntry& entry);

// One row of the list: 24 bytes, a million of them for a large table. Its
// texts are not copied: the row says where they lie. The ordinal's 33rd bit
// and the flags ride in the name length's top bits, which the text limit
// leaves free. A forwarder's length is not kept: its string runs to its zero
// byte or the end of the file, as it did when the row was made.
class Export {
public:
    static constexpr std::uint32_t kNoName = 0xFFFFFFFF;
    // A table's texts, at most: a name's length has 27 bits.
    static constexpr std::size_t kMaxTextBytes = (std::size_t{1} << 27) - 1;

    Export() = default;
    Export(std::uint64_t ordinal, std::uint32_t rva, bool orphaned)
        : Export(ordinal, rva, kNoName, {}, {}, orphaned, false) {}
    // `name.length` at most kMaxTextBytes; `forwarder.length` is not kept.
    Export(std::uint64_t ordinal, std::uint32_t rva, std::uint32_t nameIndex, TextAt name, TextAt forwarder,
           bool orphaned, bool isForwarder)
        : rva(rva),
          nameIndex(nameIndex),
          ordinal_(static_cast<std::uint32_t>(ordinal)),
          nameAt_(name.at),
          forwarderAt_(forwarder.at),
          bits_((ordinal >> 32 ? kOrdinalHigh : 0) | (orphaned ? kOrphaned : 0) | (isForwarder ? kForwarder : 0) |
                (name.made ? kNameMade : 0) | (forwarder.made ? kForwarderMade : 0) | name.length) {}

    // Base + index, without wrapping.
    std::uint64_t ordinal() const { return (std::uint64_t{(bits_ & kOrdinalHigh) != 0} << 32) | ordinal_; }
    bool orphaned() const { return bits_ & kOrphaned; }      // a name pointing past NumberOfFunctions: no RVA
    bool isForwarder() const { return bits_ & kForwarder; }  // `rva` lies in the directory's range
    // The name (empty when there is none) and the forwarder's start.
    TextAt name() const { return {nameAt_, bits_ & kLengthMask, (bits_ & kNameMade) != 0}; }
    TextAt forwarderStart() const { return {forwarderAt_, 0, (bits_ & kForwarderMade) != 0}; }

    std::uint32_t rva = 0;              // the address-table entry, when orphaned() is false
    std::uint32_t nameIndex = kNoName;  // the name's place in the name table

private:
    static constexpr std::uint32_t kOrdinalHigh = 1u << 27, kOrphaned = 1u << 28, kForwarder = 1u << 29,
                                   kNameMade = 1u << 30, kForwarderMade = 1u << 31, kLengthMask = kOrdinalHigh - 1;
    std::uint32_t ordinal_ = 0;
    std::uint32_t nameAt_ = 0, forwarderAt_ = 0;
    std::uint32_t bits_ = 0;  // name length, then the ordinal's high bit and the flags
};

// The whole page: the directory's fields, the DLL name and every row, in
// ordinal order (the address table's order; several names of one entry in
// name-table order; orphaned names last, by the index they point at). Names
// and forwarders are read where they lie in the image's mapping, so a table
// is read only while the image it was built from is open: the page's is
// emptied when the image closes, the dump's goes before its image.
class ExportTable {
public:
    bool present() const { return directory_.has_value(); }
    const std::optional<Directory>& directory() const { return directory_; }
    const DirectoryEntry& entry() const { return entry_; }
    std::string_view dllName() const { return dllName_; }

    std::size_t rowCount() const { return rows_.size(); }
    const Export& row(std::size_t i) const { return rows_[i]; }
    std::string_view name(const Export& e) const { return text(e.name()); }
    std::string_view forwarder(const Export& e) const {
        if (!e.isForwarder()) return {};
        const TextAt start = e.forwarderStart();
        const std::size_t end = start.made ? made_.size() : fileSize_;
        const char* from = (start.made ? made_.data() : file_) + start.at;
        const void* zero = std::memchr(from, 0, end - start.at);
        return {from, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - from) : end - start.at};
    }
    std::string_view text(const TextAt& t) const { return {(t.made ? made_.data() : file_) + t.at, t.length}; }
    // Whether row `r` is a forwarder, from a bit a row: a sort that sets
    // the other rows aside need not read them.
    bool forwards(std::size_t r) const { return r / 64 < forwarders_.size() && (forwarders_[r / 64] >> (r % 64) & 1); }
    // Bytes of all rows' names and forwarders, each row's counted: what the text limit bounds.
    std::size_t textBytes() const { return textBytes_; }
    // Entries taken from the name table: every row's nameIndex, when it has one, is below it.
    std::size_t nameEntries() const { return nameEntries_; }
    // The notice row's text when exports were left out, else empty.
    std::string_view leftOut() const { return leftOut_; }

private:
    friend ExportTable BuildExportTable(const model::Image& image, const Limits& limits);
    friend class TableSorter;

    DirectoryEntry entry_;
    std::optional<Directory> directory_;
    std::string dllName_;
    std::vector<Export> rows_;
    std::vector<std::uint64_t> forwarders_;  // a bit a row: isForwarder()
    // The image's bytes, which the rows' texts point into.
    const char* file_ = nullptr;
    std::size_t fileSize_ = 0;
    // The texts made for unreadable names and forwarders, each followed by a zero byte.
    std::string made_;
    std::size_t textBytes_ = 0;
    std::size_t nameEntries_ = 0;
    std::string_view leftOut_;
    // Filled by sorts, which leave the table as it is otherwise: a table
    // is sorted from one thread at a time.
    mutable SortMemory sortMemory_;
};

ExportTable BuildExportTable(const model::Image& image, const Limits& limits = kDefaultLimits);

// The texts the page shows.
inline constexpr std::array<std::string_view, kExportColumns> kExportColumnCaptions = {"Ordinal", "RVA", "Name",
                                                                                       "Forwarder"};
// The eleven directory fields in the order of kDirectoryFieldNames, "%08X";
// all empty when the image has no export directory.
inline constexpr std::size_t kDirectoryFields = 11;
inline constexpr std::array<std::string_view, kDirectoryFields> kDirectoryFieldNames = {"Characteristics",
                                                                                        "TimeDateStamp",
                                                                                        "MajorVersion",
                                                                                        "MinorVersion",
                                                                                        "Name",
                                                                                        "Base",
                                                                                        "NumberOfFunctions",
                                                                                        "NumberOfNames",
                                                                                        "AddressOfFunctions",
                                                                                        "AddressOfNames",
                                                                                        "AddressOfNameOrdinals"};
std::array<std::string, kDirectoryFields> DirectoryFieldTexts(const ExportTable& table);
std::array<std::uint32_t, kDirectoryFields> DirectoryFieldValues(const Directory& d);
// A row's cells, as the list shows them: the ordinal in decimal, the RVA
// "%08X" (or kOrphanedText), the name, the forwarder.
std::string CellText(const ExportTable& table, const Export& e, std::size_t column);
std::array<std::string, kExportColumns> RowTexts(const ExportTable& table, const Export& e);

}  // namespace korvane::exports
