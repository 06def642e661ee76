#pragma once
// Human text: one line per field, item or row, aligned columns, two spaces
// of indent per level, a blank line between parts and between files. Bytes
// from the image are Latin-1 characters written as UTF-8; control
// characters and the backslash are written as \xHH, so every line is one
// line and lines up in a terminal and in a diff.

#include <string>
#include <vector>

#include "dump/dump_writer.h"
#include "dump/output.h"

namespace korvane::dump {

// Appends `bytes` as this format shows them; returns the columns they take.
// A path keeps its own encoding where it is UTF-8; its control characters,
// its backslashes and its bytes that are not UTF-8 are escaped.
std::size_t AppendShown(TextBlock& out, std::string_view bytes, bool path = false);
// A path or a user's text as the text format shows it, for messages too.
std::string ShownPath(std::string_view path);

// A field or a cell as the text format writes it: the columns and bytes its
// text takes, and the bytes of what follows it (decimal, flag names).
struct ShownCell {
    std::size_t width = 0;
    std::size_t bytes = 0;
    std::size_t extras = 0;
};

class TextWriter : public DumpWriter {
public:
    // Appends to `out`; the caller writes it out and empties it between files.
    explicit TextWriter(Output& out) : output_(out), out_(out.text()) {}

    void beginFile(std::span<const Field> fileInfo) override;
    void group(std::string_view key, std::string_view title, std::span<const Field> fields) override;
    void table(std::string_view key, std::string_view title, std::span<const TableColumn> columns,
               std::span<const Field> cells) override;
    void dataDirectories(const pe::DataDirectoryTable& directories) override;
    void sections(std::span<const pe::SectionHeader> headers) override;
    void sectionFlags(std::span<const pe::SectionHeader> headers,
                      std::span<const std::vector<std::string>* const> flags) override;
    void beginImports() override;
    void beginDll(const DllItem& item) override;
    void function(std::string_view text) override;
    void functions(const imports::ImportTree& tree, std::size_t dll) override;
    void descriptor(std::span<const Field> fields, const imports::ThunkList& rows, std::string_view notice) override;
    void endDll() override {
        plainNames_ = {};
        output_.spill();
    }
    void endImports(std::string_view notice) override;
    void exports(std::span<const Field> fields, const exports::ExportTable& table) override;
    void endFile(std::string_view, std::string_view) override {}
    void refused(std::string_view, std::string_view, std::string_view) override {}
    void finish() override {}

private:
    void fields(std::span<const Field> fields, std::size_t indent);
    // fields() of a descriptor panel, whose labels are the same for every
    // DLL: each line's start (indent, label, colon, padding) is made once.
    void panelFields(std::span<const Field> fields);
    void line(std::size_t indent, std::string_view bytes);
    // The Export Table's lines; a table of rows spills between them, never after the last.
    void exportLines(std::span<const Field> fields, const exports::ExportTable& table);

    Output& output_;
    TextBlock& out_;  // its current block
    bool firstFile_ = true;
    bool functionsTitled_ = false;
    // The current DLL item's function texts when none needs escaping: a
    // thunk row whose name lies in them is written without a look.
    std::string_view plainNames_;
    std::vector<std::string_view> panelLabels_;  // the labels panelStarts_ were made for
    std::vector<std::string> panelStarts_;
    std::vector<std::size_t> widths_;  // table()'s column widths, kept from table to table
    std::vector<ShownCell> cellsShown_;  // and its cells' measures
    // What exports() writes for a file without exports, and the labels it was made with.
    std::string blankExports_;
    std::vector<std::string> blankExportLabels_;
};

}  // namespace korvane::dump
