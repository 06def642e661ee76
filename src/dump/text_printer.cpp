#include "dump/text_printer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dump/text_shown.h"
#include "pe/number_text.h"
#include "pe/utf8.h"

namespace korvane::dump {

using pe::Utf8SequenceAt;
using pe::ValidUtf8;

using namespace text;

std::size_t AppendShown(TextBlock& out, std::string_view bytes, bool path) {
    if (!path) return Append(out, bytes);
    return AppendShownUtf8(out, bytes, false);
}

std::size_t AppendShownUtf8(TextBlock& out, std::string_view whole, bool spacesAtEnd) {
    const std::string_view bytes = spacesAtEnd ? whole.substr(0, SpacesAtEnd(whole)) : whole;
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
    for (std::size_t i = bytes.size(); i < whole.size(); ++i) escape(' ');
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

void TextPrinter::beginUtf8Item(std::string_view text) {
    if (text.empty() || ShownAsTheyAre(text)) return beginItem(text);
    TextBlock shown;
    AppendShownUtf8(shown, text, true);
    char* p = PutSpaces(out_.extend(indent_ + shown.size() + 1 + sizeof kSpaces), indent_);
    p = PutBytes(p, shown.data(), shown.size());
    *p++ = '\n';
    out_.truncate(static_cast<std::size_t>(p - out_.data()));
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
        const std::span<const imports::ImportTree::Span> batch =
            spans.subspan(first, std::min(kBatch, spans.size() - first));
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
    head = {t.columns.data(),
            t.title,
            at,
            part,
            rowsAt,
            shown_,
            widths_,
            shownCount_,
            std::string(out_.view().substr(from))};
    return rowsAt;
}

void TextPrinter::noticeLine(const Table& t, std::size_t indent) {
    // Where the list shows it: in its column, on a row of its own.
    const Field notice = TextField({}, {}, t.notice), empty;
    cellLine(indent, widths(),
             [&](std::size_t k) -> const Field& { return shown_[k] == t.noticeColumn ? notice : empty; });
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
    case FastRows::Of::kSectionHeaders:
        sectionLines(t, fast, at);
        break;
    case FastRows::Of::kSectionFlags:
        sectionFlagLines(t, fast, at);
        break;
    case FastRows::Of::kThunks:
        thunkLines(t, fast, at);
        break;
    case FastRows::Of::kExports:
        exportLines(t, fast, at);
        break;
    default:
        break;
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

}  // namespace korvane::dump
