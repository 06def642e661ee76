#include "dump/json_writer.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "dump/byte_scan.h"
#include "dump/columns.h"

namespace korvane::dump {

namespace {

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c >> 6) != 0x2) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Shortest form only, no surrogates, nothing past U+10FFFF.
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += n;
    }
    return true;
}

}  // namespace

// Writes JSON straight into the output as the walk goes: no document is
// built, so a million functions cost their own bytes and no more.
struct JsonWriter::Impl {
    explicit Impl(Output& o) : output(o), out(o.text()) {}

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
        if (!f.numeric || (!f.decimal && f.flags.empty())) {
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
        if (!f.flags.empty() || f.value) {
            key("flags");
            open('[');
            for (const std::string& name : f.flags) string(name);
            close(']');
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
    // records the row was made of; none for an empty cell.
    template <std::size_t N, class ValueOf>
    void rows(const std::array<Column, N>& columns, std::span<const std::array<std::string, N>> list,
              const ValueOf& valueOf) {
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
            if (!plainRow) {
                for (std::size_t c = 0; c < N; ++c) values[c] = columns[c].numeric ? valueOf(r, c) : std::nullopt;
                slowRow(columns, row, values);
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
            *p++ = '}';
            out.truncate(static_cast<std::size_t>(p - out.data()));
        }
        close(']');
        output.spill();
    }
    static constexpr std::size_t kBeforeRoom = 48;
    // Room after a cell's text for the rest of its value: `","value":`, twenty
    // digits and the closing brace.
    static constexpr std::size_t kValueRoom = 32;
    static char* put(char* p, std::string_view s) {
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        return p + s.size();
    }
    template <std::size_t N>
    void slowRow(const std::array<Column, N>& columns, const std::array<std::string, N>& row,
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
    std::vector<char> first;  // per open array or object: nothing in it yet
    bool afterKey = false;
    bool dllHasDescriptor = false;
};

JsonWriter::JsonWriter(Output& out) : impl_(std::make_unique<Impl>(out)) { impl_->open('['); }

JsonWriter::~JsonWriter() = default;

void JsonWriter::beginFile(std::span<const Field> fileInfo) {
    impl_->open('{');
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
    const std::size_t n = columns.size();
    for (std::size_t r = 0; r + 1 <= cells.size() / n; ++r) {
        impl_->open('{');
        for (std::size_t c = 0; c < n; ++c) {
            impl_->key(columns[c].key);
            impl_->field(cells[r * n + c]);
        }
        impl_->close('}');
    }
    impl_->close(']');
}

void JsonWriter::sections(std::span<const views::SectionRow> rows, std::span<const pe::SectionHeader> headers) {
    impl_->key("sections");
    impl_->rows(kSectionColumns, rows, [headers](std::size_t r, std::size_t c) { return SectionValue(headers[r], c); });
}

void JsonWriter::beginImports() {
    impl_->key("imports");
    impl_->open('{');
    impl_->key("dlls");
    impl_->open('[');
}

void JsonWriter::beginDll(std::string_view text) {
    impl_->open('{');
    impl_->key("name");
    impl_->string(text);
    impl_->key("functions");
    impl_->open('[');
    impl_->dllHasDescriptor = false;
}

void JsonWriter::function(std::string_view text) { impl_->string(text); }

void JsonWriter::descriptor(std::span<const Field> fields, std::span<const ThunkRow> rows,
                            std::span<const imports::ThunkRowValues> values, std::string_view notice) {
    impl_->close(']');  // the functions
    impl_->dllHasDescriptor = true;
    impl_->key("descriptor");
    impl_->open('{');
    impl_->fields(fields);
    impl_->key("thunks");
    impl_->rows(kThunkColumns, rows, [values](std::size_t r, std::size_t c) { return ThunkValue(values[r], c); });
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

void JsonWriter::endFile() { impl_->close('}'); }

void JsonWriter::refused(std::string_view path, std::string_view message, std::string_view reason) {
    impl_->open('{');
    impl_->key("fileName");
    impl_->string(path, true);
    impl_->key("error");
    impl_->string(message);
    impl_->key("reason");
    impl_->textOrNull(reason);
    impl_->close('}');
}

void JsonWriter::finish() {
    impl_->close(']');
    impl_->out += '\n';
}

}  // namespace korvane::dump
