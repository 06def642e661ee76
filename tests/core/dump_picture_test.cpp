// korvane-dump --picture: the layout picture of one file, written as SVG
// beside the output, into a file of its own only (no link followed, no
// device, folder or the image itself), with each refusal told by name.

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "model/image.h"
#include "model/layout/layout_svg.h"
#include "support/dump_run.h"

namespace korvane {
namespace {

using test::PeBuilder;
using test::RunDump;
using test::RunResult;

// Code, a 256-byte cycle and a .bss, then an overlay.
std::vector<std::uint8_t> PictureImage() {
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x400, 0x400, 0x60000020})
        .addSection({".cycle", 0x1000, 0x2000, 0x400, 0x800, 0x40000040})
        .addSection({".bss", 0x1000, 0x3000, 0, 0, 0xC0000080})
        .nt32(0x50, 0x4000);
    std::vector<std::uint8_t> cycle(0x400);
    for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<std::uint8_t>(i);
    pe.putBytes(0x800, cycle);
    return pe.fileSize(0x1000).build();
}

std::string SvgOf(const std::vector<std::uint8_t>& bytes) {
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    std::ostringstream out;
    EXPECT_TRUE(model::layout::WriteLayoutSvg(image, out));
    return out.str();
}

class DumpPicture : public ::testing::Test {
protected:
    test::TempDir dir;
    const std::vector<std::uint8_t> bytes = PictureImage();
    const std::string image = dir.write("image.exe", bytes);
};

TEST_F(DumpPicture, WritesTheLayoutPictureAndLeavesTheOutputAlone) {
    const std::string svg = dir.file("layout.svg");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--picture", svg, image}, {image, "--picture=" + svg}}) {
        std::remove(svg.c_str());
        const RunResult r = RunDump(dir, args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, RunDump(dir, {image}).out) << "the output is the same with a picture";
        const std::string picture = test::Slurp(svg);
        EXPECT_EQ(picture, SvgOf(bytes));
        EXPECT_EQ(picture.rfind("<svg", 0) == 0 || picture.rfind("<?xml", 0) == 0, true);
        for (const char* label : {">.text<", ">.cycle<", ">Overlay<", ">File<", ">Memory<", "(section 2 of 3)"})
            EXPECT_NE(picture.find(label), std::string::npos) << label;
    }
    // A file there already is written over; standard input's image is drawn too.
    test::TempDir other;
    const std::string old = other.write("old.svg", std::vector<std::uint8_t>(100000, 'x'));
    EXPECT_EQ(RunDump(dir, {"--json", "--picture", old, "-"}, image).code, 0);
    EXPECT_EQ(test::Slurp(old), SvgOf(bytes));
}

// One picture is of one image: a second file is a usage error, and nothing is drawn.
TEST_F(DumpPicture, TakesOneFileAndAName) {
    const std::string svg = dir.file("two.svg");
    const RunResult two = RunDump(dir, {"--picture", svg, image, image});
    EXPECT_EQ(two.code, 2);
    EXPECT_EQ(two.out, "");
    EXPECT_EQ(two.err.rfind("korvane-dump: --picture draws one FILE, not 2\n", 0), 0u) << two.err;
    EXPECT_FALSE(test::FileExists(svg));
    for (const std::vector<std::string>& args : {std::vector<std::string>{image, "--picture"}, {"--picture=", image}}) {
        const RunResult r = RunDump(dir, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.rfind("korvane-dump: --picture needs the name of an SVG file\n", 0), 0u) << r.err;
    }
    EXPECT_NE(RunDump(dir, {"--help"}).out.find("  --picture SVG  "), std::string::npos);
}

// A file refused, or one the picture cannot go to: no picture, and why, by name.
TEST_F(DumpPicture, RefusesEveryPlaceThatIsNotAFileOfItsOwn) {
    const std::string target = dir.write("target.txt", {'k', 'e', 'e', 'p'});
    const std::string link = dir.file("link.svg");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string fifo = dir.file("fifo.svg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string twin = dir.file("twin.exe");
    ASSERT_EQ(::link(image.c_str(), twin.c_str()), 0);
    // A FIFO with no reader is refused at the open, without waiting for one.
    struct Case {
        std::string name, reason;
    };
    for (const Case& c :
         {Case{link, "it is a symbolic link"}, Case{folder, "Is a directory"}, Case{fifo, "No such device or address"},
          Case{image, "it is the file read"}, Case{twin, "it is the file read"},
          Case{"/dev/null", "it is a device or a file with other names, not a file of its own"},
          Case{dir.file("none/pic.svg"), "No such file or directory"}}) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunDump(dir, {"--only", "sections", "--picture", c.name, image});
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.err, "korvane-dump: " + c.name + ": cannot write the picture: " + c.reason + "\n");
        EXPECT_EQ(r.out, RunDump(dir, {"--only", "sections", image}).out) << "the output is written first";
    }
    EXPECT_EQ(test::Slurp(target), "keep") << "the link's file is left alone";
    EXPECT_EQ(test::ReadFileBytes(image), bytes) << "the image is left alone";

    // A file refused is not drawn, and no picture file is made.
    const std::string notPe = dir.write("text.exe", std::vector<std::uint8_t>(0x200, 'a'));
    const std::string svg = dir.file("refused.svg");
    const RunResult refused = RunDump(dir, {"--picture", svg, notPe});
    EXPECT_EQ(refused.code, 1);
    EXPECT_FALSE(test::FileExists(svg));
}

}  // namespace
}  // namespace korvane
