#pragma once
// What korvane-dump prints, as a few calls that say nothing of how it looks:
// files, objects and lists of them, fields, tables and lists of texts. The
// parts (parts.h) make the calls in the viewer's order; a printer turns them
// into one format (text_printer.h, json_printer.h). A new part needs nothing
// here, and a new format is one more Printer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/exports/export_walk.h"
#include "model/imports/import_walk.h"
#include "pe/headers.h"
#include "pe/sections.h"

namespace korvane::dump {

// A text of Korvane's own, fixed when the program is built: a key, a label,
// a title, a caption. Only a constant makes one, so a printer may keep what
// it made of it by where it lies.
class ConstText {
public:
    constexpr ConstText() = default;
    template <std::size_t N>
    consteval ConstText(const char (&text)[N]) : ConstText(std::string_view(text, N - 1)) {}
    consteval ConstText(std::string_view text)
        : data_(text.data()), size_(text.size() | (Printable(text) ? kPrintable : 0)) {}

    // A key or label the model's own tables of fields name: a literal there,
    // in static storage for the whole run, read from the table rather than
    // spelled here.
    static ConstText OfStaticText(std::string_view text) {
        ConstText t;
        t.data_ = text.data();
        t.size_ = text.size() | (Printable(text) ? kPrintable : 0);
        return t;
    }

    constexpr operator std::string_view() const { return view(); }
    constexpr std::string_view view() const { return {data_, size()}; }
    constexpr const char* data() const { return data_; }
    constexpr std::size_t size() const { return size_ & ~kPrintable; }
    constexpr bool empty() const { return size() == 0; }
    // Every byte printable ASCII but the backslash and the quote, and no
    // space at its end: no format escapes any of it.
    constexpr bool printable() const { return (size_ & kPrintable) != 0; }
    // The same text in the same place.
    constexpr bool same(const ConstText& other) const { return data_ == other.data_ && size_ == other.size_; }

private:
    static constexpr std::size_t kPrintable = std::size_t{1} << (8 * sizeof(std::size_t) - 1);
    static constexpr bool Printable(std::string_view text) {
        for (const char c : text)
            if (c < 0x20 || c > 0x7E || c == '\\' || c == '"') return false;
        return text.empty() || text.back() != ' ';
    }

    const char* data_ = "";
    std::size_t size_ = kPrintable;  // and whether it is printable, in its top bit
};

// What a field or a cell is to a script (JSON); the text format shows its
// text, whatever it is.
enum class Kind : std::uint8_t {
    kText,        // a string, or null where the field says so
    kNumberText,  // a number's text with the number: {"text", "value"}, the value null where there is none
    kNumber,      // the number alone, or null where there is none
    kBool,        // true where the value is nonzero
    kDecimal,     // a number with decimals: its text (Korvane's own digits) as a JSON number, or null where null
};

// One field, or one cell of a table (whose key and label are then its column's).
struct Field {
    ConstText key;  // a stable name for scripts (JSON)
    // The viewer's label beside it. The text format shows a field without
    // one as its text alone on its line, and nothing where that is empty.
    ConstText label;
    std::string_view text;  // what the field shows
    // The number the text stands for, where it shows one; for kBool, true when nonzero.
    std::optional<std::uint64_t> value;
    Kind kind = Kind::kText;
    bool inText = true;  // false: for scripts only; the text shows it otherwise, or not at all
    bool null = false;   // a kText that JSON gives as null: there is no such text
    // A path, in the system's own encoding rather than the image's 8 bits.
    bool path = false;
    // A text the model made UTF-8 (a resource's, read from UTF-16), rather than the image's 8 bits.
    bool utf8 = false;
    // The value also as a decimal string: a JSON number is exact only up to 2^53.
    bool decimal = false;
    // The names of the flags set in the value, where it is a set of flags.
    const std::vector<std::string>* flags = nullptr;
};

inline Field TextField(ConstText key, ConstText label, std::string_view text) {
    return {key, label, text, std::nullopt, Kind::kText};
}
inline Field NumberField(ConstText key, ConstText label, std::string_view text, std::optional<std::uint64_t> value) {
    return {key, label, text, value, Kind::kNumberText};
}
// Facts for scripts that the text shows otherwise or not at all.
inline Field TextFact(ConstText key, std::string_view text, bool null = false) {
    Field f{key, {}, text, std::nullopt, Kind::kText, false};
    f.null = null;
    return f;
}
inline Field NumberFact(ConstText key, std::optional<std::uint64_t> value) {
    return {key, {}, {}, value, Kind::kNumber, false};
}
// The same for a text in UTF-8.
inline Field Utf8Field(ConstText key, ConstText label, std::string_view text) {
    Field f = TextField(key, label, text);
    f.utf8 = true;
    return f;
}
inline Field Utf8Fact(ConstText key, std::string_view text, bool null = false) {
    Field f = TextFact(key, text, null);
    f.utf8 = true;
    return f;
}
inline Field BoolFact(ConstText key, bool value) { return {key, {}, {}, value ? 1 : 0, Kind::kBool, false}; }
// An object that is not there: null for scripts, nothing in the text.
inline Field NullFact(ConstText key) { return TextFact(key, {}, true); }
// A notice the text shows alone on its line where there is one; null for
// scripts where there is none.
inline Field Notice(ConstText key, std::string_view text) {
    Field f = TextField(key, {}, text);
    f.null = text.empty();
    return f;
}

// A column of a table.
struct Column {
    ConstText key;      // a stable name for scripts (JSON)
    ConstText caption;  // the text format's heading
    // Its width in the text format, at least the caption's, whatever the
    // cells (a longer cell runs on and shifts only its own line), so that one
    // changed row changes one line of a diff. 0: as wide as its widest cell,
    // for columns whose texts are Korvane's own.
    std::size_t width = 0;
    Kind kind = Kind::kText;
    bool inText = true;  // false: for scripts only
};

// The most columns a table has.
inline constexpr std::size_t kMaxColumns = 16;

// A table's columns: a constant array (only one can make it), so a printer
// may keep what it made of them by where they lie.
class Columns {
public:
    template <std::size_t N>
    consteval Columns(const Column (&columns)[N]) : columns_(columns, N) {
        static_assert(N <= kMaxColumns, "a table of more columns than a printer keeps room for");
    }

    constexpr std::size_t size() const { return columns_.size(); }
    constexpr const Column& operator[](std::size_t c) const { return columns_[c]; }
    constexpr const Column* data() const { return columns_.data(); }
    constexpr auto begin() const { return columns_.begin(); }
    constexpr auto end() const { return columns_.end(); }
    constexpr operator std::span<const Column>() const { return columns_; }

private:
    std::span<const Column> columns_;
};

// Rows as the records they are made from, for the tables that run to
// thousands or millions of rows in every file or in some: a printer that
// knows the record writes its rows straight from it, as cells() would make
// them (the tests hold both ways to one output), and any other table cell
// by cell.
struct FastRows {
    enum class Of : std::uint8_t { kNone, kSectionHeaders, kSectionFlags, kDataDirectories, kThunks, kExports };
    Of of = Of::kNone;
    std::span<const pe::SectionHeader> sections;                    // kSectionHeaders, kSectionFlags
    std::span<const std::vector<std::string>* const> sectionFlags;  // kSectionFlags: each one's flag names
    const pe::DataDirectoryTable* directories = nullptr;            // kDataDirectories
    const imports::ThunkList* thunks = nullptr;                     // kThunks
    const exports::ExportTable* exports = nullptr;                  // kExports

    static FastRows ForSectionHeaders(std::span<const pe::SectionHeader> headers) {
        return {Of::kSectionHeaders, headers, {}};
    }
    static FastRows ForSectionFlags(std::span<const pe::SectionHeader> headers,
                                    std::span<const std::vector<std::string>* const> flags) {
        return {Of::kSectionFlags, headers, flags};
    }
    static FastRows For(const pe::DataDirectoryTable& d) { return {Of::kDataDirectories, {}, {}, &d}; }
    static FastRows For(const imports::ThunkList& t) { return {Of::kThunks, {}, {}, nullptr, &t}; }
    static FastRows For(const exports::ExportTable& e) { return {Of::kExports, {}, {}, nullptr, nullptr, &e}; }
};

// The rows of a table, which a printer asks for one at a time.
class Rows {
public:
    virtual ~Rows() = default;
    virtual std::size_t size() const = 0;
    // Row `row`'s cells, one per column in the columns' order, each written
    // whole (key and label aside). Their texts may lie in the rows' own
    // room, kept until the next call.
    virtual void cells(std::size_t row, std::span<Field> cells) = 0;
    virtual FastRows fast() const { return {}; }
};

// Texts as the import tree keeps them: back to back in one buffer, for a
// printer that writes millions of them without asking for each.
struct PackedTexts {
    const char* buffer = nullptr;
    std::span<const imports::ImportTree::Span> spans;  // each text's place in `buffer`, in order
    std::string_view all;                              // all their bytes, in any order: one look at all of them
};

// The texts of a list, which a printer asks for one at a time.
class Texts {
public:
    virtual ~Texts() = default;
    virtual std::size_t size() const = 0;
    virtual std::string_view at(std::size_t i) const = 0;
    // The same texts packed, where they are; none by default.
    virtual PackedTexts packed() const { return {}; }
};

struct Table {
    ConstText key;
    ConstText title;
    Columns columns;
    Rows& rows;
    // What the list ends with when it left rows out: the text format shows it
    // in column `noticeColumn` of a row of its own, JSON under `noticeKey`
    // after the rows (null where it is empty). No key: the table has none.
    ConstText noticeKey = {};
    std::size_t noticeColumn = 0;
    std::string_view notice = {};
};

class Printer {
public:
    virtual ~Printer() = default;

    // A file shown: `title` and `fields` begin it, and what the parts write
    // lies inside it.
    virtual void beginFile(ConstText title, std::span<const Field> fields) = 0;
    virtual void endFile() = 0;
    // A file not shown: JSON tells it as an object of `fields` (the message
    // goes to standard error as well); the text shows nothing of it.
    virtual void refused(std::span<const Field> fields) = 0;
    // After the last file.
    virtual void finish() = 0;

    // An object of fields, tables, lists and objects. In a file, one of its
    // parts: the text shows `title` after a blank line and the contents
    // indented under it. Anywhere else the text shows `title` as a heading,
    // or where it has none the contents in place. JSON an object under `key`.
    virtual void beginObject(ConstText key, ConstText title) = 0;
    virtual void endObject() = 0;
    // A list of objects: JSON an array under `key`; the text shows the
    // objects one after another, under `title` as a heading where it has one.
    virtual void beginList(ConstText key, ConstText title) = 0;
    virtual void endList() = 0;
    // An object in a list, ended by endObject(): the text shows `text` (the
    // item's own, as the viewer's tree shows it) on a line of its own and the
    // contents indented under it; JSON an object.
    virtual void beginItem(std::string_view text) = 0;
    // The same for an item whose text is in UTF-8 (Field::utf8).
    virtual void beginUtf8Item(std::string_view text) { beginItem(text); }
    // Fields in their order: the text a line per field, labels aligned, under
    // `heading` where there is one; JSON each under its key, in the object
    // being written.
    void fields(std::span<const Field> list, ConstText heading = {}) { writeFields(list, heading); }
    // A titled table: the text its captions and a line per row, JSON an
    // array of objects under its key.
    virtual void table(const Table& table) = 0;
    // A titled list of texts: the text a line per text under its title
    // (nothing at all for none), JSON an array of strings under `key`.
    virtual void list(ConstText key, ConstText title, const Texts& items) = 0;

    // The version of the JSON formats' keys and types, raised when one changes meaning.
    static constexpr int kSchemaVersion = 1;

protected:
    virtual void writeFields(std::span<const Field> list, ConstText heading) = 0;
};

}  // namespace korvane::dump
