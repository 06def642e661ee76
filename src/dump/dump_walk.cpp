#include "dump/dump_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include <unordered_map>

#include "converter/hex_rva.h"
#include "dump/columns.h"
#include "dump/options.h"
#include "image/image_file.h"
#include "model/image.h"
#include "pe/flags.h"
#include "pe/number_text.h"
#include "resources/control_ids.h"
#include "resources/dialog_templates.h"
#include "model/imports/import_walk.h"
#include "model/headers/pe_info_texts.h"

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
    std::string_view fileName;  // the path as given, which outlives the file's dump
    std::string fileSize;
    std::array<views::PeInfoText, 10> peInfo;
    std::span<const pe::SectionHeader> sectionHeaders;
    const imports::ImportTree* tree = nullptr;
    const exports::ExportTable* exportTable = nullptr;
};

// The file as korvane-dump holds it, and the model of its bytes.
struct Opened {
    LoadedImage file;
    model::Image model;
};

// The Export Table page's edits, in the order of exports::kDirectoryFieldNames.
constexpr std::array<int, exports::kDirectoryFields> kExportEdits = {
    ids::kExportCharacteristics,   ids::kExportTimeDateStamp,      ids::kExportMajorVersion,
    ids::kExportMinorVersion,      ids::kExportName,               ids::kExportBase,
    ids::kExportNumberOfFunctions, ids::kExportNumberOfNames,      ids::kExportAddressOfFunctions,
    ids::kExportAddressOfNames,    ids::kExportAddressOfNameOrdinals};

// The labels beside a page's edits, looked up in its template once: they
// never change, and every file (and DLL) shows them.
template <std::size_t N>
std::array<std::string_view, N> LabelsOf(const res::DialogTemplate& page, const std::array<int, N>& edits) {
    std::array<std::string_view, N> labels;
    for (std::size_t i = 0; i < N; ++i) labels[i] = res::LabelText(page, edits[i]);
    return labels;
}

// The directory's eleven fields with the DLL name after Name, as the page
// shows it beside Name's RVA.
void WriteExports(const exports::ExportTable& table, DumpWriter& writer) {
    static const auto kLabels = LabelsOf(res::ExportPageTemplate(), kExportEdits);
    const auto texts = exports::DirectoryFieldTexts(table);
    const auto values = table.present() ? exports::DirectoryFieldValues(*table.directory())
                                        : std::array<std::uint32_t, exports::kDirectoryFields>{};
    std::array<Field, exports::kDirectoryFields + 1> fields;  // and DllName
    std::size_t n = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        fields[n++] = {exports::kDirectoryFieldNames[i], kLabels[i], texts[i],
                       table.present() ? std::optional<std::uint64_t>(values[i]) : std::nullopt, true};
        if (kExportEdits[i] == ids::kExportName)
            fields[n++] = {"DllName", "DllName", table.present() ? table.dllName() : std::string_view(), std::nullopt,
                           false};
    }
    static_assert(std::count(kExportEdits.begin(), kExportEdits.end(), ids::kExportName) == 1);
    writer.exports(fields, table);
}

// The numbers behind the ten PE Info texts, in their order.
std::array<std::uint64_t, 10> PeInfoValues(const pe::NtHeaders& nt) {
    const pe::FileHeader& f = nt.file;
    const pe::OptionalHeader& o = nt.optional;
    return {f.machine,           f.numberOfSections, f.sizeOfOptionalHeader, f.characteristics,
            o.addressOfEntryPoint, o.sectionAlignment, o.fileAlignment,       o.sizeOfImage,
            o.sizeOfHeaders,     o.imageBase};
}

// Flag names by value, kept from file to file: a table of 65535 sections
// holds a handful of values, and a run of many files not many more. Past
// kFlagNamesKept values, the kept names are dropped before a file looks any
// up; nodes stay put as the map grows, so the pointers a file holds stay good.
constexpr std::size_t kFlagNamesKept = 4096;
class KeptFlagNames {
public:
    explicit KeptFlagNames(std::vector<std::string> (*names)(std::uint32_t)) : names_(names) {}
    void startFile() {
        if (byValue_.size() > kFlagNamesKept) byValue_.clear();
    }
    const std::vector<std::string>& of(std::uint32_t value) {
        auto it = byValue_.find(value);
        if (it == byValue_.end()) it = byValue_.emplace(value, names_(value)).first;
        return it->second;
    }

private:
    std::vector<std::string> (*names_)(std::uint32_t);
    std::unordered_map<std::uint32_t, std::vector<std::string>> byValue_;
};

KeptFlagNames& FileFlagNames() {
    static thread_local KeptFlagNames kept(
        [](std::uint32_t v) { return pe::FileCharacteristicsNames(static_cast<std::uint16_t>(v)); });
    return kept;
}
KeptFlagNames& DllFlagNames() {
    static thread_local KeptFlagNames kept(
        [](std::uint32_t v) { return pe::DllCharacteristicsNames(static_cast<std::uint16_t>(v)); });
    return kept;
}
KeptFlagNames& SectionFlagNames() {
    static thread_local KeptFlagNames kept(&pe::SectionCharacteristicsNames);
    return kept;
}

// What the pages do not show as fields of their own: the layout, ImageBase
// in decimal too, the flags by name, and the data directory table.
void WriteHeaderDetails(const model::Image& image, const Shown& shown, DumpWriter& writer) {
    const pe::NtHeaders& nt = image.nt();
    FileFlagNames().startFile();
    DllFlagNames().startFile();
    const std::vector<std::string>& fileFlags = FileFlagNames().of(nt.file.characteristics);
    const std::vector<std::string>& dllFlags = DllFlagNames().of(nt.optional.dllCharacteristics);
    const std::string dllText = Hex8(nt.optional.dllCharacteristics);
    const std::string rvaCount = Hex8(nt.optional.numberOfRvaAndSizes);
    std::array<Field, 5> fields = {
        Field{"layout", "Layout", nt.traits().name, std::nullopt, false},
        NumberField("ImageBase", "ImageBase", shown.peInfo[9].text, nt.optional.imageBase),
        NumberField("Characteristics", "Characteristics", shown.peInfo[3].text, nt.file.characteristics),
        NumberField("DllCharacteristics", "DllCharacteristics", dllText, nt.optional.dllCharacteristics),
        NumberField("NumberOfRvaAndSizes", "NumberOfRvaAndSizes", rvaCount, nt.optional.numberOfRvaAndSizes),
    };
    fields[1].decimal = true;
    fields[2].flags = &fileFlags;
    fields[3].flags = &dllFlags;
    writer.group("headers", "Headers", fields);

    writer.dataDirectories(nt.dataDirectories);
}

// Each section's Characteristics with the names of its flags.
void WriteSectionFlags(const Shown& shown, DumpWriter& writer) {
    KeptFlagNames& names = SectionFlagNames();
    names.startFile();
    std::vector<const std::vector<std::string>*> flags;
    flags.reserve(shown.sectionHeaders.size());
    for (const pe::SectionHeader& h : shown.sectionHeaders) flags.push_back(&names.of(h.characteristics));
    writer.sectionFlags(shown.sectionHeaders, flags);
}

// The main window's labels the dump shows, in the order of kMainEdits.
constexpr std::array<int, 4> kMainEdits = {ids::kFileName, ids::kFileSize, ids::kOriginalRva, ids::kOffset};
const std::array<std::string_view, 4>& MainLabels() {
    static const auto kLabels = LabelsOf(res::MainWindowTemplate(), kMainEdits);
    return kLabels;
}

void WriteHeaders(const model::Image& image, const Shown& shown, DumpWriter& writer) {
    const res::DialogTemplate& page = res::PeInfoPageTemplate();
    static const auto kLabels = LabelsOf(page, views::kPeInfoFieldIds);
    const std::array<std::uint64_t, 10> values = PeInfoValues(image.nt());
    std::array<Field, 10> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const views::PeInfoText& t = shown.peInfo[i];
        const std::string_view label =
            t.controlId == views::kPeInfoFieldIds[i] ? kLabels[i] : res::LabelText(page, t.controlId);
        fields[i] = NumberField(kPeInfoKeys[i], label, t.text, values[i]);
    }
    writer.group("peInfo", "PE Info", fields);
    WriteHeaderDetails(image, shown, writer);

    // The converter with the EntryPoint field focused: its text, then its offset.
    const std::string rvaText = converter::ReadFieldText(shown.peInfo[4].text);
    const std::uint32_t rva = converter::ParseHexRva(rvaText);
    const auto offset = image.rvaToOffset(rva);
    const std::string offsetText = converter::OffsetFieldText(rvaText, [offset](std::uint32_t) { return offset; });
    const std::array<Field, 2> converted = {
        NumberField("originalRva", MainLabels()[2], rvaText, rva),
        NumberField("offset", MainLabels()[3], offsetText,
                    offset ? std::optional<std::uint64_t>(*offset) : std::nullopt),
    };
    writer.group("entryPoint", "Converter (EntryPoint)", converted);
}

// The descriptor panel's six fields, made once per thread: every DLL's
// panel changes only their texts and values.
struct PanelFields {
    std::array<Field, 6> fields;
    char texts[5][8];
};
PanelFields& Panel() {
    static thread_local PanelFields panel;
    static thread_local bool made = false;
    if (!made) {
        const auto labels = LabelsOf(res::ImportPageTemplate(), kDescriptorEdits);
        panel.fields[0] = {"DllName", res::LabelText(res::ImportPageTemplate(), ids::kDllName), {}, std::nullopt, false};
        for (std::size_t i = 0; i < kDescriptorEdits.size(); ++i)
            panel.fields[i + 1] = NumberField(kDescriptorKeys[i], labels[i], std::string_view(panel.texts[i], 8), 0);
        made = true;
    }
    return panel;
}

// The panel selecting DLL item `dllName` shows, for `d` and its thunk list.
void WriteDescriptor(std::string_view dllName, const imports::Descriptor& d, const imports::ThunkList& rows,
                     DumpWriter& writer) {
    PanelFields& panel = Panel();
    const std::array<std::uint32_t, 5> values = {d.originalFirstThunk, d.timeDateStamp, d.forwarderChain, d.name,
                                                 d.firstThunk};
    panel.fields[0].text = dllName;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PutHex8(panel.texts[i], values[i]);
        panel.fields[i + 1].value = values[i];
    }
    writer.descriptor(panel.fields, rows, rows.leftOut ? imports::kEntriesLeftOutText : std::string_view());
}

// The rows a panel shows: the thunk rows, and the notice row after them.
std::size_t PanelRows(const imports::ThunkList& rows) { return rows.size() + (rows.leftOut ? 1 : 0); }

// Every DLL item, its function items, and what selecting it shows. Selecting
// an item looks its text up from the start of the directory; one walk here
// finds the same first descriptor of each text, so a directory of thousands
// of DLLs is not walked again for each.
// Rows written between two looks at the file's stamp: after a change the
// walk stops within this and one more table.
constexpr std::size_t kRowsBetweenLooks = 16384;

// The tree was decided before; the panels read the bytes again, so should
// the file change meanwhile the walk stops at the next look rather than show
// tables the tree does not bound. True when it stopped so.
// WriteImports' lists, their memory kept from file to file (a run over many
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

bool WriteImports(Opened& opened, const imports::ImportTree& tree, DumpWriter& writer) {
    const model::Image& image = opened.model;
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

    writer.beginImports();
    std::size_t rowsSinceLook = 0;
    for (std::size_t i = 0; i < tree.dllCount(); ++i) {
        if (rowsSinceLook >= kRowsBetweenLooks) {
            if (BytesChangedSinceOpen(opened.file)) {
                writer.endImports({});
                return true;
            }
            rowsSinceLook = 0;
        }
        const std::string_view text = tree.dllText(i);
        const std::size_t functions = tree.functionCount(i);
        DllItem item{text, true, i, std::nullopt};
        if (i < descriptors.size()) {
            // Read as the tree read it: unreadable when not even its first byte is in the file.
            const auto at = image.rvaToOffset(descriptors[i].name);
            item.nameReadable = at && *at < image.bytes().size();
            if (functions > 0) item.shownDescriptorIndex = firstOfText[i];
        }
        writer.beginDll(item);
        writer.functions(tree, i);
        // A DLL item without function items selects nothing.
        if (functions > 0 && i < descriptors.size()) {
            const std::size_t first = firstOfText[i];
            if (uses[first] > 1) {
                auto found = shared.find(first);
                if (found == shared.end()) {
                    found = shared.emplace(first, imports::ThunkList()).first;
                    imports::FillThunkList(image, descriptors[first], tree, first, found->second);
                }
                WriteDescriptor(text, descriptors[first], found->second, writer);
                rowsSinceLook += PanelRows(found->second);
            } else {
                imports::FillThunkList(image, descriptors[first], tree, first, list);
                WriteDescriptor(text, descriptors[first], list, writer);
                rowsSinceLook += PanelRows(list);
            }
        }
        rowsSinceLook += functions;
        writer.endDll();
    }
    writer.endImports(tree.leftOut() ? imports::kImportsLeftOutText : std::string_view());
    return false;
}

// The parts in the order they are printed, each deciding what its page
// would show and writing it; --only picks among them. A new page is one
// more entry.
struct DumpPage {
    Part part;
    void (*decide)(Opened& opened, Shown& shown);
    // True when it stopped because the file changed while it was read.
    bool (*write)(Opened& opened, const Shown& shown, DumpWriter& writer);
};

constexpr DumpPage kDumpPages[] = {
    {kHeaders, [](Opened& opened, Shown& shown) { shown.peInfo = views::PeInfoTexts(opened.model.nt()); },
     [](Opened& opened, const Shown& shown, DumpWriter& writer) {
         WriteHeaders(opened.model, shown, writer);
         return false;
     }},
    {kSections,
     [](Opened& opened, Shown& shown) { shown.sectionHeaders = opened.model.sections(); },
     [](Opened&, const Shown& shown, DumpWriter& writer) {
         writer.sections(shown.sectionHeaders);
         WriteSectionFlags(shown, writer);
         return false;
     }},
    {kImports,
     [](Opened& opened, Shown& shown) { shown.tree = &opened.model.importTree(); },
     [](Opened& opened, const Shown& shown, DumpWriter& writer) { return WriteImports(opened, *shown.tree, writer); }},
    {kExports, [](Opened& opened, Shown& shown) { shown.exportTable = &opened.model.exports(); },
     [](Opened&, const Shown& shown, DumpWriter& writer) {
         WriteExports(*shown.exportTable, writer);
         return false;
     }},
};

// Standard input as a file of its own in memory, so that it is read by the
// same open as any file and nothing can change it while it is read.
struct StdinFile {
    int fd = -1;
    std::string reason;  // why it could not be read, when fd is -1
    ~StdinFile() {
        if (fd >= 0) ::close(fd);
    }
};

DumpResult Refused(DumpWriter& writer, const std::string& shownPath, std::string message, std::string reason) {
    DumpResult result;
    result.message = std::move(message);
    result.reason = std::move(reason);
    writer.refused(shownPath, result.message, result.reason);
    return result;
}

}  // namespace

int ReadWhole(int from, std::size_t limit, std::string& reason) {
    // A closed descriptor is told as such, before a new one can take its number.
    if (::fcntl(from, F_GETFD) < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    const int fd = ::memfd_create("korvane-dump-stdin", MFD_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    const auto fail = [&](std::string why) {
        ::close(fd);
        reason = std::move(why);
        return -1;
    };
    std::vector<char> buffer(std::size_t{1} << 16);
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) return fd;
        const auto got = static_cast<std::size_t>(n);
        if (got > limit - total) return fail("more than the " + std::to_string(limit) + " bytes read from standard input");
        for (std::size_t done = 0; done < got;) {
            const ssize_t w = ::write(fd, buffer.data() + done, got - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return fail(std::strerror(w < 0 ? errno : EIO));
            done += static_cast<std::size_t>(w);
        }
        total += got;
    }
}

DumpResult DumpFile(const std::string& path, unsigned parts, DumpWriter& writer) {
    Opened opened;
    LoadedImage& image = opened.file;
    StdinFile stdinFile;
    std::string stdinPath;  // where standard input's copy is opened, by its descriptor
    if (path == kStdinName) {
        stdinFile.fd = ReadWhole(STDIN_FILENO, kStdinLimit, stdinFile.reason);
        if (stdinFile.fd < 0) return Refused(writer, path, kCouldNotOpen, stdinFile.reason);
        stdinPath = "/proc/self/fd/" + std::to_string(stdinFile.fd);
    }
    if (const LoadResult loaded = LoadImage(image, stdinPath.empty() ? path : stdinPath, Holding::Shared); !loaded)
        return Refused(writer, path, std::string(OpenErrorMessage(loaded.error->kind)), loaded.error->detail);

    Shown shown;
    try {
        opened.model = model::Image(image.viewBase);
        shown.fileName = path;
        shown.fileSize = FileSizeText(image.fileSize);
        for (const DumpPage& page : kDumpPages)
            if (parts & page.part) page.decide(opened, shown);
    } catch (const std::bad_alloc&) {
        // Refused as the viewer refuses it; nothing of the file is written yet.
        shown = Shown();
        opened.model = model::Image();
        ReleaseImage(image);
        return Refused(writer, path, kNotEnoughMemory, "");
    }

    // The text as the viewer shows it; the value is the size in bytes.
    const std::array<Field, 2> fileInfo = {
        Field{"fileName", MainLabels()[0], shown.fileName, std::nullopt, false, true},
        NumberField("fileSize", MainLabels()[1], shown.fileSize, image.fileSize),
    };
    writer.beginFile(fileInfo);
    // Another program may write the file while it is read (nothing locks
    // it); lost pages read as zeros, so what was shown cannot be trusted.
    bool changed = false;
    for (const DumpPage& page : kDumpPages)
        if ((parts & page.part) && !changed) changed = page.write(opened, shown, writer);
    changed = changed || BytesChangedSinceOpen(image);
    DumpResult result;
    if (changed) {
        result.message = kChangedWhileRead;
        result.reason = ChangeReason(image);
    }
    result.shown = !changed;
    writer.endFile(result.message, result.reason);
    // The model reads the mapping: it goes first.
    opened.model = model::Image();
    ReleaseImage(image);
    return result;
}

}  // namespace korvane::dump
