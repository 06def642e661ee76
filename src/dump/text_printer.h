#pragma once
// Human text: one line per field, item or row, aligned columns, two spaces
// of indent per level, a blank line between parts and between files. Bytes
// from the image are Latin-1 characters written as UTF-8; control
// characters and the backslash are written as \xHH, so every line is one
// line and lines up in a terminal and in a diff.

#include <array>
#include <string>
#include <vector>

#include "dump/output.h"
#include "dump/printer.h"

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

class TextPrinter : public Printer {
public:
    // Appends to `out`; the caller writes it out and empties it between files.
    explicit TextPrinter(Output& out) : output_(out), out_(out.text()) {}

    void beginFile(ConstText title, std::span<const Field> fields) override;
    void endFile() override { levels_.clear(); }
    void refused(std::span<const Field>) override {}
    void finish() override {}
    void beginObject(ConstText key, ConstText title) override;
    void endObject() override;
    void beginList(ConstText key, ConstText title) override;
    void endList() override;
    void beginItem(std::string_view text) override;
    void table(const Table& table) override;
    void list(ConstText key, ConstText title, const Texts& items) override;

    // The most columns a table may have.
    static constexpr std::size_t kMaxColumns = 8;

protected:
    void writeFields(std::span<const Field> list, ConstText heading) override;

private:
    // An open object or list: where its contents begin.
    struct Level {
        std::size_t indent;
    };
    // The line starts (indent, label, colon, padding) of a group of fields
    // that shows again and again (every DLL's descriptor), made once.
    struct FieldStarts {
        std::size_t indent = 0;
        std::vector<ConstText> labels;  // the labels they were made for
        std::vector<std::string> starts;
        std::vector<std::size_t> labelEnds;  // where each start's colon ends
    };
    // A caption line, by the columns and the indent it was made for.
    struct CaptionLine {
        const Column* columns = nullptr;
        std::size_t indent = 0;
        std::string line;
    };
    // The text's lines of a table made once, the numbers' places marked: for
    // a table every file shows with only its numbers changed.
    struct MadeTable {
        const Column* columns = nullptr;  // the columns it was made for
        std::size_t indent = 0;
        std::string text;
        std::vector<std::size_t> numbersAt;  // where each row's numbers go, row after row
    };

    // Where what is written now begins.
    std::size_t indent() const { return levels_.empty() ? 2 : levels_.back().indent; }
    // A part's or a nested container's title; the indent of what follows it.
    std::size_t title(ConstText title);
    // `bytes` shown at `indent`, then `end`.
    void line(std::size_t indent, std::string_view bytes, std::string_view end = "\n");
    void fieldLines(std::span<const Field> list, std::size_t indent);
    // fieldLines() of fields that are all plain texts under labels, from
    // their kept starts; false when they are not such fields.
    bool keptFieldLines(std::span<const Field> list, std::size_t indent);

    // A line of the shown cells of a row, `cellAt(k)` the k-th of them.
    template <class CellAt>
    void cellLine(std::size_t indent, std::span<const std::size_t> widths, const CellAt& cellAt);
    // The columns the text shows (their places among the table's) and their widths.
    void shownColumns(const Table& t);
    void captionLine(const Table& t, std::size_t indent);
    void noticeLine(const Table& t, std::size_t indent);
    void genericTable(const Table& t, std::size_t indent);
    void sectionLines(const Table& t, std::size_t indent);
    void sectionFlagLines(const Table& t, std::size_t indent);
    void dataDirectoryLines(const Table& t, std::size_t indent);
    void thunkLines(const Table& t, std::size_t indent);
    void exportLines(const Table& t, std::size_t indent);

    Output& output_;
    TextBlock& out_;  // its current block
    bool firstFile_ = true;
    std::vector<Level> levels_;
    // The last list's texts, when none needed escaping, and the depth of the
    // object it lies in: a cell whose text lies in them is written without a
    // look, as a DLL's thunk rows name its function items.
    std::string_view plainTexts_;
    std::size_t plainDepth_ = 0;
    std::array<FieldStarts, 8> fieldStarts_;
    std::size_t nextFieldStarts_ = 0;
    // shownColumns(): the shown columns' places among the table's, and their widths.
    std::array<std::size_t, kMaxColumns> shown_{}, widths_{};
    std::size_t shownCount_ = 0;
    const Column* shownFor_ = nullptr;  // the columns they were found for
    std::span<const std::size_t> widths() const { return {widths_.data(), shownCount_}; }
    std::vector<Field> cells_;         // a row's cells
    // Caption lines made once.
    std::array<CaptionLine, 4> captions_;
    std::size_t nextCaptions_ = 0;
    MadeTable madeDirectories_;
};

}  // namespace korvane::dump
