#include "dump/json_printer.h"

#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "dump/byte_scan.h"
#include "pe/number_text.h"
#include "pe/utf8.h"

namespace korvane::dump {

using pe::Utf8SequenceAt;
using pe::ValidUtf8;

// Writes JSON straight into the output as the walk goes: no document is
// built, so a million functions cost their own bytes and no more.
struct JsonPrinter::Impl {
    Impl(Output& o, Framing f) : output(o), out(o.text()), framing(f) {}

    // A comma before every value but the first of its array or object, and
    // none after a key.
    void separate() {
        if (afterKey) {
            afterKey = false;
            return;
        }
        if (!first.empty()) {
            if (!first.back()) out += ',';
            first.back() = 0;
        }
    }
    void open(char c) {
        separate();
        out += c;
        first.push_back(1);
    }
    void close(char c) {
        out += c;
        first.pop_back();
    }
    // Keys are Korvane's own names, plain ASCII: nothing in them to escape.
    void key(std::string_view k) {
        separate();
        out += '"';
        out.append(k);
        out += "\":";
        afterKey = true;
    }
    // The bytes as Latin-1 characters; a path that is UTF-8 already stays as it is.
    void string(std::string_view bytes, bool path = false) {
        separate();
        quoted(bytes, path && ValidUtf8(bytes));
    }
    void quoted(std::string_view bytes, bool utf8) {
        static constexpr char kHex[] = "0123456789abcdef";
        // Most texts need nothing: they go in whole, quotes and all, in one write.
        if (!utf8 && plain(bytes)) {
            char* p = out.extend(bytes.size() + 2);
            *p = '"';
            if (!bytes.empty()) std::memcpy(p + 1, bytes.data(), bytes.size());
            p[bytes.size() + 1] = '"';
            return;
        }
        out += '"';
        std::size_t i = 0;
        while (i < bytes.size()) {
            // Runs of bytes that need nothing go in whole.
            std::size_t run = i;
            while (run < bytes.size()) {
                const auto b = static_cast<unsigned char>(bytes[run]);
                if (b < 0x20 || b == '"' || b == '\\' || (b >= 0x80 && !utf8)) break;
                ++run;
            }
            out.append(bytes.data() + i, run - i);
            if (run == bytes.size()) break;
            const auto b = static_cast<unsigned char>(bytes[run]);
            switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (b < 0x20) {
                    const char u[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
                    out.append(u, 6);
                } else {
                    out += static_cast<char>(0xC0 | (b >> 6));
                    out += static_cast<char>(0x80 | (b & 0x3F));
                }
            }
            i = run + 1;
        }
        out += '"';
    }
    void number(std::uint64_t v) {
        separate();
        digits(v);
    }
    void digits(std::uint64_t v) {
        char buf[20];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        out.append(buf, static_cast<std::size_t>(end - buf));
    }
    // Digits Korvane wrote itself, as they are.
    void raw(std::string_view digits) {
        separate();
        out += digits;
    }
    void null() {
        separate();
        out += "null";
    }
    void boolean(bool b) {
        separate();
        out += b ? std::string_view("true") : std::string_view("false");
    }

    // A number's text with its value, or a plain text.
    void value(std::string_view text, bool numeric, std::optional<std::uint64_t> n) {
        if (!numeric) {
            string(text);
            return;
        }
        // Written whole: a million thunk rows hold three each.
        separate();
        out += "{\"text\":";
        quoted(text, false);
        out += ",\"value\":";
        if (n) digits(*n);
        else out += "null";
        out += '}';
    }
    // A field's value as its kind says.
    void field(const Field& f, Kind kind) {
        switch (kind) {
        case Kind::kText:
            if (f.null) null();
            else string(f.text, f.path || f.utf8);
            return;
        case Kind::kNumber:
            if (f.value) number(*f.value);
            else null();
            return;
        case Kind::kBool:
            boolean(f.value && *f.value);
            return;
        case Kind::kDecimal:
            if (f.null) null();
            else raw(f.text);
            return;
        case Kind::kNumberText:
            break;
        }
        if (!f.decimal && !f.flags) {
            value(f.text, true, f.value);
            return;
        }
        open('{');
        key("text");
        string(f.text);
        key("value");
        if (f.value) number(*f.value);
        else null();
        if (f.decimal) {
            key("decimal");
            if (f.value) string(std::to_string(*f.value));
            else null();
        }
        if (f.flags) {
            key("flags");
            // The rows of a table share a few flag lists: each is written out once.
            auto it = flagsText.find(f.flags);
            if (it == flagsText.end()) {
                TextBlock& kept = out;
                const std::size_t from = kept.size();
                open('[');
                for (const std::string& name : *f.flags) string(name);
                close(']');
                it = flagsText.emplace(f.flags, std::string(kept.view().substr(from))).first;
            } else {
                separate();
                out.append(it->second);
            }
        }
        close('}');
    }
    void fields(std::span<const Field> list) {
        for (const Field& f : list) {
            key(f.key);
            field(f, f.kind);
        }
    }
    void textOrNull(std::string_view text) {
        if (text.empty()) null();
        else string(text);
    }

    // What comes before each cell of a row of one kind of table, the same on
    // every row: its key and, for a text, the opening of its string. Kept
    // in fixed-size room, so that each is copied with one fixed-size store.
    static constexpr std::size_t kBeforeRoom = 32;
    struct Prefixes {
        const Column* of = nullptr;  // the columns they were made for
        std::array<std::array<char, kBeforeRoom>, kMaxColumns> before{};
        std::array<std::size_t, kMaxColumns> size{};
        bool fixed = true;  // every one fits its room
    };
    const Prefixes& prefixes(Columns columns) {
        for (const Prefixes& p : kept)
            if (p.of == columns.data()) return p;
        Prefixes& p = kept.emplace_back();
        p.of = columns.data();
        for (std::size_t c = 0; c < columns.size() && c < kMaxColumns; ++c) {
            const Kind kind = columns[c].kind;
            const std::string b = std::string(c == 0 ? "{\"" : ",\"") + std::string(columns[c].key) + "\":" +
                                  (kind == Kind::kNumberText ? "{\"text\":\""
                                   : kind == Kind::kText     ? "\""
                                                             : "");
            p.fixed &= b.size() <= kBeforeRoom;
            p.size[c] = b.size();
            std::memcpy(p.before[c].data(), b.data(), std::min(b.size(), kBeforeRoom));
        }
        return p;
    }
    // Writes prefix `c` at `p`.
    static char* before(char* p, const Prefixes& prefixes, std::size_t c) {
        std::memcpy(p, prefixes.before[c].data(), kBeforeRoom);
        return p + prefixes.size[c];
    }

    // The rows of a big table: columns [0, N) are texts, `list[r][c]` the
    // text of cell c of row r and `valueOf(r, c)` the number behind a number
    // text's cell, from the records the row was made of (none for an empty
    // cell); `extra(p, r)` writes the row's cells after them, in at most
    // `extraRoom` bytes.
    template <std::size_t N, class List, class ValueOf, class Extra>
    void rows(Columns columns, const List& list, const ValueOf& valueOf, const Extra& extra, std::size_t extraRoom) {
        const Prefixes& pre = prefixes(columns);
        open('[');
        std::array<std::optional<std::uint64_t>, N> values;
        for (std::size_t r = 0; r < list.size(); ++r) {
            const auto& row = list[r];
            // The common row, with nothing to escape: written in one piece.
            bool plainRow = pre.fixed;
            std::size_t room = 2;
            for (std::size_t c = 0; c < N && plainRow; ++c) {
                values[c] = numeric(columns[c]) ? valueOf(r, c) : std::nullopt;
                // A number's hex digits need no look.
                plainRow = values[c] || plain(row[c]);
                room += kBeforeRoom + row[c].size() + kValueRoom;
            }
            room += extraRoom;
            if (!plainRow) {
                for (std::size_t c = 0; c < N; ++c) values[c] = numeric(columns[c]) ? valueOf(r, c) : std::nullopt;
                slowRow<N>(columns, row, values);
                out.truncate(out.size() - 1);  // its closing brace, after the extra cells
                char* e = out.extend(extraRoom + 1);
                e = extra(e, r);
                *e++ = '}';
                out.truncate(static_cast<std::size_t>(e - out.data()));
                continue;
            }
            char* p = out.extend(room);
            if (!first.back()) *p++ = ',';
            first.back() = 0;
            for (std::size_t c = 0; c < N; ++c) {
                p = put(before(p, pre, c), row[c]);
                if (!numeric(columns[c])) {
                    *p++ = '"';
                    continue;
                }
                p = put(p, "\",\"value\":");
                if (values[c]) p = std::to_chars(p, p + 20, *values[c]).ptr;
                else p = put(p, "null");
                *p++ = '}';
            }
            p = extra(p, r);
            *p++ = '}';
            out.truncate(static_cast<std::size_t>(p - out.data()));
            if (r % 4096 == 4095) output.spill();
        }
        close(']');
        output.spill();
    }
    static bool numeric(const Column& c) { return c.kind == Kind::kNumberText; }
    // Room after a cell's text for the rest of its value: `","value":`, twenty
    // digits and the closing brace.
    static constexpr std::size_t kValueRoom = 32;
    // Room for a cell that is a number alone, or a boolean.
    static constexpr std::size_t kNumberRoom = kBeforeRoom + 24;
    static char* put(char* p, std::string_view s) {
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        return p + s.size();
    }
    template <std::size_t N, class Row>
    void slowRow(Columns columns, const Row& row, const std::array<std::optional<std::uint64_t>, N>& values) {
        open('{');
        for (std::size_t c = 0; c < N; ++c) {
            key(columns[c].key);
            value(row[c], numeric(columns[c]), values[c]);
        }
        close('}');
    }
    // A text with nothing in it for JSON to escape or encode.
    static bool plain(std::string_view bytes) {
        return scan::NoneFlagged(bytes, [](std::uint64_t x) {
            using namespace scan;
            return (Below(x, 0x20) | Equal(x, '"') | Equal(x, '\\') | FromHigh(x)) != 0;
        });
    }

    void genericTable(const Table& t);
    void sectionRows(const Table& t, const FastRows& fast);
    void thunkRows(const Table& t, const FastRows& fast);
    void exportRows(const Table& t, const FastRows& fast);

    Output& output;
    TextBlock& out;  // its current block
    // Flag lists written by the table being written, by the list they show.
    std::unordered_map<const std::vector<std::string>*, std::string> flagsText;
    std::vector<char> first;  // per open array or object: nothing in it yet
    bool afterKey = false;
    Framing framing;
    std::deque<Prefixes> kept;  // prefixes(), by the columns they were made for
    std::vector<Field> cells;   // a row's cells

    // The start of every file's object, shown or refused.
    void beginObject() {
        open('{');
        key("schemaVersion");
        number(Printer::kSchemaVersion);
    }
    // Its end: one line of its own in NDJSON.
    void endObject() {
        close('}');
        flagsText.clear();
        if (framing == Framing::Lines) out += '\n';
    }
};

JsonPrinter::JsonPrinter(Output& out, Framing framing) : impl_(std::make_unique<Impl>(out, framing)) {
    if (framing == Framing::Array) impl_->open('[');
}

JsonPrinter::~JsonPrinter() = default;

void JsonPrinter::beginFile(ConstText, std::span<const Field> fields) {
    impl_->beginObject();
    impl_->fields(fields);
}

void JsonPrinter::endFile() { impl_->endObject(); }

void JsonPrinter::refused(std::span<const Field> fields) {
    impl_->beginObject();
    impl_->fields(fields);
    impl_->endObject();
}

void JsonPrinter::finish() {
    if (impl_->framing == Framing::Lines) return;
    impl_->close(']');
    impl_->out += '\n';
}

void JsonPrinter::beginObject(ConstText key, ConstText) {
    impl_->key(key);
    impl_->open('{');
}

void JsonPrinter::beginItem(std::string_view) { impl_->open('{'); }

void JsonPrinter::endObject() {
    impl_->close('}');
    impl_->output.spill();
}

void JsonPrinter::beginList(ConstText key, ConstText) {
    impl_->key(key);
    impl_->open('[');
}

void JsonPrinter::endList() { impl_->close(']'); }

void JsonPrinter::writeFields(std::span<const Field> list, ConstText) { impl_->fields(list); }

void JsonPrinter::list(ConstText key, ConstText, const Texts& items) {
    Impl& j = *impl_;
    j.key(key);
    j.open('[');
    const PackedTexts packed = items.packed();
    if (!packed.spans.empty()) {
        for (const imports::ImportTree::Span s : packed.spans) j.string({packed.buffer + s.offset, s.length});
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) j.string(items.at(i));
    }
    j.close(']');
}

void JsonPrinter::table(const Table& t) {
    Impl& j = *impl_;
    j.key(t.key);
    const FastRows fast = t.rows.fast();
    switch (fast.of) {
    case FastRows::Of::kSectionHeaders:
        j.sectionRows(t, fast);
        break;
    case FastRows::Of::kThunks:
        j.thunkRows(t, fast);
        break;
    case FastRows::Of::kExports:
        j.exportRows(t, fast);
        break;
    default:
        j.genericTable(t);
        break;
    }
    if (!t.noticeKey.empty()) {
        j.key(t.noticeKey);
        j.textOrNull(t.notice);
    }
}

void JsonPrinter::Impl::genericTable(const Table& t) {
    open('[');
    flagsText.clear();
    cells.resize(t.columns.size());
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        t.rows.cells(r, cells);
        open('{');
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            key(t.columns[c].key);
            field(cells[c], t.columns[c].kind);
        }
        close('}');
        if (r % 4096 == 4095) output.spill();
    }
    close(']');
    flagsText.clear();
}

namespace {

// The section rows' texts (FormatSectionRow's), made from each header as its
// row is written rather than held for a table of up to 65535.
struct SectionTexts {
    struct Row {
        std::string_view name;
        std::array<std::array<char, 8>, 5> hex;
        std::string_view operator[](std::size_t c) const {
            return c == 0 ? name : std::string_view(hex[c - 1].data(), 8);
        }
    };
    std::span<const pe::SectionHeader> headers;
    std::size_t size() const { return headers.size(); }
    static std::array<std::uint32_t, 5> Numbers(const pe::SectionHeader& h) {
        return {h.virtualSize, h.virtualAddress, h.sizeOfRawData, h.pointerToRawData, h.characteristics};
    }
    Row operator[](std::size_t r) const {
        const pe::SectionHeader& h = headers[r];
        Row row{h.nameText(), {}};
        const auto numbers = Numbers(h);
        for (std::size_t c = 0; c < row.hex.size(); ++c) PutHex8(row.hex[c].data(), numbers[c]);
        return row;
    }
};

}  // namespace

void JsonPrinter::Impl::sectionRows(const Table& t, const FastRows& fast) {
    const std::span<const pe::SectionHeader> headers = fast.sections;
    rows<6>(
        t.columns, SectionTexts{headers},
        [headers](std::size_t r, std::size_t c) -> std::optional<std::uint64_t> {
            if (c == 0) return std::nullopt;
            return SectionTexts::Numbers(headers[r])[c - 1];
        },
        [](char* p, std::size_t) { return p; }, 0);
}

// The thunk window's four columns, then what a script would otherwise parse
// out of their texts: the row's place in the lookup table, the ordinal and
// the hint as numbers, and whether the name could be read.
void JsonPrinter::Impl::thunkRows(const Table& t, const FastRows& fast) {
    const imports::ThunkList& list = *fast.thunks;
    const std::span<const imports::ThunkRowValues> values(list.values);
    const Prefixes& pre = prefixes(t.columns);
    const auto facts = [values, &pre](char* p, std::size_t r) {
        const imports::ThunkRowValues& v = values[r];
        p = before(p, pre, 4);
        p = std::to_chars(p, p + 20, r).ptr;
        p = before(p, pre, 5);
        p = v.byOrdinal ? std::to_chars(p, p + 20, v.ordinal).ptr : put(p, "null");
        p = before(p, pre, 6);
        p = v.hasHint ? std::to_chars(p, p + 20, v.hint).ptr : put(p, "null");
        return put(before(p, pre, 7), v.nameReadable ? std::string_view("true") : std::string_view("false"));
    };
    const auto valueOf = [values](std::size_t r, std::size_t c) -> std::optional<std::uint64_t> {
        const imports::ThunkRowValues& v = values[r];
        switch (c) {
        case 0:
            return v.entry;
        case 1:
            return v.hasHint ? std::optional<std::uint64_t>(v.hint) : std::nullopt;
        case 3:
            return v.hasAddress ? std::optional<std::uint64_t>(v.address) : std::nullopt;
        default:
            return std::nullopt;
        }
    };
    rows<4>(t.columns, list, valueOf, facts, 4 * kNumberRoom);
}

// Each row in one piece, its texts looked at once; a row with anything to
// escape goes key by key.
void JsonPrinter::Impl::exportRows(const Table& t, const FastRows& fast) {
    const exports::ExportTable& table = *fast.exports;
    const Prefixes& pre = prefixes(t.columns);
    const Columns columns = t.columns;
    open('[');
    for (std::size_t i = 0; i < table.rowCount(); ++i) {
        const exports::Export& e = table.row(i);
        const std::string_view name = table.name(e), forwarder = table.forwarder(e);
        const bool named = e.nameIndex != exports::Export::kNoName;
        if (!pre.fixed || !plain(name) || !plain(forwarder)) {
            open('{');
            key(columns[0].key);
            number(e.ordinal());
            key(columns[1].key);
            if (e.orphaned()) value(exports::kOrphanedText, true, std::nullopt);
            else value(Hex8(e.rva), true, e.rva);
            key(columns[2].key);
            if (named) string(name);
            else null();
            key(columns[3].key);
            if (named) number(e.nameIndex);
            else null();
            key(columns[4].key);
            if (e.isForwarder()) string(forwarder);
            else null();
            close('}');
            continue;
        }
        // The common row, with nothing to escape: written in one piece.
        char* p = out.extend(5 * kNumberRoom + 64 + name.size() + forwarder.size());
        if (!first.back()) *p++ = ',';
        first.back() = 0;
        p = before(p, pre, 0);
        p = std::to_chars(p, p + 20, e.ordinal()).ptr;
        p = before(p, pre, 1);
        if (e.orphaned()) {
            p = put(p, exports::kOrphanedText);
            p = put(p, "\",\"value\":null}");
        } else {
            PutHex8(p, e.rva);
            p = put(p + 8, "\",\"value\":");
            p = std::to_chars(p, p + 20, e.rva).ptr;
            *p++ = '}';
        }
        // The name's and the forwarder's prefixes open a string: a null is
        // written over the quote.
        p = before(p, pre, 2);
        if (named) {
            p = put(p, name);
            *p++ = '"';
        } else {
            p = put(p - 1, "null");
        }
        p = before(p, pre, 3);
        p = named ? std::to_chars(p, p + 20, e.nameIndex).ptr : put(p, "null");
        p = before(p, pre, 4);
        if (e.isForwarder()) {
            p = put(p, forwarder);
            *p++ = '"';
        } else {
            p = put(p - 1, "null");
        }
        *p++ = '}';
        out.truncate(static_cast<std::size_t>(p - out.data()));
        if (i % 8192 == 8191) output.spill();
    }
    close(']');
    output.spill();
}

}  // namespace korvane::dump
