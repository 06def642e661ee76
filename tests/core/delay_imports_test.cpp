// The delay-load import directory decided from built images: both layouts,
// both forms of addresses, damaged lists and tables, and every limit on
// both sides of its edge.

#include <gtest/gtest.h>

#include "model/delay_imports/delay_imports.h"
#include "model/delay_imports/delay_imports_texts.h"
#include "model/image.h"
#include "pe/number_text.h"
#include "support/adopted_image.h"
#include "support/pe_builder.h"

namespace korvane::model::delay_imports {
namespace {

using test::DelayDllSpec;
using test::ImportEntry;
using test::PeBuilder;

// Holds the bytes the model views.
PeBuilder WithText(pe::Layout layout = pe::Layout::Pe32) {
    PeBuilder pe(layout);
    pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
    return pe;
}

std::vector<std::string> Texts(const DelayImports& d, const Descriptor& desc, pe::Layout layout) {
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < desc.functionCount; ++i)
        texts.push_back(FunctionText(d, desc.firstFunction + i, layout));
    return texts;
}

TEST(DelayImports, AreEachDescriptorsFieldsAndItsFunctionsByNameOrOrdinalInBothLayouts) {
    for (const pe::Layout layout : {pe::Layout::Pe32, pe::Layout::Pe32Plus}) {
        PeBuilder pe = WithText(layout);
        DelayDllSpec a{"USER32.dll", {ImportEntry::Name("MessageBoxA", 0x1BD), ImportEntry::Ordinal(16)}};
        a.timeDateStamp = 0x12345678;
        a.bound = a.unload = true;
        const auto L = test::AddDelayImports(pe, {a, {"ole32.dll", {ImportEntry::Name("CoInitialize", 3)}}});
        const test::AdoptedImage b(pe.build());
        const DelayImports d = DecodeDelayImports(b.model);
        ASSERT_EQ(d.state, State::Present);
        ASSERT_EQ(d.descriptors.size(), 2u);
        EXPECT_FALSE(d.leftOut || d.listCut);
        const Descriptor& u = d.descriptors[0];
        EXPECT_EQ(u.name, "USER32.dll");
        EXPECT_EQ(u.addressing, Addressing::Rva);
        EXPECT_EQ(u.importNameTableRva, L.nameTable[0]);
        EXPECT_EQ(u.importAddressTable, L.iat[0]);
        EXPECT_EQ(u.moduleHandle, L.moduleHandle[0]);
        EXPECT_EQ(u.boundImportAddressTable, L.bound[0]);
        EXPECT_EQ(u.unloadInformationTable, L.unload[0]);
        EXPECT_EQ(u.timeDateStamp, 0x12345678u);
        EXPECT_EQ(u.tableEnd, TableEnd::Terminator);
        EXPECT_EQ(Texts(d, u, layout), (std::vector<std::string>{"MessageBoxA", "16"}));

        const Function& f = d.functions[0];
        EXPECT_EQ(f.kind, FunctionKind::ByName);
        EXPECT_EQ(f.hint, 0x1BD);
        const std::uint64_t code = layout == pe::Layout::Pe32Plus ? 0x140001000ull : 0x401000ull;
        EXPECT_EQ(f.address, code);
        EXPECT_EQ(d.boundAddress(0), code + 0x1000);
        EXPECT_EQ(d.boundAddresses.size(), 3u);  // a 0 for ole32's, which has no bound table
        EXPECT_EQ(SlotRva(u, 1, layout), L.iat[0] + (layout == pe::Layout::Pe32Plus ? 8 : 4));
        EXPECT_EQ(d.name(f), "MessageBoxA");
        EXPECT_EQ(d.functions[1].kind, FunctionKind::ByOrdinal);

        const auto row = FunctionRowTexts(d, 1, layout);
        const std::string wideHex = layout == pe::Layout::Pe32Plus ? "8000000000000010" : "80000010";
        EXPECT_EQ(row[0], wideHex);
        EXPECT_EQ(row[1], "");
        EXPECT_EQ(row[2], "16");
        EXPECT_EQ(FunctionRowTexts(d, 0, layout)[1], "000001BD");
        EXPECT_EQ(FunctionRowTexts(d, 0, layout)[4], layout == pe::Layout::Pe32Plus ? "0000000140002000" : "00402000");
        EXPECT_EQ(FunctionRowTexts(d, 2, layout)[4], "");

        const auto fields = DescriptorFields(u);
        ASSERT_EQ(fields.size(), 8u);
        EXPECT_EQ(fields[0].key, "Attributes");
        EXPECT_EQ(fields[0].text, "00000001");
        EXPECT_EQ(fields[0].flags, (std::vector<std::string>{"RVA_BASED"}));
        EXPECT_EQ(fields[7].text, "12345678");
        EXPECT_EQ(Texts(d, d.descriptors[1], layout), (std::vector<std::string>{"CoInitialize"}));
    }
}

TEST(DelayImports, OfTheOlderFormAreVirtualAddressesInPe32AndRvasInPe32Plus) {
    {
        PeBuilder pe = WithText();
        DelayDllSpec old{"OLD.dll", {ImportEntry::Name("Func", 7), ImportEntry::Ordinal(2)}};
        old.attributes = 0;
        const auto L = test::AddDelayImports(pe, {old});
        const test::AdoptedImage b(pe.build());
        const DelayImports d = DecodeDelayImports(b.model);
        ASSERT_EQ(d.descriptors.size(), 1u);
        const Descriptor& desc = d.descriptors[0];
        EXPECT_EQ(desc.addressing, Addressing::VirtualAddress);
        EXPECT_EQ(desc.dllNameRva, L.name[0] + 0x400000u);  // as stored
        EXPECT_EQ(desc.dllName, L.name[0]);
        EXPECT_EQ(desc.importNameTable, L.nameTable[0]);
        EXPECT_EQ(desc.boundImportAddressTable, 0u);  // no table stays no table
        EXPECT_EQ(Texts(d, desc, pe::Layout::Pe32), (std::vector<std::string>{"Func", "2"}));
        EXPECT_FALSE(AddressingText(desc.addressing).empty());
    }
    {
        // No 64-bit compiler wrote the older form: the fields are RVAs.
        PeBuilder pe = WithText(pe::Layout::Pe32Plus);
        test::AddDelayImports(pe, {{"NEW.dll", {ImportEntry::Name("Func", 7)}, 0}});
        const test::AdoptedImage b(pe.build());
        const DelayImports d = DecodeDelayImports(b.model);
        ASSERT_EQ(d.descriptors.size(), 1u);
        EXPECT_EQ(d.descriptors[0].addressing, Addressing::RvaBitMissing);
        EXPECT_EQ(d.descriptors[0].name, "NEW.dll");
        EXPECT_EQ(Texts(d, d.descriptors[0], pe::Layout::Pe32Plus), (std::vector<std::string>{"Func"}));
    }
}

TEST(DelayImports, EndAtADescriptorWithoutADllNameWhateverElseItHolds) {
    PeBuilder pe = WithText();
    const auto L =
        test::AddDelayImports(pe, {{"A.dll", {ImportEntry::Name("f")}}, {"B.dll", {ImportEntry::Name("g")}}});
    pe.put32(L.sectionRaw + 32 + 4, 0);  // B's DllNameRVA
    const test::AdoptedImage b(pe.build());
    const DelayImports d = DecodeDelayImports(b.model);
    ASSERT_EQ(d.descriptors.size(), 1u);
    EXPECT_FALSE(d.listCut);
    EXPECT_TRUE(ListNotice(d).empty());
}

TEST(DelayImports, AreAbsentUnreadableOrCutAsTheDirectoryEntrySays) {
    {
        const test::AdoptedImage b(WithText().build());
        EXPECT_EQ(DecodeDelayImports(b.model).state, State::Absent);
    }
    {
        PeBuilder pe = WithText();
        test::AddDelayImports(pe, {{"A.dll", {ImportEntry::Name("f")}}});
        pe.nt32(0x74, 13);  // NumberOfRvaAndSizes: entry 13 is not there
        const test::AdoptedImage b(pe.build());
        EXPECT_EQ(DecodeDelayImports(b.model).state, State::Absent);
        PeBuilder pe14 = WithText();
        test::AddDelayImports(pe14, {{"A.dll", {ImportEntry::Name("f")}}});
        pe14.nt32(0x74, 14);
        const test::AdoptedImage b14(pe14.build());
        EXPECT_EQ(DecodeDelayImports(b14.model).state, State::Present);
    }
    {
        PeBuilder pe = WithText();
        pe.dataDirectory(13, 0x90000, 64);
        const test::AdoptedImage b(pe.build());
        EXPECT_EQ(DecodeDelayImports(b.model).state, State::Unreadable);
    }
    {
        // The file ends inside the second descriptor: the first is read, the list said cut.
        PeBuilder pe = WithText();
        const auto L = test::AddDelayImports(pe, {{"A.dll", {}}, {"B.dll", {}}});
        const std::vector<std::uint8_t> whole = pe.build();
        for (const std::uint64_t end : {std::uint64_t{L.sectionRaw} + 64, std::uint64_t{L.sectionRaw} + 63}) {
            std::vector<std::uint8_t> bytes = whole;
            // The names lie past the descriptors, so past the end.
            bytes.resize(end);
            const test::AdoptedImage b(bytes);
            const DelayImports d = DecodeDelayImports(b.model);
            EXPECT_EQ(d.descriptors.size(), end == L.sectionRaw + 64u ? 2u : 1u) << end;
            EXPECT_TRUE(d.listCut) << end;
            EXPECT_EQ(ListNotice(d), kListCutText);
            EXPECT_FALSE(d.descriptors[0].nameReadable);
            EXPECT_EQ(DllText(d.descriptors[0]), "(DLL name unreadable: RVA " + Hex8(L.name[0]) + ")");
        }
    }
}

TEST(DelayImports, NameTablesEndAtTheirTerminatorTheFileOrAnRvaOutsideTheImage) {
    PeBuilder pe = WithText(pe::Layout::Pe32Plus);
    const auto L = test::AddDelayImports(
        pe, {{"A.dll", {ImportEntry::Name("f", 1), ImportEntry::Raw(0x0000000180000000ull), ImportEntry::Raw(0x90000)}},
             {"B.dll", {ImportEntry::Name("g")}}});
    pe.put32(L.sectionRaw + 32 + 16, 0x90000);  // B's name table
    const test::AdoptedImage b(pe.build());
    const DelayImports d = DecodeDelayImports(b.model);
    ASSERT_EQ(d.descriptors.size(), 2u);
    ASSERT_EQ(d.descriptors[0].functionCount, 3u);
    // Bits 31 to 62 name nothing; an RVA outside the image has no name or hint.
    EXPECT_EQ(d.functions[1].kind, FunctionKind::Unreadable);
    EXPECT_EQ(d.functions[2].kind, FunctionKind::ByName);
    EXPECT_FALSE(d.functions[2].hasName() || d.functions[2].hasHint());
    EXPECT_EQ(FunctionText(d, 1, pe::Layout::Pe32Plus), "(name unreadable: RVA 0000000180000000)");
    EXPECT_EQ(d.descriptors[1].tableEnd, TableEnd::Unmapped);
    EXPECT_EQ(d.descriptors[1].functionCount, 0u);
    EXPECT_FALSE(TableEndText(TableEnd::Unmapped).empty());

    // A name table cut by the end of the file, without its zero entry.
    PeBuilder cut = WithText();
    const auto C = test::AddDelayImports(cut, {{"A.dll", {ImportEntry::Ordinal(1), ImportEntry::Ordinal(2)}}});
    const std::uint64_t table = C.sectionRaw + (C.nameTable[0] - C.sectionVa);
    for (const std::uint64_t end : {table + 8, table + 7}) {
        std::vector<std::uint8_t> bytes = cut.build();
        // The descriptor and DLL name lie before the table.
        bytes.resize(end);
        const test::AdoptedImage t(bytes);
        const DelayImports dt = DecodeDelayImports(t.model);
        ASSERT_EQ(dt.descriptors.size(), 1u);
        EXPECT_EQ(dt.descriptors[0].tableEnd, TableEnd::PastFile);
        EXPECT_EQ(dt.descriptors[0].functionCount, end == table + 8 ? 2u : 1u);
        EXPECT_FALSE(dt.listCut);  // the zero descriptor lies before the table
    }
}

struct LimitCase {
    const char* what;
    DelayImportsLimits limits;
    std::size_t descriptors, functions;
    bool leftOut;
};

class DelayLimits : public ::testing::TestWithParam<LimitCase> {};

// Three DLLs of two functions each, names "A.dll" and "f0".."f5" (2 bytes each).
TEST_P(DelayLimits, LeaveOutWhatLiesBeyondThemAndSaySo) {
    const LimitCase& c = GetParam();
    PeBuilder pe = WithText();
    test::AddDelayImports(pe, {{"A.dll", {ImportEntry::Name("f0"), ImportEntry::Name("f1")}},
                               {"B.dll", {ImportEntry::Name("f2"), ImportEntry::Name("f3")}},
                               {"C.dll", {ImportEntry::Name("f4"), ImportEntry::Name("f5")}}});
    const test::AdoptedImage b(pe.build());
    const DelayImports d = DecodeDelayImports(b.model, c.limits);
    EXPECT_EQ(d.descriptors.size(), c.descriptors);
    EXPECT_EQ(d.functions.size(), c.functions);
    EXPECT_EQ(d.leftOut, c.leftOut);
    EXPECT_EQ(ListNotice(d), c.leftOut ? kLeftOutText : "");
}

INSTANTIATE_TEST_SUITE_P(EachEdge, DelayLimits,
                         ::testing::Values(LimitCase{"descriptors at", {3, 65536, 100, 1000}, 3, 6, false},
                                           LimitCase{"descriptors one below", {2, 65536, 100, 1000}, 2, 4, true},
                                           LimitCase{"entries per table at", {100, 2, 100, 1000}, 3, 6, false},
                                           LimitCase{"entries per table one below", {100, 1, 100, 1000}, 1, 1, true},
                                           LimitCase{"functions at", {100, 100, 6, 1000}, 3, 6, false},
                                           LimitCase{"functions one below", {100, 100, 5, 1000}, 3, 5, true},
                                           // 3 names of 5 bytes and 6 of 2: 27 bytes.
                                           LimitCase{"name bytes at", {100, 100, 100, 27}, 3, 6, false},
                                           LimitCase{"name bytes one below", {100, 100, 100, 26}, 3, 5, true}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace korvane::model::delay_imports
