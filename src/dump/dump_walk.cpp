#include "dump/dump_walk.h"

#include <new>
#include <unordered_map>

#include "converter/hex_rva.h"
#include "dump/columns.h"
#include "image/image_file.h"
#include "pe/number_text.h"
#include "resources/control_ids.h"
#include "resources/dialog_templates.h"
#include "views/imports/import_walk.h"
#include "views/pe_info/pe_info_texts.h"

namespace korvane::dump {

namespace {

Field NumberField(std::string_view key, std::string_view label, std::string_view text,
                  std::optional<std::uint64_t> value) {
    return {key, label, text, value, true};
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

// What the pages would hold once an open has filled them, reduced to what
// they decide; a part left out by --only is not even decided.
struct Shown {
    std::string fileName, fileSize;
    std::array<views::PeInfoText, 10> peInfo;
    std::vector<pe::SectionHeader> sectionHeaders;
    std::vector<views::SectionRow> sectionRows;
    imports::ImportTree tree;
};

// The numbers behind the ten PE Info texts, in their order.
std::array<std::uint64_t, 10> PeInfoValues(const pe::NtHeaders& nt) {
    const pe::FileHeader& f = nt.file;
    const pe::OptionalHeader& o = nt.optional;
    return {f.machine,           f.numberOfSections, f.sizeOfOptionalHeader, f.characteristics,
            o.addressOfEntryPoint, o.sectionAlignment, o.fileAlignment,       o.sizeOfImage,
            o.sizeOfHeaders,     o.imageBase};
}

void WriteHeaders(const LoadedImage& image, const Shown& shown, DumpWriter& writer) {
    const res::DialogTemplate& page = res::PeInfoPageTemplate();
    const std::array<std::uint64_t, 10> values = PeInfoValues(image.nt);
    std::array<Field, 10> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const views::PeInfoText& t = shown.peInfo[i];
        fields[i] = NumberField(kPeInfoKeys[i], res::LabelText(page, t.controlId), t.text, values[i]);
    }
    writer.group("peInfo", "PE Info", fields);

    // The converter with the EntryPoint field focused: its text, then its offset.
    const std::string rvaText = converter::ReadFieldText(shown.peInfo[4].text);
    const std::uint32_t rva = converter::ParseHexRva(rvaText);
    const auto offset = image.rvaToOffset(rva);
    const std::string offsetText = converter::OffsetFieldText(rvaText, [offset](std::uint32_t) { return offset; });
    const res::DialogTemplate& main = res::MainWindowTemplate();
    const std::array<Field, 2> converted = {
        NumberField("originalRva", res::LabelText(main, ids::kOriginalRva), rvaText, rva),
        NumberField("offset", res::LabelText(main, ids::kOffset), offsetText,
                    offset ? std::optional<std::uint64_t>(*offset) : std::nullopt),
    };
    writer.group("entryPoint", "Converter (EntryPoint)", converted);
}

void WriteDescriptor(const imports::DescriptorPanel& panel, DumpWriter& writer) {
    const res::DialogTemplate& page = res::ImportPageTemplate();
    const imports::Descriptor& d = panel.descriptor;
    const std::array<std::uint32_t, 5> values = {d.originalFirstThunk, d.timeDateStamp, d.forwarderChain, d.name,
                                                 d.firstThunk};
    std::array<Field, 6> fields;
    fields[0] = {"DllName", res::LabelText(page, ids::kDllName), panel.dllName, std::nullopt, false};
    for (std::size_t i = 0; i < kDescriptorEdits.size(); ++i)
        fields[i + 1] = NumberField(kDescriptorKeys[i], res::LabelText(page, kDescriptorEdits[i]), panel.fields[i],
                                    values[i]);
    std::span<const ThunkRow> rows(panel.rows);
    std::string_view notice;
    if (panel.rowsLeftOut) {
        notice = rows.back()[2];
        rows = rows.first(rows.size() - 1);
    }
    writer.descriptor(fields, rows, std::span<const imports::ThunkRowValues>(panel.values).first(rows.size()), notice);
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

// The parts in the order they are printed, each deciding what its page
// would show and writing it; --only picks among them. A new page is one
// more entry.
struct DumpPage {
    Part part;
    void (*decide)(LoadedImage& image, Shown& shown);
    void (*write)(LoadedImage& image, const Shown& shown, DumpWriter& writer);
};

constexpr DumpPage kDumpPages[] = {
    {kHeaders, [](LoadedImage& image, Shown& shown) { shown.peInfo = views::PeInfoTexts(image.nt); },
     [](LoadedImage& image, const Shown& shown, DumpWriter& writer) { WriteHeaders(image, shown, writer); }},
    {kSections,
     [](LoadedImage& image, Shown& shown) {
         shown.sectionHeaders =
             views::ReadSectionHeaders(image.fileHandle, image.sectionTableOffset(), image.numberOfSections());
         shown.sectionRows = views::SectionRows(shown.sectionHeaders);
     },
     [](LoadedImage&, const Shown& shown, DumpWriter& writer) {
         writer.sections(shown.sectionRows, shown.sectionHeaders);
     }},
    {kImports, [](LoadedImage& image, Shown& shown) { shown.tree = imports::BuildImportTree(image); },
     [](LoadedImage& image, const Shown& shown, DumpWriter& writer) { WriteImports(image, shown.tree, writer); }},
};

}  // namespace

DumpResult DumpFile(const std::string& path, unsigned parts, DumpWriter& writer) {
    LoadedImage image;
    // A tool keeps no writer waiting: no lease, the watch alone tells a change.
    static const platform::WatchCalls kNoLease{nullptr};
    image.watchCalls = &kNoLease;
    DumpResult result;
    if (const LoadResult loaded = LoadImage(image, path); !loaded) {
        result.message = OpenErrorMessage(loaded.error->kind);
        result.reason = loaded.error->detail;
        writer.refused(path, result.message, result.reason);
        return result;
    }

    Shown shown;
    try {
        shown.fileName = path;
        shown.fileSize = Hex8(static_cast<std::uint32_t>(image.fileSize));
        for (const DumpPage& page : kDumpPages)
            if (parts & page.part) page.decide(image, shown);
    } catch (const std::bad_alloc&) {
        // Refused as the viewer refuses it; nothing of the file is written yet.
        shown = Shown();
        result.message = kNotEnoughMemory;
        writer.refused(path, result.message, result.reason);
        return result;
    }

    const res::DialogTemplate& main = res::MainWindowTemplate();
    // The text keeps the low 32 bits, as the viewer shows them; the value is the whole size.
    const std::array<Field, 2> fileInfo = {
        Field{"fileName", res::LabelText(main, ids::kFileName), shown.fileName, std::nullopt, false, true},
        NumberField("fileSize", res::LabelText(main, ids::kFileSize), shown.fileSize, image.fileSize),
    };
    writer.beginFile(fileInfo);
    for (const DumpPage& page : kDumpPages)
        if (parts & page.part) page.write(image, shown, writer);
    writer.endFile();

    // Another program may write the file while it is read (the lock is only
    // advisory); lost pages read as zeros, so what was shown cannot be trusted.
    const bool changed = BytesChangedSinceOpen(image);
    ReleaseImage(image);
    if (changed) {
        result.message = kChangedWhileRead;
        result.reason = "what was shown for it may be wrong";
        return result;
    }
    result.shown = true;
    return result;
}

}  // namespace korvane::dump
