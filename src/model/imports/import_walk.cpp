#include "model/imports/import_walk.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "model/image.h"
#include "model/image_reads.h"
#include "pe/number_text.h"

namespace korvane::imports {

namespace {

using model::StringAt;
using model::Translate;

// Appends `text` to `out` when it fits in `budget`; false (and `out` as it
// was) when it does not.
template <class Out>
bool AppendWithin(std::string_view text, std::size_t budget, Out& out) {
    if (text.size() > budget) return false;
    out.append(text);
    return true;
}

// A name read up to one byte more than the budget, to tell one that fits
// from one that goes on.
std::size_t NameReadLimit(std::size_t budget) { return budget == SIZE_MAX ? SIZE_MAX : budget + 1; }

// A lookup or address table where it lies: its entries up to the end of the
// file, each read unchecked since the count already bounds them. Zero past
// the end, as a zero entry ends the table.
struct ThunkEntries {
    const std::uint8_t* first = nullptr;
    std::uint64_t whole = 0;  // entries wholly in the file
    std::uint64_t step = 4;
    std::uint64_t operator[](std::uint64_t n) const {
        if (n >= whole) return 0;
        const std::uint8_t* p = first + n * step;
        return step == 8 ? LoadU64(p) : LoadU32(p);
    }
};
ThunkEntries EntriesAt(const model::Image& image, std::uint32_t rva, std::size_t& hint) {
    ThunkEntries t;
    t.step = pe::Traits(image.layout()).thunkSize;
    const auto offset = Translate(image, rva, hint);
    const ByteView view = image.bytes();
    if (!offset || *offset >= view.size()) return t;
    t.first = view.data() + *offset;
    t.whole = (view.size() - *offset) / t.step;
    return t;
}

// The function item text of `entry` (FunctionItemText), appended to `out`
// within what is left of a text budget. Inlined into the walks, which call
// it for every entry of every table.
template <class Out>
[[gnu::always_inline]] inline bool AppendFunctionItemText(const model::Image& image, std::uint64_t entry,
                                                          std::size_t budget, Out& out, std::size_t& hint) {
    const pe::ThunkEntry e = pe::ClassifyThunk(entry, image.layout());
    if (e.kind == pe::ThunkKind::ByOrdinal) return AppendWithin(Decimal(e.ordinal), budget, out);
    const auto offset = e.kind == pe::ThunkKind::ByName ? Translate(image, e.nameRva, hint) : std::nullopt;
    const auto name =
        offset ? StringAt(image.bytes(), *offset + pe::kImportByNameName, NameReadLimit(budget)) : std::nullopt;
    if (name) return AppendWithin(*name, budget, out);
    return AppendWithin(UnreadableFunctionNameText(image, entry), budget, out);
}

// The DLL item text of a descriptor's Name RVA, appended the same way.
bool AppendDllItemText(const model::Image& image, std::uint32_t nameRva, std::size_t budget, TextBuffer& out,
                       std::size_t& hint) {
    const auto offset = Translate(image, nameRva, hint);
    const auto name = offset ? StringAt(image.bytes(), *offset, NameReadLimit(budget)) : std::nullopt;
    if (name) return AppendWithin(*name, budget, out);
    return AppendWithin(UnreadableDllNameText(nameRva), budget, out);
}

// The numbers of the thunk row of one nonzero lookup entry, and its name as
// it lies in the image where it shows one it read (else empty); gives the
// length of its Name column, or none when that does not fit in `budget` and
// the row is then not shown.
// `known`, where given, is the name as the tree read it from these bytes:
// taken instead of reading it again.
[[gnu::always_inline]] inline std::optional<std::size_t> ThunkRowOf(const model::Image& image, std::uint64_t entry,
                                                                    std::size_t budget, ThunkRowValues& values,
                                                                    std::string_view& name, std::size_t& hint,
                                                                    const std::string_view* known = nullptr) {
    values = {entry, 0, 0, false, false};
    name = {};
    const pe::ThunkEntry e = pe::ClassifyThunk(entry, image.layout());
    std::size_t length = 0;
    if (e.kind == pe::ThunkKind::ByOrdinal) {
        values.byOrdinal = true;
        values.ordinal = e.ordinal;
        // Counted like a name, as in the tree: the caller takes it off what is left.
        char digits[8];
        length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, e.ordinal).ptr - digits);
        return length <= budget ? std::optional(length) : std::nullopt;
    }
    // IMAGE_IMPORT_BY_NAME: its hint and its name may each be unreadable on
    // their own.
    const auto offset = e.kind == pe::ThunkKind::ByName ? Translate(image, e.nameRva, hint) : std::nullopt;
    const auto h = offset ? image.bytes().u16le(*offset) : std::nullopt;
    if (h) {
        values.hint = *h;
        values.hasHint = true;
    }
    std::optional<std::string_view> read;
    if (known) {
        // Readable exactly when StringAt would find its first byte.
        if (offset && *offset + pe::kImportByNameName < image.bytes().size()) read = *known;
    } else if (offset) {
        read = StringAt(image.bytes(), *offset + pe::kImportByNameName, NameReadLimit(budget));
    }
    if (read) {
        name = *read;
        length = read->size();
    } else {
        values.nameReadable = false;
        length = UnreadableFunctionNameText(entry, image.nt().traits().hexDigits).size();
    }
    return length <= budget ? std::optional(length) : std::nullopt;
}

}  // namespace

std::string UnreadableDllNameText(std::uint32_t nameRva) { return "(DLL name unreadable: RVA " + Hex8(nameRva) + ")"; }

std::string UnreadableFunctionNameText(std::uint64_t entry, std::uint32_t hexDigits) {
    std::string text;
    AssignHex(text, entry, hexDigits);
    return "(name unreadable: RVA " + text + ")";
}

std::string UnreadableFunctionNameText(const model::Image& image, std::uint64_t entry) {
    return UnreadableFunctionNameText(entry, image.nt().traits().hexDigits);
}

DescriptorWalk::DescriptorWalk(const model::Image& image, std::size_t limit) : image_(image), remaining_(limit) {
    // RVA 0 means "no imports", whatever the section table would make of it.
    if (image.nt().importDirectoryRva() != 0) at_ = Translate(image, image.nt().importDirectoryRva());
}

std::optional<Descriptor> DescriptorWalk::next() {
    if (!at_) return std::nullopt;
    const std::uint64_t at = *at_;
    const auto d = pe::ReadImportDescriptor(image_.bytes(), at);
    if (!d || d->originalFirstThunk == 0) {
        at_.reset();
        return std::nullopt;
    }
    if (remaining_ == 0) {
        leftOut_ = true;
        at_.reset();
        return std::nullopt;
    }
    --remaining_;
    last_ = at;
    at_ = at + pe::kImportDescriptorSize;
    return d;
}

bool DllItemTextEquals(const model::Image& image, std::uint32_t nameRva, std::string_view text) {
    const auto offset = Translate(image, nameRva);
    const ByteView view = image.bytes();
    if (!offset || *offset >= view.size()) return text == UnreadableDllNameText(nameRva);
    // A name ends at its first zero byte, so a text holding one is never a name.
    if (text.find('\0') != std::string_view::npos) return false;
    const std::uint64_t available = view.size() - *offset;
    if (available < text.size()) return false;
    const std::uint8_t* p = view.at(*offset, text.size());
    if (std::memcmp(p, text.data(), text.size()) != 0) return false;
    return available == text.size() || *view.at(*offset + text.size(), 1) == 0;
}

ImportTree BuildImportTree(const model::Image& image, const Limits& limits) {
    ImportTree tree;
    BuildImportTree(image, tree, limits);
    return tree;
}

void BuildImportTree(const model::Image& image, ImportTree& tree, const Limits& limits) {
    tree.chars_.clear();
    tree.dlls_.clear();
    tree.functions_.clear();
    tree.leftOut_ = false;
    const auto budget = [&] { return limits.textBytes - std::min(limits.textBytes, tree.chars_.size()); };
    // The text appended since `from`, as a span of the buffer.
    const auto spanFrom = [&](std::size_t from) {
        return ImportTree::Span{static_cast<std::uint32_t>(from),
                                static_cast<std::uint32_t>(tree.chars_.size() - from)};
    };

    std::size_t hint = 0;
    DescriptorWalk walk(image, limits.descriptors);
    while (const auto d = walk.next()) {
        const std::size_t itemsLeft = limits.functionItems - std::min(limits.functionItems, tree.functions_.size());
        // ReadThunkTable's entries, read where they lie: counted, then named.
        const ThunkEntries lookup = EntriesAt(image, d->originalFirstThunk, hint);
        const std::size_t limit = std::min(limits.entriesPerTable, itemsLeft);
        std::size_t count = 0;
        while (count < limit && lookup[count] != 0) ++count;
        const bool tableLeftOut = count == limit && lookup[count] != 0;
        // Out of room for functions: a DLL item that has some does not stand bare.
        if (itemsLeft == 0 && tableLeftOut) {
            tree.leftOut_ = true;
            break;
        }
        ImportTree::Dll dll;
        const std::size_t dllFrom = tree.chars_.size();
        if (!AppendDllItemText(image, d->name, budget(), tree.chars_, hint)) {
            tree.leftOut_ = true;
            break;
        }
        dll.text = spanFrom(dllFrom);
        dll.firstFunction = static_cast<std::uint32_t>(tree.functions_.size());

        bool stop = false;
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t from = tree.chars_.size();
            if (!AppendFunctionItemText(image, lookup[n], budget(), tree.chars_, hint)) {
                stop = true;
                break;
            }
            tree.functions_.push_back(spanFrom(from));
        }
        // Each function goes before the ones read earlier: one reversal of
        // this DLL's range gives that order at linear cost.
        std::reverse(tree.functions_.begin() + dll.firstFunction, tree.functions_.end());
        dll.functionCount = static_cast<std::uint32_t>(tree.functions_.size() - dll.firstFunction);
        tree.dlls_.push_back(dll);

        if (tableLeftOut) tree.leftOut_ = true;
        if (stop || (tableLeftOut && tree.functions_.size() >= limits.functionItems)) {
            tree.leftOut_ = true;
            break;
        }
    }
    if (walk.leftOut()) tree.leftOut_ = true;
}

DescriptorPanel ShowImportDescriptor(const model::Image& image, std::string_view dllName, const Limits& limits) {
    DescriptorWalk walk(image, limits.descriptors);
    while (const auto d = walk.next())
        if (DllItemTextEquals(image, d->name, dllName)) {
            DescriptorPanel panel;
            FillDescriptorPanel(image, dllName, *d, panel, limits);
            return panel;
        }
    DescriptorPanel panel;
    panel.dllName = std::string(dllName);
    return panel;
}

void FillDescriptorPanel(const model::Image& image, std::string_view dllName, const Descriptor& descriptor,
                         DescriptorPanel& panel, const Limits& limits) {
    panel.dllName.assign(dllName);
    panel.found = true;
    panel.descriptor = descriptor;
    const std::array<std::uint32_t, 5> fields = {descriptor.originalFirstThunk, descriptor.timeDateStamp,
                                                 descriptor.forwarderChain, descriptor.name, descriptor.firstThunk};
    for (std::size_t i = 0; i < fields.size(); ++i) AssignHex8(panel.fields[i], fields[i]);
    panel.caption.assign(dllName);

    ThunkList list;
    FillThunkList(image, descriptor, list, limits);
    panel.rowsLeftOut = list.leftOut;
    // Rows already there are written over in place, keeping their memory.
    panel.rows.resize(list.size());
    for (std::size_t n = 0; n < list.size(); ++n) {
        const ThunkRowText row = list[n];
        for (std::size_t c = 0; c < 4; ++c) panel.rows[n][c].assign(row[c]);
    }
    panel.values = std::move(list.values);
    if (panel.rowsLeftOut) {
        std::array<std::string, 4> notice;
        notice[2] = std::string(kEntriesLeftOutText);
        panel.rows.push_back(std::move(notice));
    }
}

namespace {

// FillThunkList, taking the names of the first rows from `tree`'s DLL item
// `dll` where a tree is given: each of its function items is the text of the
// lookup entry at its place (from the end), whole, so a row that shows a
// name it read shows that text.
void FillThunkListNamed(const model::Image& image, const Descriptor& descriptor, ThunkList& list, const Limits& limits,
                        const ImportTree* tree, std::size_t dll) {
    list.hexDigits = image.nt().traits().hexDigits;
    list.leftOut = false;
    list.values.clear();
    list.names.clear();
    // The lookup table is read as its rows are made, without a copy of its own.
    std::size_t hint = 0;
    const ThunkEntries lookup = EntriesAt(image, descriptor.originalFirstThunk, hint);
    std::size_t budget = limits.textBytes;
    // The tree's texts for this table, last entry's first.
    const std::span<const ImportTree::Span> known =
        tree ? tree->functionSpans(dll) : std::span<const ImportTree::Span>();
    const char* const knownText = tree ? tree->textBuffer().data() : nullptr;
    const std::size_t named = known.size();
    ThunkRowValues values;
    std::string_view name;
    for (std::uint64_t entry; (entry = lookup[list.values.size()]) != 0;) {
        if (list.values.size() == limits.entriesPerTable) {
            list.leftOut = true;
            break;
        }
        const std::size_t n = list.values.size();
        std::string_view text;
        if (n < named) text = {knownText + known[named - 1 - n].offset, known[named - 1 - n].length};
        const auto length = ThunkRowOf(image, entry, budget, values, name, hint, n < named ? &text : nullptr);
        if (!length) {
            list.leftOut = true;
            break;
        }
        budget -= *length;
        list.values.push_back(values);
        list.names.push_back(name);
    }

    // Row n shows address-table entry n; the table may end before the rows
    // do (its first zero ends it), and entries beyond the last row have nowhere to go.
    const ThunkEntries iat = EntriesAt(image, descriptor.firstThunk, hint);
    for (std::size_t n = 0; n < list.values.size(); ++n) {
        const std::uint64_t address = iat[n];
        if (address == 0) break;
        list.values[n].address = address;
        list.values[n].hasAddress = true;
    }
}

}  // namespace

void FillThunkList(const model::Image& image, const Descriptor& descriptor, ThunkList& list, const Limits& limits) {
    FillThunkListNamed(image, descriptor, list, limits, nullptr, 0);
}

void FillThunkList(const model::Image& image, const Descriptor& descriptor, const ImportTree& tree, std::size_t dll,
                   ThunkList& list, const Limits& limits) {
    FillThunkListNamed(image, descriptor, list, limits, &tree, dll);
}

ImportDirectory ReadImportDirectory(const model::Image& image, const Limits& limits) {
    ImportDirectory directory;
    DescriptorWalk walk(image, limits.descriptors);
    std::size_t rows = 0;
    while (const auto d = walk.next()) {
        if (rows >= limits.functionItems) {
            directory.leftOut = true;
            break;
        }
        ImportedDll& dll = directory.dlls.emplace_back();
        dll.offset = walk.offset();
        dll.descriptor = *d;
        if (const auto at = Translate(image, d->name))
            if (const auto name = StringAt(image.bytes(), *at, limits.textBytes)) {
                dll.name = *name;
                dll.nameReadable = true;
            }
        FillThunkList(image, *d, dll.thunks, limits);
        rows += dll.thunks.size();
    }
    if (walk.leftOut()) directory.leftOut = true;
    return directory;
}

}  // namespace korvane::imports
