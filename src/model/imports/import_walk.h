#pragma once
// What the import tree and the descriptor panel show, decided from the bytes
// of the open image alone (no widgets here).
//
// Every read goes through model::Image::rvaToOffset and ByteView: an RVA that
// does not translate, or whose bytes are not in the file, is never read.
// Walks end at their terminator or the end of the file, and also at the
// limits below, so a crafted directory cannot make the work outgrow the file
// many times over (many descriptors sharing one huge lookup table, say).

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/imports/growing_room.h"
#include "pe/imports.h"
#include "pe/number_text.h"
#include "pe/short_copy.h"

namespace korvane::model {
class Image;
}

namespace korvane::imports {

// Bounds that no genuine image comes near; where one is hit the view says
// that entries were left out.
struct Limits {
    // Descriptors walked: real images import from tens, rarely hundreds, of DLLs.
    std::size_t descriptors = 65536;
    // Entries taken from one lookup table: a DLL cannot export more functions
    // than 16-bit ordinals can number.
    std::size_t entriesPerTable = 65536;
    // Function items in the whole tree: twice the largest tree we aim to
    // fill quickly (1,000,000), far above any real image.
    std::size_t functionItems = 2'000'000;
    // Bytes of text in one tree fill (every item) or one thunk list (its
    // names): what this bounds is names that run on to the end of a big file.
    std::size_t textBytes = std::size_t{64} << 20;
};
inline constexpr Limits kDefaultLimits{};

// Texts Korvane shows in place of what it cannot read or chose not to show.
std::string UnreadableDllNameText(std::uint32_t nameRva);
std::string UnreadableFunctionNameText(const model::Image& image, std::uint64_t entry);
// The same for an entry of an image whose numbers have `hexDigits` digits.
std::string UnreadableFunctionNameText(std::uint64_t entry, std::uint32_t hexDigits);
inline constexpr std::string_view kImportsLeftOutText = "(more imports not shown: the import table is too large)";
inline constexpr std::string_view kEntriesLeftOutText = "(more entries not shown)";

using Descriptor = pe::ImportDescriptor;

// The import directory at image.nt().importDirectoryRva(), one descriptor at a time.
// It ends at a descriptor whose OriginalFirstThunk is zero, at one not wholly
// in the file, and at once when the directory RVA is zero or does not translate.
class DescriptorWalk {
public:
    DescriptorWalk(const model::Image& image, std::size_t limit = kDefaultLimits.descriptors);
    std::optional<Descriptor> next();
    // The file offset of the descriptor next() gave last.
    std::uint64_t offset() const { return last_; }
    // True once next() has refused a descriptor only because of the limit.
    bool leftOut() const { return leftOut_; }

private:
    const model::Image& image_;
    std::optional<std::uint64_t> at_;
    std::uint64_t last_ = 0;
    std::size_t remaining_;
    bool leftOut_ = false;
};

// A DLL item's text is the NUL-terminated name at the descriptor's Name RVA,
// whole (ending at the end of the file if no zero comes first), or
// UnreadableDllNameText when not even its first byte can be read. This tells
// whether that text is exactly `text`, reading no more than `text` is long.
bool DllItemTextEquals(const model::Image& image, std::uint32_t nameRva, std::string_view text);

// The tree's texts, appended one after another: a name is mostly short and
// copied in a move or two, where a string's append makes a call for each.
// Grown as a string would be, its new room not filled first.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer& other) { append(other.view()); }
    TextBuffer(TextBuffer&& other) noexcept { swap(other); }
    TextBuffer& operator=(TextBuffer other) noexcept {
        swap(other);
        return *this;
    }
    void swap(TextBuffer& other) noexcept { room_.swap(other.room_); }
    std::size_t size() const { return room_.size(); }
    std::size_t capacity() const { return room_.capacity(); }
    // Never a null pointer, even before anything is held: callers hand the
    // texts to memcmp and memcpy, as they did a std::string's.
    std::string_view view() const { return {room_.data() ? room_.data() : "", room_.size()}; }
    void clear() { room_.clear(); }
    void append(std::string_view text) {
        const std::size_t n = text.size();
        pe::CopyShort(room_.extend(n), text.data(), n);
    }

private:
    GrowingRoom<char> room_;
};

// The whole import tree below the root. Texts live in one buffer; each DLL's
// function items are stored contiguously, already in display order (the
// reverse of the lookup table).
class ImportTree {
public:
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Dll {
        Span text;
        std::uint32_t firstFunction = 0;
        std::uint32_t functionCount = 0;
    };

    std::size_t dllCount() const { return dlls_.size(); }
    std::string_view dllText(std::size_t dll) const { return view(dlls_[dll].text); }
    std::size_t functionCount(std::size_t dll) const { return dlls_[dll].functionCount; }
    // Where the DLL's function items begin among those of the whole tree.
    std::size_t firstFunction(std::size_t dll) const { return dlls_[dll].firstFunction; }
    std::string_view functionText(std::size_t dll, std::size_t row) const {
        return view(functions_[dlls_[dll].firstFunction + row]);
    }
    // The DLL's function item texts as the buffer holds them: back to back,
    // in lookup-table order (the last item's first), nothing between them.
    std::string_view functionTexts(std::size_t dll) const {
        const Dll& d = dlls_[dll];
        if (d.functionCount == 0) return {};
        const Span first = functions_[d.firstFunction + d.functionCount - 1], last = functions_[d.firstFunction];
        return view({first.offset, last.offset + last.length - first.offset});
    }
    // The DLL's function items as spans of textBuffer(), in display order:
    // for a writer that walks them all.
    std::span<const Span> functionSpans(std::size_t dll) const {
        return {functions_.data() + dlls_[dll].firstFunction, dlls_[dll].functionCount};
    }
    std::string_view textBuffer() const { return chars_.view(); }
    std::size_t totalFunctions() const { return functions_.size(); }
    std::size_t textBytes() const { return chars_.size(); }
    // Something was not shown: the view ends the root's children with kImportsLeftOutText.
    bool leftOut() const { return leftOut_; }
    // The memory it holds, used or not.
    std::size_t heldBytes() const {
        return chars_.capacity() + dlls_.capacity() * sizeof(Dll) + functions_.capacity() * sizeof(Span);
    }

private:
    friend void BuildImportTree(const model::Image& image, ImportTree& tree, const Limits& limits);
    std::string_view view(Span s) const { return chars_.view().substr(s.offset, s.length); }

    TextBuffer chars_;
    std::vector<Dll> dlls_;
    GrowingRoom<Span> functions_;
    bool leftOut_ = false;
};

// FillImportTree's logic: stores the import directory RVA from the NT
// headers in `image`, then walks the directory.
ImportTree BuildImportTree(const model::Image& image, const Limits& limits = kDefaultLimits);
// The same, written over `tree`, which keeps its memory: a run over many
// files builds one tree after another.
void BuildImportTree(const model::Image& image, ImportTree& tree, const Limits& limits = kDefaultLimits);

// The numbers behind a thunk row's texts: the lookup entry, the address
// table entry beside it and the hint, each where the row shows one.
struct ThunkRowValues {
    std::uint64_t entry = 0;
    std::uint64_t address = 0;
    std::uint16_t hint = 0;
    bool hasHint = false;
    bool hasAddress = false;
    // An import by ordinal, and its ordinal; else the name's row.
    bool byOrdinal = false;
    std::uint16_t ordinal = 0;
    // False where the Name column holds the "(name unreadable: ...)" text.
    bool nameReadable = true;
};

// The Name column of a thunk row: an ordinal in decimal, written into
// `digits`; the unreadable text, kept in `unreadable`; else `name` as read.
inline std::string_view ThunkRowName(const ThunkRowValues& v, std::string_view name, std::uint32_t hexDigits,
                                     char (&digits)[8], std::string& unreadable) {
    if (v.byOrdinal)
        return {digits,
                static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v.ordinal).ptr - digits)};
    if (!v.nameReadable) return unreadable = UnreadableFunctionNameText(v.entry, hexDigits);
    return name;
}

// The four texts of one thunk row, made from its numbers (and its name as
// read) when they are asked for: a list of rows keeps numbers, not texts.
class ThunkRowText {
public:
    ThunkRowText(const ThunkRowValues& v, std::string_view name, std::uint32_t hexDigits) {
        name_ = ThunkRowName(v, name, hexDigits, ordinal_, unreadable_);
        numberSize_ = hexDigits == 16 ? 16 : 8;
        PutHex(entry_, v.entry, hexDigits);
        if (v.hasHint) PutHex8(hint_, v.hint);
        hintSize_ = v.hasHint ? 8 : 0;
        if (v.hasAddress) PutHex(address_, v.address, hexDigits);
        addressSize_ = v.hasAddress ? numberSize_ : 0;
    }
    // Made where it is used (its name may lie in itself), never copied.
    ThunkRowText(const ThunkRowText&) = delete;
    ThunkRowText& operator=(const ThunkRowText&) = delete;

    // Hint/Name Array, Hint, Name, Import Address Table.
    std::string_view operator[](std::size_t column) const {
        switch (column) {
        case 0:
            return {entry_, numberSize_};
        case 1:
            return {hint_, hintSize_};
        case 2:
            return name_;
        default:
            return {address_, addressSize_};
        }
    }

private:
    char entry_[16];
    char hint_[8];
    char address_[16];
    char ordinal_[8];
    std::size_t numberSize_ = 8, hintSize_ = 0, addressSize_ = 0;
    std::string_view name_;
    std::string unreadable_;
};

// A descriptor's thunk list as numbers, each name seen where it lies in the
// image (so valid while it is mapped) or in the tree it was named from: what
// a DescriptorPanel's rows are made of, for a caller that writes them
// without keeping texts.
struct ThunkList {
    std::vector<ThunkRowValues> values;
    std::vector<std::string_view> names;  // per row; empty where the row shows no name it read
    std::uint32_t hexDigits = 8;
    bool leftOut = false;  // rows were left out: the list ends in kEntriesLeftOutText
    std::size_t size() const { return values.size(); }
    ThunkRowText operator[](std::size_t row) const { return {values[row], names[row], hexDigits}; }
};
// The thunk list of `descriptor`, written over `list`, which keeps its memory.
void FillThunkList(const model::Image& image, const Descriptor& descriptor, ThunkList& list,
                   const Limits& limits = kDefaultLimits);
// The same, for the descriptor that `tree`'s DLL item `dll` was read from
// (the tree built from these bytes): the rows' names are the tree's texts,
// valid while the tree is, and not read a second time.
void FillThunkList(const model::Image& image, const Descriptor& descriptor, const ImportTree& tree, std::size_t dll,
                   ThunkList& list, const Limits& limits = kDefaultLimits);

// What selecting a DLL item shows (ShowImportDescriptor).
struct DescriptorPanel {
    std::string dllName;                // edit 1115, always set
    bool found = false;                 // false: nothing below changes
    Descriptor descriptor;              // the one found
    std::array<std::string, 5> fields;  // edits 1116-1120
    std::string caption;                // the thunk window's caption
    std::vector<std::array<std::string, 4>> rows;
    std::vector<ThunkRowValues> values;  // one per row, the notice row aside
    bool rowsLeftOut = false;            // the last row is then the notice row
};
// Looks `dllName` up afresh from the start of the directory: the first
// descriptor whose DLL item text equals it, compared whole and case-sensitively.
DescriptorPanel ShowImportDescriptor(const model::Image& image, std::string_view dllName,
                                     const Limits& limits = kDefaultLimits);
// The panel of `descriptor` once it has been found for `dllName`, written
// into `panel`, whatever it held: a caller that shows one panel after
// another keeps their rows' memory.
void FillDescriptorPanel(const model::Image& image, std::string_view dllName, const Descriptor& descriptor,
                         DescriptorPanel& panel, const Limits& limits = kDefaultLimits);

// One import descriptor as values: where it lies, its fields, its DLL name
// as read, and its thunk rows (lookup and address table entries with what
// each stands for), for callers that want the directory whole rather than
// as the pages show it.
struct ImportedDll {
    std::uint64_t offset = 0;  // of the descriptor in the file
    Descriptor descriptor;
    std::string_view name;  // where it lies in the image, when nameReadable
    bool nameReadable = false;
    ThunkList thunks;
};
struct ImportDirectory {
    std::vector<ImportedDll> dlls;
    // Descriptors or rows past the limits (descriptors, and functionItems
    // rows in all) were left out.
    bool leftOut = false;
};
ImportDirectory ReadImportDirectory(const model::Image& image, const Limits& limits = kDefaultLimits);

// The thunk window's four column captions, in order.
inline constexpr std::array<std::string_view, 4> kThunkColumnCaptions = {"Hint/Name Array", "Hint", "Name",
                                                                         "Import Address Table"};

}  // namespace korvane::imports
