/*
 * Lays out small PE images byte by byte and checks what the import tree, the descriptor panel and
 * the thunk lists read out of them. A test fills a PeBuilder with sections and imports, overwrites
 * single words where damage is wanted, builds the bytes, wraps them in an OpenImage and passes its
 * model to the walk. The tree shows a DLL's functions in reverse of the lookup table while the
 * panel and the lists keep table order, so comparisons between them flip the index. A DLL's item
 * text is the key by which its panel is found again. Further tests push the growing buffers over
 * their edges, cut the file at chosen bytes and set limits just at and just below what an image
 * holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "image/image_file.h"
#include "model/imports/import_walk.h"
#include "pe/number_text.h"
#include "support/adopted_image.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using imports::BuildImportTree;
using imports::DescriptorPanel;
using imports::ImportTree;
using imports::Limits;
using imports::ShowImportDescriptor;
using test::AddImports;
using test::DllSpec;
using test::ImportEntry;
using test::PeBuilder;
using Row = std::array<std::string, 4>;

// The bytes of a built image held as an open LoadedImage, as an open would
// leave it (without a file behind it).
using OpenImage = test::AdoptedImage;

// A tree as nested texts: each DLL with its function items, top to bottom.
struct TreeText {
    // Item text of a DLL with its function items in the tree's order, which is the lookup table
    // read backwards.
    std::vector<std::pair<std::string, std::vector<std::string>>> dlls;
    // False by default, so an expected value written as a bare list of DLLs also claims that no
    // limit cut the tree.
    bool leftOut = false;
    // Compares the flag along with the texts: a tree with the right items that reports a cut still
    // fails.
    bool operator==(const TreeText&) const = default;
};

// Copies each text into a string of its own, so the result can outlive the tree. Several tests
// rely on that by passing a tree that exists only for the length of the call.
TreeText TextOf(const ImportTree& tree) {
    TreeText out;
    for (std::size_t d = 0; d < tree.dllCount(); ++d) {
        std::vector<std::string> functions;
        for (std::size_t f = 0; f < tree.functionCount(d); ++f) functions.emplace_back(tree.functionText(d, f));
        out.dlls.emplace_back(std::string(tree.dllText(d)), std::move(functions));
    }
    out.leftOut = tree.leftOut();
    return out;
}

// GoogleTest finds this overload by argument lookup when a comparison fails; without it the struct
// would be printed as raw bytes. Functions appear in brackets, so an empty text still shows as [].
void PrintTo(const TreeText& t, std::ostream* os) {
    for (const auto& [dll, functions] : t.dlls) {
        *os << "\n  " << dll << ":";
        for (const auto& f : functions) *os << " [" << f << "]";
    }
    if (t.leftOut) *os << "\n  (left out)";
}

// The standard layout: .text, then the imports in ".idata" at RVA 0x3000,
// file offset 0x1000.
PeBuilder WithText() {
    // RVAs 0x1000 to 0x11FF lie at file offsets 0x400 to 0x5FF. That leaves RVA 0x3000 and offset
    // 0x1000 free for the import section the tests add next.
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    return pe;
}

// In this layout an RVA in the import section is its file offset plus 0x2000: RVA 0x3010 lies at
// offset 0x1010.
constexpr std::uint32_t kIdataVa = 0x3000, kIdataRaw = 0x1000;
// File offset of descriptor d, counted from 0. A descriptor is five 32-bit words:
// OriginalFirstThunk at +0, TimeDateStamp at +4, ForwarderChain at +8, Name at +12 and FirstThunk
// at +16, which is where the patches add 12 or 16. Descriptor 1 starts at 0x1000 + 20 = 0x1014.
std::uint64_t DescriptorAt(std::size_t d) { return kIdataRaw + 20 * d; }

// ---------------------------------------------------------------- the tree

struct TreeCase {
    // Names the case in a failure's output; it takes no part in the check.
    const char* what;
    std::vector<DllSpec> dlls;
    // Functions are listed as the tree shows them, so the last lookup entry comes first.
    TreeText expected;
    // Changes made after the imports are laid out.
    void (*patch)(PeBuilder&, const test::ImportLayout&) = nullptr;
};

// Shows the case's sentence as the test parameter, in place of the struct's bytes.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.what; }

class ImportTreeTable : public ::testing::TestWithParam<TreeCase> {};

// The patch runs after AddImports, because it overwrites words AddImports wrote and needs the RVAs
// in the returned layout, and before build() turns the builder into bytes. A case without a patch
// leaves the pointer null and skips the step.
TEST_P(ImportTreeTable, ShowsDllsInDirectoryOrderAndFunctionsReversed) {
    const TreeCase& c = GetParam();
    PeBuilder pe = WithText();
    const auto layout = AddImports(pe, c.dlls, kIdataVa, kIdataRaw);
    if (c.patch) c.patch(pe, layout);
    OpenImage open(pe.build());
    const ImportTree tree = BuildImportTree(open.model);
    EXPECT_EQ(TextOf(tree), c.expected);
}

// 304 characters, far longer than an ordinary DLL name, so that cutting names to a fixed length
// would show.
const std::string kLongName = std::string(300, 'x') + ".dll";

// An entry is an ordinal only when its upper half is exactly 0x8000: 0x8000FFFF shows as 65535 and
// 0x80000000 as 0, while 0x80010010 is taken as an RVA and reported unreadable because no section
// holds it. A zero OriginalFirstThunk ends the directory even if the descriptor's other words are
// set, whereas one that cannot be translated keeps its DLL item and loses only the functions.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportTreeTable,
    ::testing::Values(
        TreeCase{"A, B, ordinal 16 show as 16, B, A",
                 {{"K.dll", {ImportEntry::Name("A"), ImportEntry::Name("B"), ImportEntry::Ordinal(16)}}},
                 {{{"K.dll", {"16", "B", "A"}}}}},
        TreeCase{"DLL items keep directory order",
                 {{"first.dll", {ImportEntry::Name("f1"), ImportEntry::Name("f2")}},
                  {"second.dll", {ImportEntry::Name("s1")}},
                  {"third.dll", {ImportEntry::Ordinal(1), ImportEntry::Ordinal(2), ImportEntry::Ordinal(3)}}},
                 {{{"first.dll", {"f2", "f1"}}, {"second.dll", {"s1"}}, {"third.dll", {"3", "2", "1"}}}}},
        TreeCase{"an empty lookup table gives a DLL item without children",
                 {{"empty.dll", {}}, {"U.dll", {ImportEntry::Name("Beep")}}},
                 {{{"empty.dll", {}}, {"U.dll", {"Beep"}}}}},
        TreeCase{"ordinal 65535 and ordinal 0",
                 {{"K.dll", {ImportEntry::Raw(0x8000FFFF), ImportEntry::Raw(0x80000000)}}},
                 {{{"K.dll", {"0", "65535"}}}}},
        TreeCase{
            "entries with bit 31 set but another upper half are names, read at the whole value",
            {{"K.dll", {ImportEntry::Raw(0x80010010), ImportEntry::Raw(0xFFFF0001), ImportEntry::Raw(0x7FFF0000)}}},
            {{{"K.dll",
               {"(name unreadable: RVA 7FFF0000)", "(name unreadable: RVA FFFF0001)",
                "(name unreadable: RVA 80010010)"}}}}},
        TreeCase{
            "two descriptors of the same DLL each keep their own functions",
            {{"K.dll", {ImportEntry::Name("One")}}, {"K.dll", {ImportEntry::Name("Two"), ImportEntry::Name("Three")}}},
            {{{"K.dll", {"One"}}, {"K.dll", {"Three", "Two"}}}}},
        TreeCase{"names go in whole",
                 {{kLongName, {ImportEntry::Name(std::string(1000, 'F'))}}},
                 {{{kLongName, {std::string(1000, 'F')}}}}},
        TreeCase{
            "a first descriptor with OriginalFirstThunk 0 leaves the root alone, Name and FirstThunk notwithstanding",
            {{"K.dll", {ImportEntry::Name("A")}}, {"U.dll", {ImportEntry::Name("B")}}},
            {},
            [](PeBuilder& pe, const test::ImportLayout&) { pe.put32(DescriptorAt(0), 0); }},
        TreeCase{"OriginalFirstThunk 0 further on ends the directory there",
                 {{"K.dll", {ImportEntry::Name("A")}}, {"U.dll", {ImportEntry::Name("B")}}, {"G.dll", {}}},
                 {{{"K.dll", {"A"}}}},
                 [](PeBuilder& pe, const test::ImportLayout&) { pe.put32(DescriptorAt(1), 0); }},
        TreeCase{"only a zero entry ends a lookup table",
                 {{"K.dll", {ImportEntry::Name("A"), ImportEntry::Raw(1), ImportEntry::Raw(0xFFFFFFFF)}}},
                 {{{"K.dll", {"(name unreadable: RVA FFFFFFFF)", "(name unreadable: RVA 00000001)", "A"}}}}},
        TreeCase{"a DLL name that does not translate",
                 {{"K.dll", {ImportEntry::Name("A")}}},
                 {{{"(DLL name unreadable: RVA 00900000)", {"A"}}}},
                 [](PeBuilder& pe, const test::ImportLayout&) { pe.put32(DescriptorAt(0) + 12, 0x900000); }},
        TreeCase{"a lookup table that does not translate gives a DLL item without children",
                 {{"K.dll", {ImportEntry::Name("A")}}, {"U.dll", {ImportEntry::Name("B")}}},
                 {{{"K.dll", {}}, {"U.dll", {"B"}}}},
                 [](PeBuilder& pe, const test::ImportLayout&) { pe.put32(DescriptorAt(0), 0x900000); }},
        TreeCase{"a lookup table translated past the end of the file gives no children",
                 {{"K.dll", {ImportEntry::Name("A")}}},
                 {{{"K.dll", {}}}},
                 [](PeBuilder& pe, const test::ImportLayout&) {
                     // Translates through .text (its end lies above) to an offset far past the file.
                     pe.put32(DescriptorAt(0), 0x00000F00 - 0x10000);
                 }},
        TreeCase{"a directory RVA of 0 reads nothing, even where RVA 0 translates into the file",
                 {{"K.dll", {ImportEntry::Name("A")}}},
                 {},
                 [](PeBuilder& pe, const test::ImportLayout& L) {
                     // .text at 0x1000 maps RVA 0 to offset 0x1400 - 0x1000 = 0x400 ... put a
                     // copy of the descriptor there so that reading it would show.
                     pe.nt32(pe::kImportDirectoryRva, 0);
                     pe.put32(0x400, L.originalFirstThunk[0]);
                     pe.put32(0x40C, L.name[0]);
                 }},
        TreeCase{"a directory RVA that does not translate",
                 {{"K.dll", {ImportEntry::Name("A")}}},
                 {},
                 [](PeBuilder& pe, const test::ImportLayout&) { pe.nt32(pe::kImportDirectoryRva, 0x900000); }}));

// Tells a directory that is absent (RVA 0) from one that merely fails to translate: here RVA 0
// does lead to a readable descriptor, and both the tree and the panel must still refuse it.
TEST(ImportTree, RvaZeroIsNotReadEvenWhenItTranslatesIntoTheFile) {
    // Section at VA 0x1000 with raw data at 0x1400: RVA 0 translates to 0x400.
    PeBuilder pe;
    // The section ends above RVA 0, so the table's rule gives 0 - 0x1000 + 0x1400 = 0x400, an
    // offset below the section's own raw data.
    pe.addSection({"low", 0x1000, 0x1000, 0x1000, 0x1400, 0});
    const auto layout = AddImports(pe, {{"K.dll", {ImportEntry::Name("A")}}}, 0x3000, 0x3000);
    // Plants the two words a descriptor needs in order to show up, OriginalFirstThunk at +0 and
    // Name at +12. They point at the real tables, so a read through RVA 0 would list K.dll.
    pe.put32(0x400, layout.originalFirstThunk[0]).put32(0x40C, layout.name[0]);
    pe.nt32(pe::kImportDirectoryRva, 0);
    OpenImage open(pe.build());
    // Guards the premise: if RVA 0 stopped translating, the two checks below would pass without
    // testing anything.
    ASSERT_EQ(open.image.rvaToOffset(0), 0x400u);
    EXPECT_EQ(BuildImportTree(open.model).dllCount(), 0u);
    EXPECT_FALSE(ShowImportDescriptor(open.model, "K.dll").found);
}

// Clearing bit 31 before the lookup would turn 0x80010010 into 0x00010010 and miss the section, so
// a name that comes out right proves the entry was used at its full 32 bits.
TEST(ImportTree, AnEntryIsTheWholeRvaOfItsHintAndName) {
    // 0x80010010 is not an ordinal: with a section there, its name is read at that RVA.
    PeBuilder pe = WithText();
    AddImports(pe, {{"K.dll", {ImportEntry::Raw(0x80010010)}}}, kIdataVa, kIdataRaw);
    // After .idata: the first header whose end lies above an RVA translates it.
    pe.addSection({"high", 0x200, 0x80010000, 0x200, 0x2000, 0});
    // RVA 0x80010010 minus the section's 0x80010000 plus its raw offset 0x2000 is 0x2010. The
    // two-byte hint lies there and the name follows at 0x2012.
    pe.put16(0x2010, 9).putString(0x2012, "HighName");
    OpenImage open(pe.build());
    EXPECT_EQ(TextOf(BuildImportTree(open.model)), (TreeText{{{"K.dll", {"HighName"}}}}));
    const DescriptorPanel panel = ShowImportDescriptor(open.model, "K.dll");
    ASSERT_EQ(panel.rows.size(), 1u);
    // Column 0 is the raw entry and column 1 the hint, each as eight hex digits, so hint 9 reads
    // 00000009.
    EXPECT_EQ(panel.rows[0][0], "80010010");
    EXPECT_EQ(panel.rows[0][1], "00000009");
    EXPECT_EQ(panel.rows[0][2], "HighName");
}

// ------------------------------------------------- reads at the end of the file

TEST(ImportTree, ADllNameRunningToTheEndOfTheFileIsWholeAndMatchesOnlyItself) {
    // The section is written by hand rather than through AddImports, because the DLL name has to
    // be the last thing in the file.
    PeBuilder pe;
    pe.addSection({".idata", 0x1000, 0x1000, 0x1000, 0x400, 0});
    // Descriptor 0 at the start of the section: OriginalFirstThunk, Name and FirstThunk. The
    // lookup and address tables are the same one, at RVA 0x1100.
    pe.put32(0x400 + 0x00, 0x1100).put32(0x400 + 0x0C, 0x13F0).put32(0x400 + 0x10, 0x1100);
    pe.put32(0x400 + 0x100, 0x1300);
    pe.put16(0x400 + 0x300, 4).putString(0x400 + 0x302, "Fn");
    // Written without its closing zero. The name is 11 bytes long, so the file ends at 0x400 +
    // 0x3F0 + 11 = 0x7FB, right behind its last letter.
    pe.putString(0x400 + 0x3F0, "NoZeroAtEnd", false);
    pe.nt32(pe::kImportDirectoryRva, 0x1000);
    pe.fileSize(0x400 + 0x3F0 + 11);
    OpenImage open(pe.build());
    EXPECT_EQ(TextOf(BuildImportTree(open.model)), (TreeText{{{"NoZeroAtEnd", {"Fn"}}}}));
    EXPECT_TRUE(ShowImportDescriptor(open.model, "NoZeroAtEnd").found);
    // One letter short, one letter too many, and then the full name plus a zero byte: a match
    // needs equal length as well as equal bytes. A comparison that stopped at the first zero would
    // accept the 12-byte string.
    EXPECT_FALSE(ShowImportDescriptor(open.model, "NoZeroAtEn").found);
    EXPECT_FALSE(ShowImportDescriptor(open.model, "NoZeroAtEnd!").found);
    EXPECT_FALSE(ShowImportDescriptor(open.model, std::string("NoZeroAtEnd\0", 12)).found);
}

// A DLL with an empty name and no functions: the tree holds no bytes at
// all, and the panel is still found by its text (under the sanitizers,
// with no null pointer handed to a compare).
TEST(ImportTree, AnEmptyDllNameInATreeOfNoTextFindsItsDescriptor) {
    PeBuilder pe = WithText();
    const auto layout = AddImports(pe, {{"K.dll", {}}}, kIdataVa, kIdataRaw);
    // Turns the name's RVA into a file offset and overwrites its first letter with a zero, so the
    // name is found and readable but empty.
    pe.put8(kIdataRaw + (layout.name[0] - kIdataVa), 0);
    OpenImage open(pe.build());
    const auto tree = BuildImportTree(open.model);
    ASSERT_EQ(tree.dllCount(), 1u);
    ASSERT_EQ(tree.dllText(0), "");
    // An empty text still needs a real pointer, because passing null to a memory compare is
    // undefined even for zero bytes.
    EXPECT_NE(tree.dllText(0).data(), nullptr);
    EXPECT_TRUE(ShowImportDescriptor(open.model, tree.dllText(0)).found);
}

// A name's end is looked for sixteen bytes at a time, up to its fourth
// sixteen, then byte by byte; never past the end of the file. Names of each
// length around those steps, ended by a zero or by the end of the file (the
// image's bytes held exactly, so a read past them is one past the heap
// block), are whole.
// The tree's buffer grows when a text does not fit in what is left: texts
// that fill it exactly, or overflow it by one, at each size a copy takes,
// stay whole, and so do copies and moves of it.
TEST(ImportTreeText, TextsFillingTheRoomExactlyOrByOneMoreStayWhole) {
    // Mirrors what the buffer should hold. The buffer is checked against it after each append, so
    // a failure points at the append that broke it.
    std::string expected;
    imports::TextBuffer buffer;
    for (const std::size_t length : {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 64, 200}) {
        for (const std::size_t past : {0, 1}) {
            SCOPED_TRACE(testing::Message() << length << " " << past);
            // Up to the last `length` bytes of the room, then the text.
            const std::size_t room = std::max(buffer.capacity(), buffer.size() + 1);
            // Size of the filler that puts the next text's end exactly on the edge, or one byte
            // past it. With capacity 64, 20 bytes held and length 16, it is 44 - 16 = 28: the
            // filler ends at 48 and the text at 64, or at 65 when past is 1. A length greater than
            // what is left gets a filler of just `past` bytes.
            const std::size_t before = room - buffer.size() - std::min(room - buffer.size(), length) + past;
            // Only the lengths of these strings matter, as the loop below overwrites their
            // letters. The empty one checks that appending nothing is harmless, even right at the
            // edge.
            for (const std::string& text : {std::string(before, 'b'), std::string(length, '\0'), std::string()}) {
                std::string piece = text;
                // A letter depends on its position in the whole text and repeats after 50 bytes,
                // so a block of 8, 16 or 32 bytes copied to the wrong place gives a mismatch.
                for (std::size_t i = 0; i < piece.size(); ++i)
                    piece[i] = static_cast<char>('A' + (expected.size() + i) % 50);
                buffer.append(piece);
                expected += piece;
                ASSERT_EQ(buffer.view(), expected);
            }
        }
    }
    // The copy is taken before the move and checked again at the end, after the moved buffer was
    // cleared and refilled: that shows the two do not share their bytes.
    const imports::TextBuffer copy = buffer;
    EXPECT_EQ(copy.view(), expected);
    imports::TextBuffer moved = std::move(buffer);
    EXPECT_EQ(moved.view(), expected);
    // A buffer that took over another's bytes must be usable again after clear(), with the next
    // append landing at its start.
    moved.clear();
    moved.append("x");
    EXPECT_EQ(moved.view(), "x");
    EXPECT_EQ(copy.view(), expected);
}

// Past a megabyte the room moves into a mapping of its own and is lengthened
// there: what it held stays whole on each side of that edge, on every later
// doubling, after a move and after clear().
// Where the system will not lengthen the mapping, it is copied into a new one.
TEST(ImportTreeText, ItemsStayWholeAsTheRoomCrossesIntoItsOwnMappingAndGrowsThere) {
    // One mebibyte, which is 131,072 items of eight bytes. The sizes below stop one item short of
    // it, on it, one item past it, and one item past four times as much.
    constexpr std::size_t kMapped = std::size_t{1} << 20;
    // The multiplier is odd, so different indexes give different 32-bit values and an item lost or
    // moved during growth cannot pass for its neighbour.
    const auto value = [](std::size_t i) { return static_cast<std::uint32_t>(i * 2654435761u); };
    // The function that lengthens a mapping is a static member shared by the rooms of this element
    // type, so the original is saved here and put back after each round.
    const auto lengthen = imports::GrowingRoom<std::uint64_t>::lengthen;
    for (const bool refused : {false, true})
        for (const std::size_t bytes : {kMapped - 8, kMapped, kMapped + 8, 4 * kMapped + 8}) {
            // Names the size in bytes and whether lengthening was refused, since the same checks
            // run for both.
            SCOPED_TRACE(testing::Message() << bytes << (refused ? " mremap refused" : ""));
            if (refused)
                imports::GrowingRoom<std::uint64_t>::lengthen = [](void*, std::size_t, std::size_t) {
                    // What mremap returns on failure, so the room has to take its fallback path
                    // and carry the items over itself.
                    return MAP_FAILED;
                };
            imports::GrowingRoom<std::uint64_t> room;
            const std::size_t items = bytes / sizeof(std::uint64_t);
            // Items go in one at a time, so the room passes through its growth steps on the way
            // instead of being sized at once.
            for (std::size_t i = 0; i < items; ++i) room.push_back(value(i));
            ASSERT_EQ(room.size(), items);
            ASSERT_GE(room.capacity(), items);
            // Reads back every item only after the last growth, which catches a step that dropped
            // or shifted earlier ones.
            for (std::size_t i = 0; i < items; ++i) ASSERT_EQ(room[i], value(i)) << i;
            imports::GrowingRoom<std::uint64_t> moved = std::move(room);
            EXPECT_EQ(moved.size(), items);
            // The source of a move must report itself empty; if it kept its size, two rooms would
            // lay claim to the same items.
            EXPECT_EQ(room.size(), 0u);
            EXPECT_EQ(moved[items - 1], value(items - 1));
            // Lengthened in one step past what doubling gives, then emptied and refilled.
            std::uint64_t* more = moved.extend(3 * items);
            // extend() returns the start of the added items, so index 3 * items - 1 there is index
            // 4 * items - 1 of the whole. Writing the very last one shows that the full length can
            // be used.
            more[3 * items - 1] = 7;
            EXPECT_EQ(moved[items - 1], value(items - 1));
            EXPECT_EQ(moved[4 * items - 1], 7u);
            // Clearing must keep the room already obtained: a refill starts at index 0 and the
            // capacity stays as it was.
            const std::size_t held = moved.capacity();
            moved.clear();
            moved.push_back(5);
            EXPECT_EQ(moved.size(), 1u);
            EXPECT_EQ(moved[0], 5u);
            EXPECT_EQ(moved.capacity(), held);
            // Put back before the next round, because the stub would otherwise stay in force for
            // later rooms of this type.
            imports::GrowingRoom<std::uint64_t>::lengthen = lengthen;
        }
}

// The lengths sit on and beside multiples of 16, up to 81, so a name's end falls in each of the
// sixteens searched as blocks and in the bytes after them. Each length runs once with a closing
// zero and once with the file ending there.
TEST(ImportTree, NamesOfEveryLengthAroundEachStepOfTheSearchForTheirEndAreWhole) {
    for (const std::size_t length : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 49u, 63u, 64u, 65u, 80u, 81u})
        for (const bool atEnd : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (atEnd ? " at the end of the file" : ""));
            std::string name;
            for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('A' + i % 26);
            PeBuilder pe;
            pe.addSection({".idata", 0x1000, 0x1000, 0x1000, 0x400, 0});
            // Descriptor 0 with its lookup table at RVA 0x1100, which also serves as the address
            // table, and its name at 0x1300. The single lookup entry points at a hint and name at
            // 0x1400.
            pe.put32(0x400 + 0x00, 0x1100).put32(0x400 + 0x0C, 0x1300).put32(0x400 + 0x10, 0x1100);
            pe.put32(0x400 + 0x100, 0x1400);
            // At most 2 * 81 + 1 = 163 characters, so it ends before the hint at section offset
            // 0x400.
            pe.putString(0x400 + 0x300, name + "." + name);  // the DLL's, ended by a zero
            pe.put16(0x400 + 0x400, 4).putString(0x400 + 0x402, name, !atEnd);
            pe.nt32(pe::kImportDirectoryRva, 0x1000);
            // Cuts the file right behind the name's last letter, where its closing zero would have
            // been.
            if (atEnd) pe.fileSize(0x400 + 0x402 + static_cast<std::uint32_t>(length));
            const std::vector<std::uint8_t> built = pe.build();
            // Building a new vector from the range leaves no spare capacity behind, so a read past
            // the image leaves the heap block, where an address sanitizer reports it.
            OpenImage open(std::vector<std::uint8_t>(built.begin(), built.end()));
            EXPECT_EQ(TextOf(BuildImportTree(open.model)), (TreeText{{{name + "." + name, {name}}}}));
        }
}

// An image given word by word, with the point where its file stops.
struct EndCase {
    const char* what;
    // One section at RVA 0x1000 / file offset 0x400 holds everything; the
    // directory is at its offset 0x100 and the file is cut at `fileEnd`.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;  // section offset -> value
    // Nothing is added to these bytes, so a string that needs a closing zero has to bring its own.
    std::vector<std::pair<std::uint32_t, std::string>> strings;  // section offset -> bytes as given
    // Counted from the section's start like the offsets above: 0x114 makes a file of 0x400 + 0x114
    // = 0x514 bytes.
    std::uint32_t fileEnd;
    TreeText expected;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class EndOfFileTable : public ::testing::TestWithParam<EndCase> {};

// The section header goes on claiming 0x1000 bytes of raw data however early the file stops. An
// RVA past the cut therefore still translates, and only a check against the file's real size can
// stop the read.
TEST_P(EndOfFileTable, NothingPastTheEndIsRead) {
    const EndCase& c = GetParam();
    PeBuilder pe;
    pe.addSection({".idata", 0x1000, 0x1000, 0x1000, 0x400, 0});
    for (const auto& [at, v] : c.words) pe.put32(0x400 + at, v);
    for (const auto& [at, s] : c.strings) pe.putString(0x400 + at, s, false);
    pe.nt32(pe::kImportDirectoryRva, 0x1100);
    pe.fileSize(0x400 + c.fileEnd);
    OpenImage open(pe.build());
    EXPECT_EQ(TextOf(BuildImportTree(open.model)), c.expected);
}

// The length is given because a string built from the literal alone would stop at the embedded
// zero and lose the terminator.
const std::pair<std::uint32_t, std::string> kDllAt20{0x20, std::string("A.dll\0", 6)};

// The cuts fall on exact sizes. A 20-byte descriptor at 0x100 ends at 0x114, so a file ending
// there has it and one ending at 0x113 does not. A lookup table at 0x140 cut at 0x14A has two
// whole entries and two bytes of a third, which is dropped. A hint at 0x160 ends at 0x162, so a
// file ending there leaves the name no first byte, and the item shows the RVA instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndOfFileTable,
    ::testing::Values(
        EndCase{"a descriptor cut by the end of the file ends the directory",
                {{0x100, 0x1040}, {0x10C, 0x1020}, {0x114, 0x1040}, {0x40, 0x80000007}},
                {kDllAt20},
                0x120,
                {{{"A.dll", {"7"}}}}},
        EndCase{"a descriptor ending exactly at the end of the file is read",
                {{0x100, 0x1040}, {0x10C, 0x1020}, {0x40, 0x80000007}},
                {kDllAt20},
                0x114,
                {{{"A.dll", {"7"}}}}},
        EndCase{"one byte less and it is not",
                {{0x100, 0x1040}, {0x10C, 0x1020}, {0x40, 0x80000007}},
                {kDllAt20},
                0x113,
                {}},
        EndCase{"a lookup table running into the end of the file ends there; half an entry is not read",
                {{0x100, 0x1140}, {0x10C, 0x1020}, {0x140, 0x80000007}, {0x144, 0x80000008}, {0x148, 0x80000009}},
                {kDllAt20},
                0x14A,
                {{{"A.dll", {"8", "7"}}}}},
        EndCase{"a hint/name entry whose name would start at the end of the file",
                {{0x100, 0x1140}, {0x10C, 0x1020}, {0x140, 0x1160}},
                {kDllAt20},
                0x162,
                {{{"A.dll", {"(name unreadable: RVA 00001160)"}}}}},
        EndCase{"a function name running to the end of the file ends there",
                {{0x100, 0x1140}, {0x10C, 0x1020}, {0x140, 0x1160}},
                {kDllAt20, {0x162, "Tail"}},
                0x166,
                {{{"A.dll", {"Tail"}}}}},
        EndCase{"a DLL name that would start at the end of the file",
                {{0x100, 0x1140}, {0x10C, 0x1160}, {0x140, 0x80000001}},
                {},
                0x160,
                {{{"(DLL name unreadable: RVA 00001160)", {"1"}}}}}));

// ------------------------------------------------------- descriptor panel

DescriptorPanel Show(const std::vector<DllSpec>& dlls, const std::string& name) {
    // For tests that need no layout and no patch. The image is gone by the time the caller looks
    // at the panel, so the panel has to own its texts.
    PeBuilder pe = WithText();
    AddImports(pe, dlls, kIdataVa, kIdataRaw);
    OpenImage open(pe.build());
    BuildImportTree(open.model);
    return ShowImportDescriptor(open.model, name);
}

// The DLL asked for is the second one, with a stamp and a forwarder value of its own, so fields
// taken from the first descriptor would not match.
TEST(ShowImportDescriptor, FillsTheFiveFieldsInOrderAndTheCaption) {
    PeBuilder pe = WithText();
    const auto L = AddImports(
        pe, {{"K.dll", {ImportEntry::Name("A")}}, {"USER32.dll", {ImportEntry::Name("B", 5)}, 0x12345678, 0xFFFFFFFF}},
        kIdataVa, kIdataRaw);
    OpenImage open(pe.build());
    BuildImportTree(open.model);
    const DescriptorPanel p = ShowImportDescriptor(open.model, "USER32.dll");
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.dllName, "USER32.dll");
    // The fields follow the descriptor's own word order: OriginalFirstThunk, TimeDateStamp,
    // ForwarderChain, Name, FirstThunk.
    EXPECT_EQ(p.fields, (std::array<std::string, 5>{Hex8(L.originalFirstThunk[1]), "12345678", "FFFFFFFF",
                                                    Hex8(L.name[1]), Hex8(L.firstThunk[1])}));
    EXPECT_EQ(p.caption, "USER32.dll");
    // The RVA of the hint and name is taken from the model's directory. Columns 0 and 3 both show
    // it, because without a table of its own the DLL gets an address table that copies the lookup
    // table.
    const auto& entries = open.model.importDirectory().dlls.at(1).thunks.values;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(p.rows, (std::vector<Row>{{Hex8(entries[0].entry), "00000005", "B", Hex8(entries[0].entry)}}));
    EXPECT_FALSE(p.rowsLeftOut);
}

// The near misses are one letter short, one letter long, another case, empty and without the
// extension. The match is on exact bytes, so kernel32.dll does not find KERNEL32.dll.
TEST(ShowImportDescriptor, ANameThatMatchesNoDescriptorSetsOnlyTheDllName) {
    const std::vector<DllSpec> dlls{{"KERNEL32.dll", {ImportEntry::Name("A")}}};
    for (const char* other : {"KERNEL32.dl", "KERNEL32.dll2", "kernel32.dll", "", "KERNEL32"}) {
        const DescriptorPanel p = Show(dlls, other);
        EXPECT_FALSE(p.found) << other;
        // The requested name is kept even though nothing was found, while fields, caption and rows
        // stay empty.
        EXPECT_EQ(p.dllName, other);
        EXPECT_EQ(p.fields, (std::array<std::string, 5>{}));
        EXPECT_EQ(p.caption, "");
        EXPECT_TRUE(p.rows.empty());
    }
}

// The name is the only key a panel has, so the second item leads to the first descriptor too. The
// stamps 1 and 2 and the different row counts tell which of the two was read.
TEST(ShowImportDescriptor, TwoDescriptorsWithOneNameBothShowTheFirst) {
    PeBuilder pe = WithText();
    const auto L = AddImports(pe,
                              {{"K.dll", {ImportEntry::Name("One")}, 1},
                               {"K.dll", {ImportEntry::Name("Two"), ImportEntry::Name("Three")}, 2}},
                              kIdataVa, kIdataRaw);
    OpenImage open(pe.build());
    const ImportTree tree = BuildImportTree(open.model);
    ASSERT_EQ(tree.dllCount(), 2u);
    for (std::size_t d = 0; d < 2; ++d) {
        const DescriptorPanel p = ShowImportDescriptor(open.model, tree.dllText(d));
        ASSERT_TRUE(p.found);
        EXPECT_EQ(p.fields[0], Hex8(L.originalFirstThunk[0]));
        EXPECT_EQ(p.fields[1], "00000001");
        ASSERT_EQ(p.rows.size(), 1u);
        EXPECT_EQ(p.rows[0][2], "One");
    }
}

// The two names agree in their first 200 characters and differ in the next, so a comparison over a
// shorter prefix would return the first DLL.
TEST(ShowImportDescriptor, LongNamesAreComparedWhole) {
    const std::string base(200, 'L');
    const std::vector<DllSpec> dlls{{base + "1.dll", {ImportEntry::Name("First")}},
                                    {base + "2.dll", {ImportEntry::Name("Second")}}};
    const DescriptorPanel p = Show(dlls, base + "2.dll");
    ASSERT_TRUE(p.found);
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][2], "Second");
    EXPECT_EQ(p.caption, base + "2.dll");
}

TEST(ShowImportDescriptor, ADllWhoseNameIsUnreadableIsFoundByItsItemText) {
    PeBuilder pe = WithText();
    AddImports(pe, {{"K.dll", {ImportEntry::Name("A")}}, {"U.dll", {ImportEntry::Name("B")}}}, kIdataVa, kIdataRaw);
    // Overwrites only the Name word of the second descriptor. Its lookup table stays intact, which
    // is why its row for B can still be expected.
    pe.put32(DescriptorAt(1) + 12, 0x900000);
    OpenImage open(pe.build());
    const ImportTree tree = BuildImportTree(open.model);
    ASSERT_EQ(tree.dllText(1), "(DLL name unreadable: RVA 00900000)");
    // The replacement text holds the RVA, and it serves as the search key just as a real name
    // would.
    const DescriptorPanel p = ShowImportDescriptor(open.model, tree.dllText(1));
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.fields[3], "00900000");
    EXPECT_EQ(p.rows.at(0)[2], "B");
}

// A default-constructed model holds no bytes, and asking it for a panel must give a plain "not
// found".
TEST(ShowImportDescriptor, WithNoImageOpenFindsNothing) {
    const model::Image closed;
    EXPECT_FALSE(ShowImportDescriptor(closed, "K.dll").found);
}

// Rows: lookup entries in table order, hint and name, and the address table beside them.
struct RowsCase {
    const char* what;
    std::vector<ImportEntry> entries;
    // No value means a copy of the lookup table; an empty vector is different and means an address
    // table with no addresses before its end.
    std::optional<std::vector<std::uint32_t>> iat;  // default: a copy of the lookup table
    // Expected rows; "@k" in column 0 or 3 stands for the RVA of hint/name entry k.
    std::vector<Row> rows;
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.what; }

class ThunkRowsTable : public ::testing::TestWithParam<RowsCase> {};

// The RVA of a hint and name depends on how the builder lays things out, so the cases write a
// placeholder that is resolved from the model before the comparison.
TEST_P(ThunkRowsTable, FollowTheLookupTableWithTheAddressTableBeside) {
    const RowsCase& c = GetParam();
    PeBuilder pe = WithText();
    DllSpec dll{"K.dll", c.entries};
    dll.iat = c.iat;
    const auto L = AddImports(pe, {dll}, kIdataVa, kIdataRaw);
    OpenImage open(pe.build());
    BuildImportTree(open.model);
    // Resolve "@k": read the lookup table the builder wrote.
    const auto& table = open.model.importDirectory().dlls.at(0).thunks.values;
    std::vector<Row> expected = c.rows;
    for (auto& row : expected)
        for (auto& cell : row)
            if (!cell.empty() && cell[0] == '@') cell = Hex8(table.at(std::stoul(cell.substr(1))).entry);
    const DescriptorPanel p = ShowImportDescriptor(open.model, "K.dll");
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.rows, expected);
}

// The columns are raw entry, hint, name or decimal ordinal, and address. An ordinal has no hint,
// so 0x80000010 gives an empty column 1 and "16" in column 2. The lookup table alone decides how
// many rows there are: extra addresses are ignored, and rows past the last address have an empty
// column 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThunkRowsTable,
    ::testing::Values(
        RowsCase{
            "by name with hint 5, and by ordinal 16 and 65535",
            {ImportEntry::Name("A", 5), ImportEntry::Ordinal(16), ImportEntry::Raw(0x8000FFFF)},
            std::nullopt,
            {{"@0", "00000005", "A", "@0"}, {"80000010", "", "16", "80000010"}, {"8000FFFF", "", "65535", "8000FFFF"}}},
        RowsCase{"rows follow the table order",
                 {ImportEntry::Name("A", 1), ImportEntry::Name("B", 0xFFFF), ImportEntry::Name("C", 0)},
                 std::nullopt,
                 {{"@0", "00000001", "A", "@0"}, {"@1", "0000FFFF", "B", "@1"}, {"@2", "00000000", "C", "@2"}}},
        RowsCase{"a shorter address table leaves the last rows without column 3",
                 {ImportEntry::Ordinal(1), ImportEntry::Ordinal(2), ImportEntry::Ordinal(3)},
                 std::vector<std::uint32_t>{0x77001111},
                 {{"80000001", "", "1", "77001111"}, {"80000002", "", "2", ""}, {"80000003", "", "3", ""}}},
        RowsCase{"a longer address table shows only as many as there are rows",
                 {ImportEntry::Ordinal(1)},
                 std::vector<std::uint32_t>{0x77001111, 0x77002222, 0x77003333},
                 {{"80000001", "", "1", "77001111"}}},
        RowsCase{"an address table starting with zero leaves column 3 empty",
                 {ImportEntry::Ordinal(1), ImportEntry::Ordinal(2)},
                 std::vector<std::uint32_t>{},
                 {{"80000001", "", "1", ""}, {"80000002", "", "2", ""}}},
        RowsCase{"bound addresses are shown as they are",
                 {ImportEntry::Name("ExitProcess", 0x10), ImportEntry::Ordinal(7)},
                 std::vector<std::uint32_t>{0x7C81CAFA, 0xBFF70000},
                 {{"@0", "00000010", "ExitProcess", "7C81CAFA"}, {"80000007", "", "7", "BFF70000"}}},
        RowsCase{"a name entry whose hint/name does not translate still has its row",
                 {ImportEntry::Raw(0x80010010), ImportEntry::Ordinal(2)},
                 std::nullopt,
                 {{"80010010", "", "(name unreadable: RVA 80010010)", "80010010"}, {"80000002", "", "2", "80000002"}}},
        RowsCase{"an empty lookup table has no rows", {}, std::vector<std::uint32_t>{0x1234}, {}}));

// A panel filled over another's keeps nothing of it: the dump fills one
// panel for every DLL in turn.
TEST(ShowImportDescriptor, APanelFilledOverAnotherIsTheSameAsAFreshOne) {
    // The DLLs differ in what a reused panel could wrongly keep: a name over sixteen characters,
    // rows without hints, an unreadable name, no rows at all, and more rows than the limit allows.
    std::vector<DllSpec> dlls = {
        {"A.dll",
         {ImportEntry::Name("AFunctionNameLongerThanSixteen", 5), ImportEntry::Ordinal(16), ImportEntry::Name("B", 7)}},
        {"B.dll", {ImportEntry::Ordinal(1), ImportEntry::Ordinal(2), ImportEntry::Ordinal(3)}},
        {"C.dll", {ImportEntry::Raw(0x80010010), ImportEntry::Name("C", 1)}},
        {"D.dll", {}},
        {"E.dll",
         {ImportEntry::Name("E1", 1), ImportEntry::Name("E2", 2), ImportEntry::Name("E3", 3),
          ImportEntry::Name("E4", 4), ImportEntry::Name("E5", 5)}},
    };
    dlls[1].iat = std::vector<std::uint32_t>{0x77001111};  // rows 1 and 2 without an address
    // No addresses at all for C.dll, so addresses from the panel filled before it would stand out
    // in column 3.
    dlls[2].iat = std::vector<std::uint32_t>{};
    dlls[2].timeDateStamp = 0x12345678;
    PeBuilder pe = WithText();
    AddImports(pe, dlls, kIdataVa, kIdataRaw);
    OpenImage open(pe.build());
    BuildImportTree(open.model);
    std::vector<imports::Descriptor> descriptors;
    imports::DescriptorWalk walk(open.model);
    while (const auto d = walk.next()) descriptors.push_back(*d);
    // The loop below pairs names with descriptors by index, which holds only if the walk returned
    // one descriptor for each DLL.
    ASSERT_EQ(descriptors.size(), dlls.size());
    // In order: descriptors, entries per table, function items and text bytes. With 4 entries per
    // table, the five imports of E.dll end as four rows and the notice.
    const Limits limits{100, 4, 100, 1 << 20};  // E.dll's rows end in the notice row
    // Runs all 25 ordered pairs, including a DLL over itself, as leftovers may depend on which
    // panel was the longer one.
    for (std::size_t a = 0; a < dlls.size(); ++a)
        for (std::size_t b = 0; b < dlls.size(); ++b) {
            SCOPED_TRACE(dlls[a].name + " then " + dlls[b].name);
            DescriptorPanel panel;
            imports::FillDescriptorPanel(open.model, dlls[a].name, descriptors[a], panel, limits);
            imports::FillDescriptorPanel(open.model, dlls[b].name, descriptors[b], panel, limits);
            DescriptorPanel fresh;
            imports::FillDescriptorPanel(open.model, dlls[b].name, descriptors[b], fresh, limits);
            EXPECT_EQ(panel.dllName, fresh.dllName);
            EXPECT_EQ(panel.found, fresh.found);
            EXPECT_EQ(panel.fields, fresh.fields);
            EXPECT_EQ(panel.caption, fresh.caption);
            EXPECT_EQ(panel.rows, fresh.rows);
            EXPECT_EQ(panel.rowsLeftOut, fresh.rowsLeftOut);
        }
}

TEST(ShowImportDescriptor, AnAddressTableThatDoesNotTranslateLeavesColumn3Empty) {
    PeBuilder pe = WithText();
    AddImports(pe, {{"K.dll", {ImportEntry::Ordinal(1)}}}, kIdataVa, kIdataRaw);
    // Breaks FirstThunk only. The lookup table still supplies the rows, and the panel still shows
    // the unusable RVA among its fields.
    pe.put32(DescriptorAt(0) + 16, 0x900000);
    OpenImage open(pe.build());
    BuildImportTree(open.model);
    const DescriptorPanel p = ShowImportDescriptor(open.model, "K.dll");
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.fields[4], "00900000");
    EXPECT_EQ(p.rows, (std::vector<Row>{{"80000001", "", "1", ""}}));
}

TEST(ShowImportDescriptor, AHintReadableButANameAtTheEndOfTheFile) {
    PeBuilder pe;
    pe.addSection({".idata", 0x1000, 0x1000, 0x1000, 0x400, 0});
    // With RVA 0x1000 at offset 0x400, the descriptor names RVA 0x10F0 (offset 0x4F0) and the
    // table at 0x1100 (offset 0x500), whose only entry leads to 0x1120 (offset 0x520).
    pe.put32(0x400, 0x1100).put32(0x40C, 0x10F0).putString(0x4F0, "A.dll").put32(0x500, 0x1120);
    pe.put16(0x520, 0x42);
    // The file ends at 0x522, right behind the two-byte hint, so the name has no byte left to
    // read.
    pe.nt32(pe::kImportDirectoryRva, 0x1000).fileSize(0x522);
    OpenImage open(pe.build());
    BuildImportTree(open.model);
    const DescriptorPanel p = ShowImportDescriptor(open.model, "A.dll");
    // The hint is kept although the name is unreadable. Column 3 is empty because this descriptor
    // was given no FirstThunk.
    EXPECT_EQ(p.rows, (std::vector<Row>{{"00001120", "00000042", "(name unreadable: RVA 00001120)", ""}}));
}

TEST(ImportWalk, DamagedImagesStillAgreeBetweenTreeAndPanel) {
    // Random damage to an ordinary import section, and random truncation: every
    // DLL item must be found again by its text, and the first descriptor of a
    // name lists, in table order, the functions its item shows reversed.
    std::mt19937 gen(11);
    PeBuilder base = WithText();
    AddImports(
        base,
        {{"KERNEL32.dll", {ImportEntry::Name("ExitProcess", 5), ImportEntry::Ordinal(16), ImportEntry::Name("B")}},
         {"USER32.dll", {ImportEntry::Name("MessageBoxA", 0x1BD)}},
         {"K.dll", {ImportEntry::Raw(0x80010010), ImportEntry::Name("Z")}}},
        kIdataVa, kIdataRaw);
    // Built once and copied for each round, so damage does not add up and a failing round depends
    // only on the generator's fixed seed.
    const std::vector<std::uint8_t> pristine = base.build();
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> bytes = pristine;
        const int damage = 1 + static_cast<int>(gen() % 12);
        for (int k = 0; k < damage; ++k) {
            // Aims at the first 256 bytes of the import section, where the descriptors begin, so
            // that most hits change something the walk reads.
            const std::size_t at = kIdataRaw + gen() % 0x100;
            // A third of the hits write a zero on purpose, since zeros end names, tables and the
            // directory; random bytes alone would seldom produce one.
            bytes[at] = (gen() % 3 == 0) ? 0 : static_cast<std::uint8_t>(gen());
        }
        // In about a third of the rounds the file also ends somewhere in the same 256 bytes, which
        // can cut through a descriptor or a table.
        if (gen() % 3 == 0) bytes.resize(kIdataRaw + gen() % 0x100);
        OpenImage open(std::move(bytes));
        const ImportTree tree = BuildImportTree(open.model);
        std::set<std::string> seen;
        for (std::size_t d = 0; d < tree.dllCount(); ++d) {
            const DescriptorPanel p = ShowImportDescriptor(open.model, tree.dllText(d));
            // Holds even for names that became unreadable or empty, because the lookup goes by the
            // item's text.
            ASSERT_TRUE(p.found) << "round " << round << " dll " << d;
            // Rows are compared only for the first DLL of a given name, since a later one would
            // lead to the first one's panel. A tree cut by a limit is skipped as well, because its
            // counts need not match the panel's.
            if (!seen.insert(std::string(tree.dllText(d))).second || tree.leftOut()) continue;
            ASSERT_EQ(p.rows.size(), tree.functionCount(d)) << "round " << round;
            // Row r is compared with function n - 1 - r: of three rows, row 0 matches function 2.
            for (std::size_t r = 0; r < p.rows.size(); ++r)
                EXPECT_EQ(p.rows[r][2], tree.functionText(d, p.rows.size() - 1 - r)) << "round " << round;
        }
    }
}

// ------------------------------------------------------------------ bounds

// A file whose directory makes far more work than its size: `descriptors`
// descriptors all naming one DLL and one lookup table of `entries` entries,
// each pointing at one hint/name.
std::vector<std::uint8_t> Amplifier(std::uint32_t descriptors, std::uint32_t entries, std::uint32_t nameLength = 1,
                                    bool nameTerminated = true) {
    // The section holds, in this order, the descriptors, one lookup table, one hint and name, and
    // the DLL name. For 5 descriptors and 4 entries the parts start at 0, 120, 140 and 150, and
    // the section is 152 bytes long.
    const std::uint32_t va = 0x1000, raw = 0x400;
    // One descriptor more than asked for stays all zero and ends the directory; the lookup table
    // below gets a zero entry in the same way.
    const std::uint32_t descBytes = 20 * (descriptors + 1);
    const std::uint32_t tableAt = descBytes;  // section offsets
    const std::uint32_t hintNameAt = tableAt + 4 * (entries + 1);
    const std::uint32_t dllNameAt = hintNameAt + 2 + 8;
    const std::uint32_t size = dllNameAt + nameLength + 1;
    std::vector<std::uint8_t> section(size, 0);
    const auto put32 = [&](std::uint32_t at, std::uint32_t v) {
        // Writes the lowest byte first, the byte order of PE fields.
        for (int i = 0; i < 4; ++i) section[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    for (std::uint32_t d = 0; d < descriptors; ++d) {
        // Lookup and address table are the same one, so column 3 of a panel repeats column 0.
        put32(20 * d, va + tableAt);
        put32(20 * d + 12, va + dllNameAt);
        put32(20 * d + 16, va + tableAt);
    }
    for (std::uint32_t e = 0; e < entries; ++e) put32(tableAt + 4 * e, va + hintNameAt);
    // The hint stays 0 and the name is the single letter F, which makes a function item cost one
    // byte of text.
    section[hintNameAt + 2] = 'F';
    std::fill_n(section.begin() + dllNameAt, nameLength, 'D');
    PeBuilder pe;
    pe.addSection({".idata", size, va, size, raw, 0});
    pe.putBytes(raw, section);
    pe.nt32(pe::kImportDirectoryRva, va);
    // Drops the last byte, the zero behind the DLL name, so that the name runs to the end of the
    // file.
    if (!nameTerminated) pe.fileSize(raw + dllNameAt + nameLength);
    return pe.build();
}

TEST(ImportBounds, SmallLimitsLeaveEntriesOutAndSaySo) {
    OpenImage open(Amplifier(5, 4));
    // The numbers passed in are descriptors, entries per table, function items and text bytes. The
    // result is the function count of each DLL, plus whether anything was left out.
    const auto shape = [&](Limits limits) {
        const ImportTree tree = BuildImportTree(open.model, limits);
        std::vector<std::size_t> counts;
        for (std::size_t d = 0; d < tree.dllCount(); ++d) counts.push_back(tree.functionCount(d));
        return std::make_pair(counts, tree.leftOut());
    };
    using Shape = std::pair<std::vector<std::size_t>, bool>;
    // Five DLLs with four functions each are what the image really holds; the cases below take
    // something away from that.
    EXPECT_EQ(shape({}), (Shape{{4, 4, 4, 4, 4}, false}));
    EXPECT_EQ(shape({5, 4, 100, 1 << 20}), (Shape{{4, 4, 4, 4, 4}, false})) << "limits just reached leave nothing out";
    EXPECT_EQ(shape({3, 4, 100, 1 << 20}), (Shape{{4, 4, 4}, true}));
    EXPECT_EQ(shape({5, 3, 100, 1 << 20}), (Shape{{3, 3, 3, 3, 3}, true}));
    // The item limit covers the whole tree and not a single DLL: 4 + 4 uses eight of the ten, so
    // the third DLL gets two.
    EXPECT_EQ(shape({5, 4, 10, 1 << 20}), (Shape{{4, 4, 2}, true}));
    EXPECT_EQ(shape({5, 4, 12, 1 << 20}), (Shape{{4, 4, 4}, true})) << "no DLL item stands bare for want of room";
    // Each DLL item is "D" and each function "F": 5 bytes a DLL.
    EXPECT_EQ(shape({5, 4, 100, 14}), (Shape{{4, 4, 3}, true}));
}

// A thunk list named from the tree is the list read again, row for row and
// number for number: in damaged images (names and hints at the end of the
// file, unreadable RVAs, ordinals) and where limits cut the tree or the list
// short, on each side of each limit.
TEST(ImportWalk, AThunkListNamedFromTheTreeIsTheListReadAgain) {
    using imports::ThunkList;
    // Compares two ways of filling one list: the first overload reads the names from the image,
    // the second is given the tree and the DLL's index in it.
    const auto same = [](const model::Image& image, const Limits& limits, const std::string& what) {
        ImportTree tree;
        BuildImportTree(image, tree, limits);
        // The walk gets the tree's descriptor limit and moves in step with d, so its descriptor is
        // the one behind the tree's DLL d.
        imports::DescriptorWalk walk(image, limits.descriptors);
        for (std::size_t d = 0; d < tree.dllCount(); ++d) {
            const auto descriptor = walk.next();
            ASSERT_TRUE(descriptor) << what;
            ThunkList read, named;
            imports::FillThunkList(image, *descriptor, read, limits);
            imports::FillThunkList(image, *descriptor, tree, d, named, limits);
            ASSERT_EQ(named.size(), read.size()) << what << " dll " << d;
            EXPECT_EQ(named.leftOut, read.leftOut) << what << " dll " << d;
            for (std::size_t r = 0; r < read.size(); ++r) {
                SCOPED_TRACE(what + " dll " + std::to_string(d) + " row " + std::to_string(r));
                const imports::ThunkRowValues &a = read.values[r], &b = named.values[r];
                // Ties the numbers and flags into one comparison, so a difference in a flag such
                // as hasHint counts even where the shown texts agree.
                EXPECT_EQ(std::tie(a.entry, a.address, a.hint, a.hasHint, a.hasAddress, a.byOrdinal, a.ordinal,
                                   a.nameReadable),
                          std::tie(b.entry, b.address, b.hint, b.hasHint, b.hasAddress, b.byOrdinal, b.ordinal,
                                   b.nameReadable));
                EXPECT_EQ(named.names[r], read.names[r]);
                // Checks the four shown columns as well, since those are what a reader of the list
                // gets to see.
                for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(named[r][c], read[r][c]);
            }
        }
    };
    std::mt19937 gen(7);
    PeBuilder base = WithText();
    AddImports(
        base,
        {{"KERNEL32.dll", {ImportEntry::Name("ExitProcess", 5), ImportEntry::Ordinal(16), ImportEntry::Name("B")}},
         {"USER32.dll", {ImportEntry::Name("MessageBoxA", 0x1BD), ImportEntry::Name("")}},
         {"K.dll", {ImportEntry::Raw(0x80010010), ImportEntry::Name("Z"), ImportEntry::Raw(0x7FFFFFF0)}}},
        kIdataVa, kIdataRaw);
    const std::vector<std::uint8_t> pristine = base.build();
    for (int round = 0; round < 300; ++round) {
        // The loop bound below is drawn again on each pass, so a round changes at most seven bytes
        // and some rounds change none.
        std::vector<std::uint8_t> bytes = pristine;
        for (int k = 0; k < static_cast<int>(gen() % 8); ++k)
            bytes[kIdataRaw + gen() % 0x100] = (gen() % 3 == 0) ? 0 : static_cast<std::uint8_t>(gen());
        // Half of the rounds cut the file, so names and hints at its end turn up often.
        if (gen() % 2 == 0) bytes.resize(kIdataRaw + gen() % 0x100);
        OpenImage open(std::move(bytes));
        // Empty braces stand for the default limits, so here it is the damage that differs from
        // round to round.
        same(open.model, {}, "round " + std::to_string(round));
    }
    // The table and text limits of the tree are also the list's: "D" and "F"
    // take five bytes a DLL, a function item one.
    OpenImage amplified(Amplifier(3, 4));
    // Three DLLs of "D" and four "F" need 15 bytes: 15 just holds the tree and 14 drops its last
    // function. One list needs 4 bytes for its names, so 4 holds it and 3 cuts it. Nine function
    // items end the tree inside the third DLL, and three entries per table shorten every table.
    for (const Limits limits :
         {Limits{3, 4, 100, 1 << 20}, Limits{3, 3, 100, 1 << 20}, Limits{3, 4, 9, 1 << 20}, Limits{3, 4, 100, 14},
          Limits{3, 4, 100, 15}, Limits{3, 4, 100, 3}, Limits{3, 4, 100, 4}})
        same(amplified.model, limits,
             "limits " + std::to_string(limits.entriesPerTable) + " " + std::to_string(limits.functionItems) + " " +
                 std::to_string(limits.textBytes));
}

TEST(ImportBounds, ThunkRowsAreCappedWithANoticeRowWithoutAnAddress) {
    OpenImage open(Amplifier(1, 6));
    BuildImportTree(open.model);
    const DescriptorPanel p = ShowImportDescriptor(open.model, "D", {10, 4, 100, 1 << 20});
    // Four rows for the entry limit and one more for the notice, from a table of six entries.
    ASSERT_EQ(p.rows.size(), 5u);
    EXPECT_TRUE(p.rowsLeftOut);
    EXPECT_EQ(p.rows[3][2], "F");
    EXPECT_EQ(p.rows[3][3], p.rows[3][0]);
    // The notice stands in the name column with the other cells empty, so it cannot be taken for
    // an import.
    EXPECT_EQ(p.rows[4], (Row{"", "", std::string(imports::kEntriesLeftOutText), ""}));
    // A limit equal to the table's length leaves nothing out, so neither the notice nor the flag
    // may appear.
    const DescriptorPanel whole = ShowImportDescriptor(open.model, "D", {10, 6, 100, 1 << 20});
    EXPECT_EQ(whole.rows.size(), 6u);
    EXPECT_FALSE(whole.rowsLeftOut);
}

struct BudgetCase {
    const char* what;
    std::vector<ImportEntry> entries;
    // These are names as well as ordinals in decimal, since both are shown in that column.
    std::vector<std::string> shown;  // column 2 of the rows before any notice row
    bool leftOut;
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.what; }

class ThunkRowTextBudget : public ::testing::TestWithParam<BudgetCase> {};

// The thunk list's names share one text budget (10 bytes here); the row whose
// name would pass what is left, and every row after it, give way to the notice row.
TEST_P(ThunkRowTextBudget, EndsInTheNoticeRowOnceTheNamesPassIt) {
    PeBuilder pe = WithText();
    AddImports(pe, {{"K.dll", GetParam().entries}}, kIdataVa, kIdataRaw);
    OpenImage open(pe.build());
    BuildImportTree(open.model);
    // Only the text limit of 10 bytes can take effect; the other limits are far above the few
    // entries of a case.
    const DescriptorPanel p = ShowImportDescriptor(open.model, "K.dll", {100, 100, 100, 10});
    std::vector<std::string> names;
    for (const Row& row : p.rows) names.push_back(row[2]);
    std::vector<std::string> expected = GetParam().shown;
    // The notice is expected exactly when something was left out, so a missing one and a needless
    // one both fail.
    if (GetParam().leftOut) expected.emplace_back(imports::kEntriesLeftOutText);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(p.rowsLeftOut, GetParam().leftOut);
}

// An ordinal costs its decimal digits: 8 letters and "16" make exactly 10 bytes, while 9 letters
// and "16" make 11. In the last case "F" would still fit after the 9 letters, but the list has
// already ended at the ordinal and does not go on to smaller texts.
INSTANTIATE_TEST_SUITE_P(
    Edges, ThunkRowTextBudget,
    ::testing::Values(BudgetCase{"names that use it up exactly",
                                 {ImportEntry::Name("FFFF"), ImportEntry::Name("FFF"), ImportEntry::Name("FFF")},
                                 {"FFFF", "FFF", "FFF"},
                                 false},
                      BudgetCase{"the last name one byte past what is left",
                                 {ImportEntry::Name("FFFF"), ImportEntry::Name("FFF"), ImportEntry::Name("FFFF")},
                                 {"FFFF", "FFF"},
                                 true},
                      BudgetCase{
                          "one name one byte past the whole budget", {ImportEntry::Name("FFFFFFFFFFF")}, {}, true},
                      BudgetCase{"an ordinal that uses it up exactly",
                                 {ImportEntry::Name("FFFFFFFF"), ImportEntry::Ordinal(16)},
                                 {"FFFFFFFF", "16"},
                                 false},
                      BudgetCase{"an ordinal past what is left, and a name that would fit after it",
                                 {ImportEntry::Name("FFFFFFFFF"), ImportEntry::Ordinal(16), ImportEntry::Name("F")},
                                 {"FFFFFFFFF"},
                                 true}));

TEST(ImportBounds, ManyDescriptorsSharingOneHugeTableStopAtTheFunctionLimit) {
    // 50,000 descriptors x 200,000 entries would be 10^10 items from under 2 MB.
    OpenImage open(Amplifier(50'000, 200'000));
    const ImportTree tree = BuildImportTree(open.model);
    EXPECT_TRUE(tree.leftOut());
    // Equal, not merely below: the tree fills up to the limit before it stops.
    EXPECT_EQ(tree.totalFunctions(), imports::kDefaultLimits.functionItems);
    for (std::size_t d = 0; d < tree.dllCount(); ++d)
        ASSERT_LE(tree.functionCount(d), imports::kDefaultLimits.entriesPerTable);
    // A panel covers one DLL, so it is the limit per table that cuts it, and the extra row is the
    // notice.
    const DescriptorPanel p = ShowImportDescriptor(open.model, "D");
    EXPECT_TRUE(p.rowsLeftOut);
    EXPECT_EQ(p.rows.size(), imports::kDefaultLimits.entriesPerTable + 1);
}

TEST(ImportBounds, NamesRunningToTheEndOfALargeFileStopAtTheTextLimit) {
    // 40,000 descriptors naming one 2 MB string that has no zero before the end of the file.
    OpenImage open(Amplifier(40'000, 0, 2 << 20, false));
    // The lookup tables are empty, so the text consists of DLL names alone. Kept in full they
    // would take 40,000 times 2 MiB, about 84 GB.
    const ImportTree tree = BuildImportTree(open.model);
    EXPECT_TRUE(tree.leftOut());
    // At most and not equal, because names are not cut to size and the end of the budget may
    // therefore stay unused.
    EXPECT_LE(tree.textBytes(), imports::kDefaultLimits.textBytes);
    ASSERT_GT(tree.dllCount(), 0u);
    EXPECT_EQ(tree.dllText(0).size(), std::size_t{2} << 20) << "names that fit are whole";
}

}  // namespace
}  // namespace korvane

namespace korvane::imports {
namespace {

// Other suites lean on the sample image showing its two DLLs.
TEST(SampleImage, ShowsItsTwoDllsAndTheirFunctions) {
    const auto bytes = test::SampleImage();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    ASSERT_TRUE(image.valid());
    const ImportTree tree = BuildImportTree(image, kDefaultLimits);
    ASSERT_EQ(tree.dllCount(), 2u);
    EXPECT_EQ(tree.dllText(0), "KERNEL32.dll");
    // Function 0 of a DLL is the last entry of its lookup table, as the tree reverses the order.
    EXPECT_EQ(tree.functionText(0, 0), "GetModuleHandleA");
    EXPECT_EQ(tree.dllText(1), "USER32.dll");
    // This import is by ordinal, so its item is the number in decimal.
    EXPECT_EQ(tree.functionText(1, 0), "16");
}

}  // namespace
}  // namespace korvane::imports
