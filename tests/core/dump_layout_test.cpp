// korvane-dump's layout part: the Layout page's file axis as numbers, each
// band in file order with where it lies, whether it runs past the end of the
// file, and its entropy; held to the bytes of a built image.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dump/parts.h"
#include "support/dump_sample.h"

namespace korvane {
namespace {

using test::PeBuilder;

// Headers to 0x400, .zero (zeros) and .cycle (a 256-byte cycle) with a gap
// between, an empty .bss, .cut whose raw data runs past the end of the file,
// and the file's last 0x100 bytes, past every section's, the overlay.
std::vector<std::uint8_t> BandsImage() {
    PeBuilder pe;
    pe.addSection({".zero", 0x200, 0x1000, 0x200, 0x400, 0})
        .addSection({".cycle", 0x200, 0x2000, 0x200, 0x800, 0})
        .addSection({".bss", 0x1000, 0x3000, 0, 0, 0})
        .addSection({".cut", 0x1000, 0x4000, 0x1000, 0xA00, 0});
    std::vector<std::uint8_t> cycle(0x200), tail(0x300);
    for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(i & 1);
    pe.putBytes(0x800, cycle).putBytes(0xA00, tail);
    return pe.fileSize(0xD00).build();
}

TEST(DumpLayout, ListsEveryBandOfTheFileInOrderWithItsEntropy) {
    test::TempDir dir;
    const std::string path = dir.write("bands.exe", BandsImage());
    const nlohmann::json doc = nlohmann::json::parse(test::DumpOutput(path, true, dump::PartBit("layout")));
    const nlohmann::json& bands = doc[0]["layout"]["fileBands"];
    struct Band {
        const char *kind, *name;
        std::uint64_t offset, size, declared;
        bool pastEnd;
        std::optional<double> entropy;
    };
    // .cut holds the file's last 0x300 bytes (alternating 0 and 1: one bit a
    // byte), so nothing is past the raw data: no overlay.
    const Band expected[] = {
        {"headers", "Headers", 0, 0x400, 0x400, false, std::nullopt},
        {"section", ".zero", 0x400, 0x200, 0x200, false, 0.0},
        {"gap", "", 0x600, 0x200, 0x200, false, 0.0},
        {"section", ".cycle", 0x800, 0x200, 0x200, false, 8.0},
        {"section", ".cut", 0xA00, 0x300, 0x1000, true, 1.0},
    };
    ASSERT_EQ(bands.size(), std::size(expected)) << bands.dump();
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Band& e = expected[i];
        const nlohmann::json& b = bands[i];
        EXPECT_EQ(b["kind"], e.kind);
        EXPECT_EQ(b["name"], e.name);
        EXPECT_EQ(b["offset"]["value"], e.offset);
        EXPECT_EQ(b["size"]["value"], e.size);
        EXPECT_EQ(b["declaredSize"]["value"], e.declared);
        EXPECT_EQ(b["pastEnd"], e.pastEnd);
        if (e.entropy) {
            EXPECT_EQ(b["entropy"], *e.entropy);
        }
    }
    EXPECT_TRUE(bands[0]["entropy"].is_number()) << "the headers' bytes are counted too";
    EXPECT_EQ(bands[0]["offset"]["text"], "00000000");

    // The sections part: .bss has no raw data, .cut is counted as far as the file holds it.
    const nlohmann::json sections =
        nlohmann::json::parse(test::DumpOutput(path, true, dump::PartBit("sections")))[0]["sectionEntropy"];
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0]["entropy"], 0.0);
    EXPECT_EQ(sections[1]["entropy"], 8.0);
    EXPECT_TRUE(sections[2]["entropy"].is_null());
    EXPECT_EQ(sections[3]["entropy"], 1.0);
}

// An overlay one byte long, and none: either side of the sections' end.
TEST(DumpLayout, TheOverlayStartsWhereTheLastRawDataEnds) {
    test::TempDir dir;
    for (const std::uint32_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        PeBuilder pe;
        pe.addSection({".a", 0x200, 0x1000, 0x200, 0x400, 0});
        const std::string path = dir.write("o.exe", pe.fileSize(0x600 + extra).build());
        const nlohmann::json file = nlohmann::json::parse(test::DumpOutput(path, true))[0];
        if (extra == 0) {
            EXPECT_TRUE(file["overlayEntropy"].is_null());
        } else {
            EXPECT_EQ(file["overlayEntropy"], 0.0) << "one byte: no uncertainty";
        }
        const nlohmann::json bands =
            nlohmann::json::parse(test::DumpOutput(path, true, dump::PartBit("layout")))[0]["layout"]["fileBands"];
        EXPECT_EQ(bands.back()["kind"], extra ? "overlay" : "section");
    }
}

}  // namespace
}  // namespace korvane
