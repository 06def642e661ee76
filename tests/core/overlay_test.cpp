// The overlay: the bytes after the headers and the sections' raw data,
// with the certificate table left out where it lies at either end of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/image.h"
#include "model/overlay/overlay.h"
#include "model/overlay/overlay_texts.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using model::overlay::CertificatePlace;
using model::overlay::DecodeOverlay;
using model::overlay::Limits;
using test::PeBuilder;

// Two sections whose raw data end at 0x1000 (the second listed first ends last).
PeBuilder Image(pe::Layout layout = pe::Layout::Pe32) {
    PeBuilder pe(layout);
    pe.addSection({".data", 0x200, 0x2000, 0x400, 0xC00, 0xC0000040});
    pe.addSection({".text", 0x800, 0x1000, 0x800, 0x400, 0x60000020});
    return pe;
}

// The overlay and the bytes its first bytes lie in.
struct Decoded {
    std::vector<std::uint8_t> bytes;
    model::overlay::Overlay overlay;
};

Decoded Decode(const PeBuilder& pe, const Limits& limits = {}) {
    Decoded d{pe.build(), {}};
    const model::Image image(ByteView(d.bytes.data(), d.bytes.size()));
    EXPECT_TRUE(image.valid());
    d.overlay = DecodeOverlay(image, limits);
    return d;
}

TEST(Overlay, TheBytesAfterTheLastSectionsRawDataInBothLayouts) {
    for (const auto layout : {pe::Layout::Pe32, pe::Layout::Pe32Plus}) {
        // None when the file ends with the raw data; one byte, then many.
        auto d = Decode(Image(layout));
        EXPECT_EQ(d.overlay.dataEnd, 0x1000u);
        EXPECT_FALSE(d.overlay.present());
        EXPECT_FALSE(d.overlay.dataPastEnd);  // they end with the file, not past it
        EXPECT_EQ(model::overlay::StateText(d.overlay), "absent");
        EXPECT_TRUE(d.overlay.firstBytes.empty());
        d = Decode(Image(layout).put8(0x1000, 0xAB));
        EXPECT_EQ(d.overlay.offset, 0x1000u);
        EXPECT_EQ(d.overlay.size, 1u);
        ASSERT_EQ(d.overlay.firstBytes.size(), 1u);
        EXPECT_EQ(d.overlay.firstBytes[0], 0xAB);
        EXPECT_EQ(d.overlay.firstBytes.data(), d.bytes.data() + 0x1000);
    }
}

TEST(Overlay, OnlyTheFirstBytesUpToTheLimitAreShown) {
    for (const std::uint64_t size : {64u, 65u}) {
        const auto d = Decode(Image().fileSize(0x1000 + size));
        EXPECT_EQ(d.overlay.size, size);
        EXPECT_EQ(d.overlay.firstBytes.size(), 64u);
    }
    EXPECT_EQ(Decode(Image().fileSize(0x1003), Limits{2}).overlay.firstBytes.size(), 2u);
}

TEST(Overlay, TheMappedDataEndWithTheHeadersOrTheSectionsThatHaveRawData) {
    // No sections: after SizeOfHeaders (0x400).
    auto d = Decode(PeBuilder().fileSize(0x480));
    EXPECT_EQ(d.overlay.dataEnd, 0x400u);
    EXPECT_EQ(d.overlay.size, 0x80u);
    // A section with no PointerToRawData, or no SizeOfRawData, maps no bytes of the file.
    PeBuilder pe = Image();
    pe.addSection({".bss", 0x1000, 0x3000, 0x5000, 0, 0xC0000080}).addSection({".tls", 0x10, 0x4000, 0, 0x1800, 0});
    d = Decode(pe.fileSize(0x1100));
    EXPECT_EQ(d.overlay.dataEnd, 0x1000u);
    EXPECT_EQ(d.overlay.size, 0x100u);
    // Raw data that run past the end of the file: no overlay.
    d = Decode(Image().fileSize(0xFFF));
    EXPECT_TRUE(d.overlay.dataPastEnd);
    EXPECT_FALSE(d.overlay.present());
    EXPECT_EQ(model::overlay::StateText(d.overlay), "absent: the sections' raw data run past the end of the file");
}

TEST(Overlay, TheCertificateTableIsLeftOutAtEitherEndOfTheOverlay) {
    struct Case {
        std::uint32_t dataEnd;  // where the last section's raw data end
        std::uint32_t certAt, certSize;
        std::uint64_t fileSize;
        CertificatePlace place;
        std::uint64_t offset, size;
    };
    const Case cases[] = {
        // A signed file, nothing more: no overlay.
        {0x1000, 0x1000, 0x800, 0x1800, CertificatePlace::AtStart, 0x1800, 0},
        // Data appended after the signature.
        {0x1000, 0x1000, 0x800, 0x1900, CertificatePlace::AtStart, 0x1800, 0x100},
        // The table at the next multiple of 8 after the data: still its start.
        {0x0FFD, 0x1000, 0x800, 0x1900, CertificatePlace::AtStart, 0x1800, 0x100},
        // An installer's payload, then the signature at the end of the file.
        {0x1000, 0x1400, 0x800, 0x1C00, CertificatePlace::AtEnd, 0x1000, 0x400},
        // One byte after it: the table is inside.
        {0x1000, 0x1400, 0x800, 0x1C01, CertificatePlace::Inside, 0x1000, 0xC01},
        // A payload, the signature, and more after it: the table is inside.
        {0x1000, 0x1400, 0x800, 0x1D00, CertificatePlace::Inside, 0x1000, 0xD00},
        // One multiple of 8 too far to be the start, and not at the end.
        {0x0FFD, 0x1008, 0x800, 0x1900, CertificatePlace::Inside, 0xFFD, 0x903},
        // Within the sections' data: nothing to do with the overlay.
        {0x1000, 0x0E00, 0x100, 0x1100, CertificatePlace::Mapped, 0x1000, 0x100},
        // Not wholly in the file: not taken as a table at all.
        {0x1000, 0x1000, 0x800, 0x17FF, CertificatePlace::None, 0x1000, 0x7FF},
    };
    for (const Case& c : cases) {
        PeBuilder pe;
        pe.addSection({".text", c.dataEnd - 0x400, 0x1000, c.dataEnd - 0x400, 0x400, 0x60000020});
        pe.dataDirectory(4, c.certAt, c.certSize).fileSize(c.fileSize);
        const auto d = Decode(pe);
        EXPECT_EQ(d.overlay.certificatePlace, c.place) << c.certAt << " " << c.fileSize;
        EXPECT_EQ(d.overlay.offset, c.offset) << c.certAt << " " << c.fileSize;
        EXPECT_EQ(d.overlay.size, c.size) << c.certAt << " " << c.fileSize;
    }
    // Entry 4 left out by NumberOfRvaAndSizes, or of size 0: no table.
    PeBuilder few = Image();
    few.dataDirectory(4, 0x1000, 0x100).fileSize(0x1100).nt32(0x74, 4);
    EXPECT_FALSE(Decode(few).overlay.certificate);
    EXPECT_FALSE(Decode(Image().dataDirectory(4, 0x1000, 0).fileSize(0x1100)).overlay.certificate);
}

TEST(Overlay, TextsGiveItsPlaceSizeAndFirstBytes) {
    PeBuilder pe = Image();
    pe.putBytes(0x1000, {0x4E, 0x75, 0x6C, 0x6C, 0x73, 0x6F, 0x66, 0x74})
        .dataDirectory(4, 0x1008, 0x10)
        .fileSize(0x1018);
    auto d = Decode(pe);
    std::vector<std::string> texts;
    for (const auto& f : model::overlay::OverlayFields(d.overlay)) texts.push_back(std::string(f.key) + "=" + f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "state=present", "dataEnd=00001000", "certificateOffset=00001008", "certificateSize=00000010",
                         "certificatePlace=at the end of the file: the overlay comes before it", "offset=00001000",
                         "size=00000008", "firstBytes=4E 75 6C 6C 73 6F 66 74"}));
    EXPECT_EQ(model::overlay::OffsetText(0xFFFFFFFFull), "FFFFFFFF");
    EXPECT_EQ(model::overlay::OffsetText(0x100000000ull), "0000000100000000");
    d = Decode(Image());
    EXPECT_EQ(model::overlay::OverlayFields(d.overlay).size(), 2u);
}

}  // namespace
}  // namespace korvane
