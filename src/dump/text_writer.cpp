#include "dump/text_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "dump/byte_scan.h"
#include "dump/columns.h"
#include "dump/utf8.h"
#include "pe/number_text.h"
#include "pe/short_copy.h"

namespace korvane::dump {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// A label as a heading of its line: the import page's labels carry no colon.
// Measured and written in place, as every field of every file has one.
bool NeedsColon(std::string_view label) { return label.empty() || label.back() != ':'; }
std::size_t LabelWidth(std::string_view label) { return label.size() + (NeedsColon(label) ? 1 : 0); }

bool Plain(unsigned char b) { return b >= 0x20 && b < 0x7F && b != '\\'; }

// The columns and the bytes `bytes` take when shown.
struct Shown {
    std::size_t width = 0;
    std::size_t bytes = 0;
};
// True when every byte is shown as itself.
inline bool AsTheyAre(std::string_view bytes) {
    using namespace scan;
    return NoneFlagged(bytes, [](std::uint64_t x) { return (Below(x, 0x20) | Equal(x, '\\') | From7F(x)) != 0; });
}

// AsTheyAre for a long text (all of a DLL's names), sixteen bytes at a
// time where the processor has the vectors for it.
inline bool LongAsTheyAre(std::string_view bytes) {
#if defined(__SSE2__)
    std::size_t i = 0;
    if (bytes.size() >= 16) {
        // As signed bytes, 0x80 and up are below 0x20 too.
        const __m128i below = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), backslash = _mm_set1_epi8('\\');
        const auto plain = [&](const char* p) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(x, del), _mm_cmpeq_epi8(x, backslash));
            return _mm_movemask_epi8(_mm_andnot_si128(bad, _mm_cmpgt_epi8(x, below))) == 0xFFFF;
        };
        for (; i + 16 <= bytes.size(); i += 16)
            if (!plain(bytes.data() + i)) return false;
        // The last sixteen, overlapping those before.
        return i == bytes.size() || plain(bytes.data() + bytes.size() - 16);
    }
#endif
    return AsTheyAre(bytes);
}

[[gnu::noinline]] Shown MeasureEscaped(std::string_view bytes) {
    Shown s;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool escaped = !Plain(b) && b < 0xA0;
        s.width += escaped ? 4 : 1;
        s.bytes += escaped ? 4 : Plain(b) ? 1 : 2;
    }
    return s;
}

inline Shown Measure(std::string_view bytes) {
    return AsTheyAre(bytes) ? Shown{bytes.size(), bytes.size()} : MeasureEscaped(bytes);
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

// `n` spaces at the end of `out`.
void AppendSpaces(TextBlock& out, std::size_t n) {
    PutSpaces(out.extend(n + sizeof kSpaces), n);
    out.truncate(out.size() - sizeof kSpaces);
}

// Ends a line: no line ends in spaces.
void EndLine(TextBlock& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
}

// Writes `bytes` escaped at `p`.
[[gnu::noinline]] char* PutEscaped(char* p, std::string_view bytes) {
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

// `n` bytes from `from` at `p`.
inline char* PutBytes(char* p, const char* from, std::size_t n) {
    pe::CopyShort(p, from, n);
    return p + n;
}

// Writes `bytes` shown at `p`, which has room for Measure(bytes).bytes. A
// number's eight or sixteen digits are one fixed move each.
inline char* PutShown(char* p, std::string_view bytes, std::size_t shownBytes) {
    const std::size_t n = bytes.size();
    if (shownBytes != n) return PutEscaped(p, bytes);
    if (n == 8) std::memcpy(p, bytes.data(), 8);
    else if (n == 16) std::memcpy(p, bytes.data(), 16);
    else return PutBytes(p, bytes.data(), n);  // an empty cell may have no bytes at all behind it
    return p + n;
}

// Rows `first` to `end` of a thunk list as Table writes its cells
// (ThunkRowText's texts), made straight from their numbers into the room for
// each: the list may hold a million rows. What is the same on every row
// (where each column starts, as its numbers' digits decide) is worked out
// once. `plain`: bytes known to need no escaping.
static_assert(kThunkColumns[1].width >= 8, "a hint's eight digits fit its column, so the names line up");
void ThunkLines(TextBlock& out, std::size_t indent, const std::array<Column, 4>& columns,
                const imports::ThunkList& rows, std::size_t first, std::size_t end, std::string_view plain) {
    const imports::ThunkRowValues* const values = rows.values.data();
    const std::string_view* const names = rows.names.data();
    const std::uint32_t hexDigits = rows.hexDigits;
    const std::uint32_t digits = hexDigits == 16 ? 16 : 8;
    const auto plainAt = reinterpret_cast<std::uintptr_t>(plain.data());
    const std::size_t plainSize = plain.size();
    // A cell narrower than its column is padded to it, and two spaces follow.
    const std::size_t hintAt = indent + std::max(columns[0].width, std::size_t{digits}) + 2;
    const std::size_t nameAt = hintAt + std::max(columns[1].width, std::size_t{8}) + 2;
    const std::size_t nameWidth = columns[2].width;
    // Spaces are written in runs of these, past where they are needed.
    constexpr std::size_t kRun = sizeof kSpaces;
    const std::size_t runs = (nameAt + kRun - 1) / kRun;
    char ordinal[8];
    std::string unreadable;
    for (std::size_t i = first; i < end; ++i) {
        const imports::ThunkRowValues& v = values[i];
        const std::string_view name = imports::ThunkRowName(v, names[i], hexDigits, ordinal, unreadable);
        const auto at = reinterpret_cast<std::uintptr_t>(name.data()) - plainAt;
        const Shown shown = at <= plainSize && name.size() <= plainSize - at ? Shown{name.size(), name.size()}
                                                                              : Measure(name);
        const std::size_t room = runs * kRun + shown.bytes + nameWidth + 2 + kRun + digits + 1;
        char* const start = out.extend(room);
        for (std::size_t r = 0; r < runs; ++r) std::memcpy(start + r * kRun, kSpaces, kRun);
        char* last = PutHex(start + indent, v.entry, digits);  // after the last cell that is not empty
        if (v.hasHint) {
            PutHex8(start + hintAt, v.hint);
            last = start + hintAt + 8;
        }
        char* p = start + nameAt;
        if (!name.empty()) last = p = PutShown(p, name, shown.bytes);
        if (v.hasAddress) {
            p = PutSpaces(p, nameWidth - std::min(nameWidth, shown.width) + 2);
            last = PutHex(p, v.address, digits);
        }
        *last++ = '\n';
        out.truncate(out.size() - room + static_cast<std::size_t>(last - start));
    }
}

// A section header's row as Table writes its cells (FormatSectionRow's
// texts), made from its numbers: the table may hold 65535 of them.
void SectionLine(TextBlock& out, std::size_t indent, std::size_t lineRoom,
                 const std::array<Column, views::kSectionColumns>& columns, const pe::SectionHeader& h) {
    const std::string_view name = h.nameText();
    const Shown shown = Measure(name);
    const std::size_t room = lineRoom + shown.bytes + 8 * (views::kSectionColumns - 1);
    char* const start = out.extend(room);
    char* p = PutSpaces(start, indent);
    p = PutSpaces(PutShown(p, name, shown.bytes), columns[0].width - std::min(columns[0].width, shown.width) + 2);
    const auto numbers = SectionNumbers(h);
    for (std::size_t c = 1; c < views::kSectionColumns; ++c) {
        PutHex8(p, numbers[c - 1]);
        p += 8;
        if (c + 1 < views::kSectionColumns) p = PutSpaces(p, columns[c].width - std::min<std::size_t>(columns[c].width, 8) + 2);
    }
    *p++ = '\n';
    out.truncate(out.size() - room + static_cast<std::size_t>(p - start));
}

// Rows of cells, each column of its own fixed width, two spaces apart: one
// changed row changes one line of a diff. A longer cell runs on into the
// next column's room and shifts only its own line. The last column is not
// padded, so no line ends in spaces. Tables run to a million rows: a row is
// written straight into room made for it, a batch of rows at a time.
// `rows[i][c]` gives cell c of row i.
// `plain`: bytes known to need no escaping, which cells may lie in.
template <std::size_t N, class Rows>
void Table(Output& output, std::size_t indent, const std::array<Column, N>& columns, const Rows& rows,
           std::string_view notice, std::string_view plain = {}) {
    TextBlock& out = output.text();
    std::size_t lineRoom = indent + 1 + sizeof kSpaces;
    for (std::size_t c = 0; c + 1 < N; ++c) lineRoom += columns[c].width + 2;
    // A number's cell is its eight digits or nothing: only the others are looked at.
    const auto shown = [&](std::size_t c, std::string_view cell) {
        return columns[c].numeric || AsTheyAre(cell) ? Shown{cell.size(), cell.size()} : Measure(cell);
    };
    // One line into room for it; `cellAt` gives a cell's text.
    const auto line = [&](const auto& cellAt) {
        std::array<std::string_view, N> cells;
        std::array<Shown, N> s;
        std::size_t room = lineRoom;
        for (std::size_t c = 0; c < N; ++c) {
            cells[c] = cellAt(c);
            room += (s[c] = shown(c, cells[c])).bytes;
        }
        char* const start = out.extend(room);
        char* p = PutSpaces(start, indent);
        char* end = p;  // after the last cell that is not empty
        for (std::size_t c = 0; c < N; ++c) {
            const std::string_view cell = cells[c];
            char* cellEnd = PutShown(p, cell, s[c].bytes);
            if (!cell.empty()) end = cellEnd;
            if (c + 1 == N) break;
            p = PutSpaces(cellEnd, columns[c].width - std::min(columns[c].width, s[c].width) + 2);
        }
        *end++ = '\n';
        out.truncate(out.size() - room + static_cast<std::size_t>(end - start));
    };
    const auto captions = [&](std::size_t c) { return columns[c].caption; };
    if constexpr (std::is_same_v<Rows, imports::ThunkList>) {
        // Every DLL's thunk table has the same captions: their line is made once.
        static thread_local std::string captionLine;
        static thread_local std::size_t captionIndent = SIZE_MAX;
        if (captionIndent == indent) {
            out.append(captionLine);
        } else {
            const std::size_t from = out.size();
            line(captions);
            captionLine.assign(out.view().substr(from));
            captionIndent = indent;
        }
    } else {
        line(captions);
    }
    constexpr std::size_t kBatch = 8192;
    for (std::size_t first = 0; first < rows.size(); first += kBatch) {
        const std::size_t end = std::min(first + kBatch, rows.size());
        if constexpr (std::is_same_v<Rows, imports::ThunkList>) {
            ThunkLines(out, indent, columns, rows, first, end, plain);
        } else {
            for (std::size_t i = first; i < end; ++i) {
                if constexpr (std::is_same_v<Rows, std::span<const pe::SectionHeader>>) {
                    SectionLine(out, indent, lineRoom, columns, rows[i]);
                } else {
                    const auto& row = rows[i];
                    line([&](std::size_t c) -> std::string_view { return row[c]; });
                }
            }
        }
        output.spill();
    }
    // Where the list shows it: in the Name column of a row of its own.
    if (!notice.empty()) line([&](std::size_t c) { return c == 2 ? notice : std::string_view(); });
}

// AppendShown of bytes that are not a path.
inline std::size_t Append(TextBlock& out, std::string_view bytes) {
    const Shown s = Measure(bytes);
    PutShown(out.extend(s.bytes), bytes, s.bytes);
    return s.width;
}

}  // namespace

std::size_t AppendShown(TextBlock& out, std::string_view bytes, bool path) {
    if (!path) return Append(out, bytes);
    // A path's bytes from 0x80 up are its own encoding's, not Latin-1: UTF-8
    // stays as it is, except the C1 controls; anything else is escaped byte
    // by byte, so what is written is always UTF-8 and always one line.
    std::size_t width = 0;
    const auto escape = [&](unsigned char b) {
        const char e[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
        out.append(e, 4);
        width += 4;
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = Utf8SequenceAt(bytes, i);
        if (n == 1 && Plain(b)) {
            out += bytes[i];
            ++width;
        } else if (n <= 1 || (b == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0)) {
            for (std::size_t k = 0; k < (n == 0 ? 1 : n); ++k) escape(static_cast<unsigned char>(bytes[i + k]));
        } else {
            out.append(bytes.data() + i, n);
            ++width;
        }
        i += n == 0 ? 1 : n;
    }
    return width;
}

std::string ShownPath(std::string_view path) {
    TextBlock block;
    AppendShown(block, path, true);
    return std::string(block.view());
}

void TextWriter::line(std::size_t indent, std::string_view bytes) {
    AppendSpaces(out_, indent);
    Append(out_, bytes);
    out_ += '\n';
}

namespace {

// What a field shows after its text: the value in decimal, the flags' names.
// Its length, and the bytes themselves at `p` (which has room for them).
[[gnu::noinline]] std::size_t ExtrasSize(const Field& f) {
    std::size_t n = 0;
    if (f.decimal && f.value) {
        char digits[24];
        n += 4 + static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *f.value).ptr - digits);
    }
    if (f.flags)
        for (std::size_t i = 0; i < f.flags->size(); ++i) n += (i == 0 ? 2 : 3) + (*f.flags)[i].size();
    return n;
}
[[gnu::noinline]] char* PutExtras(const Field& f, char* p) {
    const auto put = [&](std::string_view piece) { p = PutBytes(p, piece.data(), piece.size()); };
    if (f.decimal && f.value) {
        put("  (");
        p = std::to_chars(p, p + 20, *f.value).ptr;
        *p++ = ')';
    }
    if (f.flags)
        for (std::size_t i = 0; i < f.flags->size(); ++i) {
            put(i == 0 ? "  " : " | ");
            put((*f.flags)[i]);
        }
    return p;
}
inline bool HasExtras(const Field& f) { return f.flags || (f.decimal && f.value); }
inline std::size_t Extras(const Field& f) { return HasExtras(f) ? ExtrasSize(f) : 0; }

// A path of plain bytes is shown as any other text; the rest of them go the
// slow way, through a scratch block.
inline bool SlowPath(const Field& f) { return f.path && !AsTheyAre(f.text); }
inline ShownCell MeasureCell(const Field& f) {
    ShownCell c;
    if (SlowPath(f)) {
        TextBlock pathScratch;
        const std::size_t w = AppendShown(pathScratch, f.text, true);
        c.width = w;
        c.bytes = pathScratch.size();
    } else {
        const Shown m = Measure(f.text);
        c.width = m.width;
        c.bytes = m.bytes;
    }
    c.extras = Extras(f);
    return c;
}
// Writes the cell at `p`, which has room for its measure.
inline char* PutCell(char* p, const Field& f, const ShownCell& c) {
    if (SlowPath(f)) {
        TextBlock pathScratch;
        AppendShown(pathScratch, f.text, true);
        if (!pathScratch.empty()) p = static_cast<char*>(std::memcpy(p, pathScratch.data(), pathScratch.size())) + pathScratch.size();
    } else {
        p = PutShown(p, f.text, c.bytes);
    }
    return c.extras != 0 ? PutExtras(f, p) : p;
}

}  // namespace

void TextWriter::fields(std::span<const Field> list, std::size_t indent) {
    // All the lines in one room, with PutSpaces' slack: the labels' width and
    // the cells' measures first.
    std::size_t width = 0;
    std::size_t cellBytes = 0;
    std::vector<ShownCell>& measured = cellsShown_;
    measured.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        width = std::max(width, LabelWidth(list[i].label));
        measured[i] = MeasureCell(list[i]);
        cellBytes += measured[i].bytes + measured[i].extras;
    }
    const std::size_t room = list.size() * (indent + width + 3) + cellBytes + sizeof kSpaces;
    char* const start = out_.extend(room);
    char* p = start;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Field& f = list[i];
        p = PutBytes(PutSpaces(p, indent), f.label.data(), f.label.size());
        if (NeedsColon(f.label)) *p++ = ':';
        p = PutCell(PutSpaces(p, width - LabelWidth(f.label) + 2), f, measured[i]);
        // No line ends in spaces; the label's colon ends the trimming.
        while (p[-1] == ' ') --p;
        *p++ = '\n';
    }
    out_.truncate(out_.size() - room + static_cast<std::size_t>(p - start));
}

void TextWriter::panelFields(std::span<const Field> list) {
    constexpr std::size_t kIndent = 6;
    bool same = list.size() == panelLabels_.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Only texts are written this way; anything more goes the usual way.
        if (list[i].path || HasExtras(list[i])) {
            fields(list, kIndent);
            return;
        }
        same = same && list[i].label.data() == panelLabels_[i].data() && list[i].label.size() == panelLabels_[i].size();
    }
    if (!same) {
        std::size_t width = 0;
        for (const Field& f : list) width = std::max(width, LabelWidth(f.label));
        panelLabels_.clear();
        panelStarts_.clear();
        for (const Field& f : list) {
            std::string start(kIndent, ' ');
            start += f.label;
            if (NeedsColon(f.label)) start += ':';
            start.append(width - LabelWidth(f.label) + 2, ' ');
            panelLabels_.push_back(f.label);
            panelStarts_.push_back(std::move(start));
        }
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view start = panelStarts_[i], text = list[i].text;
        // A number's eight digits: nothing to escape, nothing to trim.
        if (text.size() == 8 && text.back() != ' ' && AsTheyAre(text)) {
            char* p = PutBytes(out_.extend(start.size() + 9), start.data(), start.size());
            std::memcpy(p, text.data(), 8);
            p[8] = '\n';
            continue;
        }
        const Shown m = Measure(text);
        char* p = out_.extend(start.size() + m.bytes);
        PutShown(PutBytes(p, start.data(), start.size()), text, m.bytes);
        EndLine(out_);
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
    std::vector<std::size_t>& width = widths_;
    width.resize(n);
    for (std::size_t c = 0; c < n; ++c) width[c] = std::max(columns[c].width, columns[c].caption.size());
    // Every cell is measured once; only a column without a width of its own
    // takes its width from them.
    std::vector<ShownCell>& measured = cellsShown_;
    measured.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        measured[i] = MeasureCell(cells[i]);
        if (columns[i % n].width == 0)
            width[i % n] = std::max(width[i % n], measured[i].width + measured[i].extras);
    }
    std::size_t lineRoom = 2 + sizeof kSpaces;
    for (std::size_t c = 0; c < n; ++c) lineRoom += width[c] + 2;
    // One line in one room; `size(c)` gives the bytes cell c takes, `put(c, p)`
    // writes it at p and gives its end and the columns it took.
    const auto line = [&](const auto& size, const auto& put) {
        std::size_t room = lineRoom;
        for (std::size_t c = 0; c < n; ++c) room += size(c);
        char* const start = out_.extend(room);
        char* p = PutSpaces(start, 2);
        for (std::size_t c = 0; c < n; ++c) {
            const auto [end, w] = put(c, p);
            p = c + 1 < n ? PutSpaces(end, width[c] - std::min(width[c], w) + 2) : end;
        }
        out_.truncate(out_.size() - room + static_cast<std::size_t>(p - start));
        EndLine(out_);
    };
    line([&](std::size_t c) { return columns[c].caption.size(); },
         [&](std::size_t c, char* p) {
             const std::string_view caption = columns[c].caption;
             if (!caption.empty()) std::memcpy(p, caption.data(), caption.size());
             return std::pair<char*, std::size_t>(p + caption.size(), caption.size());
         });
    for (std::size_t row = 0; (row + 1) * n <= cells.size(); ++row) {
        const std::size_t first = row * n;
        line([&](std::size_t c) { return measured[first + c].bytes + measured[first + c].extras; },
             [&](std::size_t c, char* p) {
                 const ShownCell& m = measured[first + c];
                 return std::pair<char*, std::size_t>(PutCell(p, cells[first + c], m), m.width + m.extras);
             });
        output_.spill();
    }
}

namespace {

// The data directory table is the same text in every file but for its 32
// numbers: table() makes it once with marks where they go, and each file
// copies it and writes its numbers over the marks.
struct DataDirectoryText {
    std::string text;
    std::array<std::array<std::size_t, 2>, pe::kDataDirectoryEntries> at{};  // each row's address and size
};
const DataDirectoryText& DataDirectoryTemplate() {
    static const DataDirectoryText made = [] {
        pe::DataDirectoryTable marks;
        marks.fill({0xAAAAAAAA, 0xBBBBBBBB});
        Output scratch;
        TextWriter(scratch).DumpWriter::dataDirectories(marks);
        DataDirectoryText t{scratch.str()};
        // No name holds eight A or B in a row.
        std::size_t from = 0;
        for (auto& row : t.at) {
            row[0] = t.text.find("AAAAAAAA", from);
            row[1] = t.text.find("BBBBBBBB", row[0]);
            from = row[1];
        }
        return t;
    }();
    return made;
}

}  // namespace

void TextWriter::dataDirectories(const pe::DataDirectoryTable& directories) {
    const DataDirectoryText& t = DataDirectoryTemplate();
    char* const p = out_.extend(t.text.size());
    std::memcpy(p, t.text.data(), t.text.size());
    for (std::size_t i = 0; i < directories.size(); ++i) {
        PutHex8(p + t.at[i][0], directories[i].virtualAddress);
        PutHex8(p + t.at[i][1], directories[i].size);
    }
    output_.spill();
}

void TextWriter::sections(std::span<const pe::SectionHeader> headers) {
    out_ += "\nSection Headers\n";
    Table<views::kSectionColumns>(output_, 2, kSectionColumns, headers, {});
}

// The generic table's lines for these cells, written from the headers: the
// Name column of its fixed width, the last column never padded.
void TextWriter::sectionFlags(std::span<const pe::SectionHeader> headers,
                              std::span<const std::vector<std::string>* const> flags) {
    static_assert(std::size(kSectionFlagsColumns) == 2 && kSectionFlagsColumns[0].width > 0);
    const std::size_t nameWidth = std::max(kSectionFlagsColumns[0].width, kSectionFlagsColumns[0].caption.size());
    out_ += "\nSection Flags\n";
    const auto line = [&](std::string_view name, const auto& rest, std::size_t restBytes) {
        const Shown shown = Measure(name);
        const std::size_t room = 2 + shown.bytes + nameWidth + 2 + restBytes + 1 + sizeof kSpaces;
        char* const start = out_.extend(room);
        char* p = PutShown(PutSpaces(start, 2), name, shown.bytes);
        p = rest(PutSpaces(p, nameWidth - std::min(nameWidth, shown.width) + 2));
        *p++ = '\n';
        out_.truncate(out_.size() - room + static_cast<std::size_t>(p - start));
    };
    const std::string_view caption = kSectionFlagsColumns[1].caption;
    line(kSectionFlagsColumns[0].caption, [&](char* p) { return PutBytes(p, caption.data(), caption.size()); },
         caption.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::vector<std::string>& names = *flags[i];
        std::size_t bytes = 8;
        for (std::size_t k = 0; k < names.size(); ++k) bytes += (k == 0 ? 2 : 3) + names[k].size();
        line(headers[i].nameText(),
             [&](char* p) {
                 PutHex8(p, headers[i].characteristics);
                 p += 8;
                 for (std::size_t k = 0; k < names.size(); ++k) {
                     p = PutBytes(p, k == 0 ? "  " : " | ", k == 0 ? 2 : 3);
                     p = PutBytes(p, names[k].data(), names[k].size());
                 }
                 return p;
             },
             bytes);
        if (i % 8192 == 8191) output_.spill();
    }
    output_.spill();
}

void TextWriter::beginImports() { out_ += "\nImport Table\n"; }

void TextWriter::beginDll(const DllItem& item) {
    line(2, item.text);
    functionsTitled_ = false;
    plainNames_ = {};
}

void TextWriter::function(std::string_view text) {
    if (!functionsTitled_) out_ += "    functions:\n";
    functionsTitled_ = true;
    // One write for the line: a tree holds up to two million of them.
    if (AsTheyAre(text)) {
        char* p = out_.extend(6 + text.size() + 1);
        std::memcpy(p, kSpaces, 6);
        PutBytes(p + 6, text.data(), text.size());
        p[6 + text.size()] = '\n';
        return;
    }
    const Shown s = Measure(text);
    char* p = out_.extend(6 + s.bytes + 1);
    std::memcpy(p, kSpaces, 6);
    p = PutShown(p + 6, text, s.bytes);
    *p = '\n';
}

void TextWriter::functions(const imports::ImportTree& tree, std::size_t dll) {
    const std::span<const imports::ImportTree::Span> spans = tree.functionSpans(dll);
    // All of them looked at in one pass: mostly none needs escaping.
    const std::string_view all = tree.functionTexts(dll);
    if (spans.empty() || !LongAsTheyAre(all)) {
        DumpWriter::functions(tree, dll);
        return;
    }
    plainNames_ = all;
    if (!functionsTitled_) out_ += "    functions:\n";
    functionsTitled_ = true;
    // Each line is its six spaces, the text and the end of line, written a
    // batch at a time into room for exactly that (and a fixed store's slack).
    const char* const buffer = tree.textBuffer().data();
    constexpr std::size_t kBatch = 8192;
    for (std::size_t first = 0; first < spans.size(); first += kBatch) {
        const std::span<const imports::ImportTree::Span> batch = spans.subspan(first, std::min(kBatch, spans.size() - first));
        const std::size_t bytes = batch.front().offset + batch.front().length - batch.back().offset;
        const std::size_t room = bytes + 7 * batch.size();
        char* p = out_.extend(room + 8);
        for (const imports::ImportTree::Span s : batch) {
            std::memcpy(p, kSpaces, 8);
            p = PutBytes(p + 6, buffer + s.offset, s.length);
            *p++ = '\n';
        }
        out_.truncate(out_.size() - 8);
        output_.spill();
    }
}

void TextWriter::descriptor(std::span<const Field> list, const imports::ThunkList& rows, std::string_view notice) {
    out_ += "    descriptor:\n";
    panelFields(list);
    out_ += "    thunks:\n";
    Table<4>(output_, 6, kThunkColumns, rows, notice, plainNames_);
}

void TextWriter::endImports(std::string_view notice) {
    if (!notice.empty()) line(2, notice);
}

void TextWriter::exports(std::span<const Field> list, const exports::ExportTable& table) {
    // Most files have no export directory, and all of them show the same
    // lines for it: the labels with nothing beside them and the captions.
    // Kept from the first such file, for as long as the labels stay the same.
    const bool blank = table.rowCount() == 0 && table.leftOut().empty() &&
                       std::all_of(list.begin(), list.end(), [](const Field& f) { return f.text.empty() && !HasExtras(f); });
    if (blank && !blankExports_.empty() && std::equal(list.begin(), list.end(), blankExportLabels_.begin(), blankExportLabels_.end(),
                            [](const Field& f, const std::string& label) { return f.label == label; })) {
        out_.append(blankExports_);
        return;
    }
    const std::size_t start = out_.size();
    exportLines(list, table);
    if (blank) {
        // Nothing was spilled: the lines from `start` are all in the block.
        blankExports_.assign(out_.view().substr(start));
        blankExportLabels_.assign(list.size(), std::string());
        for (std::size_t i = 0; i < list.size(); ++i) blankExportLabels_[i] = list[i].label;
    }
    output_.spill();
}

void TextWriter::exportLines(std::span<const Field> list, const exports::ExportTable& table) {
    out_ += "\nExport Table\n";
    fields(list, 2);
    out_ += "  exports:\n";
    // The list's four columns at their fixed widths, as the other tables.
    constexpr std::size_t kIndent = 4;
    const auto& columns = kExportListColumns;
    std::size_t lineRoom = kIndent + 1 + sizeof kSpaces;
    for (std::size_t c = 0; c + 1 < columns.size(); ++c) lineRoom += columns[c].width + 2;
    const auto line = [&](const std::array<std::string_view, 4>& cells) {
        std::array<Shown, 4> s;
        std::size_t room = lineRoom;
        for (std::size_t c = 0; c < 4; ++c) {
            const std::string_view cell = cells[c];
            s[c] = columns[c].numeric || AsTheyAre(cell) ? Shown{cell.size(), cell.size()} : Measure(cell);
            room += s[c].bytes;
        }
        char* const start = out_.extend(room);
        char* p = PutSpaces(start, kIndent);
        char* end = p;  // after the last cell that is not empty
        for (std::size_t c = 0; c < 4; ++c) {
            char* cellEnd = PutShown(p, cells[c], s[c].bytes);
            if (!cells[c].empty()) end = cellEnd;
            if (c == 3) break;
            p = PutSpaces(cellEnd, columns[c].width - std::min(columns[c].width, s[c].width) + 2);
        }
        *end++ = '\n';
        out_.truncate(out_.size() - room + static_cast<std::size_t>(end - start));
    };
    line(std::array<std::string_view, 4>{columns[0].caption, columns[1].caption, columns[2].caption, columns[3].caption});
    for (std::size_t i = 0; i < table.rowCount(); ++i) {
        const exports::Export& e = table.row(i);
        char digits[20];
        const auto n = static_cast<std::size_t>(std::to_chars(digits, digits + 20, e.ordinal()).ptr - digits);
        char hex[8];
        if (!e.orphaned()) PutHex8(hex, e.rva);
        line(std::array<std::string_view, 4>{std::string_view(digits, n),
                                             e.orphaned() ? exports::kOrphanedText : std::string_view(hex, 8),
                                             table.name(e), table.forwarder(e)});
        if (i % 8192 == 8191) output_.spill();
    }
    if (!table.leftOut().empty()) line(std::array<std::string_view, 4>{std::string_view(), std::string_view(), table.leftOut(), std::string_view()});
}

}  // namespace korvane::dump
