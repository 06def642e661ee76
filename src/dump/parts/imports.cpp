// The `imports` part: the import tree, and for each DLL item what selecting
// it shows (the descriptor's fields and the thunk window's rows).

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dump/parts.h"
#include "model/imports/import_walk.h"
#include "pe/number_text.h"
#include "resources/labels.h"

namespace korvane::dump {

namespace {

namespace labels = res::labels;

// The descriptor panel's fields after DllName: what scripts call each, its
// label and the descriptor's field it shows.
struct DescriptorField {
    ConstText key;
    ConstText label;
    std::uint32_t imports::Descriptor::*value;
};
constexpr DescriptorField kDescriptorFields[] = {
    {"OriginalFirstThunk", labels::kOriginalFirstThunk, &imports::Descriptor::originalFirstThunk},
    {"TimeDateStamp", labels::kTimeDateStamp, &imports::Descriptor::timeDateStamp},
    {"ForwarderChain", labels::kForwarderChain, &imports::Descriptor::forwarderChain},
    {"Name", labels::kDescriptorName, &imports::Descriptor::name},
    {"FirstThunk", labels::kFirstThunk, &imports::Descriptor::firstThunk},
};
constexpr std::size_t kPanelFields = 1 + std::size(kDescriptorFields);

// The thunk window's columns, then what a script would otherwise parse out
// of their texts: the row's place in the lookup table, the ordinal and the
// hint as numbers, and whether the name could be read.
using imports::kThunkColumnCaptions;
static_assert(kThunkColumnCaptions.size() == 4);
constexpr Column kThunkColumns[] = {
    {"HintNameArray", kThunkColumnCaptions[0], 15, Kind::kNumberText},
    {"Hint", kThunkColumnCaptions[1], 8, Kind::kNumberText},
    {"Name", kThunkColumnCaptions[2], 32, Kind::kText},
    {"ImportAddressTable", kThunkColumnCaptions[3], 20, Kind::kNumberText},
    {"index", {}, 0, Kind::kNumber, false},
    {"ordinal", {}, 0, Kind::kNumber, false},
    {"hint", {}, 0, Kind::kNumber, false},
    {"nameReadable", {}, 0, Kind::kBool, false},
};
constexpr std::size_t kThunkNameColumn = 2;
static_assert(kThunkColumns[1].width >= 8, "a hint's eight digits fit its column, so the names line up");

// A thunk list's rows, their texts ThunkRowText's.
class ThunkRows : public Rows {
public:
    explicit ThunkRows(const imports::ThunkList& list) : list_(list) {}
    std::size_t size() const override { return list_.size(); }
    void cells(std::size_t row, std::span<Field> cells) override {
        const imports::ThunkRowValues& v = list_.values[row];
        const std::uint32_t digits = list_.hexDigits == 16 ? 16 : 8;
        const std::string_view name =
            imports::ThunkRowName(v, list_.names[row], list_.hexDigits, ordinal_, unreadable_);
        PutHex(entry_, v.entry, digits);
        PutHex8(hint_, v.hint);
        PutHex(address_, v.address, digits);
        cells[0] = NumberField({}, {}, {entry_, digits}, v.entry);
        cells[1] = v.hasHint ? NumberField({}, {}, {hint_, 8}, v.hint) : NumberField({}, {}, {}, std::nullopt);
        cells[2] = TextField({}, {}, name);
        cells[3] =
            v.hasAddress ? NumberField({}, {}, {address_, digits}, v.address) : NumberField({}, {}, {}, std::nullopt);
        cells[4] = NumberFact({}, row);
        cells[5] = NumberFact({}, v.byOrdinal ? std::optional<std::uint64_t>(v.ordinal) : std::nullopt);
        cells[6] = NumberFact({}, v.hasHint ? std::optional<std::uint64_t>(v.hint) : std::nullopt);
        cells[7] = BoolFact({}, v.nameReadable);
    }
    FastRows fast() const override { return FastRows::For(list_); }

private:
    const imports::ThunkList& list_;
    char entry_[16], hint_[8], address_[16], ordinal_[8];
    std::string unreadable_;
};

// A DLL item's function items, as the tree keeps them.
class FunctionItems : public Texts {
public:
    FunctionItems(const imports::ImportTree& tree, std::size_t dll) : tree_(tree), dll_(dll) {}
    std::size_t size() const override { return tree_.functionCount(dll_); }
    std::string_view at(std::size_t i) const override { return tree_.functionText(dll_, i); }
    PackedTexts packed() const override {
        return {tree_.textBuffer().data(), tree_.functionSpans(dll_), tree_.functionTexts(dll_)};
    }

private:
    const imports::ImportTree& tree_;
    std::size_t dll_;
};

// The descriptor panel's six fields, made once per thread: every DLL's
// panel changes only their texts and values.
struct PanelFields {
    std::array<Field, kPanelFields> fields;
    char texts[kPanelFields - 1][8];
};
PanelFields& Panel() {
    static thread_local PanelFields panel;
    static thread_local bool made = false;
    if (!made) {
        panel.fields[0] = TextField("DllName", labels::kDllName, {});
        for (std::size_t i = 0; i < std::size(kDescriptorFields); ++i)
            panel.fields[i + 1] = NumberField(kDescriptorFields[i].key, kDescriptorFields[i].label,
                                              std::string_view(panel.texts[i], 8), 0);
        made = true;
    }
    return panel;
}

// What selecting DLL item `dllName` shows, for `d` and its thunk list.
void WriteDescriptor(std::string_view dllName, const imports::Descriptor& d, const imports::ThunkList& list,
                     Printer& printer) {
    PanelFields& panel = Panel();
    panel.fields[0].text = dllName;
    for (std::size_t i = 0; i < std::size(kDescriptorFields); ++i) {
        const std::uint32_t value = d.*kDescriptorFields[i].value;
        PutHex8(panel.texts[i], value);
        panel.fields[i + 1].value = value;
    }
    // JSON holds the thunks in the descriptor; the text shows them beside it.
    printer.beginObject("descriptor", {});
    printer.fields(panel.fields, "descriptor");
    ThunkRows rows(list);
    printer.table({"thunks", "thunks", kThunkColumns, rows, "thunksLeftOut", kThunkNameColumn,
                   list.leftOut ? imports::kEntriesLeftOutText : std::string_view()});
    printer.endObject();
}

// What scripts are told of a DLL item beside its text, made once per
// thread: every item changes only the texts and values.
std::array<Field, 5>& ItemFacts() {
    static thread_local std::array<Field, 5> facts = {
        TextFact("name", {}),
        BoolFact("nameReadable", true),
        NumberFact("descriptorIndex", 0),
        NumberFact("shownDescriptorIndex", std::nullopt),
        BoolFact("showsEarlierDescriptor", false),
    };
    return facts;
}

// The rows a panel shows: the thunk rows, and the notice row after them.
std::size_t PanelRows(const imports::ThunkList& rows) { return rows.size() + (rows.leftOut ? 1 : 0); }

// Rows written between two looks at the file's stamp: after a change the
// walk stops within this and one more table.
constexpr std::size_t kRowsBetweenLooks = 16384;

// The walk's lists, their memory kept from file to file (a run over many
// small files would otherwise allocate them anew for each) unless a huge
// directory made them large.
constexpr std::size_t kImportListsKept = 4096;
struct ImportLists {
    std::vector<imports::Descriptor> descriptors;
    std::vector<std::pair<std::string_view, std::size_t>> byText;
    std::vector<std::size_t> firstOfText, uses;
};
ImportLists& KeptImportLists() {
    static thread_local ImportLists kept;
    if (kept.descriptors.capacity() > kImportListsKept) kept = ImportLists();
    return kept;
}

constexpr ConstText kLeftOutKey = "leftOut";

}  // namespace

void DecideImports(const model::Image& image) { image.importTree(); }

// Every DLL item, its function items, and what selecting it shows. Selecting
// an item looks its text up from the start of the directory; one walk here
// finds the same first descriptor of each text, so a directory of thousands
// of DLLs is not walked again for each. The tree was decided before; the
// panels read the bytes again, so should the file change meanwhile the walk
// stops at the next look rather than show tables the tree does not bound.
bool WriteImports(const PartInput& input, Printer& printer) {
    const model::Image& image = input.image;
    const imports::ImportTree& tree = image.importTree();
    ImportLists& lists = KeptImportLists();
    std::vector<imports::Descriptor>& descriptors = lists.descriptors;
    descriptors.clear();
    descriptors.reserve(tree.dllCount());
    imports::DescriptorWalk walk(image);
    while (descriptors.size() < tree.dllCount()) {
        const auto d = walk.next();
        if (!d) break;
        descriptors.push_back(*d);
    }
    // Texts the tree shows more than once share their first descriptor's panel.
    // Sorted by text and then by place, each text's items are in tree order:
    // the first of a run is the one whose panel they all show.
    std::vector<std::pair<std::string_view, std::size_t>>& byText = lists.byText;
    byText.clear();
    for (std::size_t i = 0; i < descriptors.size(); ++i) byText.emplace_back(tree.dllText(i), i);
    std::sort(byText.begin(), byText.end());
    std::vector<std::size_t>& firstOfText = lists.firstOfText;
    std::vector<std::size_t>& uses = lists.uses;
    firstOfText.assign(descriptors.size(), 0);
    uses.assign(descriptors.size(), 0);
    for (std::size_t run = 0; run < byText.size();) {
        std::size_t end = run + 1;
        while (end < byText.size() && byText[end].first == byText[run].first) ++end;
        const std::size_t first = byText[run].second;
        for (std::size_t k = run; k < end; ++k) firstOfText[byText[k].second] = first;
        uses[first] = end - run;
        run = end;
    }
    std::unordered_map<std::size_t, imports::ThunkList> shared;
    // One for all the others, its memory reused from DLL to DLL and from file
    // to file: a run over many small files would otherwise build its rows anew
    // for each. Filling it writes over every row it keeps.
    static thread_local imports::ThunkList list;

    printer.beginObject(input.part.key, input.part.title);
    printer.beginList("dlls", {});
    std::size_t rowsSinceLook = 0;
    for (std::size_t i = 0; i < tree.dllCount(); ++i) {
        if (rowsSinceLook >= kRowsBetweenLooks) {
            if (input.changed()) {
                printer.endList();
                printer.fields(std::array{Notice(kLeftOutKey, {})});
                printer.endObject();
                return true;
            }
            rowsSinceLook = 0;
        }
        const std::string_view text = tree.dllText(i);
        const std::size_t functions = tree.functionCount(i);
        // Read as the tree read it: unreadable when not even its first byte is in the file.
        bool nameReadable = true;
        std::optional<std::size_t> shown;  // the descriptor selecting it shows
        if (i < descriptors.size()) {
            const auto at = image.rvaToOffset(descriptors[i].name);
            nameReadable = at && *at < image.bytes().size();
            if (functions > 0) shown = firstOfText[i];
        }
        printer.beginItem(text);
        std::array<Field, 5>& facts = ItemFacts();
        facts[0].text = text;
        facts[1].value = nameReadable;
        facts[2].value = i;
        facts[3].value = shown;
        facts[4].value = shown && *shown < i;
        printer.fields(facts);
        printer.list("functions", "functions", FunctionItems(tree, i));
        // A DLL item without function items selects nothing.
        if (shown) {
            const std::size_t first = *shown;
            if (uses[first] > 1) {
                auto found = shared.find(first);
                if (found == shared.end()) {
                    found = shared.emplace(first, imports::ThunkList()).first;
                    imports::FillThunkList(image, descriptors[first], tree, first, found->second);
                }
                WriteDescriptor(text, descriptors[first], found->second, printer);
                rowsSinceLook += PanelRows(found->second);
            } else {
                imports::FillThunkList(image, descriptors[first], tree, first, list);
                WriteDescriptor(text, descriptors[first], list, printer);
                rowsSinceLook += PanelRows(list);
            }
        } else {
            printer.fields(std::array{NullFact("descriptor")});
        }
        rowsSinceLook += functions;
        printer.endObject();
    }
    printer.endList();
    printer.fields(std::array{Notice(kLeftOutKey, tree.leftOut() ? imports::kImportsLeftOutText : std::string_view())});
    printer.endObject();
    return false;
}

}  // namespace korvane::dump
