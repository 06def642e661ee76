// The parts of the Directories page, one per structure (Rich header, debug
// directory, TLS, delay-load imports, base relocations, load config,
// exceptions, CLR header, overlay): each with its state, its fields and its
// parts as the page's tree shows them. The two tables that run to millions
// of rows (the relocation blocks, the delay-load functions) are written as
// tables from their records instead of as a part per row.

#include <array>

#include "dump/parts.h"
#include "dump/parts/model_fields.h"
#include "model/delay_imports/delay_imports_texts.h"
#include "model/directories/directory_nodes.h"
#include "model/relocations/relocations_texts.h"
#include "pe/number_text.h"

namespace korvane::dump {

namespace {

// A node's fields; a structure whose page shows two records in one list
// (the CLR header, then its metadata root) repeats names: from the first
// name met again, its fields are an object of their own for scripts, in
// place in the text.
void WriteNodeFields(Printer& printer, const model::FieldTexts& fields) {
    // The full size stands for "no name repeats": then all fields go out together and no second
    // object is opened.
    std::size_t split = fields.size();
    // The break leaves only the inner loop, so the outer condition also tests `split` to stop at
    // the first repeat. Keys a, b, a, c give a split of 2: a and b are written in place, the
    // second a and c under "continued". Without the split one JSON object would hold the same name
    // twice, and many readers keep just one of the two.
    for (std::size_t i = 0; i < fields.size() && split == fields.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (fields[j].key == fields[i].key) {
                split = i;
                break;
            }
    const std::span<const model::FieldText> all(fields);
    WriteModelFields(printer, all.first(split));
    if (split < fields.size()) {
        printer.beginObject("continued", {});
        WriteModelFields(printer, all.subspan(split));
        printer.endObject();
    }
}

// The rows a part shows when selected (a guard table's entries), each its
// label and its text with the number it stands for.
constexpr Column kRowColumns[] = {
    {"label", "Field", 0, Kind::kText},
    {"entry", "Value", 0, Kind::kNumberText},
};

// Presents a list of fields as table rows, so that the printer can ask for them one at a time. The
// list is held by reference and has to outlive the table call.
class FieldRows : public Rows {
public:
    explicit FieldRows(const model::FieldTexts& rows) : rows_(rows) {}
    std::size_t size() const override { return rows_.size(); }
    // The caller supplies one cell for each entry of kRowColumns, in that order; the captions and
    // keys are read from there so that heading and cell cannot drift apart.
    void cells(std::size_t row, std::span<Field> cells) override {
        const model::FieldText& f = rows_[row];
        cells[0] = TextField(kRowColumns[0].key, kRowColumns[0].caption, f.label);
        cells[1] = NumberField(kRowColumns[1].key, kRowColumns[1].caption, f.text, f.value);
    }

private:
    const model::FieldTexts& rows_;
};

// Writes the node, then calls itself for each child, so the nesting of the output follows the tree
// and the recursion goes as deep as the tree does. The item opened here is closed by the endObject
// at the end, after the children.
void WriteNode(Printer& printer, const model::DirectoryNode& node) {
    printer.beginItem(node.state.empty() ? node.title : node.title + " (" + node.state + ")");
    printer.fields(std::array{TextFact("item", node.title), TextFact("problem", node.state, node.state.empty())});
    WriteNodeFields(printer, node.fields);
    // selectedRows is a callable that may be empty, and calling an empty one must be avoided. The
    // rows are made just for this node and freed before its children are written.
    if (node.selectedRows) {
        // Kept in a named variable because FieldRows stores a reference: a temporary passed to its
        // constructor would be gone before the table is written.
        const model::FieldTexts rows = node.selectedRows();
        FieldRows table(rows);
        printer.table({"selectedRows", "rows", kRowColumns, table});
    }
    if (!node.children.empty()) {
        printer.beginList("parts", {});
        for (const model::DirectoryNode& child : node.children) WriteNode(printer, child);
        printer.endList();
    }
    printer.endObject();
}

// A part's state, null for scripts where there is none; a line of the text
// unless its fields begin by saying it.
void WriteState(Printer& printer, const std::string& state, bool saidByFields = false) {
    Field f = state.empty() ? NullFact("problem") : TextField("problem", "State", state);
    // Set after either branch has made the field, so this line alone decides whether the text
    // shows it; the field itself is handed to the printer in both cases.
    f.inText = !saidByFields && !state.empty();
    printer.fields(std::array{f});
}

// A structure the page shows as one node with its parts.
bool WriteStructure(const PartInput& input, Printer& printer, model::DirectoryProvider provider) {
    // The node is built before the object is opened, so an exception from the provider leaves no
    // half-written object of this part behind.
    const model::DirectoryNode node = provider(input.image);
    printer.beginObject(input.part.key, input.part.title);
    // The empty test has to come first, since front() on an empty list is undefined. When the
    // fields open with "state", the text would otherwise give the state twice.
    WriteState(printer, node.state, !node.fields.empty() && node.fields.front().key == "state");
    WriteNodeFields(printer, node.fields);
    if (!node.children.empty()) {
        printer.beginList("parts", {});
        for (const model::DirectoryNode& child : node.children) WriteNode(printer, child);
        printer.endList();
    }
    printer.endObject();
    // False means that the part was not stopped by a changed file. This function works from the
    // decoded node and does not ask input.changed().
    return false;
}

// --- base relocations --------------------------------------------------------

constexpr Column kBlockColumns[] = {
    {"PageRVA", model::relocations::kBlockColumnCaptions[0], 8, Kind::kNumberText},
    {"SizeOfBlock", model::relocations::kBlockColumnCaptions[1], 13, Kind::kNumberText},
    {"Entries", model::relocations::kBlockColumnCaptions[2], 7, Kind::kNumberText},
    {"FileOffset", model::relocations::kBlockColumnCaptions[3], 11, Kind::kNumberText},
    {"Types", "Types", 0, Kind::kText},
};

// Each block's fields and its entries counted by type ("DIR64 255, ABSOLUTE 1").
class BlockRows : public Rows {
public:
    // The machine type is kept because the name of a relocation type depends on it.
    BlockRows(const model::Image& image, const model::relocations::Relocations& r)
        : image_(image), r_(r), machine_(image.nt().file.machine) {}
    std::size_t size() const override { return r_.blocks.size(); }
    // Builds one row when it is asked for, so a table of many blocks needs the texts of a single
    // row at a time. The texts stay in texts_ after the call returns and are overwritten by the
    // next row.
    void cells(std::size_t row, std::span<Field> cells) override {
        namespace reloc = model::relocations;
        const reloc::Block& b = r_.blocks[row];
        AssignHex8(texts_[0], b.pageRva);
        AssignHex8(texts_[1], b.sizeOfBlock);
        texts_[2] = Decimal(b.entryCount);
        AssignHex8(texts_[3], static_cast<std::uint32_t>(b.fileOffset));
        // The loop below appends, so without this the types of the previous row would run on into
        // this one.
        texts_[4].clear();
        const std::array<std::uint32_t, reloc::kTypes> counts = reloc::BlockTypeCounts(image_, b);
        // Types are listed by rising number and those with no entries are left out. Counts of 1
        // for type 0 and 255 for type 10 give two items, type 0 first.
        for (std::uint32_t t = 0; t < reloc::kTypes; ++t) {
            if (counts[t] == 0) continue;
            if (!texts_[4].empty()) texts_[4] += ", ";
            texts_[4] += reloc::TypeName(static_cast<std::uint8_t>(t), machine_);
            texts_[4] += ' ';
            texts_[4] += Decimal(counts[t]);
        }
        // In the order of the first four columns, because the loop pairs column, text and value by
        // index. The fifth column is a list of names and counts with no single number, so it is
        // filled apart as text.
        const std::uint64_t values[] = {b.pageRva, b.sizeOfBlock, b.entryCount, b.fileOffset};
        for (std::size_t c = 0; c < 4; ++c)
            cells[c] = NumberField(kBlockColumns[c].key, kBlockColumns[c].caption, texts_[c], values[c]);
        cells[4] = TextField(kBlockColumns[4].key, kBlockColumns[4].caption, texts_[4]);
    }

private:
    const model::Image& image_;
    const model::relocations::Relocations& r_;
    std::uint16_t machine_;
    std::array<std::string, 5> texts_;
};

}  // namespace

// The directory is decoded before the object is opened; the entries of a block are counted by type
// later, when the table asks for that row.
bool WriteRelocations(const PartInput& input, Printer& printer) {
    namespace reloc = model::relocations;
    const reloc::Relocations r = reloc::DecodeRelocations(input.image);
    printer.beginObject(input.part.key, input.part.title);
    WriteState(printer, std::string(model::DecoderStateText(r.state)));
    WriteModelFields(printer, model::RelocationsFields(r, input.image.nt().file.machine));
    // Holds references to the image and to `r`, both of which live until the table has been
    // written.
    BlockRows rows(input.image, r);
    printer.table({"blocks", "Block Table", kBlockColumns, rows, "blocksEnd", 4, reloc::EndText(r.end)});
    printer.endObject();
    return false;
}

namespace {

// --- delay-load imports ------------------------------------------------------

constexpr Column kFunctionColumns[] = {
    {"NameTableEntry", model::delay_imports::kFunctionColumnCaptions[0], 16, Kind::kNumberText},
    {"Hint", model::delay_imports::kFunctionColumnCaptions[1], 8, Kind::kNumberText},
    {"Name", model::delay_imports::kFunctionColumnCaptions[2], 32, Kind::kText},
    {"AddressTableEntry", model::delay_imports::kFunctionColumnCaptions[3], 19, Kind::kNumberText},
    {"BoundAddress", model::delay_imports::kFunctionColumnCaptions[4], 13, Kind::kNumberText},
    {"ordinal", {}, 0, Kind::kNumber, false},
};

// One descriptor's functions, their texts FunctionRowTexts'.
class FunctionRows : public Rows {
public:
    // The functions of all descriptors lie in one array, and a descriptor names its share by start
    // and count: with firstFunction 10 and functionCount 3, rows 0 to 2 are functions 10 to 12.
    FunctionRows(const model::delay_imports::DelayImports& d, const model::delay_imports::Descriptor& desc,
                 pe::Layout layout)
        : d_(d), first_(desc.firstFunction), count_(desc.functionCount), layout_(layout) {}
    std::size_t size() const override { return count_; }
    void cells(std::size_t row, std::span<Field> cells) override {
        namespace delay = model::delay_imports;
        const std::size_t i = first_ + row;
        const delay::Function& f = d_.functions[i];
        texts_ = delay::FunctionRowTexts(d_, i, layout_);
        // One value per text, in column order. The third entry is a placeholder for the name,
        // which has no number, and keeps the later ones in line with their columns. A missing
        // hint, address or bound address is passed as no value, not as 0, which could be a real
        // one.
        const std::optional<std::uint64_t> values[] = {
            f.nameTableEntry, f.hasHint() ? std::optional<std::uint64_t>(f.hint) : std::nullopt, std::nullopt,
            f.hasAddress() ? std::optional<std::uint64_t>(f.address) : std::nullopt,
            f.hasBoundAddress() ? std::optional<std::uint64_t>(d_.boundAddress(i)) : std::nullopt};
        for (std::size_t c = 0; c < 5; ++c)
            cells[c] = c == 2 ? TextField(kFunctionColumns[c].key, kFunctionColumns[c].caption, texts_[c])
                              : NumberField(kFunctionColumns[c].key, kFunctionColumns[c].caption, texts_[c], values[c]);
        // The ordinal has no text among the five above, so it is filled outside the loop. A
        // function imported by name gets no value here.
        cells[5] = NumberFact(kFunctionColumns[5].key, f.kind == delay::FunctionKind::ByOrdinal
                                                           ? std::optional<std::uint64_t>(f.ordinal)
                                                           : std::nullopt);
    }

private:
    const model::delay_imports::DelayImports& d_;
    std::size_t first_, count_;
    pe::Layout layout_;
    std::array<std::string, 5> texts_;
};

}  // namespace

// Decodes every descriptor first, then writes one item per DLL with its own function table inside.
// Each item must be closed before the next begins, and the list before the notice that follows it.
bool WriteDelayImports(const PartInput& input, Printer& printer) {
    namespace delay = model::delay_imports;
    const delay::DelayImports d = delay::DecodeDelayImports(input.image);
    printer.beginObject(input.part.key, input.part.title);
    WriteState(printer, std::string(model::DecoderStateText(d.state)));
    WriteModelFields(printer, model::DelayImportsFields(d));
    printer.beginList("dlls", {});
    for (const delay::Descriptor& desc : d.descriptors) {
        printer.beginItem(delay::DllText(desc));
        // The name is whatever DllText gives, whether or not the image's own name could be read;
        // nameReadable lets a script tell the two cases apart.
        printer.fields(std::array{TextFact("name", delay::DllText(desc)), BoolFact("nameReadable", desc.nameReadable)});
        WriteModelFields(printer, model::DelayDescriptorFields(desc));
        // A new adapter for each descriptor, since its start and count are fixed when it is made.
        // The layout goes along because the row texts are made with it.
        FunctionRows rows(d, desc, input.image.layout());
        printer.table({"functions", "Functions", kFunctionColumns, rows});
        printer.endObject();
    }
    printer.endList();
    printer.fields(std::array{Notice("leftOut", delay::ListNotice(d))});
    printer.endObject();
    return false;
}

// This and the functions below give WriteStructure the signature that PartRecord::write requires,
// each adding the provider for its structure. They stand outside the unnamed namespace because the
// table in parts.cpp links to them.
bool WriteRich(const PartInput& input, Printer& printer) { return WriteStructure(input, printer, model::RichNode); }
bool WriteDebug(const PartInput& input, Printer& printer) { return WriteStructure(input, printer, model::DebugNode); }
bool WriteTls(const PartInput& input, Printer& printer) { return WriteStructure(input, printer, model::TlsNode); }
bool WriteLoadConfig(const PartInput& input, Printer& printer) {
    return WriteStructure(input, printer, model::LoadConfigNode);
}
bool WriteExceptions(const PartInput& input, Printer& printer) {
    return WriteStructure(input, printer, model::ExceptionsNode);
}
bool WriteClr(const PartInput& input, Printer& printer) { return WriteStructure(input, printer, model::ClrNode); }
bool WriteOverlay(const PartInput& input, Printer& printer) {
    return WriteStructure(input, printer, model::OverlayNode);
}

}  // namespace korvane::dump
