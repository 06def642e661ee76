// RVAs of the newer directories translate only where the loader finds their
// bytes in the file: never into the next section's raw data from a part of a
// section that has none.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "model/image.h"
#include "model/image_reads.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

TEST(MappedReads, AnRvaTranslatesOnlyIntoRawDataThatHoldsIt) {
    // .bss at 0x1000 has no raw data; .text at 0x2000 has 0x200 bytes at 0x400
    // but is 0x1000 long; .data at 0x4000 has 0x200 bytes at 0x600.
    test::PeBuilder pe;
    pe.addSection({".bss", 0x1000, 0x1000, 0, 0, 0xC0000080});
    pe.addSection({".text", 0x1000, 0x2000, 0x200, 0x400, 0x60000020});
    pe.addSection({".data", 0x200, 0x4000, 0x200, 0x600, 0xC0000040});
    const auto bytes = pe.build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    ASSERT_TRUE(image.valid());
    struct Case {
        std::uint32_t rva;
        std::optional<std::uint64_t> offset;
        std::optional<std::uint32_t> tableRule;  // what the section table's rule alone says
    };
    const Case cases[] = {
        {0x0000, 0x000, 0x000},              // the headers
        {0x03FF, 0x3FF, 0x3FF},              // their last byte
        {0x1000, std::nullopt, 0xFFFFF400},  // .bss: the rule takes .text and wraps
        {0x1FFF, std::nullopt, 0x3FF},       // ... into the headers
        {0x2000, 0x400, 0x400},              // .text's raw data, first and last byte
        {0x21FF, 0x5FF, 0x5FF},
        {0x2200, std::nullopt, 0xFFFFE800},  // .text past its raw data: the rule takes .data
        {0x3FFF, std::nullopt, 0x5FF},       // ... and lands on .text's last byte
        {0x4000, 0x600, 0x600},
        {0x4200, std::nullopt, std::nullopt},  // past everything
    };
    for (const Case& c : cases) {
        std::size_t hint = 0;
        EXPECT_EQ(model::TranslateLoaded(image, c.rva, hint), c.offset) << std::hex << c.rva;
        EXPECT_EQ(image.loaderRvaToOffset(c.rva), c.offset) << std::hex << c.rva;
        // Past the headers, where the table's rule alone decides.
        if (c.rva >= 0x400) {
            EXPECT_EQ(image.rvaToOffset(c.rva), c.tableRule) << std::hex << c.rva;
        }
    }
}

}  // namespace
}  // namespace korvane
