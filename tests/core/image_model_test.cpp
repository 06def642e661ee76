// The image model: the same values whichever way its bytes came, whichever
// table is asked for first; and RVAs of the directories beyond the imports
// read as the loader maps the headers.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "dump/dump_walk.h"
#include "image/image_file.h"
#include "model/clr/clr_texts.h"
#include "model/debug/debug_texts.h"
#include "model/image.h"
#include "model/overlay/overlay_texts.h"
#include "model/rich/rich_texts.h"
#include "model/tls/tls_texts.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using test::PeBuilder;

// Everything the model holds, as comparable values: the headers' bytes, the
// sections, the tree's texts, every DLL's thunk rows and the export rows.
struct Snapshot {
    std::vector<std::uint8_t> headers;
    std::vector<std::array<std::uint32_t, 5>> sections;
    std::vector<std::string> tree;
    std::vector<std::string> thunks;
    std::vector<std::string> exports;
    std::vector<std::string> directory;
    bool operator==(const Snapshot&) const = default;
};

void TakeImports(const model::Image& image, Snapshot& s) {
    const imports::ImportTree& tree = image.importTree();
    for (std::size_t d = 0; d < tree.dllCount(); ++d) {
        s.tree.emplace_back(tree.dllText(d));
        for (std::size_t f = 0; f < tree.functionCount(d); ++f)
            s.tree.push_back("  " + std::string(tree.functionText(d, f)));
    }
    imports::DescriptorWalk walk(image);
    while (const auto d = walk.next()) {
        imports::ThunkList list;
        imports::FillThunkList(image, *d, list);
        for (std::size_t r = 0; r < list.size(); ++r) {
            const imports::ThunkRowText row = list[r];
            s.thunks.push_back(std::string(row[0]) + "|" + std::string(row[1]) + "|" + std::string(row[2]) + "|" +
                               std::string(row[3]));
        }
    }
}

void TakeDirectory(const model::Image& image, Snapshot& s) {
    const imports::ImportDirectory& directory = image.importDirectory();
    for (const imports::ImportedDll& dll : directory.dlls) {
        s.directory.push_back(std::to_string(dll.offset) + " " + (dll.nameReadable ? std::string(dll.name) : "?") +
                              " " + std::to_string(dll.descriptor.firstThunk));
        for (std::size_t r = 0; r < dll.thunks.size(); ++r) {
            const imports::ThunkRowValues& v = dll.thunks.values[r];
            s.directory.push_back(std::to_string(v.entry) + " " + std::to_string(v.address) + " " +
                                  std::to_string(v.byOrdinal) + std::to_string(v.nameReadable) + " " +
                                  std::string(dll.thunks.names[r]));
        }
    }
    s.directory.push_back(directory.leftOut ? "left out" : "whole");
}

void TakeExports(const model::Image& image, Snapshot& s) {
    const exports::ExportTable& table = image.exports();
    for (const std::string& f : exports::DirectoryFieldTexts(table)) s.exports.push_back(f);
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        const auto cells = exports::RowTexts(table, table.row(r));
        s.exports.push_back(cells[0] + "|" + cells[1] + "|" + cells[2] + "|" + cells[3]);
    }
}

Snapshot Take(const model::Image& image, bool exportsFirst) {
    Snapshot s;
    if (exportsFirst) {
        TakeExports(image, s);
        TakeDirectory(image, s);
    }
    TakeImports(image, s);
    if (!exportsFirst) {
        TakeDirectory(image, s);
        TakeExports(image, s);
    }
    const pe::ImageHeaders& h = image.headers();
    s.headers.assign(h.dosHeader.begin(), h.dosHeader.end());
    s.headers.insert(s.headers.end(), h.ntHeaders.begin(), h.ntHeaders.end());
    for (const pe::SectionHeader& sh : image.sections())
        s.sections.push_back(
            {sh.virtualSize, sh.virtualAddress, sh.sizeOfRawData, sh.pointerToRawData, sh.characteristics});
    return s;
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    for (const char* name : {"sample.exe", "sample64.exe", "exports.dll", "exports64.dll", "hostile_exports.dll",
                             "odd_imports.exe", "no_sections.exe", "tiny64.exe", "truncated_table.exe"})
        files.push_back(std::string(KORVANE_SOURCE_DIR) + "/fuzz/corpus/" + name);
    return files;
}

TEST(ImageModel, IsTheSameFromAMappedFileStandardInputAndMemoryInAnyOrderOfAsking) {
    for (const std::string& path : CorpusFiles()) {
        SCOPED_TRACE(path);
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);

        // In memory.
        const model::Image inMemory(ByteView(bytes.data(), bytes.size()));
        ASSERT_TRUE(inMemory.valid());

        // A mapped file, opened as the viewer opens it.
        LoadedImage mapped;
        ASSERT_TRUE(LoadImage(mapped, path, Holding::Shared));
        const model::Image fromFile(mapped.viewBase);
        // The same mapping, with the headers and section table the open judged and built.
        const model::Image fromOpen(mapped.viewBase, mapped, mapped.sections);

        // Standard input, read as korvane-dump reads it: through a pipe into a file in memory.
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        ASSERT_EQ(::write(pipeEnds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(pipeEnds[1]);
        std::string reason;
        const int fd = dump::ReadWhole(pipeEnds[0], std::size_t{1} << 30, reason);
        ::close(pipeEnds[0]);
        ASSERT_GE(fd, 0) << reason;
        LoadedImage piped;
        ASSERT_TRUE(LoadImage(piped, "/proc/self/fd/" + std::to_string(fd), Holding::Shared));
        const model::Image fromStdin(piped.viewBase);

        const Snapshot expected = Take(inMemory, false);
        EXPECT_EQ(Take(fromFile, true), expected);
        EXPECT_EQ(Take(fromOpen, false), expected);
        EXPECT_EQ(Take(fromStdin, false), expected);
        EXPECT_EQ(Take(inMemory, true), expected);
        ReleaseImage(piped);
        ::close(fd);
        ReleaseImage(mapped);
    }
}

// A file opened shared is read whole up to 256 KiB and mapped past it: the
// same bytes either way, a buffer a thread's next file reuses, and a file
// cut short after the open found changed on both sides of the edge.
TEST(ImageModel, ASharedOpenReadsSmallFilesWholeAndMapsBigOnesWithTheSameChecks) {
    const test::TempDir dir;
    const std::vector<std::uint8_t> head = PeBuilder().addSection({".data", 0x1000, 0x1000, 0x400, 0x400}).build();
    constexpr std::size_t kEdge = std::size_t{256} << 10;
    for (const std::size_t size : {std::size_t{4096}, std::size_t{4097}, kEdge, kEdge + 1}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes = head;
        ASSERT_LE(bytes.size(), size);
        bytes.resize(size);
        for (std::size_t i = head.size(); i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
        const std::string path = dir.write("image.exe", bytes);

        LoadedImage loaded;
        ASSERT_TRUE(LoadImage(loaded, path, Holding::Shared));
        const bool read = size <= kEdge;
        EXPECT_EQ(loaded.mappingHandle.isMapped(), !read);
        EXPECT_EQ(loaded.bytesRead != nullptr, read);
        ASSERT_EQ(loaded.viewBase.size(), size);
        EXPECT_EQ(std::vector<std::uint8_t>(loaded.viewBase.data(), loaded.viewBase.data() + size), bytes);
        EXPECT_FALSE(BytesChangedSinceOpen(loaded));

        // Closed and opened again on this thread: the same room, no new buffer.
        const std::uint8_t* room = loaded.bytesRead.get();
        ReleaseImage(loaded);
        ASSERT_TRUE(LoadImage(loaded, path, Holding::Shared));
        if (read) {
            EXPECT_EQ(loaded.bytesRead.get(), room);
        }

        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size - 1)), 0);
        EXPECT_TRUE(BytesChangedSinceOpen(loaded));
        ReleaseImage(loaded);
        EXPECT_EQ(loaded.bytesRead, nullptr);
    }
}

// The selected DLL's descriptor is found however the model was built and
// whether or not its tree was asked for first.
TEST(ImageModel, FindsADescriptorWithoutTheTreeBuiltFirst) {
    const std::vector<std::uint8_t> bytes = test::SampleImage();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const imports::DescriptorPanel panel = imports::ShowImportDescriptor(image, "USER32.dll");
    EXPECT_TRUE(panel.found);
    EXPECT_FALSE(panel.rows.empty());
}

// The directory whole: each descriptor where it lies with its rows, and
// the limits on descriptors and on rows in all, on each side of their edge.
TEST(ImageModel, TheImportDirectoryHoldsEveryDescriptorWithinItsLimits) {
    const std::vector<std::uint8_t> bytes = test::SampleImage();
    const model::Image whole(ByteView(bytes.data(), bytes.size()));
    const imports::ImportDirectory& d = whole.importDirectory();
    ASSERT_EQ(d.dlls.size(), 2u);
    EXPECT_FALSE(d.leftOut);
    EXPECT_EQ(d.dlls[0].name, "KERNEL32.dll");
    EXPECT_EQ(d.dlls[1].name, "USER32.dll");
    EXPECT_EQ(d.dlls[1].offset, d.dlls[0].offset + pe::kImportDescriptorSize);
    const std::size_t firstRows = d.dlls[0].thunks.size();
    ASSERT_GT(firstRows, 0u);
    struct Case {
        imports::Limits limits;
        std::size_t dlls;
        bool leftOut;
    };
    const imports::Limits base = imports::kDefaultLimits;
    for (const Case& c : {Case{{1, base.entriesPerTable, base.functionItems, base.textBytes}, 1, true},
                          Case{{2, base.entriesPerTable, base.functionItems, base.textBytes}, 2, false},
                          Case{{2, base.entriesPerTable, firstRows, base.textBytes}, 1, true},
                          Case{{2, base.entriesPerTable, firstRows + 1, base.textBytes}, 2, false}}) {
        model::Limits limits;
        limits.imports = c.limits;
        const model::Image image(ByteView(bytes.data(), bytes.size()), nullptr, limits);
        EXPECT_EQ(image.importDirectory().dlls.size(), c.dlls);
        EXPECT_EQ(image.importDirectory().leftOut, c.leftOut);
    }
}

TEST(ImageModel, ListsTheSectionsOfBytesInMemory) {
    const std::vector<std::uint8_t> bytes = test::SampleImage();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    LoadedImage adopted;
    ASSERT_TRUE(AdoptImageBytes(adopted, ByteView(bytes.data(), bytes.size())));
    EXPECT_EQ(image.sections().size(), adopted.numberOfSections());
    EXPECT_EQ(image.sections().size(), 4u);
}

TEST(ImageModel, RefusedBytesSayWhyAndHoldNothing) {
    const std::vector<std::uint8_t> bytes(63, 0);
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    EXPECT_FALSE(image.valid());
    ASSERT_TRUE(image.error());
    EXPECT_EQ(image.error()->kind, pe::OpenErrorKind::TooShort);
    EXPECT_TRUE(image.sections().empty());
    EXPECT_EQ(image.importTree().dllCount(), 0u);
    EXPECT_FALSE(image.exports().present());
}

// An RVA below SizeOfHeaders and below every section lies in the headers
// for the loader; the sections' own rule (the converter's, the imports')
// is left as it is.
TEST(ImageModel, LoaderRvasBelowTheHeadersEndAndTheFirstSectionAreFileOffsets) {
    PeBuilder pe;  // SizeOfHeaders 0x400
    pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
    const std::vector<std::uint8_t> bytes = pe.build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    ASSERT_EQ(image.nt().optional.sizeOfHeaders, 0x400u);
    struct Case {
        std::uint32_t rva;
        std::optional<std::uint32_t> loader;
    };
    for (const Case c :
         {Case{0, 0u}, Case{0x3FF, 0x3FFu}, Case{0x400, std::nullopt}, Case{0x1000, 0x400u}, Case{0x11FF, 0x5FFu}}) {
        SCOPED_TRACE(c.rva);
        EXPECT_EQ(image.loaderRvaToOffset(c.rva), c.loader);
    }
    // Past the headers and below the first section the loader maps zeros: no offset,
    // where the section table's rule alone wraps round.
    EXPECT_TRUE(image.rvaToOffset(0x400).has_value());
    // Below the first section only: a section that starts inside the headers keeps its own rule.
    PeBuilder low;
    low.addSection({".low", 0x100, 0x100, 0x200, 0x600, 0x60000020});
    const std::vector<std::uint8_t> lowBytes = low.build();
    const model::Image lowImage(ByteView(lowBytes.data(), lowBytes.size()));
    EXPECT_EQ(lowImage.loaderRvaToOffset(0xFF), 0xFFu);
    EXPECT_EQ(lowImage.loaderRvaToOffset(0x100), 0x600u);
}

// A section table out of address order: the loader's rule finds the section
// that holds the RVA, where the table's rule alone picks the first that ends above it.
TEST(ImageModel, LoaderRvasFindTheirSectionInATableOutOfAddressOrder) {
    PeBuilder pe;
    pe.addSection({".late", 0x200, 0x3000, 0x200, 0x600, 0x40000040});
    pe.addSection({".early", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    const std::vector<std::uint8_t> bytes = pe.build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    struct Case {
        std::uint32_t rva;
        std::optional<std::uint32_t> loader;
    };
    for (const Case c :
         {Case{0x1000, 0x400u}, Case{0x11FF, 0x5FFu}, Case{0x1200, std::nullopt}, Case{0x2FFF, std::nullopt},
          Case{0x3000, 0x600u}, Case{0x31FF, 0x7FFu}, Case{0x3200, std::nullopt}}) {
        SCOPED_TRACE(c.rva);
        EXPECT_EQ(image.loaderRvaToOffset(c.rva), c.loader);
    }
    // The table's rule, which the converter and the imports keep, takes .late for .early's RVAs.
    EXPECT_EQ(image.rvaToOffset(0x1000), 0x1000u - 0x3000u + 0x600u);
}

// An export directory inside the headers, or in an image without sections,
// is read where the loader finds it (it was shown as absent before).
TEST(ImageModel, AnExportDirectoryInTheHeadersIsRead) {
    for (const bool withSection : {false, true}) {
        SCOPED_TRACE(withSection);
        PeBuilder pe;
        if (withSection) pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
        test::ExportSpec spec;
        spec.dllName = "hdr.dll";
        spec.functions = {0x1010};
        spec.names = {{"InHeaders", 0}};
        // The directory and its tables at RVA 0x200, file offset 0x200, inside the 0x400 bytes of headers.
        // AddExports adds an .edata section for them: the section count leaves it out.
        test::AddExports(pe, spec, 0x200, 0x200);
        pe.numberOfSections(withSection ? 1 : 0);
        const std::vector<std::uint8_t> bytes = pe.build();
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        const exports::ExportTable& table = image.exports();
        ASSERT_TRUE(table.present());
        EXPECT_EQ(table.dllName(), "hdr.dll");
        ASSERT_EQ(table.rowCount(), 1u);
        EXPECT_EQ(table.name(table.row(0)), "InHeaders");
    }
}

// The texts of every field of a list, to compare two decodings by.
std::vector<std::string> Texts(const model::FieldTexts& fields) {
    std::vector<std::string> out;
    for (const model::FieldText& f : fields) out.push_back(std::string(f.label) + "=" + f.text);
    return out;
}

// The directories beyond the import and export tables: each decoded once,
// on first use, as its decoder decodes it with the model's limits.
TEST(ImageModel, TheOtherDirectoriesAreDecodedOnceAsTheirDecodersDecodeThem) {
    for (const char* name : {"directories.exe", "directories64.dll", "hostile_directories.exe", "sample.exe"}) {
        SCOPED_TRACE(name);
        const auto bytes = test::ReadFileBytes(std::string(KORVANE_SOURCE_DIR) + "/fuzz/corpus/" + name);
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        ASSERT_TRUE(image.valid());
        EXPECT_EQ(&image.rich(), &image.rich());
        EXPECT_EQ(&image.debug(), &image.debug());
        EXPECT_EQ(&image.tls(), &image.tls());
        EXPECT_EQ(&image.clr(), &image.clr());
        EXPECT_EQ(&image.overlay(), &image.overlay());
        EXPECT_EQ(Texts(model::rich::HeaderFields(image.rich())),
                  Texts(model::rich::HeaderFields(model::rich::DecodeRichHeader(image))));
        EXPECT_EQ(image.debug().entries.size(), model::debug::DecodeDebugDirectory(image).entries.size());
        EXPECT_EQ(Texts(model::debug::DirectoryFields(image.debug())),
                  Texts(model::debug::DirectoryFields(model::debug::DecodeDebugDirectory(image))));
        EXPECT_EQ(Texts(model::tls::DirectoryFields(image.tls())),
                  Texts(model::tls::DirectoryFields(model::tls::DecodeTlsDirectory(image))));
        EXPECT_EQ(Texts(model::clr::HeaderFields(image.clr())),
                  Texts(model::clr::HeaderFields(model::clr::DecodeClrHeader(image))));
        EXPECT_EQ(Texts(model::overlay::OverlayFields(image.overlay())),
                  Texts(model::overlay::OverlayFields(model::overlay::DecodeOverlay(image))));
    }
}

// Each directory's limits reach its decoder: on either side of what the image holds.
TEST(ImageModel, TheOtherDirectoriesAreDecodedWithinTheModelsLimits) {
    const auto load = [](const char* name) {
        return test::ReadFileBytes(std::string(KORVANE_SOURCE_DIR) + "/fuzz/corpus/" + name);
    };
    const auto bytes = load("directories.exe"), bytes64 = load("directories64.dll");
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(n);
        model::Limits limits;
        limits.debug.entries = n;  // the image has 2 entries and 2 callbacks
        limits.tls.callbacks = n;
        limits.clr.streams = n + 3;  // and 5 streams
        limits.overlay.firstBytes = n;
        // The Rich header's key ends at 0xB0, before e_lfanew.
        limits.rich.searchBytes = 0xAF + static_cast<std::uint32_t>(n - 1);
        const model::Image image(ByteView(bytes.data(), bytes.size()), nullptr, limits);
        EXPECT_EQ(image.debug().leftOut, n == 1);
        EXPECT_EQ(image.debug().entries.size(), n);
        EXPECT_EQ(image.tls().listEnd == model::tls::ListEnd::Limit, n == 1);
        EXPECT_EQ(image.overlay().firstBytes.size(), n);
        EXPECT_EQ(image.rich().searchCut, n == 1);
        EXPECT_EQ(image.rich().present(), n == 2);
        const model::Image image64(ByteView(bytes64.data(), bytes64.size()), nullptr, limits);
        EXPECT_EQ(image64.clr().metadata.streamsEnd == model::clr::StreamsEnd::Limit, n == 1);
        EXPECT_EQ(image64.clr().metadata.streams.size(), n + 3);
    }
}

}  // namespace
}  // namespace korvane
