// One input is one file: judge it as an image, then run everything that
// decides what the views, the converter, the exports and korvane-dump would
// show, and the model's newer directories. The sanitizers catch any read
// outside the input; the checks below catch answers that disagree with each
// other or leave their bounds.
//
// The harness's own work stays bounded whatever the input makes the product
// do: it keeps and parses at most kOutputChecked bytes of each format, and
// selects at most kDllsChecked DLL items with at most kRowsChecked thunk rows
// in all. Whatever lies beyond is still made, only not looked at again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "converter/hex_rva.h"
#include "dump/dump_walk.h"
#include "dump/json_printer.h"
#include "dump/output.h"
#include "dump/text_printer.h"
#include "dump_json.h"
#include "export/section_export.h"
#include "image/image_file.h"
#include "image/rva.h"
#include "model/clr/clr_texts.h"
#include "model/debug/debug_texts.h"
#include "model/delay_imports/delay_imports.h"
#include "model/delay_imports/delay_imports_texts.h"
#include "model/exceptions/exceptions.h"
#include "model/exceptions/exceptions_texts.h"
#include "model/exports/export_walk.h"
#include "model/hashes/checksum.h"
#include "model/hashes/file_hashes.h"
#include "model/hashes/hashes_texts.h"
#include "model/hashes/imphash.h"
#include "model/hashes/rich_hash.h"
#include "model/headers/pe_info_texts.h"
#include "model/image.h"
#include "model/imports/import_walk.h"
#include "model/layout/entropy.h"
#include "model/layout/layout_scene.h"
#include "model/layout/layout_svg.h"
#include "model/load_config/load_config.h"
#include "model/load_config/load_config_texts.h"
#include "model/overlay/overlay_texts.h"
#include "model/relocations/relocations.h"
#include "model/relocations/relocations_texts.h"
#include "model/resources/resource_contents.h"
#include "model/resources/version_info.h"
#include "model/rich/rich_texts.h"
#include "model/sections/section_rows.h"
#include "model/signature/signature.h"
#include "model/signature/signature_texts.h"
#include "model/tls/tls_texts.h"
#include "pe/number_text.h"
#include "pe/sections.h"

namespace {

using namespace korvane;
using fuzz::kDescriptorKeys;
using fuzz::Selected;

constexpr std::size_t kOutputChecked = std::size_t{256} << 10;
constexpr std::size_t kDllsChecked = 64;
constexpr std::size_t kRowsChecked = 1 << 14;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The folder the input is written to and the exports write into, removed
// with what is in it when the process ends. Under $TMPDIR when it is set, so
// a run that is killed leaves nothing outside the folder its caller cleans up.
class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/dev/shm") + "/korvane-fuzz-XXXXXX";
        Check(::mkdtemp(pattern.data()) != nullptr);
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& ScratchDir() {
    static const Scratch scratch;
    return scratch.path();
}

// Answers every save dialog with a file in the scratch folder, and swallows messages.
class FuzzDialogs : public platform::UserDialogs {
public:
    std::string savePath;
    int filterIndex = 1;
    std::optional<platform::FileDialogResult> runFileDialog(const platform::FileDialogRequest&) override {
        return platform::FileDialogResult{savePath, filterIndex};
    }
    void messageBox(const std::string&, const std::string&, const std::string& = {}) override {}
    bool question(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return true;
    }
};

// The first kDllsChecked DLL items as the viewer shows them when selected;
// absent for an item without functions, and for those past the row budget.
using Selections = std::vector<std::optional<Selected>>;

void Sections(const LoadedImage& image) {
    const std::uint32_t readable = exporting::ReadableSectionHeaders(image);
    for (std::uint32_t i = 0; i < readable; ++i) {
        const auto h = pe::ReadSectionHeader(image.viewBase, image.sectionTableOffset(), i);
        Check(h.has_value());
        const auto row = views::FormatSectionRow(*h);
        Check(row[0].size() <= 8 && row[1].size() == 8);
        Check(exporting::SectionRawRange(image, i).has_value());
    }
    Check(!exporting::SectionRawRange(image, -1) && !exporting::SectionRawRange(image, readable));
    (void)exporting::HeaderAreaSize(image, readable);
}

// Selecting each DLL item finds a descriptor of that text, whose rows match
// the item's children in reverse. A text met before shows the same panel.
Selections Imports(const model::Image& image) {
    const imports::ImportTree& tree = image.importTree();
    Selections selections;
    std::unordered_map<std::string_view, std::size_t> firstOfText;
    std::size_t rowsLeft = kRowsChecked;
    for (std::size_t d = 0; d < tree.dllCount() && d < kDllsChecked && rowsLeft > 0; ++d) {
        const std::string_view text = tree.dllText(d);
        const auto [first, isFirst] = firstOfText.try_emplace(text, d);
        if (tree.functionCount(d) == 0) {
            selections.emplace_back();
            continue;
        }
        if (!isFirst && selections[first->second]) {
            selections.push_back(selections[first->second]);
            continue;
        }
        const auto panel = imports::ShowImportDescriptor(image, text);
        Check(panel.found);
        const std::size_t shown = panel.rows.size() - (panel.rowsLeftOut ? 1 : 0);
        // Only the first descriptor of a text is ever shown; compare when it is this one.
        if (isFirst && shown == tree.functionCount(d) && !panel.rowsLeftOut)
            for (std::size_t r = 0; r < shown; ++r)
                Check(panel.rows[r][2] == tree.functionText(d, shown - 1 - r) ||
                      panel.rows[r][2].rfind("(name unreadable", 0) == 0);
        selections.push_back(Selected{panel.fields, shown});
        rowsLeft -= std::min(rowsLeft, panel.rows.size());
    }
    return selections;
}

void Exports(const LoadedImage& image, const std::uint8_t* data, std::size_t size) {
    if (image.sections.readableHeaders() > 16) return;  // keep each run quick; the plan is the same code
    FuzzDialogs dialogs;
    FileDialogState dialog;
    dialogs.savePath = ScratchDir() + "/dump";
    dialogs.filterIndex = size ? 1 + data[size - 1] % 4 : 1;
    exporting::SectionExport exporter(image, dialog, dialogs);
    exporter.dumpSection(0);
    exporter.dumpSection(static_cast<int>(image.numberOfSections()));
    exporter.splitFileInSections();
}

// The export rows stay within their limits, and a sort is a permutation
// that puts its column in order. Checked on the table the dump builds,
// which is the one the page builds from the same bytes. Each input sorts by
// two of the eight (column, direction) pairs, which its bytes choose: every
// pair gets sorted, at a quarter of the cost of all of them on every input.
void CheckExportRows(const exports::ExportTable& table, std::uint8_t choice) {
    Check(table.rowCount() <= exports::kDefaultLimits.rows && table.textBytes() <= exports::kDefaultLimits.textBytes);
    if (!table.present()) Check(table.rowCount() == 0 && table.leftOut().empty());
    if (table.rowCount() > 4096) return;
    for (std::size_t r = 0; r < table.rowCount(); ++r) Check(table.forwards(r) == table.row(r).isForwarder());
    Check(!table.forwards(table.rowCount()));
    std::vector<std::uint32_t> order(table.rowCount());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<bool> seen;
    for (const int pair : {choice % 8, choice / 8 % 8}) {
        const auto column = static_cast<exports::SortColumn>(pair / 2);
        const bool descending = pair % 2 == 1;
        exports::SortRows(table, order, column, descending);
        seen.assign(order.size(), false);
        for (std::size_t i = 0; i < order.size(); ++i) {
            Check(order[i] < order.size() && !seen[order[i]]);
            seen[order[i]] = true;
        }
        // Whether row a goes after row b, by this column's key.
        const auto after = [&](const exports::Export& a, const exports::Export& b) {
            switch (column) {
            case exports::SortColumn::Ordinal:
                return a.ordinal() > b.ordinal();
            case exports::SortColumn::Rva:  // a row without an RVA goes first
                return (a.orphaned() ? 0 : std::uint64_t{a.rva} + 1) > (b.orphaned() ? 0 : std::uint64_t{b.rva} + 1);
            case exports::SortColumn::Name:
                return table.name(a) > table.name(b);
            default:
                return table.forwarder(a) > table.forwarder(b);
            }
        };
        for (std::size_t i = 1; i < order.size(); ++i) {
            const exports::Export& before = table.row(order[i - 1]);
            const exports::Export& here = table.row(order[i]);
            Check(descending ? !after(here, before) : !after(before, here));
        }
    }
}

// The directories beyond imports and exports, decoded and turned into
// texts: each stays within its limits and the file, and its counts agree
// with what it holds. At most kBlocksChecked relocation blocks and
// kRowsChecked delay-load rows are made into texts.
constexpr std::size_t kBlocksChecked = 64;

bool InFile(const ByteView& bytes, std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    return s.empty() || (p >= bytes.data() && s.size() <= bytes.size() - static_cast<std::size_t>(p - bytes.data()));
}

void Tables(const model::Image& model) {
    const ByteView bytes = model.bytes();
    const std::uint16_t machine = model.nt().file.machine;
    {
        namespace r = model::relocations;
        const r::Relocations rel = r::DecodeRelocations(model);
        Check(rel.blocks.size() <= r::RelocationsLimits{}.blocks && rel.entries <= r::RelocationsLimits{}.entries);
        std::uint64_t entries = 0, counted = rel.highAdjParameters;
        for (const std::uint64_t n : rel.countsByType) counted += n;
        for (std::size_t i = 0; i < rel.blocks.size(); ++i) {
            const r::Block& b = rel.blocks[i];
            entries += b.entryCount;
            Check(bytes.contains(b.fileOffset, 8 + 2ull * b.entryCount));
            // Only the walk's last block may be one it could not step over.
            Check(b.sizeOfBlock >= r::kBlockHeaderSize ||
                  (i + 1 == rel.blocks.size() && rel.end == r::End::BlockTooSmall));
            if (i < kBlocksChecked) {
                Check(r::BlockEntries(model, b).size() <= b.entryCount);
                (void)r::BlockRowTexts(b);
            }
        }
        Check(entries == rel.entries && counted == rel.entries);
        (void)r::TypeCountFields(rel, machine);
    }
    {
        namespace d = model::delay_imports;
        const d::DelayImports di = d::DecodeDelayImports(model);
        Check(di.descriptors.size() <= d::DelayImportsLimits{}.descriptors);
        Check(di.functions.size() <= d::DelayImportsLimits{}.functions);
        std::size_t functions = 0, rows = 0;
        for (const d::Descriptor& desc : di.descriptors) {
            Check(desc.firstFunction == functions && InFile(bytes, desc.name));
            functions += desc.functionCount;
            (void)d::DescriptorFields(desc);
        }
        Check(functions == di.functions.size());
        Check(di.boundAddresses.empty() || di.boundAddresses.size() == di.functions.size());
        for (std::size_t i = 0; i < di.functions.size(); ++i) {
            Check(InFile(bytes, di.name(di.functions[i])));
            if (rows++ < kRowsChecked) (void)d::FunctionRowTexts(di, i, model.layout());
        }
    }
    {
        namespace l = model::load_config;
        const l::LoadConfig c = l::DecodeLoadConfig(model);
        Check(c.bytesRead <= c.size || c.state != l::State::Present);
        const bool wide = model.layout() == pe::Layout::Pe32Plus;
        for (std::size_t f = 1; f < l::kFields; ++f) {
            const l::FieldPlace& p = l::PlaceOf(static_cast<l::Field>(f));
            if (c.values[f]) Check((wide ? p.offset64 + p.size64 : p.offset32 + p.size32) <= c.bytesRead);
        }
        for (const l::Table* t :
             {&c.seHandlers, &c.guardCfFunctions, &c.guardIatEntries, &c.guardLongJumpTargets, &c.guardEhContinuations})
            Check(t->rvas.size() <= l::LoadConfigLimits{}.tableEntries && t->rvas.size() <= t->count);
        (void)l::LoadConfigFields(c);
    }
    {
        namespace x = model::exceptions;
        const x::Exceptions t = x::DecodeExceptions(model);
        Check(t.read <= t.count && t.first.has_value() == (t.read > 0) && t.last.has_value() == (t.read > 0));
        Check(t.malformedEntries <= t.read && (t.sorted || t.firstUnsorted < t.read));
        (void)x::ExceptionFields(t);
        (void)x::Notices(t);
    }
}

// What the converter shows for the texts the views put in the four RVA
// fields, and for the input's last bytes as a text the user typed.
void Converter(const LoadedImage& image, const std::uint8_t* data, std::size_t size) {
    const converter::TranslateRva translate = [&image](std::uint32_t rva) { return image.rvaToOffset(rva); };
    const std::size_t typed = size < 24 ? size : 24;
    const std::string text =
        converter::ReadFieldText(std::string_view(reinterpret_cast<const char*>(data + size - typed), typed));
    Check(text.size() <= converter::kFieldTextRoom);
    for (const std::string& t : {text, Hex8(image.nt.optional.addressOfEntryPoint)}) {
        const auto shown = converter::ConvertRvaText(t, translate);
        if (shown) Check(shown->size() == 8);
    }
}

// Whether `bytes` lie inside the input.
bool Inside(const std::uint8_t* data, std::size_t size, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return n == 0 || (b >= data && n <= size && static_cast<std::size_t>(b - data) <= size - n);
}

// The model's newer directories: each stays within its limits and the
// input, and its texts can be made. Texts are made for at most
// kDirectoryRowsChecked rows of each table.
constexpr std::size_t kDirectoryRowsChecked = 64;

void Directories(const std::uint8_t* data, std::size_t size) {
    const model::Image image(ByteView(data, size));
    if (!image.valid()) return;

    const auto rich = model::rich::DecodeRichHeader(image);
    (void)model::rich::HeaderFields(rich);
    if (rich.present()) {
        Check(rich.richOffset + std::uint64_t{8} <= image.headers().e_lfanew &&
              rich.richOffset + 8 <= model::rich::Limits{}.searchBytes);
        Check(Inside(data, size, rich.raw.data(), rich.raw.size()) && rich.entries.size() * 8 <= rich.raw.size());
        if (rich.dansOffset) Check(*rich.dansOffset >= model::rich::kFirstOffset && *rich.dansOffset < rich.richOffset);
        for (std::size_t i = 0; i < rich.entries.size() && i < kDirectoryRowsChecked; ++i)
            (void)model::rich::EntryFields(rich.entries[i]);
    }

    const auto debug = model::debug::DecodeDebugDirectory(image);
    Check(debug.entries.size() <= model::debug::Limits{}.entries);
    (void)model::debug::DirectoryFields(debug);
    (void)model::debug::NoticeText(debug);
    for (std::size_t i = 0; i < debug.entries.size(); ++i) {
        const auto& e = debug.entries[i];
        if (e.codeView)
            Check(Inside(data, size, e.codeView->path.data(), e.codeView->path.size()) &&
                  e.codeView->path.size() <= model::debug::Limits{}.pathBytes);
        if (i < kDirectoryRowsChecked) (void)model::debug::EntryFields(e);
    }

    const auto tls = model::tls::DecodeTlsDirectory(image);
    Check(tls.callbacks.size() <= model::tls::Limits{}.callbacks);
    (void)model::tls::DirectoryFields(tls);
    (void)model::tls::ListEndText(tls);
    for (std::size_t i = 0; i < tls.callbacks.size(); ++i) {
        const auto& c = tls.callbacks[i];
        Check(!c.section || (c.rva && *c.section < image.sections().size()));
        if (i < kDirectoryRowsChecked) (void)model::tls::CallbackFields(tls, c, image.sections());
    }

    const auto clr = model::clr::DecodeClrHeader(image);
    const auto& meta = clr.metadata;
    Check(meta.streams.size() <= model::clr::Limits{}.streams && meta.streams.size() <= meta.streamCount);
    Check(Inside(data, size, meta.version.data(), meta.version.size()) &&
          meta.version.size() <= model::clr::Limits{}.versionBytes);
    (void)model::clr::HeaderFields(clr);
    (void)model::clr::MetadataFields(meta);
    (void)model::clr::StreamsEndText(meta);
    for (std::size_t i = 0; i < meta.streams.size(); ++i) {
        const auto& st = meta.streams[i];
        Check(Inside(data, size, st.name.data(), st.name.size()) && st.name.size() < model::clr::kStreamNameMax);
        if (i < kDirectoryRowsChecked) (void)model::clr::StreamFields(st);
    }

    const auto overlay = model::overlay::DecodeOverlay(image);
    Check(overlay.offset <= size && overlay.size <= size - overlay.offset);
    Check(Inside(data, size, overlay.firstBytes.data(), overlay.firstBytes.size()) &&
          overlay.firstBytes.size() <= model::overlay::Limits{}.firstBytes);
    (void)model::overlay::OverlayFields(overlay);
}

// Both formats from one walk. Each format's output is kept until it passes
// kOutputChecked; from then on that printer is no longer fed, and its output
// is not checked. The descriptors the walk hands over are checked here
// against what selecting their DLL items shows, however large the output.
class BothFormats : public dump::Printer {
public:
    // Writes into the two outputs, which are empty.
    // `sorts` chooses the export sorts checked.
    BothFormats(const Selections& selections, std::uint8_t sorts, dump::Output& textOut, dump::Output& jsonOut)
        : selections_(selections),
          sorts_(sorts),
          textOut_(textOut),
          jsonOut_(jsonOut),
          text_(textOut_),
          json_(jsonOut_) {}

    bool jsonWhole() const { return jsonFed_; }
    std::size_t dlls() const { return dlls_; }
    bool exportsSeen() const { return exportsSeen_; }

    void beginFile(dump::ConstText title, std::span<const dump::Field> fields) override {
        each([&](dump::Printer& p) { p.beginFile(title, fields); });
        if (textFed_) Check(textOut_.text().view().rfind("File Info\n", 0) == 0);
    }
    void endFile() override {
        Check(open_.empty());
        each([&](dump::Printer& p) { p.endFile(); });
    }
    void refused(std::span<const dump::Field> fields) override {
        each([&](dump::Printer& p) { p.refused(fields); });
    }
    void finish() override {
        each([&](dump::Printer& p) { p.finish(); });
    }
    void beginObject(dump::ConstText key, dump::ConstText title) override {
        if (open_.empty()) inImports_ = key.view() == "imports";
        open_.push_back(Open::Object);
        each([&](dump::Printer& p) { p.beginObject(key, title); });
    }
    void beginItem(std::string_view text) override {
        // A DLL item of the import tree, in its list of DLLs; the other
        // parts' items (a debug entry, a delay-loaded DLL) are objects here.
        const bool dll = inImports_ && open_.size() == 2;
        open_.push_back(dll ? Open::Item : Open::Object);
        if (dll) described_ = false;
        each([&](dump::Printer& p) { p.beginItem(text); });
    }
    void endObject() override {
        Check(!open_.empty() && open_.back() != Open::List);
        if (open_.back() == Open::Item) {
            // A DLL item with functions is selectable, and the dump shows its panel.
            if (dlls_ < selections_.size()) Check(described_ == selections_[dlls_].has_value());
            ++dlls_;
        }
        open_.pop_back();
        each([&](dump::Printer& p) { p.endObject(); });
    }
    void beginList(dump::ConstText key, dump::ConstText title) override {
        open_.push_back(Open::List);
        each([&](dump::Printer& p) { p.beginList(key, title); });
    }
    void endList() override {
        Check(!open_.empty() && open_.back() == Open::List);
        open_.pop_back();
        each([&](dump::Printer& p) { p.endList(); });
    }
    void table(const dump::Table& t) override {
        const dump::FastRows fast = t.rows.fast();
        if (fast.of == dump::FastRows::Of::kThunks) {
            if (dlls_ < selections_.size() && selections_[dlls_])
                Check(fast.thunks->size() == selections_[dlls_]->rows);
            Check(fast.thunks->names.size() == fast.thunks->size());
        }
        if (fast.of == dump::FastRows::Of::kExports) {
            exportsSeen_ = true;
            CheckExportRows(*fast.exports, sorts_);
        }
        each([&](dump::Printer& p) { p.table(t); });
    }
    void list(dump::ConstText key, dump::ConstText title, const dump::Texts& items) override {
        each([&](dump::Printer& p) { p.list(key, title, items); });
    }

protected:
    void writeFields(std::span<const dump::Field> fields, dump::ConstText heading) override {
        // The panel selecting the DLL item shows: DllName, then the descriptor's fields.
        if (heading.view() == "descriptor") {
            described_ = true;
            if (dlls_ < selections_.size()) {
                const std::optional<Selected>& s = selections_[dlls_];
                Check(s.has_value() && fields.size() == kDescriptorKeys.size() + 1);
                for (std::size_t i = 0; i < kDescriptorKeys.size(); ++i)
                    Check(fields[i + 1].key.view() == kDescriptorKeys[i] && fields[i + 1].text == s->fields[i]);
            }
        }
        each([&](dump::Printer& p) { p.fields(fields, heading); });
    }

private:
    enum class Open { Object, Item, List };

    template <typename Call>
    void each(Call call) {
        feed(textFed_, textOut_, text_, call);
        feed(jsonFed_, jsonOut_, json_, call);
    }
    template <typename Call>
    static void feed(bool& fed, dump::Output& out, dump::Printer& printer, Call& call) {
        if (!fed) return;
        call(printer);
        if (out.size() > kOutputChecked) {
            fed = false;
            out.clear();
        }
    }

    const Selections& selections_;
    std::uint8_t sorts_;
    dump::Output &textOut_, &jsonOut_;
    dump::TextPrinter text_;
    dump::JsonPrinter json_;
    bool textFed_ = true, jsonFed_ = true;
    bool described_ = false;
    bool exportsSeen_ = false;
    bool inImports_ = false;  // the part being written is the import tree
    std::size_t dlls_ = 0;
    std::vector<Open> open_;  // the objects, items and lists begun and not yet ended
};

// korvane-dump over the input as a file, in both formats from one walk:
// whatever the bytes, one document, a file refused exactly when the core
// refuses it, and each DLL item's descriptor what selecting it shows.
void Dump(const std::uint8_t* data, std::size_t size, bool valid, const Selections& selections) {
    const std::string path = ScratchDir() + "/input.exe";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0);
    Check(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
    // The outputs outlive the run, so that their blocks are not grown afresh
    // each time; emptied before the run ends, so that it frees what it took.
    static dump::Output textOut, jsonOut;
    const struct Emptied {
        ~Emptied() {
            textOut.clear();
            jsonOut.clear();
        }
    } emptied;
    BothFormats both(selections, size ? data[size / 2] : 0, textOut, jsonOut);
    Check(dump::DumpFile(path, dump::AllParts(), both).shown == valid);
    Check(both.exportsSeen() == valid);
    both.finish();
    if (!both.jsonWhole()) return;

    // Most outputs fit the first block: read there, not copied out.
    std::string whole;
    if (jsonOut.size() != jsonOut.text().size()) whole = jsonOut.str();
    const fuzz::DumpJson read = fuzz::ReadDumpJson(whole.empty() ? jsonOut.text().view() : whole, kDllsChecked);
    Check(read.parsed && read.files == 1);
    if (!valid) return;
    Check(read.dlls == both.dlls() && read.descriptors.size() == std::min(read.dlls, kDllsChecked));
    for (std::size_t d = 0; d < selections.size(); ++d) {
        const std::optional<Selected>& shown = read.descriptors[d];
        Check(shown.has_value() == selections[d].has_value());
        if (!shown) continue;
        Check(shown->fields == selections[d]->fields && shown->rows == selections[d]->rows);
    }
}

// The resource tree and what its leaves hold: every leaf's bytes in the
// file, every child inside the tree's list.
void Resources(const model::Image& image) {
    namespace rs = model::resources;
    const rs::Tree& tree = image.resources();
    Check(tree.entries.size() <= rs::kDefaultLimits.entries && tree.rootCount <= tree.entries.size());
    std::size_t decoded = 0;
    for (const rs::Entry& e : tree.entries) {
        Check(std::size_t{e.firstChild} + e.childCount <= tree.entries.size());
        const auto bytes = rs::LeafBytes(image, e);
        if (!bytes || decoded >= 64) continue;
        Check(bytes->data() >= image.bytes().data() &&
              bytes->data() + bytes->size() <= image.bytes().data() + image.bytes().size());
        ++decoded;
        (void)rs::DecodeVersionInfo(*bytes);
        (void)rs::DecodeManifest(*bytes, 1 << 16);
        (void)rs::DecodeStringBlock(e.id, *bytes);
        (void)rs::IconFile(rs::DecodeIconGroup(image, tree, *bytes));
    }
}

// The hashes, the checksum, the imphash, the Rich header hash and the
// signature of the input as the model decodes them: bounded, within the
// input, and consistent with each other.
void HashesAndSignature(const std::uint8_t* data, std::size_t size) {
    const model::Image image(ByteView(data, size));
    namespace h = model::hashes;
    namespace s = model::signature;
    h::Limits limits;
    limits.chunkBytes = 4096;  // ranges that cross chunks, on inputs this small
    limits.parallelFrom = UINT64_MAX;
    const h::FileHashes hashes = h::DecodeHashes(image, limits);
    Check(hashes.present == image.valid());
    if (!image.valid()) {
        Check(s::DecodeSignature(image).table == s::TableState::Absent);
        return;
    }
    std::uint64_t hashed = 0;
    for (const h::RangeHashes& r : hashes.sections) {
        Check(r.hashed() == !r.digest(h::Algorithm::Sha256).empty());
        Check(!r.hashed() || r.offset + r.hashedSize <= size);
        hashed += r.hashedSize;
    }
    Check(hashed <= std::uint64_t{size} * limits.sectionPasses);
    if (hashes.overlay)
        Check(hashes.overlay->offset < size && hashes.overlay->offset + hashes.overlay->hashedSize == size);
    (void)h::SectionHashRows(image, hashes);
    const h::Checksum sum = h::DecodeChecksum(image);
    Check(sum.state != h::ChecksumState::Absent && !h::ChecksumTexts(sum).empty());
    const h::Imphash imp = h::DecodeImphash(image);
    Check((imp.state == h::ImphashState::Computed) == (imp.functions > 0));
    const h::RichHash rich = h::DecodeRichHash(image);
    Check(rich.state != h::RichHashState::Computed || rich.offset + rich.size <= size);

    const s::SignatureRecord r = s::DecodeSignature(image);
    Check(!s::VerdictText(r).empty());
    Check(r.entries.size() <= s::kDefaultLimits.entries && r.signatures.size() <= s::kDefaultLimits.signatures);
    for (const s::Entry& e : r.entries) {
        Check(e.offset >= r.offset && e.offset < size);
        if (e.state == s::EntryState::Read) Check(e.offset + e.length + e.padding <= size);
        (void)s::EntryTexts(e);
    }
    for (const s::Signature& sig : r.signatures) {
        Check(sig.depth <= s::kDefaultLimits.nesting && sig.certificates.size() <= s::kDefaultLimits.certificates);
        Check(!sig.digestMatches || sig.signedHash == sig.computedHash);
        for (const s::Certificate& c : sig.certificates) (void)s::CertificateTexts(c);
        (void)s::SignatureTexts(sig);
    }
}

}  // namespace

// The layout picture's values: every band inside the file where it has bytes,
// its entropy a number of bits per byte, the strip covering the file once,
// and the picture no more shapes than its pixels allow, whatever the table.
void Layout(const model::Image& model) {
    namespace lt = model::layout;
    const lt::Layout layout = lt::BuildLayout(model);
    Check(layout.fileSize == model.bytes().size());
    Check(layout.fileLanes >= 1 && layout.fileLanes <= lt::kMaxLanes && layout.memoryLanes <= lt::kMaxLanes);
    for (const lt::FileBand& b : layout.fileBands) {
        Check(b.size <= b.declaredSize && b.pastEnd == (b.size < b.declaredSize));
        if (b.size != 0) Check(model.bytes().contains(b.offset, b.size));
    }
    for (const lt::Join& j : layout.joins)
        Check(j.fileBand < layout.fileBands.size() && j.memoryBand < layout.memoryBands.size());
    const lt::Entropies e = lt::ComputeEntropies(model.bytes(), layout);
    for (const auto& v : e.bands) Check(!v || (*v >= 0 && *v <= 8));
    std::uint64_t covered = 0;
    for (const lt::StripPoint& p : e.strip) {
        Check(p.offset == covered);
        covered += p.size;
    }
    Check(covered == layout.fileSize);
    lt::SceneMetrics metrics;
    metrics.width = 600;
    metrics.height = 300;
    const lt::Scene scene =
        lt::BuildScene(layout, &e, {lt::WholeAxis(layout.fileSize), lt::WholeAxis(layout.memoryExtent)}, metrics);
    Check(scene.joins.size() <= 2 * 600 * lt::kMaxLanes);
    std::ostringstream svg;
    Check(lt::WriteLayoutSvg(model, svg));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Directories(data, size);
    LoadedImage image;
    const ByteView bytes(data, size);
    const bool valid = static_cast<bool>(AdoptImageBytes(image, bytes));
    HashesAndSignature(data, size);
    if (!valid) {
        Dump(data, size, valid, {});
        return 0;
    }
    image.imagePath = ScratchDir() + "/image.exe";

    // The prepared table answers like the walk.
    const std::uint16_t n = image.numberOfSections();
    for (std::uint32_t rva :
         {0u, 0x1000u, image.nt.optional.addressOfEntryPoint, image.nt.importDirectoryRva(), 0xFFFFFFFFu})
        Check(RvaToOffset(bytes, image.sectionTableOffset(), n, rva) == image.rvaToOffset(rva));

    for (const auto& t : views::PeInfoTexts(image.nt)) Check(!t.text.empty());
    Sections(image);
    // The model of the same bytes: its sections are the open's, and its
    // directory whole agrees with the tree on what it reads.
    const model::Image model(bytes);
    Check(model.valid() && model.sections().size() == exporting::ReadableSectionHeaders(image));
    const Selections selections = Imports(model);
    const imports::ImportDirectory& directory = model.importDirectory();
    Check(directory.dlls.size() <= imports::kDefaultLimits.descriptors);
    if (!directory.leftOut && !model.importTree().leftOut())
        Check(directory.dlls.size() == model.importTree().dllCount());
    Resources(model);
    Tables(model);
    Dump(data, size, valid, selections);
    Layout(model);
    Exports(image, data, size);
    Converter(image, data, size);
    return 0;
}
