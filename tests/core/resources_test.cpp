// The resource tree, version information, manifests, string tables and
// icon groups, decoded from images built in code, ordinary and hostile.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/image.h"
#include "model/resources/resource_contents.h"
#include "model/resources/resource_texts.h"
#include "model/resources/resources.h"
#include "model/resources/version_info.h"
#include "model/utf16.h"
#include "pe/number_text.h"
#include "support/resource_builder.h"

namespace korvane {
namespace {

using model::resources::Entry;
using model::resources::Problem;
using model::resources::Tree;
using test::PeBuilder;
using test::ResKey;
using test::ResLeaf;

// The text goes in without a terminating zero, so Bytes("data") is four bytes long. The sizes
// expected in the tree listings below rely on this.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// ASCII `text` in `encoding`, after its byte order mark (UTF-8's too).
std::vector<std::uint8_t> Encoded(const std::string& text, model::resources::TextEncoding encoding) {
    using model::resources::TextEncoding;
    const bool be = encoding == TextEncoding::Utf16Be;
    std::vector<std::uint8_t> out = encoding == TextEncoding::Utf8 ? std::vector<std::uint8_t>{0xEF, 0xBB, 0xBF}
                                    : be                           ? std::vector<std::uint8_t>{0xFE, 0xFF}
                                                                   : std::vector<std::uint8_t>{0xFF, 0xFE};
    for (const char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        if (encoding == TextEncoding::Utf8) {
            out.push_back(b);
        } else {
            // One text byte becomes a 16-bit unit whose other half is zero: 'A' is 41 00 in
            // little-endian and 00 41 in big-endian. This widening is right for ASCII only, since
            // no character is decoded here.
            out.push_back(be ? 0 : b);
            out.push_back(be ? b : 0);
        }
    }
    return out;
}

// One line per entry, indented by level: "name-or-id [problem] (size)".
std::vector<std::string> Lines(const Tree& tree) {
    std::vector<std::string> out;
    // The lambda takes itself as its first argument because a lambda has no name of its own to
    // call. A parent's line is pushed before its children are visited, so the result is a
    // depth-first listing in the order the tree holds its entries.
    const auto walk = [&](auto&& self, std::span<const Entry> entries, int depth) -> void {
        for (const Entry& e : entries) {
            std::string line(static_cast<std::size_t>(depth) * 2, ' ');
            // A name that could not be read shows as "?", so that a test can tell it from an empty
            // name and from an ID.
            line += e.named ? (e.nameReadable ? e.name : "?") : std::to_string(e.id);
            if (e.problem == Problem::Loop) line += " loop";
            if (e.problem == Problem::TooDeep) line += " deep";
            if (e.problem == Problem::PastEnd) line += " past end";
            // A leaf whose bytes do not all lie in the file gets " cut" after its stated size, as
            // in "    1033 (2147483647 cut)". The size is the one the data entry claims, not the
            // number of bytes present.
            if (e.data) line += " (" + std::to_string(e.data->size) + (e.data->whole ? "" : " cut") + ")";
            out.push_back(line);
            if (e.directory) self(self, tree.children(e), depth + 1);
        }
    };
    walk(walk, tree.types(), 0);
    return out;
}

// The image is given a view made from the pointer and size of `bytes`, so the tests hold a Built
// in a local declared before the image that reads it. The layout holds file offsets into those
// same bytes, which lets a test compare what was decoded with where it was put.
struct Built {
    std::vector<std::uint8_t> bytes;
    test::ResourceLayout layout;
};
// Builds an image with one plain section and the given leaves. The patch gets the finished layout
// and can overwrite single fields of a well-formed tree at known file offsets, so a test damages
// one thing at a time.
Built Build(const std::vector<ResLeaf>& leaves,
            const std::function<void(PeBuilder&, const test::ResourceLayout&)>& patch = {}) {
    PeBuilder pe;
    pe.addSection({".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020});
    const auto layout = test::AddResources(pe, leaves);
    // The patch has to run after AddResources, which yields the offsets, and before build(), which
    // yields the bytes. The check is needed because calling an empty std::function throws.
    if (patch) patch(pe, layout);
    return {pe.build(), layout};
}

TEST(Resources, ShowTypesNamesAndLanguagesInTheFormatsOrder) {
    // The leaves are passed out of order on purpose of the check below: named types come first,
    // then IDs ascending, and likewise at the lower levels. Layout indexes follow the order given
    // here and not the tree's order, so index 4 is the "icon1de" leaf.
    const Built b = Build({{ResKey::Id(16), ResKey::Id(1), 0x409, Bytes("version")},
                           {ResKey::Name("MYTYPE"), ResKey::Name("FIRST"), 0x407, Bytes("ab")},
                           {ResKey::Id(3), ResKey::Id(2), 0x409, Bytes("icon2")},
                           {ResKey::Id(3), ResKey::Id(1), 0x409, Bytes("icon1")},
                           {ResKey::Id(3), ResKey::Id(1), 0x407, Bytes("icon1de"), 1252}},
                          [](PeBuilder& pe, const test::ResourceLayout& L) {
                              // The root's own fields, each a value of its own; a data entry's Reserved.
                              pe.put32(L.directoryOffsets[0], 0x11).put32(L.directoryOffsets[0] + 4, 0x5F000000);
                              pe.put16(L.directoryOffsets[0] + 8, 4).put16(L.directoryOffsets[0] + 10, 2);
                              // A data entry is four 32-bit fields: the data's address, its size,
                              // the code page and Reserved, which stands at offset 12.
                              pe.put32(L.dataEntryOffsets[4] + 12, 0x77);
                          });
    const model::Image image(ByteView(b.bytes.data(), b.bytes.size()));
    const Tree& tree = image.resources();
    ASSERT_TRUE(tree.present);
    EXPECT_EQ(tree.root.characteristics, 0x11u);
    EXPECT_EQ(tree.root.timeDateStamp, 0x5F000000u);
    EXPECT_EQ(tree.root.majorVersion, 4);
    EXPECT_EQ(tree.root.minorVersion, 2);
    EXPECT_EQ(tree.root.numberOfNamedEntries, 1);
    EXPECT_EQ(tree.root.numberOfIdEntries, 2);
    EXPECT_FALSE(tree.leftOut);
    // The IDs are listed in decimal: 0x407 is 1031 and 0x409 is 1033. Type 3 gathers three leaves
    // under two names, with both languages of name 1 below a single entry.
    EXPECT_EQ(Lines(tree),
              (std::vector<std::string>{"MYTYPE", "  FIRST", "    1031 (2)", "3", "  1", "    1031 (7)", "    1033 (5)",
                                        "  2", "    1033 (5)", "16", "  1", "    1033 (7)"}));
    // Index 1 is type 3, since the named type takes index 0. Its first name is 1, and the first
    // language there is 1031, because the lower language ID sorts ahead of 1033.
    const Entry& icon1de = tree.children(tree.children(tree.types()[1])[0])[0];
    ASSERT_TRUE(icon1de.data && icon1de.data->fileOffset);
    EXPECT_EQ(*icon1de.data->fileOffset, b.layout.dataOffsets[4]);
    EXPECT_EQ(icon1de.data->reserved, 0x77u);
    std::vector<std::string> fields;
    for (const auto& f : model::resources::DataEntryFields(*icon1de.data))
        fields.push_back(std::string(f.key) + "=" + f.text);
    // OffsetToData is a relative virtual address while the layout gives file offsets, so the
    // section's file start 0x4000 is taken off and its address 0x8000 added: data at file offset
    // 0x4100 would be stated as 0x8100. The code page 1252 is 4E4 in hexadecimal.
    EXPECT_EQ(fields, (std::vector<std::string>{"OffsetToData=" + Hex8(b.layout.dataOffsets[4] - 0x4000 + 0x8000),
                                                "Size=00000007", "CodePage=000004E4",
                                                "fileOffset=" + Hex8(b.layout.dataOffsets[4])}));
    const auto leaf = model::resources::LeafBytes(image, icon1de);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(std::string(leaf->begin(), leaf->end()), "icon1de");
    // The numbers 13 and 25 have no predefined type, the first being a gap within the range and
    // the second the number just past RT_MANIFEST. They give an empty text, not an error.
    EXPECT_EQ(model::resources::TypeName(16), "RT_VERSION");
    EXPECT_EQ(model::resources::TypeName(24), "RT_MANIFEST");
    EXPECT_EQ(model::resources::TypeName(13), "");
    EXPECT_EQ(model::resources::TypeName(25), "");
}

TEST(Resources, AnImageWithoutThemHasNone) {
    PeBuilder pe;
    pe.addSection({".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020});
    const auto bytes = pe.build();
    EXPECT_FALSE(model::Image(ByteView(bytes.data(), bytes.size())).resources().present);
}

// Loops, deep trees and tables cut by the end of the file: bounded and said.
TEST(Resources, HostileTreesAreBoundedAndMarked) {
    // One leaf makes three directories: index 0 is the root, 1 holds the names of type 10, and 2
    // holds the languages of name 1. A directory has a 16-byte header followed by 8-byte entries,
    // so `+ 16` reaches the first entry's name or ID and `+ 16 + 4` its offset field.
    const std::vector<ResLeaf> one = {{ResKey::Id(10), ResKey::Id(1), 0x409, Bytes("data")}};
    struct Case {
        const char* what;
        std::function<void(PeBuilder&, const test::ResourceLayout&)> patch;
        std::vector<std::string> lines;
    };
    // In an entry's offset field the high bit says that the target is a directory, and the other
    // bits count from the start of the resource section, so 0x80000000 means the root. In the name
    // field the high bit marks a string instead: 0xFFFFFFF0 is a name at 0x7FFFFFF0, far past the
    // end. That entry is still listed as "?" and its children are still read.
    const std::vector<Case> cases = {
        {"a name entry pointing back at the root",
         [](PeBuilder& pe, const test::ResourceLayout& L) { pe.put32(L.directoryOffsets[1] + 16 + 4, 0x80000000u); },
         {"10", "  1 loop"}},
        {"a name entry pointing at its own directory",
         [](PeBuilder& pe, const test::ResourceLayout& L) {
             // Taking sectionRaw off turns a file offset into the section-relative offset that the
             // field holds.
             pe.put32(L.directoryOffsets[1] + 16 + 4, 0x80000000u | (L.directoryOffsets[1] - L.sectionRaw));
         },
         {"10", "  1 loop"}},
        {"a type entry pointing at itself's directory... the root",
         [](PeBuilder& pe, const test::ResourceLayout& L) { pe.put32(L.directoryOffsets[0] + 16 + 4, 0x80000000u); },
         {"10 loop"}},
        {"a language entry that is a directory",
         [](PeBuilder& pe, const test::ResourceLayout& L) {
             // The target is also a directory above this entry, yet the expected mark is "deep"
             // and not "loop": at the language level a directory is refused for its depth,
             // whatever it points at.
             pe.put32(L.directoryOffsets[2] + 16 + 4, 0x80000000u | (L.directoryOffsets[1] - L.sectionRaw));
         },
         {"10", "  1", "    1033 deep"}},
        {"a data entry whose size runs past the end of the file",
         [](PeBuilder& pe, const test::ResourceLayout& L) { pe.put32(L.dataEntryOffsets[0] + 4, 0x7FFFFFFF); },
         {"10", "  1", "    1033 (2147483647 cut)"}},
        {"a directory whose entries run past the end of the file",
         [](PeBuilder& pe, const test::ResourceLayout& L) {
             // The header now claims two ID entries, and the file ends one byte short of the
             // second: 16 bytes of header, 8 for the first entry and 7 of the next 8. The first
             // language is still listed under a name marked as running past the end. Its own data
             // entry is laid after the cut, so it carries the mark too.
             pe.put16(L.directoryOffsets[2] + 14, 2);
             pe.fileSize(L.directoryOffsets[2] + 16 + 8 + 7);
         },
         {"10", "  1 past end", "    1033 past end"}},
        {"a named entry whose string lies past the end",
         [](PeBuilder& pe, const test::ResourceLayout& L) { pe.put32(L.directoryOffsets[1] + 16, 0xFFFFFFF0u); },
         {"10", "  ?", "    1033 (4)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Built b = Build(one, c.patch);
        const model::Image image(ByteView(b.bytes.data(), b.bytes.size()));
        // Comparing the whole listing checks the mark, and also that nothing is listed below the
        // marked entry that should not be there.
        EXPECT_EQ(Lines(image.resources()), c.lines);
    }
    // A leaf cut by the end of the file has no bytes to show or save; one that ends with the file has.
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        const Built b = Build(one, [cut](PeBuilder& pe, const test::ResourceLayout& L) {
            // The leaf holds the four bytes of "data", so the file ends either exactly after its
            // last byte or one byte before it.
            pe.fileSize(L.dataOffsets[0] + 4 - (cut ? 1 : 0));
        });
        const model::Image image(ByteView(b.bytes.data(), b.bytes.size()));
        const Tree& tree = image.resources();
        // The cut leaf is still an entry of the tree, with its file offset known; what it lacks is
        // `whole`, and LeafBytes then returns nothing. The size has to be asserted first, because
        // the indexing below would otherwise read missing entries.
        ASSERT_EQ(Lines(tree).size(), 3u);
        const Entry& leaf = tree.children(tree.children(tree.types()[0])[0])[0];
        ASSERT_TRUE(leaf.data && leaf.data->fileOffset);
        EXPECT_EQ(leaf.data->whole, !cut);
        EXPECT_EQ(model::resources::LeafBytes(image, leaf).has_value(), !cut);
    }
}

// Entry 2 is read only where NumberOfRvaAndSizes counts it, as the loader reads it.
TEST(Resources, NumberOfRvaAndSizesDecidesOnEitherSideOfTheEntry) {
    for (const std::uint32_t count : {2u, 3u}) {
        // The field is at 0x74 from the start of the NT headers: 24 bytes of signature and file
        // header, then 92 bytes into a 32-bit optional header. A count of 2 covers entries 0 and
        // 1, and a count of 3 is the first to cover entry 2. The three tree entries are one type,
        // one name and one language.
        const Built b = Build({{ResKey::Id(10), ResKey::Id(1), 0x409, Bytes("data")}},
                              [count](PeBuilder& pe, const test::ResourceLayout&) { pe.nt32(0x74, count); });
        const model::Image image(ByteView(b.bytes.data(), b.bytes.size()));
        EXPECT_EQ(image.resources().present, count == 3) << count;
        EXPECT_EQ(image.resources().entries.size(), count == 3 ? 3u : 0u) << count;
    }
}

// The entry limit on each side of its edge, and the name limit.
TEST(Resources, LimitsCutTheTreeAndSaySo) {
    const Built b = Build({{ResKey::Id(10), ResKey::Name("ABCD"), 0x409, Bytes("x")},
                           {ResKey::Id(10), ResKey::Name("EFGH"), 0x409, Bytes("y")}});
    // 1 type + 2 names + 2 languages = 5 entries; 8 bytes of names.
    struct Case {
        std::size_t entries, textBytes;
        bool leftOut;
        std::size_t read;
    };
    // Five entries fit a limit of five, while a limit of four loses the last language. Eight bytes
    // of names hold "ABCD" and "EFGH"; with seven, the second name does not fit and reading stops
    // with the type and the first name. The count of 2 also shows that a directory's own entries
    // are read before the children of the first one.
    for (const Case c :
         {Case{5, 1 << 20, false, 5}, Case{4, 1 << 20, true, 4}, Case{100, 8, false, 5}, Case{100, 7, true, 2}}) {
        model::Limits limits;
        limits.resources = {c.entries, c.textBytes};
        const model::Image image(ByteView(b.bytes.data(), b.bytes.size()), nullptr, limits);
        EXPECT_EQ(image.resources().leftOut, c.leftOut) << c.entries << " " << c.textBytes;
        EXPECT_EQ(image.resources().entries.size(), c.read) << c.entries << " " << c.textBytes;
    }
}

// A name directory with both counts at their most, 65,535 named entries and
// 65,535 ID entries (one short of it for each beside), every entry kept, in
// the file's order; their sum does not fit the counts' own 16 bits.
TEST(Resources, ADirectoryHoldsBothCountsAtTheirMost) {
    // The parts lie one after another. The root's header and single entry take 24 bytes, which is
    // 0x18; the name directory has a 16-byte header and room for 2 * 65,535 = 131,070 entries of 8
    // bytes; the language directory takes 24 bytes more. The offsets stay the same in the cases
    // with one entry fewer, which leave the last slot unused.
    constexpr std::uint32_t kNames = 0x18, kLanguages = 0x18 + 16 + 8 * 131'070, kData = kLanguages + 24;
    struct Case {
        std::uint16_t named, ids;
    };
    for (const Case c : {Case{65'535, 65'535}, Case{65'534, 65'535}, Case{65'535, 65'534}}) {
        SCOPED_TRACE(std::to_string(c.named) + " + " + std::to_string(c.ids));
        // The sum needs 32 bits: 65,535 + 65,535 is 131,070, which would wrap to 65,534 in 16
        // bits.
        const std::uint32_t count = std::uint32_t{c.named} + c.ids;
        test::RawResources raw(kData + 32);
        raw.directory(0, 0, 1).entry(0, 0, 10, 0x80000000u | kNames);
        raw.directory(kNames, c.named, c.ids);
        // Named entries have to come first, as the header's two counts tell a reader where the IDs
        // begin. The named ones share one string and the IDs start again at 0. All of them point
        // at one language directory, which is no loop, because it does not lie above any of them.
        for (std::uint32_t i = 0; i < count; ++i)
            raw.entry(kNames, i, i < c.named ? 0x80000000u | (kData + 20) : i - c.named, 0x80000000u | kLanguages);
        raw.directory(kLanguages, 0, 1).entry(kLanguages, 0, 0x409, kData);
        // The data's address is relative to the image, hence the 0x8000 for the section, while the
        // other offsets here are relative to the section. The 16-byte data entry is followed by
        // the four bytes of "data" at +16 and the string "N" at +20, within the 32 bytes reserved.
        raw.dataEntry(kData, 0x8000 + kData + 16, 4).bytes(kData + 16, Bytes("data")).name(kData + 20, "N");
        const auto bytes = raw.image();
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        const Tree& tree = image.resources();
        ASSERT_TRUE(tree.present);
        EXPECT_FALSE(tree.leftOut);
        // The shared language directory is read again for each name, so there is one type plus a
        // name and a language per count: 1 + 2 * 131,070 = 262,141 entries in the largest case.
        // The default limits have to admit that many, or leftOut would be set.
        EXPECT_EQ(tree.entries.size(), 1 + 2 * std::size_t{count});
        ASSERT_EQ(tree.rootCount, 1u);
        const Entry& type = tree.types()[0];
        ASSERT_TRUE(type.header);
        EXPECT_EQ(type.header->numberOfNamedEntries, c.named);
        EXPECT_EQ(type.header->numberOfIdEntries, c.ids);
        const auto names = tree.children(type);
        ASSERT_EQ(names.size(), count);
        // Sound entries are counted and compared once, so a break gives one failure instead of up
        // to 131,070.
        std::size_t sound = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const Entry& e = names[i];
            const bool named = i < c.named;
            const auto languages = tree.children(e);
            // The size test has to stand before languages[0], since && stops there when a name has
            // no children. An ID is checked against its place after the named entries, so any
            // entry lost or moved shifts the rest and shows up.
            if (e.named == named && (named ? e.name == "N" : e.id == i - c.named) && e.problem == Problem::None &&
                languages.size() == 1 && languages[0].id == 0x409 && languages[0].data && languages[0].data->whole)
                ++sound;
        }
        EXPECT_EQ(sound, count);
        EXPECT_EQ(names.back().id, c.ids - 1);
    }
}

// Leaves whose data overlap, or that share one data entry, each show their
// own bytes: the tree keeps every leaf, in the file's order, and decodes
// each alike.
TEST(Resources, OverlappingLeavesEachShowTheirOwnBytes) {
    const Built b = Build({{ResKey::Id(10), ResKey::Id(1), 0x409, Bytes("abcdefgh")},
                           {ResKey::Id(10), ResKey::Id(2), 0x409, Bytes("xxxx")},
                           {ResKey::Id(10), ResKey::Id(3), 0x409, Bytes("yy")}},
                          [](PeBuilder& pe, const test::ResourceLayout& L) {
                              // The address of leaf 1's data, turned from a file offset into a
                              // relative virtual address, because that is what a data entry
                              // stores.
                              const std::uint32_t rva = L.sectionVa + (L.dataOffsets[0] - L.sectionRaw);
                              // Leaf 2: the second half of leaf 1, and one byte past it.
                              pe.put32(L.dataEntryOffsets[1], rva + 4).put32(L.dataEntryOffsets[1] + 4, 5);
                              // Leaf 3: leaf 1's own data entry.
                              pe.put32(L.directoryOffsets[4] + 16 + 4, L.dataEntryOffsets[0] - L.sectionRaw);
                          });
    const model::Image image(ByteView(b.bytes.data(), b.bytes.size()));
    const Tree& tree = image.resources();
    EXPECT_EQ(Lines(tree),
              (std::vector<std::string>{"10", "  1", "    1033 (8)", "  2", "    1033 (5)", "  3", "    1033 (8)"}));
    std::vector<std::string> shown;
    for (const Entry& name : tree.children(tree.types()[0])) {
        const auto leaf = model::resources::LeafBytes(image, tree.children(name)[0]);
        shown.push_back(leaf ? std::string(leaf->begin(), leaf->end()) : "none");
    }
    // Leaf 2's fifth byte is the first of its own "xxxx", laid after leaf 1.
    EXPECT_EQ(shown, (std::vector<std::string>{"abcdefgh", std::string("efgh") + 'x', "abcdefgh"}));
    const Entry& first = tree.children(tree.children(tree.types()[0])[0])[0];
    const Entry& third = tree.children(tree.children(tree.types()[0])[2])[0];
    // Equal entry offsets show that the two leaves really read one data entry, and not two entries
    // with the same content.
    EXPECT_EQ(first.data->entryOffset, third.data->entryOffset);
}

TEST(VersionInfo, DecodesTheFixedPartTheStringsAndTheTranslations) {
    test::VersionSpec spec;
    // The table's key is eight hexadecimal digits, language then code page: 0409 is 0x409 and 04b0
    // is 1200, matching the translation below. The empty value is there to show that a present but
    // empty string is kept.
    spec.tables = {{"040904b0", {{"CompanyName", "Korvane Test"}, {"FileVersion", "1.2.3.4"}, {"Empty", ""}}}};
    spec.translations = {{0x409, 1200}};
    const auto bytes = test::VersionInfoBytes(spec);
    const auto info = model::resources::DecodeVersionInfo(bytes);
    EXPECT_FALSE(info.damaged);
    ASSERT_TRUE(info.fixed);
    EXPECT_TRUE(info.fixed->signatureValid());
    EXPECT_EQ(model::resources::VersionText(info.fixed->fileVersionMS, info.fixed->fileVersionLS), "1.2.3.4");
    EXPECT_EQ(model::resources::VersionText(info.fixed->productVersionMS, info.fixed->productVersionLS), "5.6.7.8");
    ASSERT_EQ(info.tables.size(), 1u);
    EXPECT_EQ(info.tables[0].key, "040904b0");
    EXPECT_EQ(info.tables[0].strings, (std::vector<std::pair<std::string, std::string>>{
                                          {"CompanyName", "Korvane Test"}, {"FileVersion", "1.2.3.4"}, {"Empty", ""}}));
    ASSERT_NE(info.find("FileVersion"), nullptr);
    EXPECT_EQ(*info.find("FileVersion"), "1.2.3.4");
    // An absent string gives a null pointer, which sets it apart from one that is present and
    // empty. Callers have to test the pointer before reading through it.
    EXPECT_EQ(info.find("Missing"), nullptr);
    EXPECT_EQ(info.translations, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x409, 1200}}));
}

// Lengths that lie stop the reading of their block, never read past the parent.
TEST(VersionInfo, LyingLengthsAreBoundedAndMarkDamage) {
    test::VersionSpec spec;
    spec.tables = {{"040904b0", {{"A", "1"}, {"B", "2"}}}};
    const auto good = test::VersionInfoBytes(spec);
    // Where the first String block ("A") begins: after the root, StringFileInfo and table headers.
    const auto findKey = [&](const std::string& key) {
        const auto u = test::Utf16(key);
        const auto it = std::search(good.begin(), good.end(), u.begin(), u.end());
        return static_cast<std::size_t>(it - good.begin()) - 6;
    };
    const std::size_t a = findKey("A");
    struct Case {
        const char* what;
        std::size_t at;
        std::uint16_t length;
        std::size_t strings;
    };
    // The smallest possible block is its 6-byte header, so 0 and 5 are both too short, and 0x7FFF
    // runs beyond the table. "B" is lost along with "A" in these cases, because a block's length
    // is what leads to its next sibling. When the root itself is too long, nothing below it is
    // read.
    for (const Case c :
         {Case{"zero", a, 0, 0}, Case{"shorter than its header", a, 5, 0}, Case{"longer than its parent", a, 0x7FFF, 0},
          Case{"the root longer than the bytes", 0, static_cast<std::uint16_t>(good.size() + 1), 0}}) {
        SCOPED_TRACE(c.what);
        auto bytes = good;
        bytes[c.at] = static_cast<std::uint8_t>(c.length);
        bytes[c.at + 1] = static_cast<std::uint8_t>(c.length >> 8);
        const auto info = model::resources::DecodeVersionInfo(bytes);
        EXPECT_TRUE(info.damaged);
        std::size_t strings = 0;
        for (const auto& t : info.tables) strings += t.strings.size();
        EXPECT_EQ(strings, c.strings);
    }
    // A bad signature is kept and said by the record.
    spec.signature = 0x12345678;
    const auto info = model::resources::DecodeVersionInfo(test::VersionInfoBytes(spec));
    ASSERT_TRUE(info.fixed);
    EXPECT_FALSE(info.fixed->signatureValid());
    EXPECT_TRUE(model::resources::DecodeVersionInfo({}).tables.empty());
}

// A text value whose length counts bytes, as many writers count it, is no damage;
// the limits on blocks and depth each cut on their own side of the edge.
TEST(VersionInfo, ByteCountingWritersAndTheLimitsOnEitherSide) {
    test::VersionSpec spec;
    spec.tables = {{"040904b0", {{"CompanyName", "Korvane"}, {"FileVersion", "1.2"}}}};
    spec.translations = {{0x409, 1200}};
    auto bytes = test::VersionInfoBytes(spec);
    const auto key = test::Utf16("CompanyName");
    const std::size_t company =
        static_cast<std::size_t>(std::search(bytes.begin(), bytes.end(), key.begin(), key.end()) - bytes.begin()) - 6;
    // This pins the field before it is changed: the value's length is the second 16-bit field, at
    // +2. The new value 16 still fits its low byte. Finding "FileVersion" afterwards shows that
    // the larger count did not carry the reader past the next block.
    ASSERT_EQ(bytes[company + 2], 8);  // "Korvane" and its zero, in units
    bytes[company + 2] = 16;           // in bytes
    const auto counted = model::resources::DecodeVersionInfo(bytes);
    EXPECT_FALSE(counted.damaged);
    ASSERT_NE(counted.find("CompanyName"), nullptr);
    EXPECT_EQ(*counted.find("CompanyName"), "Korvane");
    ASSERT_NE(counted.find("FileVersion"), nullptr);

    // Seven blocks: the root, StringFileInfo, the table, two strings, VarFileInfo, Translation.
    // The strings stand four deep.
    struct Case {
        std::size_t blocks, depth;
        bool damaged;
        std::size_t strings, translations;
    };
    // Seven blocks fit a limit of seven, and six lose the last one, Translation. Depth counts from
    // 0 at the root, so the strings are at 3 and a limit of 3 keeps them. A limit of 2 refuses
    // them but still reaches the table and Translation, both at 2.
    for (const Case c :
         {Case{7, 6, false, 2, 1}, Case{6, 6, true, 2, 0}, Case{65536, 3, false, 2, 1}, Case{65536, 2, true, 0, 1}}) {
        const auto info = model::resources::DecodeVersionInfo(test::VersionInfoBytes(spec), {c.blocks, c.depth});
        EXPECT_EQ(info.damaged, c.damaged) << c.blocks << " " << c.depth;
        ASSERT_EQ(info.tables.size(), 1u) << c.blocks << " " << c.depth;
        EXPECT_EQ(info.tables[0].strings.size(), c.strings) << c.blocks << " " << c.depth;
        EXPECT_EQ(info.translations.size(), c.translations) << c.blocks << " " << c.depth;
    }
}

TEST(Manifest, GivesItsTextExecutionLevelAndDependencies) {
    const std::string text =
        "<?xml version='1.0'?><assembly xmlns='urn:schemas-microsoft-com:asm.v1'>"
        "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
        "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\"/></dependentAssembly>"
        "</dependency><trustInfo><security><requestedPrivileges>"
        "<asmv3:requestedExecutionLevel level='requireAdministrator' uiAccess='false'/>"
        "</requestedPrivileges></security></trustInfo></assembly>";
    using model::resources::TextEncoding;
    for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        const auto bytes = Encoded(text, encoding);
        // The decoded text is UTF-8 whatever the input's encoding, and the byte order mark is not
        // part of it. The sample mixes quote styles and puts a namespace prefix on the execution
        // level, and both have to be accepted.
        const auto m = model::resources::DecodeManifest(bytes);
        EXPECT_EQ(m.encoding, encoding);
        EXPECT_EQ(m.text, text);
        EXPECT_EQ(m.requestedExecutionLevel, "requireAdministrator");
        EXPECT_EQ(m.uiAccess, "false");
        ASSERT_EQ(m.dependencies.size(), 1u);
        EXPECT_EQ(m.dependencies[0].name, "Microsoft.Windows.Common-Controls");
        EXPECT_EQ(m.dependencies[0].version, "6.0.0.0");
        EXPECT_EQ(m.dependencies[0].publicKeyToken, "6595b64144ccf1df");
    }
    // Every dependency, each once; a tag cut short ends the search.
    const std::string two =
        "<dependency><dependentAssembly><assemblyIdentity name='A' version='1'/></dependentAssembly></dependency>"
        "<dependency><asmv1:dependentAssembly><asmv1:assemblyIdentity name='B'/></asmv1:dependentAssembly></dependency>"
        "<dependentAssembly>";
    const auto m2 = model::resources::DecodeManifest(Bytes(two));
    // The prefixed second dependency counts like the plain one, while the last tag, with no
    // identity after it, adds nothing.
    ASSERT_EQ(m2.dependencies.size(), 2u);
    EXPECT_EQ(m2.dependencies[0].name, "A");
    EXPECT_EQ(m2.dependencies[1].name, "B");
    EXPECT_TRUE(m2.requestedExecutionLevel.empty());
    // An attribute is found by its whole name, not by the end of a longer one.
    const auto m3 = model::resources::DecodeManifest(Bytes(
        "<requestedExecutionLevel xlevel='highestAvailable' level='asInvoker' x:uiAccess='true'\tuiAccess=\"false\"/>"
        "<dependentAssembly><assemblyIdentity typename='x' type='win32' name='C'/></dependentAssembly>"));
    EXPECT_EQ(m3.requestedExecutionLevel, "asInvoker");
    EXPECT_EQ(m3.uiAccess, "false");
    ASSERT_EQ(m3.dependencies.size(), 1u);
    EXPECT_EQ(m3.dependencies[0].type, "win32");
    EXPECT_EQ(m3.dependencies[0].name, "C");
    // The text limit on each side of its edge.
    const std::vector<std::uint8_t> ten(10, 'x');
    EXPECT_FALSE(model::resources::DecodeManifest(ten, 10).cut);
    EXPECT_TRUE(model::resources::DecodeManifest(ten, 9).cut);
    EXPECT_EQ(model::resources::DecodeManifest(ten, 9).text.size(), 9u);
    // The limit counts the text's bytes in the file, in UTF-16 too: ten units are twenty bytes.
    for (const TextEncoding encoding : {TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
        // With its mark this is 22 bytes, yet a limit of 20 does not cut it, so the mark is not
        // counted. A limit of 19 leaves nine whole units and half of a tenth, which is dropped.
        const auto units = Encoded("xxxxxxxxxx", encoding);
        EXPECT_FALSE(model::resources::DecodeManifest(units, 20).cut);
        EXPECT_EQ(model::resources::DecodeManifest(units, 20).text.size(), 10u);
        EXPECT_TRUE(model::resources::DecodeManifest(units, 19).cut);
        EXPECT_EQ(model::resources::DecodeManifest(units, 19).text.size(), 9u);
    }
}

TEST(StringTable, NumbersSixteenStringsABlockAndStopsWhereTheBytesDo) {
    std::vector<std::uint8_t> block;
    // A block is sixteen strings in a row, each a 16-bit count of units followed by the units
    // without a terminating zero. An empty slot is just a zero count, but it has to be written,
    // since a string's place in the block determines its ID.
    for (int i = 0; i < 16; ++i) {
        const std::string s = i == 1 ? "one" : i == 15 ? "last" : "";
        block.push_back(static_cast<std::uint8_t>(s.size()));
        block.push_back(0);
        const auto u = test::Utf16(s, false);
        block.insert(block.end(), u.begin(), u.end());
    }
    const auto whole = model::resources::DecodeStringBlock(2, block);
    EXPECT_FALSE(whole.cut);
    ASSERT_EQ(whole.strings.size(), 2u);
    // Blocks are numbered from 1, so an ID is (block - 1) * 16 + place: in block 2, place 1 gives
    // 17 and place 15 gives 31. Empty slots are not returned.
    EXPECT_EQ(whole.strings[0].id, 17u);
    EXPECT_EQ(whole.strings[0].text, "one");
    EXPECT_EQ(whole.strings[1].id, 31u);
    // This takes the high byte of the final 't', leaving three whole units and one odd byte. The
    // shortened string is kept as "las", and `cut` tells that it is incomplete.
    block.pop_back();  // the last string one byte short
    const auto cut = model::resources::DecodeStringBlock(2, block);
    EXPECT_TRUE(cut.cut);
    ASSERT_EQ(cut.strings.size(), 2u);
    EXPECT_EQ(cut.strings[1].text, "las");
}

TEST(IconGroup, JoinsItsEntriesWithTheirImages) {
    // A bare 40-byte bitmap header without pixels is enough here. An icon's bitmap height covers
    // the colour rows and the mask rows together, so 32 is decoded as an image 16 high.
    std::vector<std::uint8_t> dib(40, 0);
    dib[0] = 40;
    dib[4] = 16;   // width
    dib[8] = 32;   // height: colour and mask rows
    dib[14] = 32;  // bits
    // The PNG signature and the start of its IHDR chunk, up to the width and height. These are
    // big-endian, so 0, 0, 1, 0 is 256.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                     'I',  'H', 'D', 'R', 0,    0,    1,    0,    0, 0, 1, 0};
    // The group header is three little-endian 16-bit fields: reserved, the type 1 for icons, and
    // the count of entries.
    std::vector<std::uint8_t> group = {0, 0, 1, 0, 3, 0};
    // A width of 0 is how the format writes 256, which does not fit a byte. ID 9 has no icon leaf,
    // so the third entry stays without an image.
    for (const auto& [w, id] : {std::pair<int, int>{16, 1}, {0, 2}, {48, 9}}) {
        const std::uint8_t e[14] = {static_cast<std::uint8_t>(w),
                                    static_cast<std::uint8_t>(w),
                                    0,
                                    0,
                                    1,
                                    0,
                                    32,
                                    0,
                                    40,
                                    0,
                                    0,
                                    0,
                                    static_cast<std::uint8_t>(id),
                                    0};
        group.insert(group.end(), e, e + 14);
    }
    const Built b = Build({{ResKey::Id(3), ResKey::Id(1), 0x409, dib},
                           {ResKey::Id(3), ResKey::Id(2), 0x409, png},
                           {ResKey::Id(14), ResKey::Id(1), 0x409, group}});
    const model::Image image(ByteView(b.bytes.data(), b.bytes.size()));
    const Tree& tree = image.resources();
    const auto groupBytes = model::resources::LeafBytes(image, tree.children(tree.children(tree.types()[1])[0])[0]);
    ASSERT_TRUE(groupBytes);
    const auto g = model::resources::DecodeIconGroup(image, tree, *groupBytes);
    EXPECT_FALSE(g.cut);
    ASSERT_EQ(g.images.size(), 3u);
    EXPECT_TRUE(g.images[0].found);
    EXPECT_FALSE(g.images[0].png);
    EXPECT_EQ(g.images[0].imageWidth, 16u);
    EXPECT_EQ(g.images[0].imageHeight, 16u);
    EXPECT_TRUE(g.images[1].png);
    EXPECT_EQ(g.images[1].imageWidth, 256u);
    EXPECT_FALSE(g.images[2].found);  // no RT_ICON 9
    const auto ico = model::resources::IconFile(g);
    // The file is a 6-byte header, a 16-byte record for each image found, and the images
    // themselves: 6 + 32 + 40 + 24 = 102. The entries state 40 bytes even for the 24-byte PNG, so
    // the size written follows the leaf's real bytes. The entry without an image is left out of
    // both the records and the count.
    ASSERT_EQ(ico.size(), 6u + 2 * 16 + dib.size() + png.size());
    EXPECT_EQ(ico[4], 2);  // two images found
    // A group that says more entries than it holds.
    group[4] = 4;
    EXPECT_TRUE(model::resources::DecodeIconGroup(image, tree, group).cut);
}

TEST(ResourceTexts, NamesShowTheirControlCharactersOnOneLine) {
    // A backslash is escaped as well, so text that already contains something like \x0D cannot be
    // mistaken for an escaped control character. The two bytes of the accented letter pass through
    // unchanged.
    EXPECT_EQ(model::resources::ShownUtf8("A\r\nB\\C\x7F\xC3\xA9"), "A\\x0D\\x0AB\\x5CC\\x7F\xC3\xA9");
    Entry e;
    e.named = true;
    e.name = "TAB\tNAME";
    EXPECT_EQ(model::resources::EntryText(e), "TAB\\x09NAME");
    e.named = false;
    e.id = 16;
    EXPECT_EQ(model::resources::EntryText(e), "RT_VERSION");
    // The number 16 stands for a predefined type at the type level only, which is where a new
    // Entry starts. As a name it is a plain number.
    e.level = model::resources::Level::Name;
    e.problem = Problem::Loop;
    EXPECT_EQ(model::resources::EntryText(e), "16 (points back at a directory above it)");
    // A translation's language first, then its code page, as the table's key writes them.
    EXPECT_EQ(model::resources::TranslationText(0x0409, 1200), "040904b0");
    EXPECT_EQ(model::resources::TranslationText(0xFFFF, 0), "ffff0000");
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::vector<std::uint8_t> units = {'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xDC, 0x3D, 0xD8};
    // "A", a pair (U+1F600), a lone low surrogate, a lone high one at the end.
    EXPECT_EQ(model::Utf16LeToUtf8(units.data(), 5), "A\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
    const std::vector<std::uint8_t> be = {0, 'A', 0x00, 0xE9};
    EXPECT_EQ(model::Utf16BeToUtf8(be.data(), 2), "A\xC3\xA9");
}

// Each edge of the encoding's lengths and of the surrogate ranges, in both byte orders.
TEST(Utf16, EncodesEveryRangeToItsEdges) {
    struct Case {
        std::vector<std::uint16_t> units;
        const char* utf8;
    };
    // UTF-8 grows from one byte to two at 0x80, to three at 0x800 and to four at U+10000, which is
    // the pair D800 DC00; DBFF DFFF is U+10FFFF, the last code point. After a lone high half the
    // next unit is examined afresh, so E000 survives and a second high half gets a replacement of
    // its own.
    const std::vector<Case> cases = {
        {{0x007F}, "\x7F"},
        {{0x0080}, "\xC2\x80"},
        {{0x07FF}, "\xDF\xBF"},
        {{0x0800}, "\xE0\xA0\x80"},
        {{0xD7FF}, "\xED\x9F\xBF"},
        {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {{0xD800, 0xDBFF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // two high halves
        {{0xDBFF, 0xE000}, "\xEF\xBF\xBD\xEE\x80\x80"},  // a high half before the first unit past the low ones
        {{0xDFFF}, "\xEF\xBF\xBD"},
        {{0xE000}, "\xEE\x80\x80"},
        {{0xFFFF}, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> le, be;
        for (const std::uint16_t u : c.units) {
            le.insert(le.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)});
            be.insert(be.end(), {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
        }
        EXPECT_EQ(model::Utf16LeToUtf8(le.data(), c.units.size()), c.utf8) << std::hex << c.units[0];
        EXPECT_EQ(model::Utf16BeToUtf8(be.data(), c.units.size()), c.utf8) << std::hex << c.units[0];
    }
    // A high half as the last unit counted is alone, whatever follows it in memory.
    const std::vector<std::uint8_t> pair = {0x3D, 0xD8, 0x00, 0xDE};
    // The matching low half is in the buffer but outside the count, so using it would be a read
    // past the end of the input. A count of zero gives an empty text.
    EXPECT_EQ(model::Utf16LeToUtf8(pair.data(), 1), "\xEF\xBF\xBD");
    EXPECT_EQ(model::Utf16LeToUtf8(pair.data(), 0), "");
}

}  // namespace
}  // namespace korvane
