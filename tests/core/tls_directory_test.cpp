// The TLS directory in both layouts: its fields, its callbacks as VAs with
// their RVAs and sections, and lists without a terminator, past the image
// or past the limit ended where they must be.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/image.h"
#include "model/tls/tls_directory.h"
#include "model/tls/tls_texts.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using model::tls::DecodeTlsDirectory;
using model::tls::Limits;
using model::tls::ListEnd;
using model::tls::State;
using test::PeBuilder;

// .text at RVA 0x1000 (file 0x400) and .rdata at RVA 0x2000 (file 0x600), 0x200 bytes each;
// the directory at RVA 0x2000, the callback array at RVA 0x2080.
constexpr std::uint32_t kDir = 0x600, kArray = 0x680;

struct Layout {
    pe::Layout layout;
    std::uint64_t base;
    std::uint32_t width;
};
constexpr Layout kPe32{pe::Layout::Pe32, 0x00400000, 4};
constexpr Layout kPe32Plus{pe::Layout::Pe32Plus, 0x140000000ull, 8};

PeBuilder Image(const Layout& l) {
    PeBuilder pe(l.layout);
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".rdata", 0x200, 0x2000, 0x200, 0x600, 0x40000040});
    pe.dataDirectory(9, 0x2000, l.width == 8 ? 40 : 24);
    return pe;
}

void PutAddress(PeBuilder& pe, const Layout& l, std::uint64_t at, std::uint64_t value) {
    if (l.width == 8) pe.put64(at, value);
    else pe.put32(at, static_cast<std::uint32_t>(value));
}

// The directory: raw data 0x2100-0x2108, index at 0x2110, callbacks at `callbacks` (a VA).
void PutDirectory(PeBuilder& pe, const Layout& l, std::uint64_t callbacks) {
    PutAddress(pe, l, kDir, l.base + 0x2100);
    PutAddress(pe, l, kDir + l.width, l.base + 0x2108);
    PutAddress(pe, l, kDir + 2 * l.width, l.base + 0x2110);
    PutAddress(pe, l, kDir + 3 * l.width, callbacks);
    pe.put32(kDir + 4 * l.width, 0x10).put32(kDir + 4 * l.width + 4, 0x00300000);
}

void PutCallbacks(PeBuilder& pe, const Layout& l, const std::vector<std::uint64_t>& vas) {
    for (std::size_t i = 0; i < vas.size(); ++i) PutAddress(pe, l, kArray + i * l.width, vas[i]);
}

model::tls::TlsDirectory Decode(const PeBuilder& pe, const Limits& limits = {}) {
    const auto bytes = pe.build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    EXPECT_TRUE(image.valid());
    return DecodeTlsDirectory(image, limits);
}

TEST(TlsDirectory, BothLayoutsGiveTheFieldsAndEachCallbackWithItsRvaAndSection) {
    for (const Layout& l : {kPe32, kPe32Plus}) {
        PeBuilder pe = Image(l);
        PutDirectory(pe, l, l.base + 0x2080);
        PutCallbacks(pe, l, {l.base + 0x1010, l.base + 0x2040, 0});
        const auto t = Decode(pe);
        ASSERT_EQ(t.state, State::Present);
        EXPECT_EQ(t.offset, kDir);
        EXPECT_EQ(t.startAddressOfRawData, l.base + 0x2100);
        EXPECT_EQ(t.endAddressOfRawData, l.base + 0x2108);
        EXPECT_EQ(t.addressOfIndex, l.base + 0x2110);
        EXPECT_EQ(t.addressOfCallBacks, l.base + 0x2080);
        EXPECT_EQ(t.sizeOfZeroFill, 0x10u);
        EXPECT_EQ(t.characteristics, 0x00300000u);
        EXPECT_EQ(t.listEnd, ListEnd::Terminator);
        ASSERT_EQ(t.callbacks.size(), 2u);
        EXPECT_EQ(t.callbacks[0].va, l.base + 0x1010);
        EXPECT_EQ(t.callbacks[0].rva, 0x1010u);
        EXPECT_EQ(t.callbacks[0].section, 0u);
        EXPECT_EQ(t.callbacks[1].rva, 0x2040u);
        EXPECT_EQ(t.callbacks[1].section, 1u);
    }
}

TEST(TlsDirectory, ACallbackOutsideTheImageOrAnySectionIsSaidSo) {
    for (const Layout& l : {kPe32, kPe32Plus}) {
        PeBuilder pe = Image(l);
        PutDirectory(pe, l, l.base + 0x2080);
        // Below ImageBase; between the sections; one past the last section; at the first byte of .text.
        PutCallbacks(pe, l, {l.base - 0x10, l.base + 0x1800, l.base + 0x2200, l.base + 0x1000, 0});
        const auto t = Decode(pe);
        ASSERT_EQ(t.callbacks.size(), 4u);
        EXPECT_FALSE(t.callbacks[0].rva);
        EXPECT_FALSE(t.callbacks[0].section);
        EXPECT_EQ(t.callbacks[1].rva, 0x1800u);
        EXPECT_FALSE(t.callbacks[1].section);
        EXPECT_EQ(t.callbacks[2].rva, 0x2200u);
        EXPECT_FALSE(t.callbacks[2].section);
        EXPECT_EQ(t.callbacks[3].section, 0u);
    }
    // A 64-bit VA 4 GiB or more above ImageBase has no RVA; one byte less has.
    EXPECT_EQ(model::tls::VaToRva(0x140000000ull + 0xFFFFFFFFull, 0x140000000ull), 0xFFFFFFFFu);
    EXPECT_FALSE(model::tls::VaToRva(0x140000000ull + 0x100000000ull, 0x140000000ull));
    EXPECT_EQ(model::tls::VaToRva(0x400000, 0x400000), 0u);
    EXPECT_FALSE(model::tls::VaToRva(0x3FFFFF, 0x400000));
}

TEST(TlsDirectory, ASectionSpansItsVirtualSizeOrItsRawSizeWhenThatIsZero) {
    const std::vector<pe::SectionHeader> sections = [] {
        pe::SectionHeader a, b;
        a.virtualAddress = 0x1000;
        a.virtualSize = 0x10;
        a.sizeOfRawData = 0x200;
        b.virtualAddress = 0x2000;
        b.virtualSize = 0;
        b.sizeOfRawData = 0x200;
        return std::vector<pe::SectionHeader>{a, b};
    }();
    EXPECT_EQ(model::tls::SectionOf(sections, 0x100F), 0u);
    EXPECT_FALSE(model::tls::SectionOf(sections, 0x1010));
    EXPECT_EQ(model::tls::SectionOf(sections, 0x21FF), 1u);
    EXPECT_FALSE(model::tls::SectionOf(sections, 0x2200));
    EXPECT_FALSE(model::tls::SectionOf(sections, 0xFFF));
}

TEST(TlsDirectory, AListWithoutATerminatorEndsWithTheFilesDataOrTheLimit) {
    for (const Layout& l : {kPe32, kPe32Plus}) {
        // Nonzero words to the end of .rdata's raw data, which ends the file.
        PeBuilder pe = Image(l);
        PutDirectory(pe, l, l.base + 0x2080);
        std::vector<std::uint64_t> vas((0x800 - kArray) / l.width, l.base + 0x1010);
        PutCallbacks(pe, l, vas);
        auto t = Decode(pe);
        EXPECT_EQ(t.listEnd, ListEnd::EndOfData);
        EXPECT_EQ(t.callbacks.size(), vas.size());

        // The limit on either side: exactly as many as it allows, then a zero; one more.
        const Limits limits{3};
        for (const std::size_t count : {3u, 4u}) {
            PeBuilder cut = Image(l);
            PutDirectory(cut, l, l.base + 0x2080);
            std::vector<std::uint64_t> list(count, l.base + 0x1010);
            list.push_back(0);
            PutCallbacks(cut, l, list);
            t = Decode(cut, limits);
            EXPECT_EQ(t.callbacks.size(), 3u);
            EXPECT_EQ(t.listEnd, count == 3 ? ListEnd::Terminator : ListEnd::Limit);
        }
    }
    // The default limit, in a 64-bit image with room for it.
    PeBuilder big(pe::Layout::Pe32Plus);
    big.addSection({".rdata", 0x10000, 0x2000, 0x10000, 0x600, 0x40000040}).dataDirectory(9, 0x2000, 40);
    PutDirectory(big, kPe32Plus, kPe32Plus.base + 0x2080);
    for (std::uint32_t i = 0; i < 4097; ++i) big.put64(kArray + 8 * i, kPe32Plus.base + 0x2000);
    const auto t = Decode(big);
    EXPECT_EQ(t.callbacks.size(), 4096u);
    EXPECT_EQ(t.listEnd, ListEnd::Limit);
}

TEST(TlsDirectory, AListThatCannotBeReadIsSaidSo) {
    for (const Layout& l : {kPe32, kPe32Plus}) {
        struct Case {
            std::uint64_t callbacks;
            ListEnd end;
        };
        const Case cases[] = {
            {0, ListEnd::NoList},
            {l.base - 8, ListEnd::NoRva},
            {l.base + 0x9000, ListEnd::Unreadable},  // in no section
            {l.base + 0x2200, ListEnd::Unreadable},  // just past .rdata's raw data
        };
        const std::map<ListEnd, std::string> notices = {
            {ListEnd::NoList, ""},
            {ListEnd::NoRva, "(no callbacks read: AddressOfCallBacks lies outside the image)"},
            {ListEnd::Unreadable, "(no callbacks read: AddressOfCallBacks is not in the file)"}};
        for (const Case& c : cases) {
            PeBuilder pe = Image(l);
            PutDirectory(pe, l, c.callbacks);
            const auto t = Decode(pe);
            EXPECT_EQ(t.state, State::Present);
            EXPECT_EQ(t.listEnd, c.end) << c.callbacks;
            EXPECT_EQ(model::tls::ListEndText(t), notices.at(c.end)) << c.callbacks;
            EXPECT_TRUE(t.callbacks.empty());
        }
    }
}

TEST(TlsDirectory, TheStructureMustLieWhollyInTheFile) {
    for (const Layout& l : {kPe32, kPe32Plus}) {
        const std::uint32_t size = l.width == 8 ? 40 : 24;
        // The directory ends the file exactly, or one byte is missing.
        for (const std::uint32_t missing : {0u, 1u}) {
            PeBuilder pe = Image(l);
            pe.dataDirectory(9, 0x2200 - size, size);
            pe.fileSize(0x800 - missing);
            EXPECT_EQ(Decode(pe).state, missing ? State::Truncated : State::Present);
        }
        EXPECT_EQ(Decode(Image(l).dataDirectory(9, 0x5000, size)).state, State::Unreadable);
        EXPECT_EQ(Decode(Image(l).dataDirectory(9, 0, size)).state, State::Absent);
    }
}

TEST(TlsDirectory, TextsAreAsWideAsTheLayoutsAddresses) {
    PeBuilder pe = Image(kPe32Plus);
    PutDirectory(pe, kPe32Plus, kPe32Plus.base + 0x2080);
    PutCallbacks(pe, kPe32Plus, {kPe32Plus.base + 0x1010, kPe32Plus.base + 0x100000000ull, kPe32Plus.base + 0x2040, 0});
    const auto bytes = pe.build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const auto t = DecodeTlsDirectory(image);
    std::vector<std::string> texts;
    for (const auto& f : model::tls::DirectoryFields(t)) texts.push_back(std::string(f.key) + "=" + f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "state=present", "rva=00002000", "size=00000028", "offset=00000600",
                         "startAddressOfRawData=0000000140002100", "endAddressOfRawData=0000000140002108",
                         "addressOfIndex=0000000140002110", "addressOfCallBacks=0000000140002080",
                         "sizeOfZeroFill=00000010", "characteristics=00300000 (ALIGN_4BYTES)", "callbacks=3"}));
    const auto first = model::tls::CallbackFields(t, t.callbacks[0], image.sections());
    EXPECT_EQ(first[0].text, "0000000140001010");
    EXPECT_EQ(first[1].text, "00001010");
    EXPECT_EQ(first[2].text, ".text");
    const auto second = model::tls::CallbackFields(t, t.callbacks[1], image.sections());
    EXPECT_EQ(second[1].text, "(outside the image)");
    EXPECT_EQ(second[2].text, "(no section)");
    // A callback in the second section is named by it.
    EXPECT_EQ(model::tls::CallbackFields(t, t.callbacks[2], image.sections())[2].text, ".rdata");
    EXPECT_EQ(model::tls::ListEndText(t), "");

    PeBuilder p32 = Image(kPe32);
    PutDirectory(p32, kPe32, kPe32.base + 0x2080);
    EXPECT_EQ(model::tls::DirectoryFields(Decode(p32))[4].text, "00402100");
}

}  // namespace
}  // namespace korvane
