#pragma once
// Human text: one line per field, item or row, aligned columns, two spaces
// of indent per level, a blank line between parts and between files. Bytes
// from the image are Latin-1 characters written as UTF-8; control
// characters, the backslash and the spaces at the end of a text are written
// as \xHH, so every line is one line, lines up in a terminal and in a diff,
// and ends in no space.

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
// A text in UTF-8 where it is UTF-8 (a path, a resource's text) as a path is
// shown; with `spacesAtEnd`, its spaces at the end as \x20 too.
std::size_t AppendShownUtf8(TextBlock& out, std::string_view bytes, bool spacesAtEnd);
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
    void endFile() override {
        levels_.clear();
        indent_ = 2;
    }
    void refused(std::span<const Field>) override {}
    void finish() override {}
    void beginObject(ConstText key, ConstText title) override;
    void endObject() override;
    void beginList(ConstText key, ConstText title) override;
    void endList() override;
    void beginItem(std::string_view text) override;
    void beginUtf8Item(std::string_view text) override;
    void table(const Table& table) override;
    void list(ConstText key, ConstText title, const Texts& items) override;

protected:
    void writeFields(std::span<const Field> list, ConstText heading) override;

private:
    // The line starts (indent, label, colon, padding) of a group of fields
    // that shows again and again (every DLL's descriptor), made once.
    struct FieldStarts {
        std::size_t indent = 0;
        std::vector<ConstText> labels;  // the labels they were made for
        std::vector<std::string> starts;
        std::vector<std::size_t> labelEnds;  // where each start's colon ends
        std::string empty;                   // the lines when every field is empty
        std::size_t next = 0;                // the group that followed it last
    };
    // The title's and the captions' lines of a table whose widths are its
    // columns' own, by the columns, the title and the place they were made for.
    struct TableHead {
        const Column* columns = nullptr;
        ConstText title;
        std::size_t at = 0;
        bool part = false;
        std::size_t rowsAt = 0;  // where its rows begin
        std::array<std::size_t, kMaxColumns> shown{}, widths{};
        std::size_t count = 0;
        std::string lines;
    };
    // The text's lines of a table made once, the numbers' places marked: for
    // a table every file shows with only its numbers changed.
    struct MadeTable {
        const Column* columns = nullptr;  // the columns it was made for
        std::size_t indent = 0;
        std::string text;
        std::vector<std::size_t> numbersAt;  // where each row's numbers go, row after row
    };

    // An object or a list opened, where its contents begin; and closed.
    void push(std::size_t indent) {
        levels_.push_back(indent);
        indent_ = indent;
    }
    void pop() {
        levels_.pop_back();
        indent_ = levels_.empty() ? 2 : levels_.back();
    }
    // A part's or a nested container's title; the indent of what follows it.
    std::size_t title(ConstText title);
    std::size_t escapedTitle(ConstText title, bool part, std::size_t at);

    // `bytes` shown at `indent`, then `end`.
    void line(std::size_t indent, std::string_view bytes, std::string_view end = "\n");
    // The line of an item of a list: `text` at `indent`, or nothing but the
    // end of line where it is empty.
    void itemLine(std::size_t indent, std::string_view text);
    // Of packed items written in one room, the first of `rest` on its own:
    // the room is closed at `p` and opened again for the others.
    [[gnu::noinline]] char* itemOnItsOwn(char* p, std::size_t indent, const char* buffer,
                                         std::span<const imports::ImportTree::Span> rest);
    void fieldLines(std::span<const Field> list, std::size_t indent);
    // fieldLines() of fields that are all plain texts under labels, from
    // their kept starts; false when they are not such fields.
    bool keptFieldLines(std::span<const Field> list, std::size_t indent);
    // The kept starts of such a group, made where there are none; the
    // starts at `first` are looked at first.
    const FieldStarts* fieldStarts(std::span<const Field> list, std::size_t indent, std::size_t first);

    // A line of the shown cells of a row, `cellAt(k)` the k-th of them.
    template <class CellAt>
    void cellLine(std::size_t indent, std::span<const std::size_t> widths, const CellAt& cellAt);
    // The columns the text shows (their places among the table's) and their widths.
    void shownColumns(const Table& t);
    void captionLine(const Table& t, std::size_t indent);
    // The title and the captions of a table of fixed widths; where its rows begin.
    std::size_t tableHead(const Table& t);
    void noticeLine(const Table& t, std::size_t indent);
    void genericTable(const Table& t, std::size_t indent, bool captions = true);
    void sectionLines(const Table& t, const FastRows& fast, std::size_t indent);
    void sectionFlagLines(const Table& t, const FastRows& fast, std::size_t indent);
    void dataDirectoryLines(const Table& t, const FastRows& fast, std::size_t indent);
    void thunkLines(const Table& t, const FastRows& fast, std::size_t indent);
    void exportLines(const Table& t, const FastRows& fast, std::size_t indent);

    Output& output_;
    TextBlock& out_;  // its current block
    bool firstFile_ = true;
    std::vector<std::size_t> levels_;  // the open objects' and lists' indents
    std::size_t indent_ = 2;           // where what is written now begins
    // The last list's texts, when none needed escaping, and the depth of the
    // object it lies in: a cell whose text lies in them is written without a
    // look, as a DLL's thunk rows name its function items.
    std::string_view plainTexts_;
    std::size_t plainDepth_ = 0;
    std::array<FieldStarts, 8> fieldStarts_;
    std::array<const char*, 8> firstLabels_{};  // where each one's first label lies
    std::size_t nextFieldStarts_ = 0, lastFieldStarts_ = 0;
    // shownColumns(): the shown columns' places among the table's, and their widths.
    std::array<std::size_t, kMaxColumns> shown_{}, widths_{};
    std::size_t shownCount_ = 0;
    std::span<const std::size_t> widths() const { return {widths_.data(), shownCount_}; }
    std::vector<Field> cells_;  // a row's cells
    std::array<TableHead, 6> heads_;
    std::size_t nextHead_ = 0;
    MadeTable madeDirectories_;
};

}  // namespace korvane::dump
