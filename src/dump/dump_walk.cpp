#include "dump/dump_walk.h"

#include <unordered_map>

#include "converter/hex_rva.h"
#include "dump/columns.h"
#include "dump/refusal_reason.h"
#include "image/image_file.h"
#include "image/number_text.h"
#include "resources/control_ids.h"
#include "resources/dialog_templates.h"
#include "views/imports/import_walk.h"
#include "views/pe_info/pe_info_texts.h"

namespace korvane::dump {

namespace {

Field NumberField(std::string_view key, std::string_view label, std::string_view text) {
    return {key, label, text, HexValue(text), true};
}

// The names scripts know the PE Info fields by, in the page's fill order.
constexpr std::array<std::string_view, 10> kPeInfoKeys = {
    "Machine",          "NumberOfSections", "SizeOfOptionalHeader", "Characteristics", "AddressOfEntryPoint",
    "SectionAlignment", "FileAlignment",    "SizeOfImage",          "SizeOfHeaders",   "ImageBase",
};

constexpr std::array<int, 5> kDescriptorEdits = {ids::kOriginalFirstThunk, ids::kTimeDateStamp,
                                                 ids::kForwarderChain, ids::kDescName, ids::kFirstThunk};
constexpr std::array<std::string_view, 5> kDescriptorKeys = {"OriginalFirstThunk", "TimeDateStamp",
                                                             "ForwarderChain", "Name", "FirstThunk"};

// Says nothing: the walk reports the open's message itself.
class SilentDialogs : public platform::UserDialogs {
public:
    std::optional<platform::FileDialogResult> runFileDialog(const platform::FileDialogRequest&) override {
        return std::nullopt;
    }
    void messageBox(const std::string&, const std::string&) override {}
};

// The views an open fills, reduced to what they decide; a part left out by
// --only is not even decided.
class DumpViews : public ImageViews {
public:
    DumpViews(LoadedImage& image, unsigned parts) : image_(image), parts_(parts) {}

    void setFileInfo(const std::string& path, const std::string& sizeText) override {
        fileName = path;
        fileSize = sizeText;
    }
    void fillSectionList() override {
        if (!(parts_ & kSections)) return;
        // Through the file, as the page reads them; bytes held in memory have none.
        if (image_.fileHandle.isOpen())
            sectionRows = views::ReadSectionRows(image_.fileHandle, image_.e_lfanew, image_.numberOfSections());
        else
            sectionRows = views::SectionRowsOf(image_.viewBase, image_.e_lfanew, image_.numberOfSections());
    }
    void fillPeInfoPage() override {
        if (parts_ & kHeaders) peInfo = views::PeInfoTexts(image_.ntHeaders);
    }
    void fillImportTree() override {
        if (parts_ & kImports) tree = imports::BuildImportTree(image_);
    }
    void clearPeInfoPage() override {}
    void clearImportDescriptor() override {}
    void clearMainWindowFields() override {}
    void resetConverter() override {}
    void clearImportTree() override {}
    void clearSectionList() override {}

    std::string fileName, fileSize;
    std::vector<views::SectionRow> sectionRows;
    std::array<views::PeInfoText, 10> peInfo;
    imports::ImportTree tree;

private:
    LoadedImage& image_;
    unsigned parts_;
};

void WriteHeaders(const LoadedImage& image, const DumpViews& views, DumpWriter& writer) {
    const res::DialogTemplate& page = res::PeInfoPageTemplate();
    std::array<Field, 10> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const views::PeInfoText& t = views.peInfo[i];
        fields[i] = NumberField(kPeInfoKeys[i], res::LabelText(page, t.controlId), t.text);
    }
    fields[0].value = image.nt16(pe::kMachine);  // its text names a processor
    writer.peInfo(fields, image.isPe32Plus() ? std::string_view(kPe32PlusWarning) : std::string_view());

    // The converter with the EntryPoint field focused: its text, then its offset.
    const std::string rvaText = converter::ReadFieldText(views.peInfo[4].text);
    const std::string offsetText =
        converter::OffsetFieldText(rvaText, [&image](std::uint32_t rva) { return image.rvaToOffset(rva); });
    const res::DialogTemplate& main = res::MainWindowTemplate();
    const std::array<Field, 2> converted = {
        NumberField("originalRva", res::LabelText(main, ids::kOriginalRva), rvaText),
        NumberField("offset", res::LabelText(main, ids::kOffset), offsetText),
    };
    writer.entryPoint(converted);
}

void WriteDescriptor(const imports::DescriptorPanel& panel, DumpWriter& writer) {
    const res::DialogTemplate& page = res::ImportPageTemplate();
    std::array<Field, 6> fields;
    fields[0] = {"DllName", res::LabelText(page, ids::kDllName), panel.dllName, std::nullopt, false};
    for (std::size_t i = 0; i < kDescriptorEdits.size(); ++i)
        fields[i + 1] = NumberField(kDescriptorKeys[i], res::LabelText(page, kDescriptorEdits[i]), panel.fields[i]);
    std::span<const ThunkRow> rows(panel.rows);
    std::string_view notice;
    if (panel.rowsLeftOut) {
        notice = rows.back()[2];
        rows = rows.first(rows.size() - 1);
    }
    writer.descriptor(fields, rows, notice);
}

// Every DLL item, its function items, and what selecting it shows. Selecting
// an item looks its text up from the start of the directory; one walk here
// finds the same first descriptor of each text, so a directory of thousands
// of DLLs is not walked again for each.
void WriteImports(LoadedImage& image, const imports::ImportTree& tree, DumpWriter& writer) {
    std::vector<imports::Descriptor> descriptors;
    descriptors.reserve(tree.dllCount());
    imports::DescriptorWalk walk(image);
    while (descriptors.size() < tree.dllCount()) {
        const auto d = walk.next();
        if (!d) break;
        descriptors.push_back(*d);
    }
    // Texts the tree shows more than once share their first descriptor's panel.
    std::unordered_map<std::string_view, std::size_t> firstOfText;
    std::unordered_map<std::size_t, std::size_t> uses;
    for (std::size_t i = 0; i < descriptors.size(); ++i)
        ++uses[firstOfText.try_emplace(tree.dllText(i), i).first->second];
    std::unordered_map<std::size_t, imports::DescriptorPanel> shared;
    imports::DescriptorPanel panel;  // one for all the others, its memory reused

    writer.beginImports();
    for (std::size_t i = 0; i < tree.dllCount(); ++i) {
        const std::string_view text = tree.dllText(i);
        writer.beginDll(text);
        const std::size_t functions = tree.functionCount(i);
        for (std::size_t f = 0; f < functions; ++f) writer.function(tree.functionText(i, f));
        // A DLL item without function items selects nothing.
        if (functions > 0 && i < descriptors.size()) {
            const std::size_t first = firstOfText.at(text);
            if (uses[first] > 1) {
                auto found = shared.find(first);
                if (found == shared.end())
                    found = shared.emplace(first, imports::DescriptorPanelOf(image, text, descriptors[first])).first;
                WriteDescriptor(found->second, writer);
            } else {
                imports::FillDescriptorPanel(image, text, descriptors[first], panel);
                WriteDescriptor(panel, writer);
            }
        }
        writer.endDll();
    }
    writer.endImports(tree.leftOut() ? imports::kImportsLeftOutText : std::string_view());
}

// A shown file's output, from the views its open filled.
void WriteShown(LoadedImage& image, const DumpViews& views, unsigned parts, DumpWriter& writer) {
    const res::DialogTemplate& main = res::MainWindowTemplate();
    std::array<Field, 2> fileInfo = {
        Field{"fileName", res::LabelText(main, ids::kFileName), views.fileName, std::nullopt, false, true},
        NumberField("fileSize", res::LabelText(main, ids::kFileSize), views.fileSize),
    };
    // The text keeps the low 32 bits, as the viewer shows them; a script gets
    // the whole size the file was mapped with.
    fileInfo[1].value = image.viewBase.size();
    writer.beginFile(fileInfo);
    if (parts & kHeaders) WriteHeaders(image, views, writer);
    if (parts & kSections) writer.sections(views.sectionRows);
    if (parts & kImports) WriteImports(image, views.tree, writer);
    writer.endFile();
}

}  // namespace

DumpResult DumpFile(const std::string& path, unsigned parts, DumpWriter& writer) {
    LoadedImage image;
    FileDialogState dialog;
    SilentDialogs dialogs;
    DumpViews views(image, parts);
    ImageContext ctx{image, dialog, dialogs, views};

    DumpResult result;
    result.message = LoadImageFile(ctx, path);
    if (!result.message.empty()) {
        if (result.message == kCouldNotOpen) result.reason = OpenFailureReason(path);
        else if (result.message == kNotValidPe) result.reason = InvalidImageReason(path);
        writer.refused(path, result.message, result.reason);
        return result;
    }
    WriteShown(image, views, parts, writer);

    // Another program may write the file while it is read (the lock is only
    // advisory); lost pages read as zeros, so what was shown cannot be trusted.
    const bool changed = BytesChangedSinceOpen(image);
    CloseImage(image, views);
    if (changed) {
        result.message = kChangedWhileRead;
        result.reason = "what was shown for it may be wrong";
        return result;
    }
    result.shown = true;
    return result;
}

DumpResult DumpBytes(const std::string& name, ByteView bytes, unsigned parts, DumpWriter& writer) {
    LoadedImage image;
    DumpViews views(image, parts);
    DumpResult result;
    if (!AdoptImageBytes(image, bytes)) {
        result.message = kNotValidPe;
        result.reason = InvalidImageReason(bytes);
        writer.refused(name, result.message, result.reason);
        return result;
    }
    image.imagePath = name;
    // The open's fills, in its order.
    views.setFileInfo(name, Hex8(static_cast<std::uint32_t>(bytes.size())));
    views.fillSectionList();
    views.fillPeInfoPage();
    views.fillImportTree();
    WriteShown(image, views, parts, writer);
    result.shown = true;
    return result;
}

}  // namespace korvane::dump
