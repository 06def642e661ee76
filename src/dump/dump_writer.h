#pragma once
// What korvane-dump prints, as one stream of calls: the walk (dump_walk.h)
// makes them in the viewer's order and a writer turns them into one format.
// A third format is one more class behind this interface.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/headers.h"
#include "model/exports/export_walk.h"
#include "model/imports/import_walk.h"
#include "pe/sections.h"

namespace korvane::dump {

// One text as the viewer shows it, under its own label.
struct Field {
    std::string_view key;    // a stable name for scripts (JSON)
    std::string_view label;  // the viewer's label beside the field
    std::string_view text;   // what the field shows
    // The number the text stands for, where it shows one; none for names,
    // processor texts and empty cells.
    std::optional<std::uint64_t> value;
    bool numeric = false;    // the text is a number's: JSON gives it a value
    // A path, in the system's own encoding rather than the image's 8 bits.
    bool path = false;
    // The value also as a decimal string: a JSON number is exact only up to 2^53.
    bool decimal = false;
    // The names of the flags set in the value, where it is a set of flags.
    const std::vector<std::string>* flags = nullptr;
};

// A column of a table the writer prints cell by cell (the big tables of
// sections and thunks have their own calls).
struct TableColumn {
    std::string_view key;      // a stable name for scripts (JSON)
    std::string_view caption;  // the text format's column heading
    // Its width in the text format, at least the caption's, whatever the
    // cells (a longer cell runs on and shifts only its own line), so that one
    // changed row changes one line of a diff. 0: as wide as its widest cell,
    // for columns whose texts are Korvane's own.
    std::size_t width = 0;
};

// A DLL item of the tree, and which descriptor selecting it shows.
struct DllItem {
    std::string_view text;
    bool nameReadable = true;        // false: the text is the "(DLL name unreadable: ...)" one
    std::size_t descriptorIndex = 0;  // its own descriptor's place in the directory
    // The descriptor whose fields and rows selecting it shows: the first of
    // its name, so an earlier one's when the name came before. None when
    // selecting it shows nothing (it has no function items).
    std::optional<std::size_t> shownDescriptorIndex;
};

// The Section Flags table's columns: the names' fixed width, then the flags.
inline constexpr TableColumn kSectionFlagsColumns[] = {{"Name", "Name", 8}, {"Characteristics", "Characteristics"}};

class DumpWriter {
public:
    virtual ~DumpWriter() = default;

    // Every file shown goes beginFile ... endFile; the parts left out by
    // --only are simply not called.
    virtual void beginFile(std::span<const Field> fileInfo) = 0;
    // A titled group of fields: text prints `title` and a line per field,
    // JSON an object under `key`.
    virtual void group(std::string_view key, std::string_view title, std::span<const Field> fields) = 0;
    // A titled table, `cells` row after row (columns.size() per row): text
    // prints aligned columns, JSON an array of objects under `key`.
    virtual void table(std::string_view key, std::string_view title, std::span<const TableColumn> columns,
                       std::span<const Field> cells) = 0;
    // The headers' data directory table, all sixteen entries: by default a
    // `table` of four columns (index, name, address, size).
    virtual void dataDirectories(const pe::DataDirectoryTable& directories);
    // The section table, row by row as its headers were read.
    virtual void sections(std::span<const pe::SectionHeader> headers) = 0;
    // Each section's Characteristics with the names of its flags, `flags[i]`
    // those of header i: by default a `table` of kSectionFlagsColumns.
    virtual void sectionFlags(std::span<const pe::SectionHeader> headers,
                              std::span<const std::vector<std::string>* const> flags);

    virtual void beginImports() = 0;
    // One DLL item and its function items, in the tree's order.
    virtual void beginDll(const DllItem& item) = 0;
    virtual void function(std::string_view text) = 0;
    // All of `tree`'s function items of DLL item `dll`, in order: a writer
    // may write them at once rather than one function() each.
    virtual void functions(const imports::ImportTree& tree, std::size_t dll) {
        for (std::size_t f = 0; f < tree.functionCount(dll); ++f) function(tree.functionText(dll, f));
    }
    // What selecting the DLL item shows: its six descriptor fields and the
    // thunk rows, each the numbers behind its texts; `notice` is the last
    // row's text when rows were left out.
    virtual void descriptor(std::span<const Field> fields, const imports::ThunkList& rows,
                            std::string_view notice) = 0;
    virtual void endDll() = 0;
    // `notice` is the tree's last item when imports were left out, else empty.
    virtual void endImports(std::string_view notice) = 0;
    // The Export Table page: its directory fields, then its rows in ordinal
    // order as `table` holds them (and the notice row when it has one).
    virtual void exports(std::span<const Field> fields, const exports::ExportTable& table) = 0;
    // `error` and `reason` are set when the file changed while it was read:
    // what came before may not be the file's.
    virtual void endFile(std::string_view error, std::string_view reason) = 0;

    // A file the viewer would refuse, told in the writer's own format too
    // (the message goes to standard error as well).
    virtual void refused(std::string_view path, std::string_view message, std::string_view reason) = 0;
    // After the last file.
    virtual void finish() = 0;

    // The version of the JSON formats' keys and types, raised when one changes meaning.
    static constexpr int kSchemaVersion = 1;
};

}  // namespace korvane::dump
