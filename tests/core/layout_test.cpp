// The layout as values, its entropies and its picture's geometry, on images
// built in code: every band where its header puts it, cut to the file and
// flagged past its end, the overlay on both sides of a certificate table,
// each band's pixels as the axis maps its offsets, and entropy equal to
// pefile's where pefile is on the machine.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "image/image_file.h"
#include "model/image.h"
#include "model/layout/entropy.h"
#include "model/layout/layout.h"
#include "model/layout/layout_scene.h"
#include "model/layout/layout_svg.h"
#include "model/layout/layout_texts.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using namespace model::layout;
using test::PeBuilder;
using test::SectionSpec;

std::vector<const FileBand*> BandsOf(const Layout& l, FileBandKind kind) {
    std::vector<const FileBand*> out;
    for (const FileBand& b : l.fileBands)
        if (b.kind == kind) out.push_back(&b);
    return out;
}

const FileBand& SectionBand(const Layout& l, std::uint32_t section) {
    return l.fileBands.at(l.sectionFileBand.at(section));
}

const SceneRect* RectOf(const Scene& s, ItemKind kind, std::uint32_t index) {
    for (const SceneRect& r : s.rects)
        if (r.ref.kind == kind && r.ref.index == index) return &r;
    return nullptr;
}

SceneMetrics Metrics(double width = 1000, double height = 300) {
    SceneMetrics m;
    m.width = width;
    m.height = height;
    m.textHeight = 14;
    return m;
}

ViewState Whole(const Layout& l) { return {WholeAxis(l.fileSize), WholeAxis(l.memoryExtent)}; }

// A section's band starts and ends at its offsets as the file axis maps them,
// and its memory band at its RVAs; one narrower than a pixel is a pixel wide.
void ExpectDrawnAt(const Scene& s, const Layout& l, std::uint32_t section) {
    SCOPED_TRACE("section " + std::to_string(section));
    const FileBand& f = SectionBand(l, section);
    const SceneRect* r = RectOf(s, ItemKind::FileBand, l.sectionFileBand[section]);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->x, s.file.toX(static_cast<double>(f.offset)), 1e-9);
    EXPECT_NEAR(r->w, std::max(1.0, s.file.toX(static_cast<double>(f.end())) - r->x), 1e-9);
    const MemoryBand& m = l.memoryBands.at(l.sectionMemoryBand[section]);
    const SceneRect* mr = RectOf(s, ItemKind::MemoryBand, l.sectionMemoryBand[section]);
    ASSERT_NE(mr, nullptr);
    EXPECT_NEAR(mr->x, s.memory.toX(static_cast<double>(m.rva)), 1e-9);
    EXPECT_NEAR(mr->w, std::max(1.0, s.memory.toX(static_cast<double>(m.end())) - mr->x), 1e-9);
}

TEST(Layout, PutsHeadersSectionsAndGapsAlongTheFileAndSectionsInMemory) {
    const auto bytes = PeBuilder()
                           .addSection({".text", 0x1A00, 0x1000, 0x1C00, 0x400, 0x60000020})
                           .addSection({".data", 0x300, 0x3000, 0x200, 0x2200, 0xC0000040})
                           .build();
    ASSERT_EQ(bytes.size(), 0x2400u);
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const Layout l = BuildLayout(image);
    EXPECT_EQ(l.fileSize, 0x2400u);
    EXPECT_EQ(l.sizeOfImage, 0x5000u);
    EXPECT_EQ(l.memoryExtent, 0x5000u);
    ASSERT_EQ(l.fileBands.size(), 4u);
    EXPECT_EQ(l.fileBands[0].kind, FileBandKind::Headers);
    EXPECT_EQ(l.fileBands[0].size, 0x400u);
    EXPECT_EQ(SectionBand(l, 0).offset, 0x400u);
    EXPECT_EQ(SectionBand(l, 0).size, 0x1C00u);
    // Between .text's end (0x2000) and .data (0x2200): bytes nobody holds.
    const auto gaps = BandsOf(l, FileBandKind::Gap);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0]->offset, 0x2000u);
    EXPECT_EQ(gaps[0]->size, 0x200u);
    EXPECT_EQ(SectionBand(l, 1).end(), 0x2400u);
    EXPECT_TRUE(BandsOf(l, FileBandKind::Overlay).empty());
    EXPECT_EQ(l.rawEnd, 0x2400u);
    EXPECT_EQ(l.overlaySize, 0u);
    EXPECT_EQ(l.fileLanes, 1);
    ASSERT_EQ(l.memoryBands.size(), 3u);
    EXPECT_EQ(l.memoryBands[l.sectionMemoryBand[0]].rva, 0x1000u);
    EXPECT_EQ(l.memoryBands[l.sectionMemoryBand[0]].size, 0x1A00u);
    // The headers and both sections joined to their virtual ranges.
    EXPECT_EQ(l.joins.size(), 3u);
    ASSERT_TRUE(l.entryPoint);
    EXPECT_EQ(l.entryPoint->rva, 0x1000u);
    EXPECT_EQ(l.entryPoint->fileOffset, 0x400u);

    const Scene s = BuildScene(l, nullptr, Whole(l), Metrics());
    ExpectDrawnAt(s, l, 0);
    ExpectDrawnAt(s, l, 1);
    EXPECT_EQ(s.joins.size(), 3u);
    // The end of the file is the axis' right end; SizeOfImage memory's.
    EXPECT_DOUBLE_EQ(s.file.toX(0x2400), s.file.right);
    EXPECT_DOUBLE_EQ(s.memory.toX(0x5000), s.memory.right);
}

TEST(Layout, OverlappingSectionsGoToRowsOfTheirOwnEachAtItsOffsets) {
    const auto bytes = PeBuilder()
                           .addSection({"A", 0x1000, 0x1000, 0x800, 0x400})
                           .addSection({"B", 0x1000, 0x2000, 0x800, 0x800})  // overlaps A's second half
                           .addSection({"C", 0x1000, 0x3000, 0x400, 0xC00})  // after A: beside it again
                           .build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const Layout l = BuildLayout(image);
    EXPECT_EQ(l.fileLanes, 2);
    EXPECT_EQ(SectionBand(l, 0).lane, 0);
    EXPECT_EQ(SectionBand(l, 1).lane, 1);
    EXPECT_EQ(SectionBand(l, 2).lane, 0);
    EXPECT_TRUE(BandsOf(l, FileBandKind::Gap).empty());
    const Scene s = BuildScene(l, nullptr, Whole(l), Metrics());
    for (std::uint32_t i = 0; i < 3; ++i) ExpectDrawnAt(s, l, i);
    EXPECT_GT(RectOf(s, ItemKind::FileBand, l.sectionFileBand[1])->y,
              RectOf(s, ItemKind::FileBand, l.sectionFileBand[0])->y);
}

TEST(Layout, ASectionPastTheEndOfTheFileIsCutThereAndFlagged) {
    struct Case {
        const char* what;
        std::uint32_t pointer, rawSize;
        std::uint64_t inFile;
        bool pastEnd;
    };
    // The file is 0x1000 bytes long.
    for (const Case& c :
         {Case{"ends at the end", 0x800, 0x800, 0x800, false}, Case{"one byte past it", 0x800, 0x801, 0x800, true},
          Case{"starts at the end", 0x1000, 0x200, 0, true}, Case{"starts far past it", 0x80000, 0x200, 0, true}}) {
        SCOPED_TRACE(c.what);
        const auto bytes =
            PeBuilder().addSection({".text", 0x1000, 0x1000, c.rawSize, c.pointer}).fileSize(0x1000).build();
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        const Layout l = BuildLayout(image);
        const FileBand& b = SectionBand(l, 0);
        EXPECT_EQ(b.offset, c.pointer);
        EXPECT_EQ(b.size, c.inFile);
        EXPECT_EQ(b.declaredSize, c.rawSize);
        EXPECT_EQ(b.pastEnd, c.pastEnd);
        EXPECT_EQ(l.memoryBands[l.sectionMemoryBand[0]].noRawData, c.inFile == 0);
        EXPECT_EQ(l.joins.size(), c.inFile == 0 ? 1u : 2u);
        const Scene s = BuildScene(l, nullptr, Whole(l), Metrics());
        const SceneRect* r = RectOf(s, ItemKind::FileBand, l.sectionFileBand[0]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->pattern, c.pastEnd ? Pattern::PastEnd : Pattern::None);
        // What lies in the file is drawn to the end of the axis at most; a
        // band with nothing in it still shows, a pixel wide at the end.
        EXPECT_LE(r->x + r->w, s.file.right + 1);
        EXPECT_GE(r->w, 1.0);
        if (c.inFile == 0) {
            EXPECT_DOUBLE_EQ(r->x, s.file.right);
        }
        const std::string tip = ItemTip({l, nullptr, true}, s, r->ref);
        EXPECT_EQ(tip.find("Runs past the end") != std::string::npos, c.pastEnd) << tip;
    }
}

TEST(Layout, ASectionWithoutRawDataHasNoFileBandAndIsHatchedInMemory) {
    const auto bytes = PeBuilder()
                           .addSection({".text", 0x200, 0x1000, 0x200, 0x400})
                           .addSection({".bss", 0x800, 0x2000, 0, 0})
                           .addSection({".zero", 0, 0x3000, 0, 0x600})  // no size at all
                           .build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const Layout l = BuildLayout(image);
    EXPECT_EQ(l.sectionFileBand[1], kNoBand);
    EXPECT_EQ(l.sectionFileBand[2], kNoBand);
    const MemoryBand& bss = l.memoryBands[l.sectionMemoryBand[1]];
    EXPECT_TRUE(bss.noRawData);
    EXPECT_EQ(bss.size, 0x800u);
    const MemoryBand& zero = l.memoryBands[l.sectionMemoryBand[2]];
    EXPECT_EQ(zero.size, 0u);
    EXPECT_EQ(l.joins.size(), 2u);  // the headers and .text
    const Scene s = BuildScene(l, nullptr, Whole(l), Metrics());
    const SceneRect* r = RectOf(s, ItemKind::MemoryBand, l.sectionMemoryBand[1]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pattern, Pattern::Hatch);
    EXPECT_NEAR(r->x, s.memory.toX(0x2000), 1e-9);
    EXPECT_NEAR(r->w, s.memory.toX(0x2800) - s.memory.toX(0x2000), 1e-9);
    // A section of no size is still there to be found: a pixel at its RVA.
    const SceneRect* z = RectOf(s, ItemKind::MemoryBand, l.sectionMemoryBand[2]);
    ASSERT_NE(z, nullptr);
    EXPECT_NEAR(z->x, s.memory.toX(0x3000), 1e-9);
    EXPECT_DOUBLE_EQ(z->w, 1.0);
    EXPECT_NE(ItemTip({l, nullptr, true}, s, r->ref).find("No raw data"), std::string::npos);
}

TEST(Layout, TheOverlayFollowsTheLastRawDataOnBothSidesOfACertificateTable) {
    // Raw data ends at 0x600; the file is 0x1000 long.
    struct Case {
        const char* what;
        std::uint32_t certOffset, certSize;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> overlay;
    };
    for (const Case& c : {Case{"no certificate", 0, 0, {{0x600, 0xA00}}},
                          Case{"a certificate at the end", 0xE00, 0x200, {{0x600, 0x800}}},
                          Case{"data after the certificate", 0xC00, 0x200, {{0x600, 0x600}, {0xE00, 0x200}}},
                          Case{"right after the raw data", 0x600, 0xA00, {}},
                          Case{"running past the end", 0xF00, 0x1000, {{0x600, 0x900}}}}) {
        SCOPED_TRACE(c.what);
        PeBuilder pe;
        pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400}).fileSize(0x1000);
        if (c.certSize) pe.dataDirectory(kCertificateDirectory, c.certOffset, c.certSize);
        const auto bytes = pe.build();
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        const Layout l = BuildLayout(image);
        EXPECT_EQ(l.rawEnd, 0x600u);
        const auto overlay = BandsOf(l, FileBandKind::Overlay);
        ASSERT_EQ(overlay.size(), c.overlay.size());
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < overlay.size(); ++i) {
            EXPECT_EQ(overlay[i]->offset, c.overlay[i].first);
            EXPECT_EQ(overlay[i]->size, c.overlay[i].second);
            total += c.overlay[i].second;
        }
        EXPECT_EQ(l.overlaySize, total);
        const auto cert = BandsOf(l, FileBandKind::Certificate);
        ASSERT_EQ(cert.size(), c.certSize ? 1u : 0u);
        if (c.certSize) {
            // Its entry is a file offset: the band lies there, not at an RVA's offset.
            EXPECT_EQ(cert[0]->offset, c.certOffset);
            EXPECT_EQ(cert[0]->pastEnd, c.certOffset + c.certSize > 0x1000);
            ASSERT_FALSE(l.directories.empty());
            const DirectoryMark& d = l.directories.back();
            EXPECT_EQ(d.index, kCertificateDirectory);
            EXPECT_FALSE(d.mapped);
            EXPECT_EQ(d.fileOffset, c.certOffset);
        }
    }
}

TEST(Layout, DirectoriesLieAtTheLoadersFileOffsets) {
    const auto bytes = PeBuilder()
                           .addSection({".text", 0x1000, 0x1000, 0x400, 0x400})
                           .addSection({".rdata", 0x1000, 0x2000, 0x400, 0x800})
                           .dataDirectory(1, 0x2010, 0x28)  // imports, in .rdata
                           .dataDirectory(2, 0x200, 0x10)   // resources, in the headers: its own offset
                           .dataDirectory(6, 0x4800, 0x1C)  // debug, in no section
                           .nt32(0x28, 0x1234)              // AddressOfEntryPoint
                           .build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const Layout l = BuildLayout(image);
    ASSERT_EQ(l.directories.size(), 3u);
    EXPECT_EQ(l.directories[0].index, 1u);
    EXPECT_EQ(l.directories[0].fileOffset, 0x810u);
    EXPECT_EQ(l.directories[1].fileOffset, 0x200u);
    EXPECT_FALSE(l.directories[2].fileOffset);
    EXPECT_EQ(l.entryPoint->fileOffset, 0x634u);
    const Scene s = BuildScene(l, nullptr, Whole(l), Metrics());
    // Marks on the file for the two that lie in it and the entry point; on
    // memory for all three and the entry point (some share a group).
    std::size_t fileDirs = 0, memoryDirs = 0;
    for (const MarkGroup& g : s.markGroups) (g.memory ? memoryDirs : fileDirs) += g.directories.size();
    EXPECT_EQ(fileDirs, 2u);
    EXPECT_EQ(memoryDirs, 3u);
    bool found = false;
    for (const SceneMark& m : s.marks) {
        if (m.ref.kind != ItemKind::Marks) continue;
        const MarkGroup& g = s.markGroups[m.ref.index];
        if (!g.memory && g.directories == std::vector<std::uint32_t>{0}) {
            EXPECT_NEAR(m.x, s.file.toX(0x810), 1e-9);
            const std::string tip = ItemTip({l, nullptr, true}, s, m.ref);
            EXPECT_NE(tip.find("Import Table: RVA 00002010, 00000028 bytes, file offset 00000810"), std::string::npos)
                << tip;
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(Layout, SixtyFiveThousandSectionsAreMergedBelowAPixelAndStillAllAccountedFor) {
    constexpr std::uint32_t kCount = 65535;
    constexpr std::uint32_t kTable = 0x178 + kCount * 40;
    const std::uint32_t first = (kTable + 0x1FF) & ~0x1FFu;
    PeBuilder pe;
    pe.nt32(0x54, first).nt32(0x50, 0x1000 + kCount * 0x1000);
    for (std::uint32_t i = 0; i < kCount; ++i)
        pe.addSection({"s" + std::to_string(i), 0x20, 0x1000 + i * 0x1000, 0x20, first + i * 0x20});
    const auto bytes = pe.build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    ASSERT_EQ(image.sectionCount(), kCount);
    const Layout l = BuildLayout(image);
    EXPECT_EQ(l.fileSize, first + kCount * 0x20u);
    EXPECT_EQ(SectionBand(l, kCount - 1).end(), l.fileSize);
    const double width = 1000;
    const Scene s = BuildScene(l, nullptr, Whole(l), Metrics(width));
    // One shape a pixel at most on each axis, and every section in one of them.
    std::uint64_t fileSections = 0, memorySections = 0, fileShapes = 0, memoryShapes = 0;
    for (const SceneRect& r : s.rects) {
        if (r.ref.kind == ItemKind::FileBand) {
            ++fileShapes;
            fileSections += l.fileBands[r.ref.index].kind == FileBandKind::Section;
        } else if (r.ref.kind == ItemKind::MemoryBand) {
            ++memoryShapes;
            memorySections += l.memoryBands[r.ref.index].kind == MemoryBandKind::Section;
        } else if (r.ref.kind == ItemKind::Cluster) {
            const Cluster& c = s.clusters[r.ref.index];
            (c.memory ? memorySections : fileSections) += c.sections;
            ++(c.memory ? memoryShapes : fileShapes);
            EXPECT_GE(r.x, (c.memory ? s.memory : s.file).left - 1e-9);
        }
    }
    EXPECT_EQ(fileSections, kCount);
    EXPECT_EQ(memorySections, kCount);
    EXPECT_LE(fileShapes, width + 2);
    EXPECT_LE(memoryShapes, width + 2);
    EXPECT_LE(s.joins.size(), width + 2);

    // Zoomed in on the last 16 sections' raw data: each a band of its own at its offsets.
    ViewState view = Whole(l);
    view.file = {static_cast<double>(l.fileSize - 16 * 0x20), static_cast<double>(l.fileSize)};
    view.memory = {static_cast<double>(0x1000 + (kCount - 16) * 0x1000ull), static_cast<double>(l.memoryExtent)};
    const Scene zoomed = BuildScene(l, nullptr, view, Metrics(width));
    for (std::uint32_t i = kCount - 16; i < kCount; ++i) ExpectDrawnAt(zoomed, l, i);
}

class SparseFile {
public:
    SparseFile(const test::TempDir& dir, const std::vector<std::uint8_t>& head, std::uint64_t size)
        : path_(dir.file("sparse.exe")) {
        const int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(Layout, AGigabyteSparseFileGetsItsBandsAndAStripOfBoundedPoints) {
    constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
    const test::TempDir dir;
    // One section of 512 MiB, then half a gigabyte of overlay; all a hole.
    const auto head = PeBuilder().addSection({".data", 0x20000000, 0x1000, 0x20000000, 0x400}).fileSize(0x400).build();
    const SparseFile file(dir, head, kSize);
    LoadedImage loaded;
    ASSERT_FALSE(LoadImage(loaded, file.path(), Holding::Shared).error);
    const model::Image image(loaded.viewBase);
    const Layout l = BuildLayout(image);
    EXPECT_EQ(l.fileSize, kSize);
    EXPECT_EQ(SectionBand(l, 0).size, 0x20000000u);
    const auto overlay = BandsOf(l, FileBandKind::Overlay);
    ASSERT_EQ(overlay.size(), 1u);
    EXPECT_EQ(overlay[0]->offset, 0x20000400u);
    EXPECT_EQ(overlay[0]->size, kSize - 0x20000400u);
    const Scene s = BuildScene(l, nullptr, Whole(l), Metrics());
    ExpectDrawnAt(s, l, 0);
    const SceneRect* o = RectOf(s, ItemKind::FileBand, static_cast<std::uint32_t>(overlay[0] - l.fileBands.data()));
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->x + o->w, s.file.right, 1e-9);

    // A few steps of the scan count what they were given and move on.
    EntropyScan scan(image.bytes(), l);
    EXPECT_FALSE(scan.step(8 << 20));
    EXPECT_EQ(scan.position(), 8u << 20);
    ReleaseImage(loaded);
}

// Entropy --------------------------------------------------------------

TEST(Entropy, OfKnownPatterns) {
    std::vector<std::uint8_t> zeros(4096, 0), cycle(256 * 16), two(1000);
    for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < two.size(); ++i) two[i] = static_cast<std::uint8_t>(i % 2 ? 0xFF : 0);
    EXPECT_EQ(ShannonEntropy(zeros.data(), zeros.size()), 0.0);
    EXPECT_NEAR(ShannonEntropy(cycle.data(), cycle.size()), 8.0, 1e-12);
    EXPECT_NEAR(ShannonEntropy(cycle.data(), 256), 8.0, 1e-12);
    EXPECT_NEAR(ShannonEntropy(two.data(), two.size()), 1.0, 1e-12);
    EXPECT_EQ(ShannonEntropy(nullptr, 0), 0.0);
    EXPECT_EQ(ShannonEntropy(cycle.data(), 1), 0.0);
    // Three quarters one value, a quarter another: 0.811278...
    std::vector<std::uint8_t> skew(400, 7);
    std::fill(skew.begin(), skew.begin() + 100, 9);
    EXPECT_NEAR(ShannonEntropy(skew.data(), skew.size()), 0.8112781244591328, 1e-12);
}

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// An image whose sections hold zeros, a 256-byte cycle, random bytes and
// English-like text, with an overlay of random bytes and a certificate
// table among it.
std::vector<std::uint8_t> PatternImage() {
    PeBuilder pe;
    pe.addSection({".zero", 0x1000, 0x1000, 0x1000, 0x400})
        .addSection({".cycle", 0x1000, 0x2000, 0x1000, 0x1400})
        .addSection({".rand", 0x3000, 0x3000, 0x3000, 0x2400})
        .addSection({".text", 0x1000, 0x6000, 0x800, 0x5400})
        .addSection({".bss", 0x1000, 0x7000, 0, 0})
        .nt32(0x50, 0x8000);
    std::vector<std::uint8_t> cycle(0x1000);
    for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<std::uint8_t>(i);
    std::string text;
    while (text.size() < 0x800) text += "the quick brown fox jumps over the lazy dog, again and again. ";
    text.resize(0x800);
    pe.putBytes(0x1400, cycle).putBytes(0x2400, RandomBytes(0x3000, 35)).putString(0x5400, text, false);
    pe.putBytes(0x5C00, RandomBytes(0x2000, 36)).dataDirectory(kCertificateDirectory, 0x6C00, 0x400);
    return pe.build();
}

TEST(Entropy, OfEachSectionAndTheOverlayInOnePass) {
    const auto bytes = PatternImage();
    ASSERT_EQ(bytes.size(), 0x7C00u);
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const Layout l = BuildLayout(image);
    const Entropies e = ComputeEntropies(image.bytes(), l);
    ASSERT_EQ(e.sections.size(), 5u);
    EXPECT_EQ(e.sections[0], 0.0);
    EXPECT_NEAR(*e.sections[1], 8.0, 1e-12);
    EXPECT_NEAR(*e.sections[2], ShannonEntropy(bytes.data() + 0x2400, 0x3000), 1e-12);
    EXPECT_GT(*e.sections[2], 7.9);
    EXPECT_NEAR(*e.sections[3], ShannonEntropy(bytes.data() + 0x5400, 0x800), 1e-12);
    EXPECT_FALSE(e.sections[4]);
    // The overlay is both its parts, the certificate table between them left out.
    std::vector<std::uint8_t> overlay(bytes.begin() + 0x5C00, bytes.begin() + 0x6C00);
    overlay.insert(overlay.end(), bytes.begin() + 0x7000, bytes.end());
    ASSERT_TRUE(e.overlay);
    EXPECT_NEAR(*e.overlay, ShannonEntropy(overlay.data(), overlay.size()), 1e-12);
    EXPECT_FALSE(e.bandsLeftOut);
    // Each window of the strip is its bytes' entropy.
    ASSERT_EQ(e.strip.size(), (bytes.size() + 4095) / 4096);
    for (const StripPoint& p : e.strip) {
        const double expected = ShannonEntropy(bytes.data() + p.offset, static_cast<std::size_t>(p.size));
        EXPECT_NEAR(p.mean, expected, 1e-5);
        EXPECT_NEAR(p.max, expected, 1e-5);
    }
    EXPECT_EQ(e.strip.back().offset + e.strip.back().size, bytes.size());
    // What korvane-dump asks for: the same values from the image alone.
    const Entropies fromImage = ComputeEntropies(image);
    EXPECT_EQ(fromImage.sections, e.sections);
    EXPECT_EQ(fromImage.overlay, e.overlay);
    EXPECT_EQ(EntropyText(*e.sections[1]), "8.000 bits per byte");
}

TEST(Entropy, TakenInSmallStepsIsTheSameAsAtOnce) {
    const auto bytes = PatternImage();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const Layout l = BuildLayout(image);
    const Entropies whole = ComputeEntropies(image.bytes(), l);
    EntropyOptions options;
    options.window = 1000;  // windows that straddle every band's edges
    const Entropies wide = ComputeEntropies(image.bytes(), l, options);
    for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{777}, std::uint64_t{4096}}) {
        SCOPED_TRACE(budget);
        EntropyScan scan(image.bytes(), l, options);
        int steps = 0;
        while (!scan.step(budget)) ++steps;
        EXPECT_GT(steps, 4);
        const Entropies e = scan.result();
        EXPECT_EQ(e.bands, whole.bands);
        EXPECT_EQ(e.overlay, whole.overlay);
        ASSERT_EQ(e.strip.size(), wide.strip.size());
        for (std::size_t i = 0; i < e.strip.size(); ++i) {
            EXPECT_EQ(e.strip[i].offset, wide.strip[i].offset);
            EXPECT_EQ(e.strip[i].mean, wide.strip[i].mean);
        }
    }
}

TEST(Entropy, TheStripKeepsAtMostItsPointsAveragingWindowsIntoThem) {
    const auto bytes = PatternImage();  // 0x7C00 bytes: 31 windows of 1 KiB
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const Layout l = BuildLayout(image);
    struct Case {
        std::uint32_t maxPoints;
        std::size_t points;
        std::uint64_t pointSize;
    };
    for (const Case& c : {Case{31, 31, 1024}, Case{30, 16, 2048}, Case{32, 31, 1024}, Case{1, 1, 0x7C00}}) {
        SCOPED_TRACE(c.maxPoints);
        EntropyOptions options;
        options.window = 1024;
        options.maxPoints = c.maxPoints;
        const Entropies e = ComputeEntropies(image.bytes(), l, options);
        ASSERT_EQ(e.strip.size(), c.points);
        EXPECT_EQ(e.strip.front().size, c.pointSize);
        std::uint64_t covered = 0;
        for (const StripPoint& p : e.strip) {
            EXPECT_EQ(p.offset, covered);
            covered += p.size;
            EXPECT_LE(p.mean, p.max + 1e-6);
        }
        EXPECT_EQ(covered, bytes.size());
    }
    // The random section's windows all lie near 8; its two-window points' highest too.
    EntropyOptions two;
    two.window = 1024;
    two.maxPoints = 16;
    const Entropies e = ComputeEntropies(image.bytes(), l, two);
    EXPECT_GT(e.strip[0x2800 / 2048].max, 7.7f);
}

TEST(Entropy, OverlappingBandsPastTheLimitAreLeftOutAndSaySo) {
    // Sections that all overlap: at the limit every one is counted, one more
    // and the last is left out.
    for (const std::uint32_t limit : {5u, 4u}) {
        SCOPED_TRACE(limit);
        PeBuilder pe;
        for (std::uint32_t i = 0; i < 5; ++i)
            pe.addSection({"o" + std::to_string(i), 0x100, 0x1000 * (i + 1), 0x800 - i * 0x100, 0x400 + i * 0x100});
        const auto bytes = pe.putBytes(0x400, RandomBytes(0x800, 7)).build();
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        const Layout l = BuildLayout(image);
        EntropyOptions options;
        options.maxOpenBands = limit;
        const Entropies e = ComputeEntropies(image.bytes(), l, options);
        EXPECT_EQ(e.bandsLeftOut, limit < 5);
        for (std::uint32_t i = 0; i < 5; ++i) {
            if (i == 4 && limit < 5) {
                EXPECT_FALSE(e.sections[i]);
                continue;
            }
            ASSERT_TRUE(e.sections[i]);
            EXPECT_NEAR(*e.sections[i], ShannonEntropy(bytes.data() + 0x400 + i * 0x100, 0x800 - i * 0x100), 1e-12);
        }
    }
}

// pefile's get_entropy of each section, or nothing when pefile is not here.
std::optional<std::vector<double>> PefileEntropies(const std::string& path) {
    // Debian's own Python first: that is where python3-pefile installs.
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = std::string(python) +
                                " -c \"import sys, pefile\n"
                                "pe = pefile.PE(sys.argv[1])\n"
                                "for s in pe.sections: print('%.17g' % s.get_entropy())\" '" +
                                path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::vector<double> out;
    char line[64];
    while (std::fgets(line, sizeof line, pipe)) out.push_back(std::strtod(line, nullptr));
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

TEST(Entropy, EqualsPefilesForEachSection) {
    const test::TempDir dir;
    const auto bytes = PatternImage();
    const std::string path = dir.write("patterns.exe", bytes);
    const auto theirs = PefileEntropies(path);
    if (!theirs) GTEST_SKIP() << "python3-pefile is not installed";
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const Entropies ours = ComputeEntropies(image.bytes(), BuildLayout(image));
    ASSERT_EQ(theirs->size(), ours.sections.size());
    for (std::size_t i = 0; i < theirs->size(); ++i)
        EXPECT_NEAR(ours.sections[i].value_or(0.0), (*theirs)[i], 0.001) << "section " << i;
}

// The SVG -----------------------------------------------------------------

TEST(LayoutSvg, HoldsEveryBandWithItsTooltipAndEscapesTheNames) {
    const auto bytes = PeBuilder()
                           .addSection({".text", 0x200, 0x1000, 0x200, 0x400})
                           .addSection({"<&\"\x01\xE9", 0x200, 0x2000, 0x200, 0x600})
                           .fileSize(0x1000)
                           .build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    std::ostringstream out;
    ASSERT_TRUE(WriteLayoutSvg(image, out));
    const std::string svg = out.str();
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_NE(svg.find("&lt;&amp;&quot;?\xC3\xA9 (section 2 of 2)"), std::string::npos);
    EXPECT_EQ(svg.find('\x01'), std::string::npos);
    EXPECT_NE(svg.find("class=\"file-band\""), std::string::npos);
    EXPECT_NE(svg.find("class=\"memory-band\""), std::string::npos);
    EXPECT_NE(svg.find("Overlay"), std::string::npos);
}

}  // namespace
}  // namespace korvane
