#include "dump/text_printer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "dump/byte_scan.h"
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

// True when every byte is shown as itself and the text ends in no space:
// no line ends in spaces, so a text's spaces at its end are escaped.
inline bool ShownAsTheyAre(std::string_view bytes) {
    return AsTheyAre(bytes) && (bytes.empty() || bytes.back() != ' ');
}

// Where a text's run of spaces at its end begins: those are written as \x20.
inline std::size_t SpacesAtEnd(std::string_view bytes) {
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == ' ') --end;
    return end;
}

[[gnu::noinline]] Shown MeasureEscaped(std::string_view bytes) {
    Shown s;
    const std::size_t spaces = SpacesAtEnd(bytes);
    for (std::size_t i = 0; i < spaces; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const bool escaped = !Plain(b) && b < 0xA0;
        s.width += escaped ? 4 : 1;
        s.bytes += escaped ? 4 : Plain(b) ? 1 : 2;
    }
    s.width += 4 * (bytes.size() - spaces);
    s.bytes += 4 * (bytes.size() - spaces);
    return s;
}

inline Shown Measure(std::string_view bytes) {
    return ShownAsTheyAre(bytes) ? Shown{bytes.size(), bytes.size()} : MeasureEscaped(bytes);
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

// Ends a line: no line ends in spaces.
void EndLine(TextBlock& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
}

// Writes `bytes` escaped at `p`.
[[gnu::noinline]] char* PutEscaped(char* p, std::string_view bytes) {
    const auto escape = [&](unsigned char b) {
        *p++ = '\\';
        *p++ = 'x';
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 0xF];
    };
    const std::size_t spaces = SpacesAtEnd(bytes);
    for (std::size_t i = 0; i < spaces; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (Plain(b)) {
            *p++ = static_cast<char>(b);
        } else if (b < 0xA0) {
            escape(b);
        } else {
            *p++ = static_cast<char>(0xC0 | (b >> 6));
            *p++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    for (std::size_t i = spaces; i < bytes.size(); ++i) escape(' ');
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

// AppendShown of bytes that are not a path.
inline std::size_t Append(TextBlock& out, std::string_view bytes) {
    const Shown s = Measure(bytes);
    PutShown(out.extend(s.bytes), bytes, s.bytes);
    return s.width;
}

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

// A column's width in the text: at least its caption's.
std::size_t WidthOf(const Column& c) { return std::max(c.width, c.caption.size()); }

// Rows are written and spilled this many at a time.
constexpr std::size_t kBatch = 8192;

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

// --- files, objects and lists ----------------------------------------------

void TextPrinter::beginFile(ConstText title, std::span<const Field> fields) {
    if (!firstFile_) out_ += '\n';
    firstFile_ = false;
    levels_.clear();
    indent_ = 2;
    line(0, title);
    fieldLines(fields, 2);
}

[[gnu::always_inline]] inline void TextPrinter::line(std::size_t indent, std::string_view bytes, std::string_view end) {
    const Shown s = Measure(bytes);
    char* p = PutSpaces(out_.extend(indent + s.bytes + end.size() + sizeof kSpaces), indent);
    p = PutBytes(PutShown(p, bytes, s.bytes), end.data(), end.size());
    out_.truncate(static_cast<std::size_t>(p - out_.data()));
}

[[gnu::always_inline]] inline std::size_t TextPrinter::title(ConstText text) {
    // A part of the file: after a blank line, at the left. Anything within
    // it: a heading, where it has one.
    const bool part = levels_.empty();
    const std::size_t at = part ? 0 : indent_;
    if (!part && text.empty()) return at;
    if (!text.printable() || at > sizeof kSpaces) return escapedTitle(text, part, at);
    // Korvane's own titles: as they are, in one move.
    constexpr std::size_t kRoom = 1 + sizeof kSpaces + 2;
    char* const start = out_.extend(kRoom + text.size());
    char* p = start;
    if (part) *p++ = '\n';
    std::memcpy(p, kSpaces, sizeof kSpaces);
    p = PutBytes(p + at, text.data(), text.size());
    if (!part) *p++ = ':';
    *p++ = '\n';
    out_.truncate(out_.size() - kRoom - text.size() + static_cast<std::size_t>(p - start));
    return at + 2;
}

std::size_t TextPrinter::escapedTitle(ConstText text, bool part, std::size_t at) {
    if (part) out_ += '\n';
    line(at, text, part ? "\n" : ":\n");
    return at + 2;
}

void TextPrinter::beginObject(ConstText, ConstText text) { push(title(text)); }

[[gnu::always_inline]] inline void TextPrinter::itemLine(std::size_t indent, std::string_view text) {
    // An empty item's line is empty: no line ends in spaces.
    if (text.empty()) out_ += '\n';
    else line(indent, text);
}

void TextPrinter::beginItem(std::string_view text) {
    itemLine(indent_, text);
    push(indent_ + 2);
}

void TextPrinter::endObject() {
    if (levels_.size() <= plainDepth_) plainTexts_ = {};
    pop();
    output_.spill();
}

void TextPrinter::beginList(ConstText, ConstText text) { push(title(text)); }

void TextPrinter::endList() {
    pop();
    output_.spill();
}

// --- fields ----------------------------------------------------------------

void TextPrinter::writeFields(std::span<const Field> list, ConstText heading) {
    // Facts for scripts alone show nothing, not even a heading.
    if (std::none_of(list.begin(), list.end(), [](const Field& f) { return f.inText; })) return;
    fieldLines(list, heading.empty() ? indent_ : title(heading));
}

[[gnu::always_inline]] inline bool TextPrinter::keptFieldLines(std::span<const Field> list, std::size_t indent) {
    // The group last written, mostly the one written again (DLL after DLL),
    // is looked at first, as the fields are.
    const FieldStarts* kept = &fieldStarts_[lastFieldStarts_];
    bool same = kept->indent == indent && kept->labels.size() == list.size();
    bool empty = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Field& f = list[i];
        // Only texts under labels are written this way.
        if (!f.inText || f.label.empty() || f.path || HasExtras(f)) return false;
        same = same && f.label.same(kept->labels[i]);
        empty = empty && f.text.empty();
    }
    if (!same) {
        // Groups follow one another in the same order file after file: the
        // one that followed this one last time is looked at next.
        const std::size_t before = lastFieldStarts_;
        kept = fieldStarts(list, indent, fieldStarts_[before].next);
        fieldStarts_[before].next = lastFieldStarts_;
    }
    // A group with nothing in it, as an image without exports shows: its labels alone.
    if (empty) {
        out_.append(kept->empty);
        return true;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view start = kept->starts[i], text = list[i].text;
        // A number's eight digits: nothing to escape, nothing to trim.
        if (text.size() == 8 && text.back() != ' ' && AsTheyAre(text)) {
            char* p = PutBytes(out_.extend(start.size() + 9), start.data(), start.size());
            std::memcpy(p, text.data(), 8);
            p[8] = '\n';
            continue;
        }
        // An empty field ends at its label's colon.
        if (text.empty()) {
            const std::size_t n = kept->labelEnds[i];
            char* p = PutBytes(out_.extend(n + 1), start.data(), n);
            *p = '\n';
            continue;
        }
        const Shown m = Measure(text);
        char* p = out_.extend(start.size() + m.bytes);
        PutShown(PutBytes(p, start.data(), start.size()), text, m.bytes);
        EndLine(out_);
    }
    return true;
}

void TextPrinter::fieldLines(std::span<const Field> list, std::size_t indent) {
    if (keptFieldLines(list, indent)) return;
    // All the lines in one room, with PutSpaces' slack: the labels' width and
    // the cells' measures first.
    std::size_t width = 0;
    std::size_t cellBytes = 0;
    ShownCell measured[16];
    std::vector<ShownCell> more;
    ShownCell* const m = list.size() <= std::size(measured) ? measured : (more.resize(list.size()), more.data());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].inText) continue;
        if (!list[i].label.empty()) width = std::max(width, LabelWidth(list[i].label));
        m[i] = MeasureCell(list[i]);
        cellBytes += m[i].bytes + m[i].extras;
    }
    const std::size_t room = list.size() * (indent + width + 3) + cellBytes + sizeof kSpaces;
    char* const start = out_.extend(room);
    char* p = start;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Field& f = list[i];
        if (!f.inText) continue;
        // A field without a label is its text alone, where it has one.
        if (f.label.empty()) {
            if (f.text.empty()) continue;
            p = PutCell(PutSpaces(p, indent), f, m[i]);
            *p++ = '\n';
            continue;
        }
        p = PutBytes(PutSpaces(p, indent), f.label.data(), f.label.size());
        if (NeedsColon(f.label)) *p++ = ':';
        p = PutCell(PutSpaces(p, width - LabelWidth(f.label) + 2), f, m[i]);
        // No line ends in spaces; the label's colon ends the trimming.
        while (p[-1] == ' ') --p;
        *p++ = '\n';
    }
    out_.truncate(out_.size() - room + static_cast<std::size_t>(p - start));
}

const TextPrinter::FieldStarts* TextPrinter::fieldStarts(std::span<const Field> list, std::size_t indent,
                                                         std::size_t first) {
    const auto same = [&](const FieldStarts& s) {
        if (s.labels.size() != list.size() || (!list.empty() && !s.labels[0].same(list[0].label)) || s.indent != indent)
            return false;
        for (std::size_t i = 1; i < list.size(); ++i)
            if (!list[i].label.same(s.labels[i])) return false;
        return true;
    };
    if (same(fieldStarts_[first])) return &fieldStarts_[lastFieldStarts_ = first];
    const char* const firstLabel = list.empty() ? nullptr : list[0].label.data();
    for (std::size_t k = 0; k < fieldStarts_.size(); ++k)
        if (firstLabels_[k] == firstLabel && same(fieldStarts_[k])) return &fieldStarts_[lastFieldStarts_ = k];
    lastFieldStarts_ = nextFieldStarts_++ % fieldStarts_.size();
    firstLabels_[lastFieldStarts_] = firstLabel;
    FieldStarts& s = fieldStarts_[lastFieldStarts_];
    std::size_t width = 0;
    for (const Field& f : list) width = std::max(width, LabelWidth(f.label));
    s.indent = indent;
    s.labels.clear();
    s.starts.clear();
    s.labelEnds.clear();
    s.empty.clear();
    for (const Field& f : list) {
        std::string start(indent, ' ');
        start += f.label;
        if (NeedsColon(f.label)) start += ':';
        s.labelEnds.push_back(start.size());
        s.empty += start;
        s.empty += '\n';
        start.append(width - LabelWidth(f.label) + 2, ' ');
        s.labels.push_back(f.label);
        s.starts.push_back(std::move(start));
    }
    return &s;
}

// --- lists -----------------------------------------------------------------

namespace {

// The room the lines of packed items take at `indent`, and a fixed store's slack.
std::size_t ItemsRoom(std::span<const imports::ImportTree::Span> items, std::size_t indent) {
    const std::size_t bytes = items.empty() ? 0 : items.front().offset + items.front().length - items.back().offset;
    return bytes + (indent + 1) * items.size() + sizeof kSpaces;
}

}  // namespace

char* TextPrinter::itemOnItsOwn(char* p, std::size_t indent, const char* buffer,
                                std::span<const imports::ImportTree::Span> rest) {
    out_.truncate(static_cast<std::size_t>(p - out_.data()));
    itemLine(indent, {buffer + rest.front().offset, rest.front().length});
    return out_.extend(ItemsRoom(rest.subspan(1), indent));
}

void TextPrinter::list(ConstText, ConstText heading, const Texts& items) {
    const std::size_t count = items.size();
    if (count == 0) return;
    const std::size_t at = title(heading);
    const PackedTexts packed = items.packed();
    // All of them looked at in one pass: mostly none needs escaping.
    if (packed.spans.empty() || !LongAsTheyAre(packed.all)) {
        for (std::size_t i = 0; i < count; ++i) {
            itemLine(at, items.at(i));
            if (i % kBatch == kBatch - 1) output_.spill();
        }
        output_.spill();
        return;
    }
    plainTexts_ = packed.all;
    plainDepth_ = levels_.size();
    // Each line is its indent, the text and the end of line, written a
    // batch at a time into room for exactly that (and a fixed store's
    // slack). An empty text, or one that ends in a space, is written on its own.
    const std::span<const imports::ImportTree::Span> spans = packed.spans;
    const auto roomFor = [&](std::span<const imports::ImportTree::Span> rest) { return ItemsRoom(rest, at); };
    // Most items' texts need nothing; one that is empty or ends in a space
    // closes the room, is written on its own, and the room opens again.
    const char* const buffer = packed.buffer;
    const auto onItsOwn = [&](char* p, std::span<const imports::ImportTree::Span> rest) {
        return itemOnItsOwn(p, at, buffer, rest);
    };
    const auto irregular = [buffer](imports::ImportTree::Span s) {
        return s.length == 0 || buffer[s.offset + s.length - 1] == ' ';
    };
    for (std::size_t first = 0; first < spans.size(); first += kBatch) {
        const std::span<const imports::ImportTree::Span> batch = spans.subspan(first, std::min(kBatch, spans.size() - first));
        char* p = out_.extend(roomFor(batch));
        // A short indent is one fixed store.
        if (at <= 8) {
            for (std::size_t k = 0; k < batch.size(); ++k) {
                const imports::ImportTree::Span s = batch[k];
                if (irregular(s)) [[unlikely]] {
                    p = onItsOwn(p, batch.subspan(k));
                    continue;
                }
                std::memcpy(p, kSpaces, 8);
                p = PutBytes(p + at, buffer + s.offset, s.length);
                *p++ = '\n';
            }
        } else {
            for (std::size_t k = 0; k < batch.size(); ++k) {
                const imports::ImportTree::Span s = batch[k];
                if (irregular(s)) [[unlikely]] {
                    p = onItsOwn(p, batch.subspan(k));
                    continue;
                }
                p = PutBytes(PutSpaces(p, at), buffer + s.offset, s.length);
                *p++ = '\n';
            }
        }
        out_.truncate(static_cast<std::size_t>(p - out_.data()));
        output_.spill();
    }
}

// --- tables ----------------------------------------------------------------

template <class CellAt>
void TextPrinter::cellLine(std::size_t indent, std::span<const std::size_t> widths, const CellAt& cellAt) {
    const std::size_t n = widths.size();
    std::array<ShownCell, kMaxColumns> m;
    std::size_t room = indent + 1 + sizeof kSpaces;
    for (std::size_t k = 0; k < n; ++k) {
        m[k] = MeasureCell(cellAt(k));
        room += widths[k] + 2 + m[k].bytes + m[k].extras;
    }
    char* const start = out_.extend(room);
    char* p = PutSpaces(start, indent);
    char* end = start;  // after the last cell that is not empty
    for (std::size_t k = 0; k < n; ++k) {
        char* const cellEnd = PutCell(p, cellAt(k), m[k]);
        if (cellEnd != p) end = cellEnd;
        if (k + 1 == n) break;
        const std::size_t w = m[k].width + m[k].extras;
        p = PutSpaces(cellEnd, widths[k] - std::min(widths[k], w) + 2);
    }
    *end++ = '\n';
    out_.truncate(out_.size() - room + static_cast<std::size_t>(end - start));
}

void TextPrinter::shownColumns(const Table& t) {
    shownCount_ = 0;
    for (std::size_t c = 0; c < t.columns.size() && c < kMaxColumns; ++c)
        if (t.columns[c].inText) {
            shown_[shownCount_] = c;
            widths_[shownCount_++] = WidthOf(t.columns[c]);
        }
}

void TextPrinter::captionLine(const Table& t, std::size_t indent) {
    cellLine(indent, widths(), [&](std::size_t k) { return TextField({}, {}, t.columns[shown_[k]].caption); });
}

std::size_t TextPrinter::tableHead(const Table& t) {
    // Every table of a kind, where its columns' widths are their own, begins
    // with the same lines (a DLL's thunks after another's): made once.
    const bool part = levels_.empty();
    const std::size_t at = part ? 0 : indent_;
    for (const TableHead& head : heads_)
        if (head.columns == t.columns.data() && head.title.same(t.title) && head.at == at && head.part == part) {
            out_.append(head.lines);
            shown_ = head.shown;
            widths_ = head.widths;
            shownCount_ = head.count;
            return head.rowsAt;
        }
    const std::size_t from = out_.size();
    const std::size_t rowsAt = title(t.title);
    shownColumns(t);
    captionLine(t, rowsAt);
    TableHead& head = heads_[nextHead_++ % heads_.size()];
    head = {t.columns.data(), t.title, at, part, rowsAt, shown_, widths_, shownCount_, std::string(out_.view().substr(from))};
    return rowsAt;
}

void TextPrinter::noticeLine(const Table& t, std::size_t indent) {
    // Where the list shows it: in its column, on a row of its own.
    const Field notice = TextField({}, {}, t.notice), empty;
    cellLine(indent, widths(), [&](std::size_t k) -> const Field& { return shown_[k] == t.noticeColumn ? notice : empty; });
}

void TextPrinter::table(const Table& t) {
    const FastRows fast = t.rows.fast();
    // A table whose widths its cells decide, or which is one made text.
    if (fast.of == FastRows::Of::kNone || fast.of == FastRows::Of::kDataDirectories) {
        const std::size_t at = title(t.title);
        shownColumns(t);
        if (fast.of == FastRows::Of::kNone) genericTable(t, at);
        else dataDirectoryLines(t, fast, at);
        output_.spill();
        return;
    }
    const std::size_t at = tableHead(t);
    switch (fast.of) {
    case FastRows::Of::kSectionHeaders: sectionLines(t, fast, at); break;
    case FastRows::Of::kSectionFlags: sectionFlagLines(t, fast, at); break;
    case FastRows::Of::kThunks: thunkLines(t, fast, at); break;
    case FastRows::Of::kExports: exportLines(t, fast, at); break;
    default: break;
    }
    if (!t.notice.empty()) noticeLine(t, at);
    output_.spill();
}

// Rows of cells, each column of its own width, two spaces apart: one changed
// row changes one line of a diff. A longer cell runs on into the next
// column's room and shifts only its own line. The last column is not
// padded, and a line ends after its last cell that is not empty, so no line
// ends in spaces. A column without a width of its own takes its widest cell's.
void TextPrinter::genericTable(const Table& t, std::size_t indent, bool captions) {
    cells_.resize(t.columns.size());
    const std::size_t n = shownCount_;
    bool measure = false;
    for (std::size_t k = 0; k + 1 < n; ++k) measure |= t.columns[shown_[k]].width == 0;
    const std::size_t rows = t.rows.size();
    if (measure) {
        const auto widen = [&](std::size_t k, const Field& cell) {
            if (k + 1 == n || t.columns[shown_[k]].width != 0) return;
            const ShownCell m = MeasureCell(cell);
            widths_[k] = std::max(widths_[k], m.width + m.extras);
        };
        for (std::size_t r = 0; r < rows; ++r) {
            t.rows.cells(r, cells_);
            for (std::size_t k = 0; k < n; ++k) widen(k, cells_[shown_[k]]);
        }
        for (std::size_t k = 0; k < n; ++k)
            if (shown_[k] == t.noticeColumn && !t.notice.empty()) widen(k, TextField({}, {}, t.notice));
    }
    if (captions) captionLine(t, indent);
    for (std::size_t r = 0; r < rows; ++r) {
        t.rows.cells(r, cells_);
        cellLine(indent, widths(), [&](std::size_t k) -> const Field& { return cells_[shown_[k]]; });
        output_.spill();
    }
    if (!t.notice.empty()) noticeLine(t, indent);
}

namespace {

// A section's name (nameText()) read as one word: its length up to the first
// zero byte, and whether every byte of it is shown as it is.
inline std::string_view SectionName(const pe::SectionHeader& h, bool& plain) {
    static_assert(sizeof h.name == 8 && std::endian::native == std::endian::little, "the first byte is the word's lowest");
    using namespace scan;
    std::uint64_t x;
    std::memcpy(&x, h.name.data(), 8);
    // The lowest byte flagged is the first zero byte (a borrow flags only bytes above it).
    const std::uint64_t zero = (x - kOnes) & ~x & kHigh;
    const std::size_t n = zero ? static_cast<std::size_t>(__builtin_ctzll(zero)) / 8 : 8;
    const std::uint64_t kept = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    x = (x & kept) | (kOnes * ' ' & ~kept);
    plain = (Below(x, 0x20) | Equal(x, '\\') | From7F(x)) == 0 && (n == 0 || h.name[n - 1] != ' ');
    return {h.name.data(), n};
}

// A section header's row (FormatSectionRow's texts), made from its numbers:
// the table may hold 65535 of them. `nameWidth` is the Name column's;
// `pads[c]`, the spaces after number c, at most 32 each.
void SectionLine(TextBlock& out, std::size_t indent, std::size_t lineRoom, std::size_t nameWidth,
                 const std::array<std::size_t, 4>& pads, const pe::SectionHeader& h) {
    const std::string_view name = h.nameText();
    const Shown shown = Measure(name);
    const std::array<std::uint32_t, 5> numbers = {h.virtualSize, h.virtualAddress, h.sizeOfRawData,
                                                  h.pointerToRawData, h.characteristics};
    const std::size_t room = lineRoom + shown.bytes + 8 * numbers.size();
    char* const start = out.extend(room);
    char* p = PutSpaces(start, indent);
    p = PutSpaces(PutShown(p, name, shown.bytes), nameWidth - std::min(nameWidth, shown.width) + 2);
    for (std::size_t c = 0; c < numbers.size(); ++c) {
        PutHex8(p, numbers[c]);
        p += 8;
        if (c < pads.size()) {
            std::memcpy(p, kSpaces, sizeof kSpaces);
            p += pads[c];
        }
    }
    *p++ = '\n';
    out.truncate(out.size() - room + static_cast<std::size_t>(p - start));
}

}  // namespace

void TextPrinter::sectionLines(const Table& t, const FastRows& fast, std::size_t indent) {
    const std::span<const pe::SectionHeader> headers = fast.sections;
    // Each number's eight digits padded to its column: the same on every row.
    std::array<std::size_t, 4> pads;
    for (std::size_t c = 0; c < pads.size(); ++c) pads[c] = widths_[c + 1] - std::min<std::size_t>(widths_[c + 1], 8) + 2;
    if (*std::max_element(pads.begin(), pads.end()) > sizeof kSpaces) {
        genericTable(t, indent, false);
        return;
    }
    std::size_t lineRoom = indent + 1 + sizeof kSpaces;
    for (std::size_t k = 0; k + 1 < shownCount_; ++k) lineRoom += widths_[k] + 2;
    // A name of plain bytes that fits its column leaves every number where
    // the row before had it: such a row is a copy of spaces with its texts
    // written in, one fixed move each.
    std::array<std::size_t, 5> numberAt;
    numberAt[0] = indent + widths_[0] + 2;
    for (std::size_t c = 1; c < numberAt.size(); ++c) numberAt[c] = numberAt[c - 1] + 8 + pads[c - 1];
    const std::size_t length = numberAt[4] + 8;
    constexpr std::size_t kRoom = 3 * sizeof kSpaces;
    const bool fixed = length < kRoom && widths_[0] <= 16;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const pe::SectionHeader& h = headers[i];
        bool plain = false;
        const std::string_view name = SectionName(h, plain);
        if (fixed && name.size() <= widths_[0] && plain) {
            char* const start = out_.extend(kRoom);
            std::memcpy(start, kSpaces, sizeof kSpaces);
            std::memcpy(start + sizeof kSpaces, kSpaces, sizeof kSpaces);
            std::memcpy(start + 2 * sizeof kSpaces, kSpaces, sizeof kSpaces);
            if (!name.empty()) PutBytes(start + indent, name.data(), name.size());
            PutHex8(start + numberAt[0], h.virtualSize);
            PutHex8(start + numberAt[1], h.virtualAddress);
            PutHex8(start + numberAt[2], h.sizeOfRawData);
            PutHex8(start + numberAt[3], h.pointerToRawData);
            PutHex8(start + numberAt[4], h.characteristics);
            start[length] = '\n';
            out_.truncate(out_.size() - kRoom + length + 1);
        } else {
            SectionLine(out_, indent, lineRoom, widths_[0], pads, h);
        }
        if (i % kBatch == kBatch - 1) output_.spill();
    }
}

// The generic table's lines for these cells, written from the headers: the
// Name column of its fixed width, the last column never padded.
void TextPrinter::sectionFlagLines(const Table&, const FastRows& fast, std::size_t indent) {
    const std::size_t nameWidth = widths_[0];
    const auto line = [&](const pe::SectionHeader& h, const auto& rest, std::size_t restBytes) {
        bool plain = false;
        const std::string_view name = SectionName(h, plain);
        const Shown shown = plain ? Shown{name.size(), name.size()} : Measure(name);
        const std::size_t room = indent + shown.bytes + nameWidth + 2 + restBytes + 1 + sizeof kSpaces;
        char* const start = out_.extend(room);
        char* p = PutShown(PutSpaces(start, indent), name, shown.bytes);
        p = rest(PutSpaces(p, nameWidth - std::min(nameWidth, shown.width) + 2));
        *p++ = '\n';
        out_.truncate(out_.size() - room + static_cast<std::size_t>(p - start));
    };
    for (std::size_t i = 0; i < fast.sections.size(); ++i) {
        const std::vector<std::string>& names = *fast.sectionFlags[i];
        std::size_t bytes = 8;
        for (std::size_t k = 0; k < names.size(); ++k) bytes += (k == 0 ? 2 : 3) + names[k].size();
        line(fast.sections[i],
             [&](char* p) {
                 PutHex8(p, fast.sections[i].characteristics);
                 p += 8;
                 for (std::size_t k = 0; k < names.size(); ++k) {
                     p = PutBytes(p, k == 0 ? "  " : " | ", k == 0 ? 2 : 3);
                     p = PutBytes(p, names[k].data(), names[k].size());
                 }
                 return p;
             },
             bytes);
        if (i % kBatch == kBatch - 1) output_.spill();
    }
}

// The data directory table is the same text in every file but for its 32
// numbers: it is made once, by the generic table with marks in place of
// the numbers, and each file copies it and writes its numbers over the marks.
void TextPrinter::dataDirectoryLines(const Table& t, const FastRows& fast, std::size_t indent) {
    const pe::DataDirectoryTable& directories = *fast.directories;
    MadeTable& made = madeDirectories_;
    if (made.columns != t.columns.data() || made.indent != indent) {
        // Marks no name holds eight of in a row, in the address and size columns.
        struct Marked : Rows {
            Rows& rows;
            explicit Marked(Rows& r) : rows(r) {}
            std::size_t size() const override { return rows.size(); }
            void cells(std::size_t row, std::span<Field> cells) override {
                rows.cells(row, cells);
                cells[2].text = "AAAAAAAA";
                cells[3].text = "BBBBBBBB";
            }
        } marked(t.rows);
        Output scratch;
        TextPrinter printer(scratch);
        printer.shownColumns(t);
        printer.genericTable({t.key, t.title, t.columns, marked, t.noticeKey, t.noticeColumn, t.notice}, indent);
        made.text = scratch.str();
        made.numbersAt.clear();
        std::size_t from = 0;
        for (std::size_t i = 0; i < directories.size(); ++i) {
            made.numbersAt.push_back(from = made.text.find("AAAAAAAA", from));
            made.numbersAt.push_back(from = made.text.find("BBBBBBBB", from));
        }
        made.columns = t.columns.data();
        made.indent = indent;
    }
    char* const p = out_.extend(made.text.size());
    std::memcpy(p, made.text.data(), made.text.size());
    for (std::size_t i = 0; i < directories.size(); ++i) {
        PutHex8(p + made.numbersAt[2 * i], directories[i].virtualAddress);
        PutHex8(p + made.numbersAt[2 * i + 1], directories[i].size);
    }
}

namespace {

#if defined(__SSE2__) && defined(__x86_64__)
// The hex digits of the sixteen bytes of `x`, each byte's high nibble
// first: bytes 0 to 7's in `low`, 8 to 15's in `high` (as HexDigitsOf).
inline void HexDigitPairs(__m128i x, __m128i& low, __m128i& high) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibble), lo = _mm_and_si128(x, nibble);
    const auto digits = [](__m128i n) {
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8(7));
        return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
    };
    low = digits(_mm_unpacklo_epi8(hi, lo));
    high = digits(_mm_unpackhi_epi8(hi, lo));
}
#endif

// Rows `first` to `end` of a thunk list (ThunkRowText's texts), made
// straight from their numbers into the room for each: the list may hold a
// million rows. What is the same on every row (where each column starts, as
// its numbers' digits decide) is worked out once. `plain`: bytes known to
// need no escaping, which names may lie in.
void ThunkLines(TextBlock& out, std::size_t indent, std::span<const std::size_t> widths,
                const imports::ThunkList& rows, std::size_t first, std::size_t end, std::string_view plain) {
    const imports::ThunkRowValues* const values = rows.values.data();
    const std::string_view* const names = rows.names.data();
    const std::uint32_t hexDigits = rows.hexDigits;
    const std::uint32_t digits = hexDigits == 16 ? 16 : 8;
    const auto plainAt = reinterpret_cast<std::uintptr_t>(plain.data());
    const std::size_t plainSize = plain.size();
    // A cell narrower than its column is padded to it, and two spaces follow.
    const std::size_t hintAt = indent + std::max(widths[0], std::size_t{digits}) + 2;
    const std::size_t nameAt = hintAt + std::max(widths[1], std::size_t{8}) + 2;
    const std::size_t nameWidth = widths[2];
    // Spaces are written in runs of these, past where they are needed:
    // mostly two runs reach the name, two fixed stores.
    constexpr std::size_t kRun = sizeof kSpaces;
    const std::size_t runs = std::max<std::size_t>((nameAt + kRun - 1) / kRun, 2);
    // The room of a row beside its name's bytes.
    const std::size_t rowRoom = runs * kRun + nameWidth + 2 + kRun + digits + 1;
    char ordinal[8];
    std::string unreadable;
    for (std::size_t i = first; i < end; ++i) {
        const imports::ThunkRowValues& v = values[i];
        const std::string_view name = imports::ThunkRowName(v, names[i], hexDigits, ordinal, unreadable);
        const auto at = reinterpret_cast<std::uintptr_t>(name.data()) - plainAt;
        const bool inPlain = at <= plainSize && name.size() <= plainSize - at && (name.empty() || name.back() != ' ');
        const Shown shown = inPlain ? Shown{name.size(), name.size()} : Measure(name);
        const std::size_t room = rowRoom + shown.bytes;
        char* const start = out.extend(room);
        std::memcpy(start, kSpaces, kRun);
        std::memcpy(start + kRun, kSpaces, kRun);
        for (std::size_t r = 2; r < runs; ++r) std::memcpy(start + r * kRun, kSpaces, kRun);
        char* last;  // after the last cell that is not empty
#if defined(__SSE2__) && defined(__x86_64__)
        if (digits == 8) {
            // A PE32 row's three numbers, twelve bytes, made digits at once:
            // the entry's and the hint's in `digitsOf`, the address's in `rest`.
            const auto be = [](std::uint64_t n) { return static_cast<int>(__builtin_bswap32(static_cast<std::uint32_t>(n))); };
            __m128i digitsOf, rest;
            HexDigitPairs(_mm_set_epi32(0, be(v.address), be(v.hint), be(v.entry)), digitsOf, rest);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(start + indent), digitsOf);
            last = start + indent + 8;
            if (v.hasHint) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(start + hintAt), _mm_unpackhi_epi64(digitsOf, digitsOf));
                last = start + hintAt + 8;
            }
            char* p = start + nameAt;
            if (!name.empty()) last = p = PutShown(p, name, shown.bytes);
            if (v.hasAddress) {
                p = PutSpaces(p, nameWidth - std::min(nameWidth, shown.width) + 2);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), rest);
                last = p + 8;
            }
            *last++ = '\n';
            out.truncate(out.size() - room + static_cast<std::size_t>(last - start));
            continue;
        }
#endif
        last = PutHex(start + indent, v.entry, digits);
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

}  // namespace

// A DLL's thunk rows. A name that lies in the DLL's function items, which
// needed no escaping, is written without a look.
void TextPrinter::thunkLines(const Table&, const FastRows& fast, std::size_t indent) {
    const imports::ThunkList& rows = *fast.thunks;
    for (std::size_t first = 0; first < rows.size(); first += kBatch) {
        ThunkLines(out_, indent, widths(), rows, first, std::min(first + kBatch, rows.size()), plainTexts_);
        output_.spill();
    }
}

// The export list's rows, made from each row's numbers and texts.
void TextPrinter::exportLines(const Table&, const FastRows& fast, std::size_t indent) {
    const exports::ExportTable& table = *fast.exports;
    std::size_t lineRoom = indent + 1 + sizeof kSpaces;
    for (std::size_t k = 0; k + 1 < shownCount_; ++k) lineRoom += widths_[k] + 2;
    const auto line = [&](const std::array<std::string_view, 4>& cells) {
        std::array<Shown, 4> s;
        std::size_t room = lineRoom;
        for (std::size_t c = 0; c < 4; ++c) {
            const std::string_view cell = cells[c];
            // The ordinal's digits and the RVA's need no look.
            s[c] = c < 2 ? Shown{cell.size(), cell.size()} : Measure(cell);
            room += s[c].bytes;
        }
        char* const start = out_.extend(room);
        char* p = PutSpaces(start, indent);
        char* end = p;  // after the last cell that is not empty
        for (std::size_t c = 0; c < 4; ++c) {
            char* cellEnd = PutShown(p, cells[c], s[c].bytes);
            if (!cells[c].empty()) end = cellEnd;
            if (c == 3) break;
            p = PutSpaces(cellEnd, widths_[c] - std::min(widths_[c], s[c].width) + 2);
        }
        *end++ = '\n';
        out_.truncate(out_.size() - room + static_cast<std::size_t>(end - start));
    };
    for (std::size_t i = 0; i < table.rowCount(); ++i) {
        const exports::Export& e = table.row(i);
        char digits[20];
        const auto n = static_cast<std::size_t>(std::to_chars(digits, digits + 20, e.ordinal()).ptr - digits);
        char hex[8];
        if (!e.orphaned()) PutHex8(hex, e.rva);
        line(std::array<std::string_view, 4>{std::string_view(digits, n),
                                             e.orphaned() ? exports::kOrphanedText : std::string_view(hex, 8),
                                             table.name(e), table.forwarder(e)});
        if (i % kBatch == kBatch - 1) output_.spill();
    }
}

}  // namespace korvane::dump
