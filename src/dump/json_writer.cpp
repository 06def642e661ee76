#include "dump/json_writer.h"

#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "dump/byte_scan.h"
#include "dump/columns.h"
#include "dump/utf8.h"
#include "pe/number_text.h"

namespace korvane::dump {

// Writes JSON straight into the output as the walk goes: no document is
// built, so a million functions cost their own bytes and no more.
struct JsonWriter::Impl {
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
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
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
    void null() {
        separate();
        out += "null";
    }
    void boolean(bool b) {
        separate();
        out += b ? std::string_view("true") : std::string_view("false");
    }
    void textOrNull(std::string_view text) {
        if (text.empty()) null();
        else string(text);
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
    // A field's value: a string, or a number text with what it carries.
    void field(const Field& f) {
        if (f.path) {
            string(f.text, true);
            return;
        }
        if (!f.numeric || (!f.decimal && !f.flags)) {
            value(f.text, f.numeric, f.value);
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
            field(f);
        }
    }
    // `valueOf(row, column)` is the number behind a numeric cell, from the
    // records the row was made of; none for an empty cell. `list[r][c]` gives
    // the text of cell c of row r.
    template <std::size_t N, class Rows, class ValueOf, class Extra>
    void rows(const std::array<Column, N>& columns, const Rows& list, const ValueOf& valueOf, const Extra& extra) {
        open('[');
        // What comes before each cell's text, the same on every row; kept in
        // fixed-size room so that it is copied with one fixed-size store.
        std::array<std::array<char, kBeforeRoom>, N> before{};
        std::array<std::size_t, N> beforeSize{};
        bool fixed = true;
        for (std::size_t c = 0; c < N; ++c) {
            const std::string b = std::string(c == 0 ? "{\"" : ",\"") + std::string(columns[c].key) + "\":" +
                                  (columns[c].numeric ? "{\"text\":\"" : "\"");
            fixed &= b.size() <= kBeforeRoom;
            beforeSize[c] = b.size();
            std::memcpy(before[c].data(), b.data(), std::min(b.size(), kBeforeRoom));
        }
        std::array<std::optional<std::uint64_t>, N> values;
        for (std::size_t r = 0; r < list.size(); ++r) {
            const auto& row = list[r];
            // The common row, with nothing to escape: written in one piece.
            bool plainRow = fixed;
            std::size_t room = 2;
            for (std::size_t c = 0; c < N && plainRow; ++c) {
                values[c] = columns[c].numeric ? valueOf(r, c) : std::nullopt;
                // A number's hex digits need no look.
                plainRow = values[c] || plain(row[c]);
                room += kBeforeRoom + row[c].size() + kValueRoom;
            }
            room += kExtraRoom;
            if (!plainRow) {
                for (std::size_t c = 0; c < N; ++c) values[c] = columns[c].numeric ? valueOf(r, c) : std::nullopt;
                slowRow(columns, row, values);
                out.truncate(out.size() - 1);  // its closing brace, after the extra keys
                char* e = out.extend(kExtraRoom + 1);
                e = extra(e, r);
                *e++ = '}';
                out.truncate(static_cast<std::size_t>(e - out.data()));
                continue;
            }
            char* p = out.extend(room);
            if (!first.back()) *p++ = ',';
            first.back() = 0;
            for (std::size_t c = 0; c < N; ++c) {
                std::memcpy(p, before[c].data(), kBeforeRoom);
                p += beforeSize[c];
                p = put(p, row[c]);
                if (!columns[c].numeric) {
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
        }
        close(']');
        output.spill();
    }
    static constexpr std::size_t kBeforeRoom = 48;
    // Room for the keys a row has beside its columns.
    static constexpr std::size_t kExtraRoom = 96;
    // Room after a cell's text for the rest of its value: `","value":`, twenty
    // digits and the closing brace.
    static constexpr std::size_t kValueRoom = 32;
    static char* put(char* p, std::string_view s) {
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        return p + s.size();
    }
    template <std::size_t N, class Row>
    void slowRow(const std::array<Column, N>& columns, const Row& row,
                 const std::array<std::optional<std::uint64_t>, N>& values) {
        open('{');
        for (std::size_t c = 0; c < N; ++c) {
            key(columns[c].key);
            value(row[c], columns[c].numeric, values[c]);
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

    Output& output;
    TextBlock& out;  // its current block
    // Flag lists written by the table being written, by the list they show.
    std::unordered_map<const std::vector<std::string>*, std::string> flagsText;
    std::vector<char> first;  // per open array or object: nothing in it yet
    bool afterKey = false;
    bool dllHasDescriptor = false;
    Framing framing;

    // The start of every file's object, shown or refused.
    void beginObject() {
        open('{');
        key("schemaVersion");
        number(DumpWriter::kSchemaVersion);
    }
    // Its end: one line of its own in NDJSON.
    void endObject() {
        close('}');
        if (framing == Framing::Lines) out += '\n';
    }
};

JsonWriter::JsonWriter(Output& out, Framing framing) : impl_(std::make_unique<Impl>(out, framing)) {
    if (framing == Framing::Array) impl_->open('[');
}

JsonWriter::~JsonWriter() = default;

void JsonWriter::beginFile(std::span<const Field> fileInfo) {
    impl_->beginObject();
    impl_->fields(fileInfo);
}

void JsonWriter::group(std::string_view key, std::string_view, std::span<const Field> fields) {
    impl_->key(key);
    impl_->open('{');
    impl_->fields(fields);
    impl_->close('}');
}

void JsonWriter::table(std::string_view key, std::string_view, std::span<const TableColumn> columns,
                       std::span<const Field> cells) {
    impl_->key(key);
    impl_->open('[');
    impl_->flagsText.clear();
    const std::size_t n = columns.size();
    for (std::size_t r = 0; r + 1 <= cells.size() / n; ++r) {
        impl_->open('{');
        for (std::size_t c = 0; c < n; ++c) {
            impl_->key(columns[c].key);
            impl_->field(cells[r * n + c]);
        }
        impl_->close('}');
        if (r % 4096 == 4095) impl_->output.spill();
    }
    impl_->close(']');
    impl_->flagsText.clear();
}

namespace {

// The section rows' texts (FormatSectionRow's), made from each header as its
// row is written rather than held for a table of up to 65535.
struct SectionTexts {
    struct Row {
        std::string_view name;
        std::array<std::array<char, 8>, views::kSectionColumns - 1> hex;
        std::string_view operator[](std::size_t c) const {
            return c == 0 ? name : std::string_view(hex[c - 1].data(), 8);
        }
    };
    std::span<const pe::SectionHeader> headers;
    std::size_t size() const { return headers.size(); }
    Row operator[](std::size_t r) const {
        const pe::SectionHeader& h = headers[r];
        Row row{h.nameText(), {}};
        const auto numbers = SectionNumbers(h);
        for (std::size_t c = 0; c < row.hex.size(); ++c) PutHex8(row.hex[c].data(), numbers[c]);
        return row;
    }
};

}  // namespace

void JsonWriter::sections(std::span<const pe::SectionHeader> headers) {
    impl_->key("sections");
    impl_->rows(kSectionColumns, SectionTexts{headers}, [headers](std::size_t r, std::size_t c) { return SectionValue(headers[r], c); },
                [](char* p, std::size_t) { return p; });
}

void JsonWriter::beginImports() {
    impl_->key("imports");
    impl_->open('{');
    impl_->key("dlls");
    impl_->open('[');
}

void JsonWriter::beginDll(const DllItem& item) {
    impl_->open('{');
    impl_->key("name");
    impl_->string(item.text);
    impl_->key("nameReadable");
    impl_->boolean(item.nameReadable);
    impl_->key("descriptorIndex");
    impl_->number(item.descriptorIndex);
    impl_->key("shownDescriptorIndex");
    if (item.shownDescriptorIndex) impl_->number(*item.shownDescriptorIndex);
    else impl_->null();
    impl_->key("showsEarlierDescriptor");
    impl_->boolean(item.shownDescriptorIndex && *item.shownDescriptorIndex < item.descriptorIndex);
    impl_->key("functions");
    impl_->open('[');
    impl_->dllHasDescriptor = false;
}

void JsonWriter::function(std::string_view text) { impl_->string(text); }

void JsonWriter::descriptor(std::span<const Field> fields, const imports::ThunkList& rows, std::string_view notice) {
    const std::span<const imports::ThunkRowValues> values(rows.values);
    impl_->close(']');  // the functions
    impl_->dllHasDescriptor = true;
    impl_->key("descriptor");
    impl_->open('{');
    impl_->fields(fields);
    impl_->key("thunks");
    // What a script would otherwise parse out of the texts: the row's place
    // in the lookup table, the ordinal and the hint as numbers, and whether
    // the name could be read.
    const auto facts = [values](char* p, std::size_t r) {
        const imports::ThunkRowValues& v = values[r];
        p = Impl::put(p, ",\"index\":");
        p = std::to_chars(p, p + 20, r).ptr;
        p = Impl::put(p, ",\"ordinal\":");
        p = v.byOrdinal ? std::to_chars(p, p + 20, v.ordinal).ptr : Impl::put(p, "null");
        p = Impl::put(p, ",\"hint\":");
        p = v.hasHint ? std::to_chars(p, p + 20, v.hint).ptr : Impl::put(p, "null");
        return Impl::put(p, v.nameReadable ? std::string_view(",\"nameReadable\":true")
                                           : std::string_view(",\"nameReadable\":false"));
    };
    impl_->rows(kThunkColumns, rows, [values](std::size_t r, std::size_t c) { return ThunkValue(values[r], c); },
                facts);
    impl_->key("thunksLeftOut");
    impl_->textOrNull(notice);
    impl_->close('}');
}

void JsonWriter::endDll() {
    if (!impl_->dllHasDescriptor) {
        impl_->close(']');
        impl_->key("descriptor");
        impl_->null();
    }
    impl_->close('}');
    impl_->output.spill();
}

void JsonWriter::endImports(std::string_view notice) {
    impl_->close(']');
    impl_->key("leftOut");
    impl_->textOrNull(notice);
    impl_->close('}');
}

void JsonWriter::exports(std::span<const Field> fields, const exports::ExportTable& table) {
    Impl& j = *impl_;
    j.key("exports");
    j.open('{');
    j.fields(fields);
    j.key("rows");
    j.open('[');
    for (std::size_t i = 0; i < table.rowCount(); ++i) {
        const exports::Export& e = table.row(i);
        const std::string_view name = table.name(e), forwarder = table.forwarder(e);
        const bool named = e.nameIndex != exports::Export::kNoName;
        if (!Impl::plain(name) || !Impl::plain(forwarder)) {
            j.open('{');
            j.key("ordinal");
            j.number(e.ordinal());
            j.key("rva");
            if (e.orphaned()) j.value(exports::kOrphanedText, true, std::nullopt);
            else j.value(Hex8(e.rva), true, e.rva);
            j.key("name");
            if (named) j.string(name);
            else j.null();
            j.key("nameIndex");
            if (named) j.number(e.nameIndex);
            else j.null();
            j.key("forwarder");
            if (e.isForwarder()) j.string(forwarder);
            else j.null();
            j.close('}');
            continue;
        }
        // The common row, with nothing to escape: written in one piece.
        char* p = j.out.extend(192 + name.size() + forwarder.size());
        if (!j.first.back()) *p++ = ',';
        j.first.back() = 0;
        p = Impl::put(p, "{\"ordinal\":");
        p = std::to_chars(p, p + 20, e.ordinal()).ptr;
        if (e.orphaned()) {
            p = Impl::put(p, ",\"rva\":{\"text\":\"(orphaned)\",\"value\":null}");
        } else {
            p = Impl::put(p, ",\"rva\":{\"text\":\"");
            PutHex8(p, e.rva);
            p = Impl::put(p + 8, "\",\"value\":");
            p = std::to_chars(p, p + 20, e.rva).ptr;
            *p++ = '}';
        }
        p = Impl::put(p, ",\"name\":");
        if (named) {
            *p++ = '"';
            p = Impl::put(p, name);
            p = Impl::put(p, "\",\"nameIndex\":");
            p = std::to_chars(p, p + 20, e.nameIndex).ptr;
        } else {
            p = Impl::put(p, "null,\"nameIndex\":null");
        }
        p = Impl::put(p, ",\"forwarder\":");
        if (e.isForwarder()) {
            *p++ = '"';
            p = Impl::put(p, forwarder);
            *p++ = '"';
        } else {
            p = Impl::put(p, "null");
        }
        *p++ = '}';
        j.out.truncate(static_cast<std::size_t>(p - j.out.data()));
        if (i % 8192 == 8191) j.output.spill();
    }
    j.close(']');
    j.key("leftOut");
    j.textOrNull(table.leftOut());
    j.close('}');
    j.output.spill();
}

void JsonWriter::endFile(std::string_view error, std::string_view reason) {
    if (!error.empty()) {
        impl_->key("error");
        impl_->string(error);
        impl_->key("reason");
        impl_->textOrNull(reason);
    }
    impl_->endObject();
}

void JsonWriter::refused(std::string_view path, std::string_view message, std::string_view reason) {
    impl_->beginObject();
    impl_->key("fileName");
    impl_->string(path, true);
    impl_->key("error");
    impl_->string(message);
    impl_->key("reason");
    impl_->textOrNull(reason);
    impl_->endObject();
}

void JsonWriter::finish() {
    if (impl_->framing == Framing::Lines) return;
    impl_->close(']');
    impl_->out += '\n';
}

}  // namespace korvane::dump
