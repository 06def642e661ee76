// The `headers` part: PE Info, the header details no page shows as fields
// of their own, the data directory table and the converter's answer for the
// EntryPoint field.

#include <array>
#include <string>

#include "converter/hex_rva.h"
#include "dump/parts.h"
#include "dump/parts/flag_names.h"
#include "model/headers/pe_info_texts.h"
#include "pe/flags.h"
#include "pe/number_text.h"
#include "resources/control_ids.h"
#include "resources/labels.h"

namespace korvane::dump {

namespace {

namespace labels = res::labels;

// PE Info's ten fields in the page's fill order: what scripts call each, its
// label, its edit (whose text the page's own function decides) and the
// number behind that text.
struct PeInfoField {
    ConstText key;
    ConstText label;
    int edit;
    std::uint64_t (*value)(const pe::NtHeaders& nt);
};
constexpr PeInfoField kPeInfoFields[] = {
    {"Machine", labels::kMachine, ids::kMachine,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.file.machine; }},
    {"NumberOfSections", labels::kNumberOfSections, ids::kNumberOfSections,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.file.numberOfSections; }},
    {"SizeOfOptionalHeader", labels::kSizeOfOptionalHeader, ids::kSizeOfOptionalHeader,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.file.sizeOfOptionalHeader; }},
    {"Characteristics", labels::kCharacteristics, ids::kCharacteristics,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.file.characteristics; }},
    {"AddressOfEntryPoint", labels::kEntryPoint, ids::kEntryPoint,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.optional.addressOfEntryPoint; }},
    {"SectionAlignment", labels::kSectionAlignment, ids::kSectionAlignment,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.optional.sectionAlignment; }},
    {"FileAlignment", labels::kFileAlignment, ids::kFileAlignment,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.optional.fileAlignment; }},
    {"SizeOfImage", labels::kSizeOfImage, ids::kSizeOfImage,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.optional.sizeOfImage; }},
    {"SizeOfHeaders", labels::kSizeOfHeaders, ids::kSizeOfHeaders,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.optional.sizeOfHeaders; }},
    {"ImageBase", labels::kImageBase, ids::kImageBase,
     [](const pe::NtHeaders& nt) -> std::uint64_t { return nt.optional.imageBase; }},
};
using PeInfoTexts = std::array<views::PeInfoText, 10>;
static_assert(std::size(kPeInfoFields) == std::tuple_size_v<PeInfoTexts>);

// The text the page puts in edit `edit`.
std::string_view TextOf(const PeInfoTexts& texts, int edit) {
    for (const views::PeInfoText& t : texts)
        if (t.controlId == edit) return t.text;
    return {};
}

// The data directory table, all sixteen entries whatever NumberOfRvaAndSizes says.
constexpr Column kDataDirectoryColumns[] = {{"Index", "Index", 0, Kind::kNumberText},
                                            {"Name", "Name"},
                                            {"VirtualAddress", "Virtual Address", 0, Kind::kNumberText},
                                            {"Size", "Size", 0, Kind::kNumberText}};

class DataDirectoryRows : public Rows {
public:
    explicit DataDirectoryRows(const pe::DataDirectoryTable& directories) : directories_(directories) {}
    std::size_t size() const override { return directories_.size(); }
    void cells(std::size_t row, std::span<Field> cells) override {
        static constexpr std::array<std::string_view, 16> kIndexTexts = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                                                         "8", "9", "10", "11", "12", "13", "14", "15"};
        static_assert(kIndexTexts.size() == pe::kDataDirectoryEntries);
        const pe::DataDirectory& d = directories_[row];
        PutHex8(hex_[0], d.virtualAddress);
        PutHex8(hex_[1], d.size);
        cells[0] = NumberField({}, {}, kIndexTexts[row], row);
        cells[1] = TextField({}, {}, pe::kDataDirectoryNames[row].title);
        cells[2] = NumberField({}, {}, std::string_view(hex_[0], 8), d.virtualAddress);
        cells[3] = NumberField({}, {}, std::string_view(hex_[1], 8), d.size);
    }
    FastRows fast() const override { return FastRows::For(directories_); }

private:
    const pe::DataDirectoryTable& directories_;
    char hex_[2][8];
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

// What the pages do not show as fields of their own: the layout, ImageBase
// in decimal too, the flags by name, and the data directory table.
void WriteHeaderDetails(const pe::NtHeaders& nt, const PeInfoTexts& texts, Printer& printer) {
    FileFlagNames().startFile();
    DllFlagNames().startFile();
    const std::string dllText = Hex8(nt.optional.dllCharacteristics);
    const std::string rvaCount = Hex8(nt.optional.numberOfRvaAndSizes);
    std::array<Field, 5> fields = {
        TextField("layout", "Layout", nt.traits().name),
        NumberField("ImageBase", "ImageBase", TextOf(texts, ids::kImageBase), nt.optional.imageBase),
        NumberField("Characteristics", "Characteristics", TextOf(texts, ids::kCharacteristics),
                    nt.file.characteristics),
        NumberField("DllCharacteristics", "DllCharacteristics", dllText, nt.optional.dllCharacteristics),
        NumberField("NumberOfRvaAndSizes", "NumberOfRvaAndSizes", rvaCount, nt.optional.numberOfRvaAndSizes),
    };
    fields[1].decimal = true;
    fields[2].flags = &FileFlagNames().of(nt.file.characteristics);
    fields[3].flags = &DllFlagNames().of(nt.optional.dllCharacteristics);
    printer.beginObject("headers", "Headers");
    printer.fields(fields);
    printer.endObject();

    DataDirectoryRows rows(nt.dataDirectories);
    printer.table({"dataDirectories", "Data Directories", kDataDirectoryColumns, rows});
}

}  // namespace

bool WriteHeaders(const PartInput& input, Printer& printer) {
    const model::Image& image = input.image;
    const pe::NtHeaders& nt = image.nt();
    const PeInfoTexts texts = views::PeInfoTexts(nt);
    std::array<Field, std::size(kPeInfoFields)> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const PeInfoField& f = kPeInfoFields[i];
        // The page fills them in this order.
        const std::string_view text =
            texts[i].controlId == f.edit ? std::string_view(texts[i].text) : TextOf(texts, f.edit);
        fields[i] = NumberField(f.key, f.label, text, f.value(nt));
    }
    printer.beginObject("peInfo", input.part.title);
    printer.fields(fields);
    printer.endObject();
    WriteHeaderDetails(nt, texts, printer);

    // The converter with the EntryPoint field focused: its text, then its offset.
    const std::string rvaText = converter::ReadFieldText(TextOf(texts, ids::kEntryPoint));
    const std::uint32_t rva = converter::ParseHexRva(rvaText);
    const auto offset = image.rvaToOffset(rva);
    const std::string offsetText = converter::OffsetFieldText(rvaText, [offset](std::uint32_t) { return offset; });
    const std::array<Field, 2> converted = {
        NumberField("originalRva", labels::kOriginalRva, rvaText, rva),
        NumberField("offset", labels::kOffset, offsetText,
                    offset ? std::optional<std::uint64_t>(*offset) : std::nullopt),
    };
    printer.beginObject("entryPoint", "Converter (EntryPoint)");
    printer.fields(converted);
    printer.endObject();
    return false;
}

}  // namespace korvane::dump
