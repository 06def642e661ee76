// korvane-dump's Export Table part, in text and JSON, for built images.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/exports/export_walk.h"
#include "support/dump_sample.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using test::ExportSpec;
using test::PeBuilder;

constexpr char kExportText[] = R"(File Info
  File Name:  PATH
  File Size:  00002200

Export Table
  Characteristics:        00000000
  TimeDateStamp:          5F5E0FF0
  MajorVersion:           00000001
  MinorVersion:           00000000
  Name:                   0000605C
  DllName:                SAMPLE.dll
  Base:                   00000002
  NumberOfFunctions:      00000005
  NumberOfNames:          00000005
  AddressOfFunctions:     00006028
  AddressOfNames:         0000603C
  AddressOfNameOrdinals:  00006050
  exports:
    Ordinal  RVA         Name                              Forwarder
    2        00001010    Alpha
    2        00001010    Alias
    3        00001020
    5        00001040    Beta
    6        00006094    new\x0Aline                       NTDLL.RtlAllocateHeap
    9        (orphaned)  Lost
)";

class ExportDump : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(ExportDump, TheTextIsThePagesFieldsAndRowsInColumns) {
    const std::string path = dir.write("exports.dll", test::ExportSampleImage());
    std::string expected = kExportText;
    expected.replace(expected.find("PATH"), 4, path);
    EXPECT_EQ(test::DumpOutput(path, false, dump::PartBit("exports")), expected);
}

TEST_F(ExportDump, TheJsonHasEachFieldsTextAndValueAndEachRowsNumbers) {
    const std::string path = dir.write("exports.dll", test::ExportSampleImage());
    const nlohmann::json doc = nlohmann::json::parse(test::DumpOutput(path, true, dump::PartBit("exports")));
    const nlohmann::json& e = doc[0]["exports"];
    EXPECT_EQ(e["TimeDateStamp"], (nlohmann::json{{"text", "5F5E0FF0"}, {"value", 0x5F5E0FF0}}));
    EXPECT_EQ(e["Name"]["value"], 0x605C);
    EXPECT_EQ(e["DllName"], "SAMPLE.dll");
    EXPECT_EQ(e["AddressOfNameOrdinals"]["text"], "00006050");
    EXPECT_TRUE(e["leftOut"].is_null());
    const nlohmann::json& rows = e["rows"];
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (nlohmann::json{{"ordinal", 2},
                                       {"rva", {{"text", "00001010"}, {"value", 0x1010}}},
                                       {"name", "Alpha"},
                                       {"nameIndex", 0},
                                       {"forwarder", nullptr}}));
    EXPECT_EQ(rows[1]["nameIndex"], 2);
    EXPECT_EQ(rows[2], (nlohmann::json{{"ordinal", 3},
                                       {"rva", {{"text", "00001020"}, {"value", 0x1020}}},
                                       {"name", nullptr},
                                       {"nameIndex", nullptr},
                                       {"forwarder", nullptr}}));
    EXPECT_EQ(rows[4]["name"], "new\nline");
    EXPECT_EQ(rows[4]["forwarder"], "NTDLL.RtlAllocateHeap");
    EXPECT_EQ(rows[5]["rva"], (nlohmann::json{{"text", "(orphaned)"}, {"value", nullptr}}));
    EXPECT_EQ(rows[5]["name"], "Lost");
}

TEST_F(ExportDump, NoDirectoryGivesEmptyFieldsAndNoRows) {
    const std::string path = dir.write("plain.exe", test::SampleImage());
    const nlohmann::json doc = nlohmann::json::parse(test::DumpOutput(path, true, dump::PartBit("exports")));
    const nlohmann::json& e = doc[0]["exports"];
    EXPECT_EQ(e["Base"], (nlohmann::json{{"text", ""}, {"value", nullptr}}));
    EXPECT_EQ(e["DllName"], "");
    EXPECT_TRUE(e["rows"].empty());
    EXPECT_TRUE(e["leftOut"].is_null());
}

TEST_F(ExportDump, ANoticeRowIsTheLastLineAndLeftOutInJson) {
    // The address table's last entry is cut by the end of the file.
    ExportSpec spec;
    spec.functions = {0x1010, 0x1020};
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    const test::ExportLayout L = test::AddExports(pe, spec);
    pe.put32(L.sectionRaw + 0x1C, L.sectionVa + L.sectionSize - 4);  // AddressOfFunctions: the last 4 bytes
    pe.put32(L.sectionRaw + L.sectionSize - 4, 0x1234);
    const std::string path = dir.write("cut.dll", pe.build());
    const std::string text = test::DumpOutput(path, false, dump::PartBit("exports"));
    const std::string tail =
        "    1        00001234\n" + std::string(25, ' ') + std::string(exports::kExportsCutText) + "\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    const nlohmann::json doc = nlohmann::json::parse(test::DumpOutput(path, true, dump::PartBit("exports")));
    EXPECT_EQ(doc[0]["exports"]["rows"].size(), 1u);
    EXPECT_EQ(doc[0]["exports"]["leftOut"], std::string(exports::kExportsCutText));
}

}  // namespace
}  // namespace korvane
