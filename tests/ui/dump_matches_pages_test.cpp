// korvane-dump against the pages: one image opened in the viewer and then
// dumped as JSON, every text compared, so the two cannot drift apart.

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <QRegularExpression>

#include "model/headers/pe_info_texts.h"
#include "model/layout/layout_texts.h"
#include "platform/ui/report_list_model.h"
#include "platform/ui/shown_text.h"
#include "platform/ui/tab_control.h"
#include "resources/dialog_templates.h"
#include "support/app_fixture.h"
#include "support/dump_run.h"
#include "support/dump_sample.h"
#include "views/imports/import_tree_model.h"
#include "views/layout/layout_page.h"
#include "views/resources/resource_page.h"

namespace korvane {
namespace {

constexpr int kDescriptorFields[] = {ids::kDllName,        ids::kOriginalFirstThunk, ids::kTimeDateStamp,
                                     ids::kForwarderChain, ids::kDescName,           ids::kFirstThunk};
constexpr const char* kDescriptorKeys[] = {"DllName", "OriginalFirstThunk", "TimeDateStamp", "ForwarderChain",
                                           "Name",    "FirstThunk"};
constexpr const char* kPeInfoKeys[] = {
    "Machine",          "NumberOfSections", "SizeOfOptionalHeader", "Characteristics", "AddressOfEntryPoint",
    "SectionAlignment", "FileAlignment",    "SizeOfImage",          "SizeOfHeaders",   "ImageBase"};
constexpr const char* kSectionKeys[] = {"Name",          "VirtualSize",      "VirtualAddress",
                                        "SizeOfRawData", "PointerToRawData", "Characteristics"};
constexpr const char* kThunkKeys[] = {"HintNameArray", "Hint", "Name", "ImportAddressTable"};

// A JSON string, or the text of a {"text", "value"} pair, as the widgets hold it.
QString Text(const nlohmann::json& v) {
    return QString::fromStdString((v.is_object() ? v["text"] : v).get<std::string>());
}

// A line of the text format with its indent gone and its column gaps (two
// spaces or more) as "|", so it can be set beside the widgets' texts.
QStringList Normalized(const std::string& text) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split('\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) out << trimmed.split(QRegularExpression(QStringLiteral(" {2,}"))).join('|');
    }
    return out;
}

// Cells as Normalized shows them: the empty ones leave no gap of their own.
QString Joined(const QStringList& cells) {
    QStringList shown;
    for (const QString& c : cells)
        if (!c.isEmpty()) shown << c;
    return shown.join('|');
}

QString Label(const res::DialogTemplate& t, int id) {
    const res::ControlTemplate* edit = t.find(id);
    const res::ControlTemplate* named = edit ? res::LabelFor(t, *edit) : nullptr;
    const std::string_view text = named ? named->text : std::string_view();
    QString label = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    return label.endsWith(':') ? label : label + ':';
}

// The Export Table page's edits in the dump's order: the DLL name after Name.
constexpr int kExportFields[] = {ids::kExportCharacteristics,
                                 ids::kExportTimeDateStamp,
                                 ids::kExportMajorVersion,
                                 ids::kExportMinorVersion,
                                 ids::kExportName,
                                 ids::kExportDllName,
                                 ids::kExportBase,
                                 ids::kExportNumberOfFunctions,
                                 ids::kExportNumberOfNames,
                                 ids::kExportAddressOfFunctions,
                                 ids::kExportAddressOfNames,
                                 ids::kExportAddressOfNameOrdinals};
constexpr const char* kExportKeys[] = {"Characteristics",
                                       "TimeDateStamp",
                                       "MajorVersion",
                                       "MinorVersion",
                                       "Name",
                                       "DllName",
                                       "Base",
                                       "NumberOfFunctions",
                                       "NumberOfNames",
                                       "AddressOfFunctions",
                                       "AddressOfNames",
                                       "AddressOfNameOrdinals"};

// The flag names a tooltip lists one to a line, as the text format writes them.
QString FlagsText(const QString& tip) { return tip.split('\n').join(QStringLiteral(" | ")); }

class DumpMatchesPages : public test::AppTest, public ::testing::WithParamInterface<pe::Layout> {
protected:
    views::ImportTreeModel* model() const { return app->importViews().treeModel; }
    QTreeView* tree() const { return app->importViews().treeView; }

    QStringList exportPageFields() const {
        QStringList out;
        for (int id : kExportFields) out << app->exportPage()->controlText(id);
        return out;
    }
    // The export list's cells as it shows them, or as they are in the image (what Copy takes).
    QList<QStringList> exportRows(int role = Qt::DisplayRole) const {
        QList<QStringList> out;
        const QAbstractItemModel* rows = app->exportPage()->exportList()->model();
        for (int r = 0; r < rows->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < 4; ++c) row << rows->index(r, c).data(role).toString();
            out << row;
        }
        return out;
    }
    // The text format's Export Table part for the page's texts.
    static QStringList expectedExportText(const QStringList& fields, const QList<QStringList>& rows) {
        QStringList out{QStringLiteral("Export Table")};
        for (int i = 0; i < fields.size(); ++i) {
            // The DLL name's edit is named by Name's label; the dump calls it DllName.
            const QString label = kExportFields[i] == ids::kExportDllName
                                      ? QStringLiteral("DllName:")
                                      : Label(res::ExportPageTemplate(), kExportFields[i]);
            out << (fields[i].isEmpty() ? label : label + '|' + fields[i]);
        }
        out << QStringLiteral("exports:") << QStringLiteral("Ordinal|RVA|Name|Forwarder");
        for (const QStringList& row : rows) out << Joined(row);
        return out;
    }
};

TEST_P(DumpMatchesPages, EveryTextOfEveryPageIsTheDumpsText) {
    const std::string path = openImage(test::DumpSampleImage(GetParam()), "sample.exe");
    ASSERT_TRUE(app->image.imageOpen);

    // The converter, with the EntryPoint field focused.
    QTest::mouseClick(app->client()->checkBox(ids::kConverterCheckBox), Qt::LeftButton);
    app->shell.tabControl->setCurrentIndex(0);
    QLineEdit* entry = app->peInfoPage()->edit(ids::kEntryPoint);
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(4, entry->height() / 2));
    QApplication::processEvents();
    const QString originalRva = mainText(ids::kOriginalRva), offset = mainText(ids::kOffset);
    ASSERT_FALSE(offset.isEmpty());

    const QString fileName = mainText(ids::kFileName), fileSize = mainText(ids::kFileSize);
    QStringList peInfo;
    for (int id : views::kPeInfoFieldIds) peInfo << app->peInfoPage()->controlText(id);
    const QString characteristicsTip = app->peInfoPage()->edit(ids::kCharacteristics)->toolTip();
    QList<QStringList> sections;
    QStringList sectionTips;
    const QAbstractItemModel* list = app->sectionPage()->sectionList()->model();
    for (int r = 0; r < list->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < 6; ++c) row << list->index(r, c).data().toString();
        sections << row;
        sectionTips << list->index(r, 5).data(Qt::ToolTipRole).toString();
    }

    // Every DLL item, its function items, and what selecting it shows.
    struct Dll {
        QString text;
        QStringList functions;
        QStringList fields;  // empty when selecting it shows nothing new
        QList<QStringList> rows;
    };
    QList<Dll> dlls;
    const QModelIndex root = model()->index(0, 0);
    for (int d = 0; d < model()->rowCount(root); ++d) {
        const QModelIndex item = model()->index(d, 0, root);
        Dll dll{item.data().toString(), {}, {}, {}};
        for (int f = 0; f < model()->rowCount(item); ++f) dll.functions << model()->index(f, 0, item).data().toString();
        if (!dll.functions.isEmpty()) {
            clickTreeItem(item);
            for (int id : kDescriptorFields) dll.fields << app->importPage()->controlText(id);
            const platform::ReportListModel* rows = app->importViews().thunkRows;
            for (int r = 0; r < rows->rowCount(); ++r) {
                QStringList row;
                for (int c = 0; c < 4; ++c) row << rows->cell(r, c);
                dll.rows << row;
            }
        }
        dlls << dll;
    }
    ASSERT_EQ(dlls.size(), 5);

    const QStringList exportFields = exportPageFields();
    ASSERT_EQ(exportRows().size(), 0);

    // The entropy the Layout page shades each section by, and the overlay, as
    // its tooltips give it ("6.413 bits per byte"): the number alone.
    app->showPage("layout");
    app->layoutPage()->finishCounting();
    const auto bits = [](const std::optional<double>& e) {
        if (!e) return QString();
        const QString tip = QString::fromStdString(model::layout::EntropyText(*e));
        return tip.left(tip.indexOf(' '));
    };
    QStringList sectionEntropy;
    for (const std::optional<double>& e : app->layoutPage()->entropyValues().sections) sectionEntropy << bits(e);
    const QString overlayEntropy = bits(app->layoutPage()->entropyValues().overlay);

    // The viewer holds the file locked: the dump reads it once it is closed.
    app->command(ids::kCmdClose);

    const nlohmann::json doc = nlohmann::json::parse(test::DumpOutput(path, /*json=*/true));
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 1u);
    const nlohmann::json& file = doc[0];

    // The text format, line by line, is the same texts under the same labels;
    // what no page shows is the JSON's.
    QStringList expected{QStringLiteral("File Info"), Label(res::MainWindowTemplate(), ids::kFileName) + '|' + fileName,
                         Label(res::MainWindowTemplate(), ids::kFileSize) + '|' + fileSize, QStringLiteral("PE Info")};
    for (int i = 0; i < 10; ++i)
        expected << Label(res::PeInfoPageTemplate(), views::kPeInfoFieldIds[i]) + '|' + peInfo[i];
    const nlohmann::json& headers = file["headers"];
    expected << QStringLiteral("Headers") << QStringLiteral("Layout:|") + Text(headers["layout"])
             << QStringLiteral("ImageBase:|") + peInfo[9] + QStringLiteral("|(") +
                    Text(headers["ImageBase"]["decimal"]) + ')'
             << QStringLiteral("Characteristics:|") + peInfo[3] + '|' + FlagsText(characteristicsTip);
    QStringList dllFlags;
    for (const auto& f : headers["DllCharacteristics"]["flags"]) dllFlags << Text(f);
    expected << Joined(
                    {QStringLiteral("DllCharacteristics:"), Text(headers["DllCharacteristics"]), dllFlags.join(" | ")})
             << QStringLiteral("NumberOfRvaAndSizes:|") + Text(headers["NumberOfRvaAndSizes"]);
    expected << QStringLiteral("Data Directories") << QStringLiteral("Index|Name|Virtual Address|Size");
    for (const auto& d : file["dataDirectories"])
        expected << Joined({Text(d["Index"]), Text(d["Name"]), Text(d["VirtualAddress"]), Text(d["Size"])});
    expected << QStringLiteral("Converter (EntryPoint)")
             << Label(res::MainWindowTemplate(), ids::kOriginalRva) + '|' + originalRva
             << Label(res::MainWindowTemplate(), ids::kOffset) + '|' + offset << QStringLiteral("Section Headers")
             << QStringLiteral("Name|Virtual Size|Virtual Offset|Raw Size|Raw Offset|Characteristics");
    for (const QStringList& row : sections) expected << Joined(row);
    expected << QStringLiteral("Section Flags") << QStringLiteral("Name|Characteristics");
    for (int r = 0; r < sections.size(); ++r)
        expected << Joined({sections[r][0], sections[r][5], FlagsText(sectionTips[r])});
    expected << QStringLiteral("Section Entropy") << QStringLiteral("Name|Entropy (bits per byte)");
    ASSERT_EQ(sectionEntropy.size(), sections.size());
    for (int r = 0; r < sections.size(); ++r) expected << Joined({sections[r][0], sectionEntropy[r]});
    expected << Joined({QStringLiteral("Overlay entropy:"), overlayEntropy});
    expected << QStringLiteral("Import Table");
    for (const Dll& dll : dlls) {
        expected << dll.text;
        if (!dll.functions.isEmpty()) expected << QStringLiteral("functions:") << dll.functions;
        if (dll.fields.isEmpty()) continue;
        expected << QStringLiteral("descriptor:");
        for (int i = 0; i < 6; ++i)
            expected << Label(res::ImportPageTemplate(), kDescriptorFields[i]) + '|' + dll.fields[i];
        expected << QStringLiteral("thunks:") << QStringLiteral("Hint/Name Array|Hint|Name|Import Address Table");
        for (const QStringList& row : dll.rows) expected << Joined(row);
    }
    expected << expectedExportText(exportFields, {});
    // The image has no resources: the Resources page's tree is empty, and so is the part.
    EXPECT_EQ(app->resourcePage()->tree()->model()->rowCount(), 0);
    expected << QStringLiteral("Resources");
    // The five pages' parts; the Directories page's are held to it by its own tests.
    const unsigned fivePages = *dump::ParseParts("headers,sections,imports,exports,resources");
    EXPECT_EQ(Normalized(test::DumpOutput(path, /*json=*/false, fivePages)), expected);

    EXPECT_EQ(Text(file["fileName"]), fileName);
    EXPECT_EQ(Text(file["fileSize"]), fileSize);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Text(file["peInfo"][kPeInfoKeys[i]]), peInfo[i]) << kPeInfoKeys[i];
    EXPECT_EQ(Text(file["entryPoint"]["originalRva"]), originalRva);
    EXPECT_EQ(Text(file["entryPoint"]["offset"]), offset);

    const nlohmann::json& rows = file["sections"];
    ASSERT_EQ(static_cast<qsizetype>(rows.size()), sections.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(Text(rows[r][kSectionKeys[c]]), sections[static_cast<int>(r)][c]);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        QStringList flags;
        for (const auto& f : file["sectionFlags"][r]["Characteristics"]["flags"]) flags << Text(f);
        EXPECT_EQ(flags.join('\n'), sectionTips[static_cast<int>(r)]);
    }
    QStringList fileFlags;
    for (const auto& f : file["headers"]["Characteristics"]["flags"]) fileFlags << Text(f);
    EXPECT_EQ(fileFlags.join('\n'), characteristicsTip);

    const nlohmann::json& items = file["imports"]["dlls"];
    ASSERT_EQ(static_cast<qsizetype>(items.size()), dlls.size());
    EXPECT_TRUE(file["imports"]["leftOut"].is_null());
    for (std::size_t d = 0; d < items.size(); ++d) {
        const Dll& shown = dlls[static_cast<int>(d)];
        SCOPED_TRACE(shown.text.toStdString());
        const nlohmann::json& item = items[d];
        EXPECT_EQ(Text(item["name"]), shown.text);
        QStringList functions;
        for (const auto& f : item["functions"]) functions << Text(f);
        EXPECT_EQ(functions, shown.functions);
        ASSERT_EQ(item["descriptor"].is_null(), shown.fields.isEmpty());
        if (shown.fields.isEmpty()) continue;
        const nlohmann::json& desc = item["descriptor"];
        for (int i = 0; i < 6; ++i) EXPECT_EQ(Text(desc[kDescriptorKeys[i]]), shown.fields[i]) << kDescriptorKeys[i];
        QList<QStringList> thunks;
        for (const auto& row : desc["thunks"]) {
            QStringList cells;
            for (const char* key : kThunkKeys) cells << Text(row[key]);
            thunks << cells;
        }
        EXPECT_EQ(thunks, shown.rows);
    }
}

TEST_P(DumpMatchesPages, TheExportTablePageIsTheDumpsExportPart) {
    const std::string path = openImage(test::ExportSampleImage(GetParam()), "sample.dll");
    ASSERT_TRUE(app->image.imageOpen);
    const QStringList fields = exportPageFields();
    const QList<QStringList> rows = exportRows();
    const QList<QStringList> raw = exportRows(platform::kRawTextRole);
    ASSERT_EQ(rows.size(), 6);
    ASSERT_NE(rows, raw) << "a name holds a line break, which the list shows escaped";
    app->command(ids::kCmdClose);

    // The list escapes what the text format escapes, the same way.
    EXPECT_EQ(Normalized(test::DumpOutput(path, false, dump::PartBit("exports"))).mid(3),
              expectedExportText(fields, rows));

    const nlohmann::json doc = nlohmann::json::parse(test::DumpOutput(path, true, dump::PartBit("exports")));
    const nlohmann::json& e = doc[0]["exports"];
    for (int i = 0; i < fields.size(); ++i) EXPECT_EQ(Text(e[kExportKeys[i]]), fields[i]) << kExportKeys[i];
    QList<QStringList> dumped;
    for (const auto& row : e["rows"]) {
        const auto textOrEmpty = [](const nlohmann::json& v) { return v.is_null() ? QString() : Text(v); };
        dumped << QStringList{QString::number(row["ordinal"].get<std::uint64_t>()), Text(row["rva"]),
                              textOrEmpty(row["name"]), textOrEmpty(row["forwarder"])};
    }
    EXPECT_EQ(dumped, raw);
}

// The Machine field of each 64-bit machine, of values a PE32+ image does not
// name, and of a 64-bit machine in a PE32 image: the page's text, the text
// format's and the JSON's, from the program a script runs.
struct MachineCase {
    pe::Layout layout;
    std::uint16_t machine;
    const char* text;
};

using MachineField = test::AppTest;

TEST_F(MachineField, EachMachineIsNamedAlikeOnThePageAndByTheProgram) {
    const MachineCase cases[] = {
        {pe::Layout::Pe32Plus, 0x8664, "8664-AMD64 (x64)"},
        {pe::Layout::Pe32Plus, 0xAA64, "AA64-ARM64"},
        {pe::Layout::Pe32Plus, 0xA641, "A641-ARM64EC"},
        {pe::Layout::Pe32Plus, 0x0200, "200-Intel Itanium"},
        {pe::Layout::Pe32Plus, 0x014C, "14C-unknown machine"},
        {pe::Layout::Pe32Plus, 0x01C4, "1C4-unknown machine"},
        {pe::Layout::Pe32Plus, 0xAA65, "AA65-unknown machine"},
        {pe::Layout::Pe32Plus, 0x0000, "0-unknown machine"},
        {pe::Layout::Pe32Plus, 0xFFFF, "FFFF-unknown machine"},
        {pe::Layout::Pe32, 0xAA64, "14C-INTEL 80386 or better"},
        {pe::Layout::Pe32, 0x8664, "14C-INTEL 80386 or better"},
    };
    int n = 0;
    for (const MachineCase& c : cases) {
        const bool plus = c.layout == pe::Layout::Pe32Plus;
        SCOPED_TRACE(std::string(plus ? "PE32+ " : "PE32 ") + c.text);
        test::PeBuilder pe(c.layout);
        pe.nt16(0x04, c.machine);
        const std::string path = openImage(pe.build(), "machine" + std::to_string(n++) + ".exe");
        ASSERT_TRUE(app->image.imageOpen);
        EXPECT_EQ(app->peInfoPage()->controlText(ids::kMachine).toStdString(), c.text);
        app->command(ids::kCmdClose);

        const test::RunResult text = test::RunDump(dir, {"--only=headers", path});
        ASSERT_EQ(text.code, 0) << text.err;
        EXPECT_EQ(Normalized(text.out).filter(QRegularExpression(QStringLiteral("^Machine:"))).join('\n').toStdString(),
                  "Machine:|" + std::string(c.text));
        const test::RunResult json = test::RunDump(dir, {"--json", "--only=headers", path});
        ASSERT_EQ(json.code, 0) << json.err;
        const nlohmann::json machine = nlohmann::json::parse(json.out)[0]["peInfo"]["Machine"];
        EXPECT_EQ(machine["text"].get<std::string>(), c.text);
        EXPECT_EQ(machine["value"], c.machine);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DumpMatchesPages, ::testing::Values(pe::Layout::Pe32, pe::Layout::Pe32Plus),
                         [](const auto& info) { return info.param == pe::Layout::Pe32 ? "PE32" : "PE32plus"; });

}  // namespace
}  // namespace korvane
