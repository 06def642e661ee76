#include "dump/text_writer.h"

#include <algorithm>
#include <vector>

#include "dump/columns.h"

namespace korvane::dump {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// A label as a heading of its line: the import page's labels carry no colon.
std::string LabelWithColon(std::string_view label) {
    std::string s(label);
    if (s.empty() || s.back() != ':') s += ':';
    return s;
}

std::size_t ShownWidth(std::string_view bytes) {
    std::size_t width = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        width += (b < 0x20 || b == '\\' || (b >= 0x7F && b < 0xA0)) ? 4 : 1;
    }
    return width;
}

// Rows of cells, each column as wide as its widest cell or caption; the last
// column is not padded, so no line ends in spaces.
template <std::size_t N>
void Table(std::string& out, std::size_t indent, const std::array<Column, N>& columns,
           std::span<const std::array<std::string, N>> rows, std::string_view notice) {
    std::array<std::size_t, N> width{};
    for (std::size_t c = 0; c < N; ++c) width[c] = columns[c].caption.size();
    for (const auto& row : rows)
        for (std::size_t c = 0; c + 1 < N; ++c) width[c] = std::max(width[c], ShownWidth(row[c]));
    const auto cells = [&](const auto& cellAt) {
        out.append(indent, ' ');
        std::size_t pending = 0;  // padding owed to the last cell written
        for (std::size_t c = 0; c < N; ++c) {
            const std::string_view cell = cellAt(c);
            out.append(pending, ' ');
            const std::size_t shown = AppendShown(out, cell);
            pending = width[c] - std::min(width[c], shown) + 2;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    };
    cells([&](std::size_t c) { return columns[c].caption; });
    for (const auto& row : rows) cells([&](std::size_t c) { return std::string_view(row[c]); });
    if (!notice.empty()) {
        // Where the list shows it: in the Name column of a row of its own.
        cells([&](std::size_t c) { return c == 2 ? notice : std::string_view(); });
    }
}

}  // namespace

std::size_t AppendShown(std::string& out, std::string_view bytes, bool path) {
    std::size_t width = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 0x20 && b < 0x7F && b != '\\') || (path && b >= 0x80)) {
            out += c;
        } else if (b < 0x20 || b == '\\' || b < 0xA0) {
            const char escaped[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
            out.append(escaped, 4);
            width += 3;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
        ++width;
    }
    return width;
}

void TextWriter::line(std::size_t indent, std::string_view bytes) {
    out_.append(indent, ' ');
    AppendShown(out_, bytes);
    out_ += '\n';
}

void TextWriter::fields(std::span<const Field> list, std::size_t indent, std::string_view warning) {
    static constexpr std::string_view kWarningLabel = "Warning:";
    std::size_t width = warning.empty() ? 0 : kWarningLabel.size();
    for (const Field& f : list) width = std::max(width, LabelWithColon(f.label).size());
    const auto put = [&](std::string_view label, std::string_view text, bool path) {
        out_.append(indent, ' ');
        out_.append(label);
        out_.append(width - label.size() + 2, ' ');
        AppendShown(out_, text, path);
        while (!out_.empty() && out_.back() == ' ') out_.pop_back();
        out_ += '\n';
    };
    for (const Field& f : list) put(LabelWithColon(f.label), f.text, f.path);
    if (!warning.empty()) put(kWarningLabel, warning, false);
}

void TextWriter::beginFile(std::span<const Field> fileInfo) {
    if (!firstFile_) out_ += '\n';
    firstFile_ = false;
    out_ += "File Info\n";
    fields(fileInfo, 2);
}

void TextWriter::peInfo(std::span<const Field> list, std::string_view warning) {
    out_ += "\nPE Info\n";
    fields(list, 2, warning);
}

void TextWriter::entryPoint(std::span<const Field> list) {
    out_ += "\nConverter (EntryPoint)\n";
    fields(list, 2);
}

void TextWriter::sections(std::span<const views::SectionRow> rows) {
    out_ += "\nSection Headers\n";
    Table<views::kSectionColumns>(out_, 2, kSectionColumns, rows, {});
}

void TextWriter::beginImports() { out_ += "\nImport Table\n"; }

void TextWriter::beginDll(std::string_view text) {
    line(2, text);
    functionsTitled_ = false;
}

void TextWriter::function(std::string_view text) {
    if (!functionsTitled_) out_ += "    functions:\n";
    functionsTitled_ = true;
    line(6, text);
}

void TextWriter::descriptor(std::span<const Field> list, std::span<const ThunkRow> rows, std::string_view notice) {
    out_ += "    descriptor:\n";
    fields(list, 6);
    out_ += "    thunks:\n";
    Table<4>(out_, 6, kThunkColumns, rows, notice);
}

void TextWriter::endImports(std::string_view notice) {
    if (!notice.empty()) line(2, notice);
}

}  // namespace korvane::dump
