#include "dump/json_writer.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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

// rapidjson's writer escapes and formats numbers; its buffer is moved into
// `out` whenever the caller is about to write `out` away.
struct JsonWriter::Impl {
    explicit Impl(Output& o) : out(o), writer(buffer) {}

    // Into `out`, so it can be written and the buffer stays small.
    void drain() {
        out.text().append(buffer.GetString(), buffer.GetSize());
        buffer.Clear();
        out.spill();
    }

    void drainWhenLarge() {
        if (buffer.GetSize() >= (std::size_t{1} << 20)) drain();
    }

    // The bytes as Latin-1 characters in UTF-8; a path that is UTF-8 already stays as it is.
    void string(std::string_view bytes, bool path = false) {
        bool ascii = true;
        for (const char c : bytes) ascii &= static_cast<unsigned char>(c) < 0x80;
        if (ascii || (path && ValidUtf8(bytes))) {
            writer.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
            return;
        }
        utf8.clear();
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                utf8 += c;
            } else {
                utf8 += static_cast<char>(0xC0 | (b >> 6));
                utf8 += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
    }
    void key(std::string_view k) { writer.Key(k.data(), static_cast<rapidjson::SizeType>(k.size())); }

    // A number's text with its value, or a plain text.
    void value(std::string_view text, bool numeric, std::optional<std::uint64_t> number) {
        if (!numeric) {
            string(text);
            return;
        }
        writer.StartObject();
        key("text");
        string(text);
        key("value");
        if (number) writer.Uint64(*number);
        else writer.Null();
        writer.EndObject();
    }
    void fields(std::span<const Field> list) {
        for (const Field& f : list) {
            key(f.key);
            if (f.path) string(f.text, true);
            else value(f.text, f.numeric, f.value);
        }
    }
    template <std::size_t N>
    void rows(const std::array<Column, N>& columns, std::span<const std::array<std::string, N>> list) {
        writer.StartArray();
        for (const auto& row : list) {
            writer.StartObject();
            for (std::size_t c = 0; c < N; ++c) {
                key(columns[c].key);
                value(row[c], columns[c].numeric, columns[c].numeric ? HexValue(row[c]) : std::nullopt);
            }
            writer.EndObject();
            drainWhenLarge();
        }
        writer.EndArray();
    }
    void textOrNull(std::string_view text) {
        if (text.empty()) writer.Null();
        else string(text);
    }

    Output& out;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer;
    std::string utf8;
    bool dllHasDescriptor = false;
};

JsonWriter::JsonWriter(Output& out) : impl_(std::make_unique<Impl>(out)) { impl_->writer.StartArray(); }

JsonWriter::~JsonWriter() = default;

void JsonWriter::beginFile(std::span<const Field> fileInfo) {
    impl_->writer.StartObject();
    impl_->fields(fileInfo);
}

void JsonWriter::peInfo(std::span<const Field> fields, std::string_view warning) {
    impl_->key("peInfo");
    impl_->writer.StartObject();
    impl_->fields(fields);
    impl_->writer.EndObject();
    impl_->key("warning");
    impl_->textOrNull(warning);
}

void JsonWriter::entryPoint(std::span<const Field> fields) {
    impl_->key("entryPoint");
    impl_->writer.StartObject();
    impl_->fields(fields);
    impl_->writer.EndObject();
}

void JsonWriter::sections(std::span<const views::SectionRow> rows) {
    impl_->key("sections");
    impl_->rows(kSectionColumns, rows);
}

void JsonWriter::beginImports() {
    impl_->key("imports");
    impl_->writer.StartObject();
    impl_->key("dlls");
    impl_->writer.StartArray();
}

void JsonWriter::beginDll(std::string_view text) {
    impl_->writer.StartObject();
    impl_->key("name");
    impl_->string(text);
    impl_->key("functions");
    impl_->writer.StartArray();
    impl_->dllHasDescriptor = false;
}

void JsonWriter::function(std::string_view text) { impl_->string(text); }

void JsonWriter::descriptor(std::span<const Field> fields, std::span<const ThunkRow> rows, std::string_view notice) {
    impl_->writer.EndArray();  // the functions
    impl_->dllHasDescriptor = true;
    impl_->key("descriptor");
    impl_->writer.StartObject();
    impl_->fields(fields);
    impl_->key("thunks");
    impl_->rows(kThunkColumns, rows);
    impl_->key("thunksLeftOut");
    impl_->textOrNull(notice);
    impl_->writer.EndObject();
}

void JsonWriter::endDll() {
    if (!impl_->dllHasDescriptor) {
        impl_->writer.EndArray();
        impl_->key("descriptor");
        impl_->writer.Null();
    }
    impl_->writer.EndObject();
    impl_->drainWhenLarge();
}

void JsonWriter::endImports(std::string_view notice) {
    impl_->writer.EndArray();
    impl_->key("leftOut");
    impl_->textOrNull(notice);
    impl_->writer.EndObject();
}

void JsonWriter::endFile() {
    impl_->writer.EndObject();
    impl_->drain();
}

void JsonWriter::refused(std::string_view path, std::string_view message, std::string_view reason) {
    impl_->writer.StartObject();
    impl_->key("fileName");
    impl_->string(path, true);
    impl_->key("error");
    impl_->string(message);
    impl_->key("reason");
    impl_->textOrNull(reason);
    impl_->writer.EndObject();
    impl_->drain();
}

void JsonWriter::finish() {
    impl_->writer.EndArray();
    impl_->drain();
    impl_->out.text() += '\n';
}

}  // namespace korvane::dump
