// The CLR header and its metadata root: the header's fields and flags, the
// entry point as a token or an RVA, the version string and the stream
// headers, with every length checked against the metadata's size and the
// file and names ended within the 32 bytes the format gives them.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "model/clr/clr_header.h"
#include "model/clr/clr_texts.h"
#include "model/image.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using model::clr::DecodeClrHeader;
using model::clr::Limits;
using model::clr::MetadataState;
using model::clr::State;
using model::clr::StreamsEnd;
using test::PeBuilder;

// .text at RVA 0x2000, file 0x400, 0x1000 bytes; the header at RVA 0x2008,
// the metadata root at RVA 0x2100 (file 0x500).
constexpr std::uint32_t kHeader = 0x408, kRoot = 0x500, kRootRva = 0x2100;

void Le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Le16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

struct StreamSpec {
    std::string name;  // written as given, then zeros to the next multiple of 4 (at least one unless `bare`)
    std::uint32_t offset, size;
    bool bare = false;
};

// A metadata root: "BSJB", version 1.1, the version string in `length` bytes, and the stream headers.
std::vector<std::uint8_t> Root(const std::string& version, std::uint32_t length, const std::vector<StreamSpec>& streams,
                               std::uint16_t count = 0xFFFF) {
    std::vector<std::uint8_t> b;
    Le32(b, model::clr::kMetadataSignature);
    Le16(b, 1);
    Le16(b, 1);
    Le32(b, 0);
    Le32(b, length);
    std::vector<std::uint8_t> v(version.begin(), version.end());
    v.resize(length, 0);
    b.insert(b.end(), v.begin(), v.end());
    Le16(b, 0);
    Le16(b, count == 0xFFFF ? static_cast<std::uint16_t>(streams.size()) : count);
    for (const StreamSpec& s : streams) {
        Le32(b, s.offset);
        Le32(b, s.size);
        b.insert(b.end(), s.name.begin(), s.name.end());
        if (!s.bare) do
                b.push_back(0);
            while (b.size() % 4);
    }
    return b;
}

const std::vector<StreamSpec> kStreams = {{"#~", 0x6C, 0x100},
                                          {"#Strings", 0x16C, 0x80},
                                          {"#US", 0x1EC, 0x10},
                                          {"#GUID", 0x1FC, 0x10},
                                          {"#Blob", 0x20C, 0x20}};

PeBuilder Assembly(const std::vector<std::uint8_t>& root, std::uint32_t metadataSize = 0x300,
                   pe::Layout layout = pe::Layout::Pe32, std::uint32_t flags = 0x1,
                   std::uint32_t entryPoint = 0x06000001) {
    PeBuilder pe(layout);
    pe.addSection({".text", 0x1000, 0x2000, 0x1000, 0x400, 0x60000020});
    pe.dataDirectory(14, 0x2008, 72);
    pe.put32(kHeader, 72).put16(kHeader + 4, 2).put16(kHeader + 6, 5);
    pe.put32(kHeader + 8, kRootRva).put32(kHeader + 12, metadataSize);
    pe.put32(kHeader + 16, flags).put32(kHeader + 20, entryPoint);
    pe.put32(kHeader + 24, 0x2800).put32(kHeader + 28, 0x40);  // Resources
    pe.put32(kHeader + 32, 0x2900).put32(kHeader + 36, 0x80);  // StrongNameSignature
    pe.putBytes(kRoot, root);
    return pe;
}

// The names and versions of a record lie in its image's bytes: those of
// every image decoded here are kept to the end of the run.
model::clr::ClrDirectory Decode(const PeBuilder& pe, const Limits& limits = {}) {
    static std::deque<std::vector<std::uint8_t>> kept;
    const auto& bytes = kept.emplace_back(pe.build());
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    EXPECT_TRUE(image.valid());
    return DecodeClrHeader(image, limits);
}

TEST(ClrHeader, TheHeaderAndTheMetadataRootWithItsStreams) {
    for (const auto layout : {pe::Layout::Pe32, pe::Layout::Pe32Plus}) {
        const auto c = Decode(Assembly(Root("v4.0.30319", 12, kStreams), 0x300, layout, 0x00020003));
        ASSERT_EQ(c.state, State::Present);
        EXPECT_EQ(c.offset, kHeader);
        EXPECT_EQ(c.header.cb, 72u);
        EXPECT_EQ(c.header.majorRuntimeVersion, 2);
        EXPECT_EQ(c.header.minorRuntimeVersion, 5);
        EXPECT_EQ(c.header.metaData.virtualAddress, kRootRva);
        EXPECT_EQ(c.header.flags, 0x00020003u);
        EXPECT_EQ(c.header.entryPoint, 0x06000001u);
        EXPECT_EQ(c.header.resources.virtualAddress, 0x2800u);
        EXPECT_EQ(c.header.strongNameSignature.size, 0x80u);
        const auto& m = c.metadata;
        ASSERT_EQ(m.state, MetadataState::Present);
        EXPECT_EQ(m.offset, kRoot);
        EXPECT_EQ(m.majorVersion, 1);
        EXPECT_EQ(m.length, 12u);
        EXPECT_EQ(m.version, "v4.0.30319");
        EXPECT_EQ(m.streamCount, 5);
        EXPECT_EQ(m.streamsEnd, StreamsEnd::All);
        ASSERT_EQ(m.streams.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(m.streams[i].name, kStreams[i].name);
            EXPECT_EQ(m.streams[i].offset, kStreams[i].offset);
            EXPECT_EQ(m.streams[i].size, kStreams[i].size);
            EXPECT_TRUE(m.streams[i].inMetadata);
        }
        EXPECT_EQ(m.streams[0].headerOffset, kRoot + 16 + 12 + 4);
    }
}

TEST(ClrHeader, StreamNamesEndWithinTheirThirtyTwoBytes) {
    const std::string name31(31, 'n'), name32(32, 'n');
    struct Case {
        std::vector<StreamSpec> streams;
        std::size_t read;
        StreamsEnd end;
    };
    const Case cases[] = {
        {{{name31, 0x6C, 4}, {"#Blob", 0x70, 4}}, 2, StreamsEnd::All},                     // 31 and its zero: fits
        {{{name32, 0x6C, 4, true}, {"#Blob", 0x70, 4}}, 0, StreamsEnd::NameUnterminated},  // 32 without one
        {{{"#~", 0x6C, 4}, {name32, 0x70, 4, true}}, 1, StreamsEnd::NameUnterminated},
    };
    for (const Case& c : cases) {
        const auto m = Decode(Assembly(Root("v4.0.30319", 12, c.streams))).metadata;
        EXPECT_EQ(m.streams.size(), c.read);
        EXPECT_EQ(m.streamsEnd, c.end);
        if (c.read) {
            EXPECT_EQ(m.streams[0].name, c.streams[0].name);
        }
    }
}

TEST(ClrHeader, StreamHeadersEndWithTheMetadataTheFileOrTheLimit) {
    const auto root = Root("v4.0.30319", 12, kStreams);
    // The metadata's Size ends right after the last name's zero byte, or just before it.
    const std::uint32_t whole = static_cast<std::uint32_t>(root.size());
    auto m = Decode(Assembly(root, whole - 2)).metadata;
    EXPECT_EQ(m.streamsEnd, StreamsEnd::All);
    EXPECT_EQ(m.streams.back().name, "#Blob");
    EXPECT_FALSE(m.streams.back().inMetadata);  // its data lie past so small a Size
    m = Decode(Assembly(root, whole - 3)).metadata;
    EXPECT_EQ(m.streamsEnd, StreamsEnd::PastEnd);  // a name cut by the Size, not one without its zero
    EXPECT_EQ(m.streams.size(), 4u);
    // The same where the file ends.
    for (const std::uint32_t missing : {2u, 3u}) {
        auto cut = Assembly(root, 0x300);
        cut.fileSize(kRoot + whole - missing);
        m = Decode(cut).metadata;
        EXPECT_EQ(m.streams.size(), missing == 2 ? 5u : 4u);
    }
    // A stream's data ending with the metadata's Size lie in it; one byte past, not.
    for (const std::uint32_t size : {0x22Cu, 0x22Bu}) {
        m = Decode(Assembly(root, size)).metadata;
        ASSERT_EQ(m.streams.size(), 5u);
        EXPECT_EQ(m.streams.back().offset + m.streams.back().size, 0x22Cu);
        EXPECT_EQ(m.streams.back().inMetadata, size == 0x22C) << size;
        EXPECT_TRUE(m.streams[3].inMetadata) << size;
    }
    // More headers counted than the metadata holds.
    m = Decode(Assembly(Root("v4.0.30319", 12, kStreams, 0xFFFE), whole)).metadata;
    EXPECT_EQ(m.streamsEnd, StreamsEnd::PastEnd);
    EXPECT_EQ(m.streams.size(), 5u);
    // The limit on either side.
    for (const std::size_t limit : {5u, 4u}) {
        m = Decode(Assembly(root), Limits{1024, limit}).metadata;
        EXPECT_EQ(m.streams.size(), limit);
        EXPECT_EQ(m.streamsEnd, limit == 5 ? StreamsEnd::All : StreamsEnd::Limit);
    }
}

TEST(ClrHeader, TheVersionStringIsBoundedByItsLengthTheMetadataAndTheLimit) {
    // Without a zero within Length, the string is Length bytes.
    auto m = Decode(Assembly(Root("v4.0.30319AB", 12, kStreams))).metadata;
    EXPECT_EQ(m.version, "v4.0.30319AB");
    EXPECT_EQ(m.streams.size(), 5u);
    // The limit on either side.
    const Limits limits{10, 256};
    m = Decode(Assembly(Root("v4.0.30319", 12, kStreams)), limits).metadata;
    EXPECT_EQ(m.version, "v4.0.30319");
    EXPECT_FALSE(m.versionCut);
    m = Decode(Assembly(Root("v4.0.30319X", 12, kStreams)), limits).metadata;
    EXPECT_EQ(m.version, "v4.0.30319");
    EXPECT_TRUE(m.versionCut);
    // A Length of 0xFFFFFFFF: the string as far as the metadata goes, and no streams after it.
    std::vector<std::uint8_t> huge = Root("v4.0.30319", 12, kStreams);
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    m = Decode(Assembly(huge)).metadata;
    EXPECT_EQ(m.state, MetadataState::Truncated);
    EXPECT_EQ(m.version, "v4.0.30319");
    EXPECT_TRUE(m.streams.empty());
}

TEST(ClrHeader, DamagedMetadataIsSaidSo) {
    auto root = Root("v4.0.30319", 12, kStreams);
    root[0] = 'X';
    EXPECT_EQ(Decode(Assembly(root)).metadata.state, MetadataState::BadSignature);
    // The fixed part of the root: 16 bytes within Size, or 15.
    EXPECT_EQ(Decode(Assembly(Root("", 0, {}), 16)).metadata.state, MetadataState::Truncated);
    EXPECT_EQ(Decode(Assembly(Root("", 0, {}), 20)).metadata.state, MetadataState::Present);
    EXPECT_EQ(Decode(Assembly(Root("", 0, {}), 15)).metadata.state, MetadataState::Truncated);
    // No metadata at all, or none in the file.
    PeBuilder none = Assembly(Root("", 0, {}));
    none.put32(kHeader + 8, 0);
    EXPECT_EQ(Decode(none).metadata.state, MetadataState::Absent);
    none.put32(kHeader + 8, 0x9000);
    EXPECT_EQ(Decode(none).metadata.state, MetadataState::Unreadable);
}

TEST(ClrHeader, TheHeaderMustLieWhollyInTheFile) {
    for (const std::uint32_t missing : {0u, 1u}) {
        PeBuilder pe = Assembly(Root("v4.0.30319", 12, kStreams));
        pe.dataDirectory(14, 0x3000 - 72, 72).fileSize(0x1400 - missing);
        EXPECT_EQ(Decode(pe).state, missing ? State::Truncated : State::Present);
    }
    EXPECT_EQ(Decode(Assembly({}).dataDirectory(14, 0x9000, 72)).state, State::Unreadable);
    EXPECT_EQ(Decode(Assembly({}).dataDirectory(14, 0, 72)).state, State::Absent);
    PeBuilder few = Assembly({});
    few.nt32(0x74, 14);
    EXPECT_EQ(Decode(few).state, State::Absent);
}

TEST(ClrHeader, TextsNameTheFlagsTheEntryPointAndTheStreams) {
    const auto c = Decode(Assembly(Root("v4.0.30319", 12, kStreams), 0x300, pe::Layout::Pe32, 0x0002000B));
    std::vector<std::string> texts;
    for (const auto& f : model::clr::HeaderFields(c)) texts.push_back(std::string(f.key) + "=" + f.text);
    ASSERT_GE(texts.size(), 9u);
    EXPECT_EQ(texts[4], "cb=00000048");
    EXPECT_EQ(texts[5], "runtimeVersion=2.5");
    EXPECT_EQ(texts[6], "metaDataRva=00002100");
    EXPECT_EQ(texts[8], "flags=0002000B (ILONLY, 32BITREQUIRED, STRONGNAMESIGNED, 32BITPREFERRED)");
    EXPECT_EQ(texts[9], "entryPoint=06000001 (MethodDef row 1)");

    model::clr::Header h;
    h.entryPoint = 0x26000002;
    EXPECT_EQ(model::clr::EntryPointText(h), "26000002 (File row 2)");
    h.entryPoint = 0x06012345;  // a row past 65,535
    EXPECT_EQ(model::clr::EntryPointText(h), "06012345 (MethodDef row 74565)");
    h.flags = model::clr::kFlagNativeEntryPoint;
    h.entryPoint = 0x2050;
    EXPECT_EQ(model::clr::EntryPointText(h), "00002050 (RVA)");
    EXPECT_EQ(model::clr::ClrFlagsText(0x00100010), "00100010 (NATIVE_ENTRYPOINT, unknown bits 0x00100000)");

    texts.clear();
    for (const auto& f : model::clr::MetadataFields(c.metadata)) texts.push_back(std::string(f.key) + "=" + f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"state=present", "offset=00000500", "signature=424A5342", "version=1.1",
                                               "reserved=00000000", "length=0000000C", "versionString=v4.0.30319",
                                               "flags=00000000", "streams=5"}));
    const auto blob = model::clr::StreamFields(c.metadata.streams[4]);
    EXPECT_EQ(blob[0].text, "#Blob");
    EXPECT_EQ(blob[1].text, "0000020C");
    EXPECT_EQ(blob[2].text, "00000020");
    EXPECT_EQ(model::clr::StreamsEndText(c.metadata), "");
    // A stream past the metadata's Size says so; one inside does not.
    const auto small = Decode(Assembly(Root("v4.0.30319", 12, kStreams), 0x22B)).metadata;
    const auto past = model::clr::StreamFields(small.streams[4]);
    ASSERT_EQ(past.size(), 4u);
    EXPECT_EQ(past[3].text, "runs past the metadata's size");
    EXPECT_EQ(model::clr::StreamFields(small.streams[3]).size(), 3u);
}

}  // namespace
}  // namespace korvane
