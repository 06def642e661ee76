// One input is one file: judge it as an image, then run everything that
// decides what the views, the converter and the exports would show. The
// sanitizers catch any read outside the input; the checks below catch
// answers that disagree with each other.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "converter/hex_rva.h"
#include <nlohmann/json.hpp>

#include "dump/dump_walk.h"
#include "dump/json_writer.h"
#include "dump/output.h"
#include "dump/text_writer.h"
#include "export/section_export.h"
#include "image/image_file.h"
#include "pe/number_text.h"
#include "image/rva.h"
#include "pe/sections.h"
#include "views/imports/import_walk.h"
#include "views/pe_info/pe_info_texts.h"
#include "views/sections/section_rows.h"

namespace {

using namespace korvane;

// Answers every save dialog with a file in a private folder, and swallows messages.
class FuzzDialogs : public platform::UserDialogs {
public:
    std::string savePath;
    int filterIndex = 1;
    std::optional<platform::FileDialogResult> runFileDialog(const platform::FileDialogRequest&) override {
        return platform::FileDialogResult{savePath, filterIndex};
    }
    void messageBox(const std::string&, const std::string&) override { ++messages; }
    int messages = 0;
};

const std::string& OutputDir() {
    static const std::string dir = [] {
        char tmpl[] = "/dev/shm/korvane-fuzz-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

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

void Imports(LoadedImage& image) {
    const imports::ImportTree tree = imports::BuildImportTree(image);
    // Selecting each DLL item finds a descriptor of that text, whose rows
    // match the item's children in reverse.
    for (std::size_t d = 0; d < tree.dllCount() && d < 64; ++d) {
        const auto panel = imports::ShowImportDescriptor(image, tree.dllText(d));
        if (tree.functionCount(d) == 0) continue;
        Check(panel.found);
        const std::size_t shown = panel.rows.size() - (panel.rowsLeftOut ? 1 : 0);
        if (shown == tree.functionCount(d) && !panel.rowsLeftOut) {
            // Only the first descriptor of a name is ever shown; compare when it is this one.
            bool first = true;
            for (std::size_t e = 0; e < d; ++e) first &= tree.dllText(e) != tree.dllText(d);
            if (first)
                for (std::size_t r = 0; r < shown; ++r)
                    Check(panel.rows[r][2] == tree.functionText(d, shown - 1 - r) ||
                          panel.rows[r][2].rfind("(name unreadable", 0) == 0);
        }
    }
}

void Exports(const LoadedImage& image, const std::uint8_t* data, std::size_t size) {
    if (image.sections.readableHeaders() > 16) return;  // keep each run quick; the plan is the same code
    FuzzDialogs dialogs;
    FileDialogState dialog;
    dialogs.savePath = OutputDir() + "/dump";
    dialogs.filterIndex = size ? 1 + data[size - 1] % 4 : 1;
    exporting::SectionExport exporter(image, dialog, dialogs);
    exporter.dumpSection(0);
    exporter.dumpSection(static_cast<int>(image.numberOfSections()));
    exporter.splitFileInSections();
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

// korvane-dump over the input as a file, in both formats: whatever the bytes,
// one document, and a file refused exactly when the core refuses it.
void Dump(LoadedImage& image, const std::uint8_t* data, std::size_t size, bool valid) {
    const std::string path = OutputDir() + "/dump-input.exe";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Check(fd >= 0);
    Check(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
    dump::Output textOut, jsonOut;
    dump::TextWriter text(textOut);
    dump::JsonWriter json(jsonOut);
    Check(dump::DumpFile(path, dump::kAllParts, text).shown == valid);
    Check(dump::DumpFile(path, dump::kAllParts, json).shown == valid);
    json.finish();
    const std::string jsonText = jsonOut.str();
    const nlohmann::json doc = nlohmann::json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
    Check(!doc.is_discarded() && doc.is_array() && doc.size() == 1);
    Check(!valid || textOut.str().rfind("File Info\n", 0) == 0);
    if (!valid) return;

    // Each DLL item shows what selecting it in the viewer shows.
    const imports::ImportTree tree = imports::BuildImportTree(image);
    const nlohmann::json& dlls = doc[0]["imports"]["dlls"];
    Check(dlls.size() == tree.dllCount());
    static constexpr const char* kKeys[] = {"OriginalFirstThunk", "TimeDateStamp", "ForwarderChain", "Name",
                                            "FirstThunk"};
    for (std::size_t d = 0; d < dlls.size() && d < 64; ++d) {
        const nlohmann::json& shown = dlls[d]["descriptor"];
        Check(shown.is_null() == (tree.functionCount(d) == 0));
        if (shown.is_null()) continue;
        const auto panel = imports::ShowImportDescriptor(image, tree.dllText(d));
        Check(panel.found);
        for (std::size_t i = 0; i < 5; ++i) Check(shown[kKeys[i]]["text"] == panel.fields[i]);
        Check(shown["thunks"].size() + (panel.rowsLeftOut ? 1 : 0) == panel.rows.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LoadedImage image;
    const ByteView bytes(data, size);
    const bool valid = static_cast<bool>(AdoptImageBytes(image, bytes));
    Dump(image, data, size, valid);
    if (!valid) return 0;
    image.imagePath = OutputDir() + "/image.exe";

    // The prepared table answers like the walk.
    const std::uint16_t n = image.numberOfSections();
    for (std::uint32_t rva : {0u, 0x1000u, image.nt.optional.addressOfEntryPoint, image.nt.importDirectoryRva(),
                              0xFFFFFFFFu})
        Check(RvaToOffset(bytes, image.sectionTableOffset(), n, rva) == image.rvaToOffset(rva));

    for (const auto& t : views::PeInfoTexts(image.nt)) Check(!t.text.empty());
    Sections(image);
    Imports(image);
    Exports(image, data, size);
    Converter(image, data, size);
    return 0;
}
