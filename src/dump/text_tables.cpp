// The text printer's fast ways for the tables that run to thousands or
// millions of rows: each written straight from its records (FastRows), as
// the cell-by-cell table would write it.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dump/text_printer.h"
#include "dump/text_shown.h"
#include "pe/number_text.h"

namespace korvane::dump {

using namespace text;

namespace {

// A section's name (nameText()) read as one word: its length up to the first
// zero byte, and whether every byte of it is shown as it is.
inline std::string_view SectionName(const pe::SectionHeader& h, bool& plain) {
    static_assert(sizeof h.name == 8 && std::endian::native == std::endian::little,
                  "the first byte is the word's lowest");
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
    const std::array<std::uint32_t, 5> numbers = {h.virtualSize, h.virtualAddress, h.sizeOfRawData, h.pointerToRawData,
                                                  h.characteristics};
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
    for (std::size_t c = 0; c < pads.size(); ++c)
        pads[c] = widths_[c + 1] - std::min<std::size_t>(widths_[c + 1], 8) + 2;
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
        line(
            fast.sections[i],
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
void ThunkLines(TextBlock& out, std::size_t indent, std::span<const std::size_t> widths, const imports::ThunkList& rows,
                std::size_t first, std::size_t end, std::string_view plain) {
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
            const auto be = [](std::uint64_t n) {
                return static_cast<int>(__builtin_bswap32(static_cast<std::uint32_t>(n)));
            };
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
