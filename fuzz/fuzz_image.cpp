// One input is one file: judge it as an image, then run everything that
// decides what the views, the converter, the exports and korvane-dump would
// show. The sanitizers catch any read outside the input; the checks below
// catch answers that disagree with each other.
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
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "converter/hex_rva.h"
#include "dump/dump_walk.h"
#include "dump/json_printer.h"
#include "dump/output.h"
#include "dump/text_printer.h"
#include "export/section_export.h"
#include "dump_json.h"
#include "image/image_file.h"
#include "pe/number_text.h"
#include "image/rva.h"
#include "model/image.h"
#include "pe/sections.h"
#include "model/exports/export_walk.h"
#include "model/imports/import_walk.h"
#include "model/headers/pe_info_texts.h"
#include "model/sections/section_rows.h"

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
    void messageBox(const std::string&, const std::string&) override {}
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
Selections Imports(LoadedImage& loaded) {
    const model::Image image(loaded.viewBase);
    const imports::ImportTree tree = imports::BuildImportTree(image);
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
            case exports::SortColumn::Ordinal: return a.ordinal() > b.ordinal();
            case exports::SortColumn::Rva:  // a row without an RVA goes first
                return (a.orphaned() ? 0 : std::uint64_t{a.rva} + 1) > (b.orphaned() ? 0 : std::uint64_t{b.rva} + 1);
            case exports::SortColumn::Name: return table.name(a) > table.name(b);
            default: return table.forwarder(a) > table.forwarder(b);
            }
        };
        for (std::size_t i = 1; i < order.size(); ++i) {
            const exports::Export& before = table.row(order[i - 1]);
            const exports::Export& here = table.row(order[i]);
            Check(descending ? !after(here, before) : !after(before, here));
        }
    }
}

// What the converter shows for the texts the views put in the four RVA
// fields, and for the input's last bytes as a text the user typed.
void Converter(const LoadedImage& image, const std::uint8_t* data, std::size_t size) {
    const converter::TranslateRva translate = [&image](std::uint32_t rva) { return image.rvaToOffset(rva); };
    const std::size_t typed = size < 24 ? size : 24;
    const std::string text = converter::ReadFieldText(
        std::string_view(reinterpret_cast<const char*>(data + size - typed), typed));
    Check(text.size() <= converter::kFieldTextRoom);
    for (const std::string& t : {text, Hex8(image.nt.optional.addressOfEntryPoint)}) {
        const auto shown = converter::ConvertRvaText(t, translate);
        if (shown) Check(shown->size() == 8);
    }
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
        : selections_(selections), sorts_(sorts), textOut_(textOut), jsonOut_(jsonOut), text_(textOut_), json_(jsonOut_) {}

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
        open_.push_back(Open::Object);
        each([&](dump::Printer& p) { p.beginObject(key, title); });
    }
    void beginItem(std::string_view text) override {
        // A DLL item of the import tree.
        open_.push_back(Open::Item);
        described_ = false;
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
            if (dlls_ < selections_.size() && selections_[dlls_]) Check(fast.thunks->size() == selections_[dlls_]->rows);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LoadedImage image;
    const ByteView bytes(data, size);
    const bool valid = static_cast<bool>(AdoptImageBytes(image, bytes));
    if (!valid) {
        Dump(data, size, valid, {});
        return 0;
    }
    image.imagePath = ScratchDir() + "/image.exe";

    // The prepared table answers like the walk.
    const std::uint16_t n = image.numberOfSections();
    for (std::uint32_t rva : {0u, 0x1000u, image.nt.optional.addressOfEntryPoint, image.nt.importDirectoryRva(),
                              0xFFFFFFFFu})
        Check(RvaToOffset(bytes, image.sectionTableOffset(), n, rva) == image.rvaToOffset(rva));

    for (const auto& t : views::PeInfoTexts(image.nt)) Check(!t.text.empty());
    Sections(image);
    const Selections selections = Imports(image);
    Dump(data, size, valid, selections);
    Exports(image, data, size);
    Converter(image, data, size);
    return 0;
}
