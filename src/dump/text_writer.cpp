#include "dump/text_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dump/byte_scan.h"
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

bool Plain(unsigned char b) { return b >= 0x20 && b < 0x7F && b != '\\'; }

// The columns and the bytes `bytes` take when shown.
struct Shown {
    std::size_t width = 0;
    std::size_t bytes = 0;
};
// True when every byte is shown as itself.
bool AsTheyAre(std::string_view bytes) {
    using namespace scan;
    return NoneFlagged(bytes, [](std::uint64_t x) { return (Below(x, 0x20) | Equal(x, '\\') | From7F(x)) != 0; });
}

Shown Measure(std::string_view bytes) {
    if (AsTheyAre(bytes)) return {bytes.size(), bytes.size()};
    Shown s;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool escaped = !Plain(b) && b < 0xA0;
        s.width += escaped ? 4 : 1;
        s.bytes += escaped ? 4 : Plain(b) ? 1 : 2;
    }
    return s;
}

constexpr char kSpaces[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// `n` spaces at `p`. A short run is written as one fixed store of all 32,
// so `p` needs room for that many even when `n` is less.
char* PutSpaces(char* p, std::size_t n) {
    if (n <= sizeof kSpaces) std::memcpy(p, kSpaces, sizeof kSpaces);
    else std::memset(p, ' ', n);
    return p + n;
}

// Writes `bytes` shown at `p`, which has room for Measure(bytes).bytes.
char* PutShown(char* p, std::string_view bytes, std::size_t shownBytes) {
    if (bytes.empty()) return p;  // an empty cell may have no bytes at all behind it
    if (shownBytes == bytes.size()) return static_cast<char*>(std::memcpy(p, bytes.data(), bytes.size())) + bytes.size();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (Plain(b)) {
            *p++ = c;
        } else if (b < 0xA0) {
            *p++ = '\\';
            *p++ = 'x';
            *p++ = kHex[b >> 4];
            *p++ = kHex[b & 0xF];
        } else {
            *p++ = static_cast<char>(0xC0 | (b >> 6));
            *p++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return p;
}

// Rows of cells, each column as wide as its widest cell or caption; the last
// column is not padded, so no line ends in spaces. Tables run to a million
// rows, so each is measured once and then written straight into its room.
template <std::size_t N>
void Table(Output& output, std::size_t indent, const std::array<Column, N>& columns,
           std::span<const std::array<std::string, N>> rows, std::string_view notice) {
    TextBlock& out = output.text();
    std::array<std::size_t, N> width{};
    for (std::size_t c = 0; c < N; ++c) width[c] = columns[c].caption.size();
    // A number's cell is its eight digits or nothing: only the others are measured.
    const auto measure = [&](std::size_t c, std::string_view cell) {
        return columns[c].numeric ? Shown{cell.size(), cell.size()} : Measure(cell);
    };
    // Room for every line: the padded columns, what escapes and wide
    // characters add beyond their columns, and the unpadded last column.
    std::size_t beyondColumns = 0;
    // Every cell shown as its own bytes (the common case): the rows are then
    // written without measuring them again.
    bool asTheyAre = true;
    for (const auto& row : rows)
        for (std::size_t c = 0; c < N; ++c) {
            const Shown s = measure(c, row[c]);
            asTheyAre &= s.bytes == row[c].size();
            if (c + 1 < N) width[c] = std::max(width[c], s.width);
            beyondColumns += c + 1 < N ? s.bytes - s.width : s.bytes;
        }
    std::size_t lineRoom = indent + 1;
    for (std::size_t c = 0; c + 1 < N; ++c) lineRoom += width[c] + 2;

    char* p = nullptr;
    // One line; `shownAt` gives a cell's text and what it takes when shown.
    const auto line = [&](const auto& shownAt) {
        p = PutSpaces(p, indent);
        char* end = p;  // after the last cell that is not empty
        for (std::size_t c = 0; c < N; ++c) {
            const auto [cell, s] = shownAt(c);
            char* cellEnd = PutShown(p, cell, s.bytes);
            if (!cell.empty()) end = cellEnd;
            if (c + 1 == N) break;
            p = PutSpaces(cellEnd, width[c] - std::min(width[c], s.width) + 2);
        }
        p = end;
        *p++ = '\n';
    };
    using CellShown = std::pair<std::string_view, Shown>;
    const auto measured = [&](std::size_t c, std::string_view cell) { return CellShown{cell, measure(c, cell)}; };
    const auto captions = [&](std::size_t c) { return measured(c, columns[c].caption); };
    // Where the list shows it: in the Name column of a row of its own.
    const auto noticeRow = [&](std::size_t c) { return measured(c, c == 2 ? notice : std::string_view()); };

    if (!asTheyAre) {
        const std::size_t room = (rows.size() + 2) * lineRoom + beyondColumns + columns.back().caption.size() +
                                 notice.size() + sizeof kSpaces;
        p = out.extend(room);
        line(captions);
        for (const auto& row : rows) line([&](std::size_t c) { return measured(c, row[c]); });
        if (!notice.empty()) line(noticeRow);
        out.truncate(static_cast<std::size_t>(p - out.data()));
        return;
    }
    p = out.extend(lineRoom + columns.back().caption.size() + sizeof kSpaces);
    line(captions);
    out.truncate(static_cast<std::size_t>(p - out.data()));
    // Each cell copied as it is (a number's eight digits, or a name), a batch
    // of rows at a time into room made for it, so that a table of 65535
    // sections goes out in blocks of the usual size.
    constexpr std::size_t kBatch = 8192;
    for (std::size_t first = 0; first < rows.size(); first += kBatch) {
        const auto batch = rows.subspan(first, std::min(kBatch, rows.size() - first));
        std::size_t room = batch.size() * lineRoom + sizeof kSpaces;
        for (const auto& row : batch) room += row[N - 1].size();
        p = out.extend(room);
        for (const auto& row : batch) {
            p = PutSpaces(p, indent);
            char* end = p;
            for (std::size_t c = 0; c < N; ++c) {
                const std::size_t n = row[c].size();
                if (n == 8) std::memcpy(p, row[c].data(), 8);
                else if (n > 0) std::memcpy(p, row[c].data(), n);
                if (n > 0) end = p + n;
                if (c + 1 == N) break;
                p = PutSpaces(p + n, width[c] - std::min(width[c], n) + 2);
            }
            p = end;
            *p++ = '\n';
        }
        out.truncate(static_cast<std::size_t>(p - out.data()));
        output.spill();
    }
    if (!notice.empty()) {
        p = out.extend(lineRoom + Measure(notice).bytes + sizeof kSpaces);
        line(noticeRow);
        out.truncate(static_cast<std::size_t>(p - out.data()));
    }
}

}  // namespace

std::size_t AppendShown(TextBlock& out, std::string_view bytes, bool path) {
    // A path's bytes of 0x80 and up are its own encoding's, not Latin-1.
    if (path) {
        std::size_t width = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            const std::string_view one = bytes.substr(i, 1);
            if (b >= 0x80) out += bytes[i], ++width;
            else width += AppendShown(out, one);
        }
        return width;
    }
    const Shown s = Measure(bytes);
    PutShown(out.extend(s.bytes), bytes, s.bytes);
    return s.width;
}

void TextWriter::line(std::size_t indent, std::string_view bytes) {
    out_.append(indent, ' ');
    AppendShown(out_, bytes);
    out_ += '\n';
}

// What a field shows after its text: the value in decimal, the flags' names.
std::string Extras(const Field& f) {
    std::string s;
    if (f.decimal && f.value) s += "  (" + std::to_string(*f.value) + ")";
    for (std::size_t i = 0; i < f.flags.size(); ++i) s += (i == 0 ? "  " : " | ") + f.flags[i];
    return s;
}

void TextWriter::fields(std::span<const Field> list, std::size_t indent) {
    std::size_t width = 0;
    for (const Field& f : list) width = std::max(width, LabelWithColon(f.label).size());
    for (const Field& f : list) {
        const std::string label = LabelWithColon(f.label);
        out_.append(indent, ' ');
        out_.append(label);
        out_.append(width - label.size() + 2, ' ');
        AppendShown(out_, f.text, f.path);
        out_.append(Extras(f));
        while (!out_.empty() && out_.back() == ' ') out_.pop_back();
        out_ += '\n';
    }
}

void TextWriter::beginFile(std::span<const Field> fileInfo) {
    if (!firstFile_) out_ += '\n';
    firstFile_ = false;
    out_ += "File Info\n";
    fields(fileInfo, 2);
}

void TextWriter::group(std::string_view, std::string_view title, std::span<const Field> list) {
    out_ += '\n';
    out_.append(title);
    out_ += '\n';
    fields(list, 2);
}

void TextWriter::table(std::string_view, std::string_view title, std::span<const TableColumn> columns,
                       std::span<const Field> cells) {
    out_ += '\n';
    out_.append(title);
    out_ += '\n';
    const std::size_t n = columns.size();
    // Each cell as it is shown, and the columns it takes.
    std::vector<std::pair<std::string, std::size_t>> shown;
    shown.reserve(n + cells.size());
    for (const TableColumn& c : columns) shown.emplace_back(std::string(c.caption), c.caption.size());
    for (const Field& f : cells) {
        TextBlock block;
        const std::size_t w = AppendShown(block, f.text, f.path);
        const std::string extras = Extras(f);
        shown.emplace_back(std::string(block.view()) + extras, w + extras.size());
    }
    std::vector<std::size_t> width(n);
    for (std::size_t i = 0; i < shown.size(); ++i) width[i % n] = std::max(width[i % n], shown[i].second);
    for (std::size_t row = 0; (row + 1) * n <= shown.size(); ++row) {
        out_.append(2, ' ');
        for (std::size_t c = 0; c < n; ++c) {
            const auto& [text, w] = shown[row * n + c];
            out_.append(text);
            if (c + 1 < n) out_.append(width[c] - w + 2, ' ');
        }
        while (!out_.empty() && out_.back() == ' ') out_.pop_back();
        out_ += '\n';
    }
}

void TextWriter::sections(std::span<const views::SectionRow> rows, std::span<const pe::SectionHeader>) {
    out_ += "\nSection Headers\n";
    Table<views::kSectionColumns>(output_, 2, kSectionColumns, rows, {});
}

void TextWriter::beginImports() { out_ += "\nImport Table\n"; }

void TextWriter::beginDll(std::string_view text) {
    line(2, text);
    functionsTitled_ = false;
}

void TextWriter::function(std::string_view text) {
    if (!functionsTitled_) out_ += "    functions:\n";
    functionsTitled_ = true;
    // One write for the line: a tree holds up to two million of them.
    if (AsTheyAre(text)) {
        char* p = out_.extend(6 + text.size() + 1);
        std::memcpy(p, kSpaces, 6);
        if (!text.empty()) std::memcpy(p + 6, text.data(), text.size());
        p[6 + text.size()] = '\n';
        return;
    }
    const Shown s = Measure(text);
    char* p = out_.extend(6 + s.bytes + 1);
    std::memcpy(p, kSpaces, 6);
    p = PutShown(p + 6, text, s.bytes);
    *p = '\n';
}

void TextWriter::descriptor(std::span<const Field> list, std::span<const ThunkRow> rows,
                            std::span<const imports::ThunkRowValues>, std::string_view notice) {
    out_ += "    descriptor:\n";
    fields(list, 6);
    out_ += "    thunks:\n";
    Table<4>(output_, 6, kThunkColumns, rows, notice);
}

void TextWriter::endImports(std::string_view notice) {
    if (!notice.empty()) line(2, notice);
}

}  // namespace korvane::dump
