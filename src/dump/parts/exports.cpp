// The `exports` part: the Export Table page, the export directory's fields
// and the list of exports in ordinal order.

#include <array>
#include <charconv>

#include "dump/parts.h"
#include "model/exports/export_walk.h"
#include "pe/number_text.h"
#include "resources/labels.h"

namespace korvane::dump {

namespace {

namespace labels = res::labels;
using exports::kDirectoryFieldNames;

// The directory's fields in the order the page's model gives them, each
// under what scripts call it and its label on the page.
struct DirectoryField {
    ConstText key;
    ConstText label;
};
constexpr DirectoryField kDirectoryFields[] = {
    {kDirectoryFieldNames[0], labels::kExportCharacteristics},
    {kDirectoryFieldNames[1], labels::kExportTimeDateStamp},
    {kDirectoryFieldNames[2], labels::kExportMajorVersion},
    {kDirectoryFieldNames[3], labels::kExportMinorVersion},
    {kDirectoryFieldNames[4], labels::kExportName},
    {kDirectoryFieldNames[5], labels::kExportBase},
    {kDirectoryFieldNames[6], labels::kExportNumberOfFunctions},
    {kDirectoryFieldNames[7], labels::kExportNumberOfNames},
    {kDirectoryFieldNames[8], labels::kExportAddressOfFunctions},
    {kDirectoryFieldNames[9], labels::kExportAddressOfNames},
    {kDirectoryFieldNames[10], labels::kExportAddressOfNameOrdinals},
};
static_assert(std::size(kDirectoryFields) == exports::kDirectoryFields);
// The page shows the DLL's name beside Name's RVA; the dump after it.
constexpr ConstText kNameKey = kDirectoryFieldNames[4];

// The list's columns: an ordinal of up to seven digits and "(orphaned)" fit
// theirs. The name's place in the name table is for scripts.
using exports::kExportColumnCaptions;
constexpr Column kExportColumns[] = {
    {"ordinal", kExportColumnCaptions[0], 7, Kind::kNumber}, {"rva", kExportColumnCaptions[1], 10, Kind::kNumberText},
    {"name", kExportColumnCaptions[2], 32, Kind::kText},     {"nameIndex", {}, 0, Kind::kNumber, false},
    {"forwarder", kExportColumnCaptions[3], 0, Kind::kText},
};
constexpr std::size_t kExportNameColumn = 2;

class ExportRows : public Rows {
public:
    explicit ExportRows(const exports::ExportTable& table) : table_(table) {}
    std::size_t size() const override { return table_.rowCount(); }
    void cells(std::size_t row, std::span<Field> cells) override {
        const exports::Export& e = table_.row(row);
        const bool named = e.nameIndex != exports::Export::kNoName;
        const std::size_t n =
            static_cast<std::size_t>(std::to_chars(ordinal_, ordinal_ + 20, e.ordinal()).ptr - ordinal_);
        PutHex8(hex_, e.rva);
        cells[0] = NumberField({}, {}, {ordinal_, n}, e.ordinal());
        cells[1] = e.orphaned() ? NumberField({}, {}, exports::kOrphanedText, std::nullopt)
                                : NumberField({}, {}, {hex_, 8}, e.rva);
        cells[2] = TextField({}, {}, table_.name(e));
        cells[2].null = !named;
        cells[3] = NumberFact({}, named ? std::optional<std::uint64_t>(e.nameIndex) : std::nullopt);
        cells[4] = TextField({}, {}, table_.forwarder(e));
        cells[4].null = !e.isForwarder();
    }
    FastRows fast() const override { return FastRows::For(table_); }

private:
    const exports::ExportTable& table_;
    char ordinal_[20], hex_[8];
};

}  // namespace

void DecideExports(const model::Image& image) { image.exports(); }

bool WriteExports(const PartInput& input, Printer& printer) {
    const exports::ExportTable& table = input.image.exports();
    const auto texts = exports::DirectoryFieldTexts(table);
    const auto values = table.present() ? exports::DirectoryFieldValues(*table.directory())
                                        : std::array<std::uint32_t, exports::kDirectoryFields>{};
    std::array<Field, exports::kDirectoryFields + 1> fields;  // and DllName
    std::size_t n = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        fields[n++] = NumberField(kDirectoryFields[i].key, kDirectoryFields[i].label, texts[i],
                                  table.present() ? std::optional<std::uint64_t>(values[i]) : std::nullopt);
        if (kDirectoryFields[i].key.same(kNameKey))
            fields[n++] = TextField("DllName", "DllName", table.present() ? table.dllName() : std::string_view());
    }
    printer.beginObject(input.part.key, input.part.title);
    printer.fields(fields);
    ExportRows rows(table);
    printer.table({"rows", "exports", kExportColumns, rows, "leftOut", kExportNameColumn, table.leftOut()});
    printer.endObject();
    return false;
}

}  // namespace korvane::dump
