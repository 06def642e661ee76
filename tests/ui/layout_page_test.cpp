// The Layout page on real widgets: filled by an open and emptied by a close,
// drawn offscreen with its labels and bands where the axes put them, shaded
// once the entropy is counted between events, zoomed, moved, clicked through
// to the section's row or the directory's page, opened in a resizable
// window, and saved as PNG and SVG through the save dialog.

#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolTip>
#include <QTreeView>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "export/section_export.h"
#include "image/file_dialog_state.h"
#include "model/layout/layout_scene.h"
#include "model/layout/layout_svg.h"
#include "support/app_fixture.h"
#include "support/dump_run.h"
#include "views/layout/layout_page.h"
#include "views/layout/layout_picture.h"

namespace korvane {
namespace {

namespace lt = model::layout;
using test::AppTest;
using test::PeBuilder;

// Four sections: code, zeros, a 256-byte cycle (entropy 8) and the imports
// of one DLL in .idata; 0x400 bytes of overlay after them.
std::vector<std::uint8_t> Image() {
    // Raw data runs on without a gap: .text at 0x400, .zero at 0x1400, .cycle at 0x1C00, the
    // imports at 0x2C00. Several tests below spell these offsets out, so moving a section means
    // changing their expected values too.
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020})
        .addSection({".zero", 0x800, 0x2000, 0x800, 0x1400, 0xC0000040})
        .addSection({".cycle", 0x1000, 0x4000, 0x1000, 0x1C00, 0x40000040})
        .nt32(0x50, 0x6000);
    // Nothing is written for .zero, which is how its entropy comes to be exactly 0.
    std::vector<std::uint8_t> cycle(0x1000), code(0x1000);
    // Each of the 256 byte values occurs 16 times in the 4096 bytes, so each has probability 1/256
    // and the entropy is log2(256) = 8 bits, the highest a byte can have.
    for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<std::uint8_t>(i);
    // Gives .text varied bytes without a random source, the same on every run: i = 1 gives 7919 >>
    // 3 = 989, stored as its low byte 0xDD.
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    pe.putBytes(0x400, code).putBytes(0x1C00, cycle);
    test::AddImports(pe, {{"KERNEL32.dll", {test::ImportEntry::Name("ExitProcess")}}}, 0x3000, 0x2C00);
    // The size is set past the end of the last section's raw data; the bytes beyond it are what
    // the page draws as the overlay.
    return pe.fileSize(0x3200).build();
}

// `buttons` is the state after the event: the left button for a press or a move, none for a
// release. The same point serves as local and global position, so the global one is no real screen
// position.
QMouseEvent Mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    return QMouseEvent(type, at, at, Qt::LeftButton, buttons, Qt::NoModifier);
}

// Reads what the page drew from the picture's scene (rects, texts, marks) instead of from pixels,
// and sends events straight to the picture. Points are in the picture's own coordinates and hold
// for the scene they were taken from, so they have to be looked up again after a zoom, a drag or
// another open.
class LayoutPageTest : public AppTest {
protected:
    views::LayoutPage* page() const { return app->layoutPage(); }
    views::LayoutPicture* picture() const { return page()->picture(); }
    // Finds the tab by comparing page widgets, which relies on pageWindows being in tab order.
    // Gives -1 for a key that no tab shows.
    int tabOf(std::string_view key) const {
        for (int i = 0; i < app->shell.tabControl->count(); ++i)
            if (app->page(key) == app->shell.pageWindows[static_cast<std::size_t>(i)]) return i;
        return -1;
    }
    // The event loop turns once so that the page is shown and laid out before a test reads
    // positions from it.
    void showLayout() {
        app->showPage("layout");
        QApplication::processEvents();
    }
    // The page is shown first, since counting waits until the picture is in view; finishCounting
    // then spares the test from waiting for the slices between events.
    void openAndCount(const std::vector<std::uint8_t>& bytes, const std::string& name = "image.exe") {
        openImage(bytes, name);
        showLayout();
        page()->finishCounting();
    }
    // The result points into the picture's own scene, so fetch it again after anything that may
    // rebuild that scene. Null when the item has no rect of its own, for example because its band
    // was merged into a cluster.
    const lt::SceneRect* rectOf(const views::LayoutPicture* p, lt::ItemKind kind, std::uint32_t index) const {
        for (const lt::SceneRect& r : p->scene().rects)
            if (r.ref.kind == kind && r.ref.index == index) return &r;
        return nullptr;
    }
    // The middle of section `section`'s band on the file axis, or on memory's.
    QPointF sectionAt(std::uint32_t section, bool memory = false, const views::LayoutPicture* p = nullptr) const {
        // Bands and sections are numbered apart, since the headers have a band too (band 0 on the
        // file axis), so a section's band is found through the layout's tables. The layout is the
        // page's even when `p` is the picture in the separate window.
        const lt::Layout& l = page()->layoutValues();
        const lt::SceneRect* r = memory
                                     ? rectOf(p ? p : picture(), lt::ItemKind::MemoryBand, l.sectionMemoryBand[section])
                                     : rectOf(p ? p : picture(), lt::ItemKind::FileBand, l.sectionFileBand[section]);
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. A
        // missing band is reported here and the caller goes on with the point (0, 0).
        EXPECT_NE(r, nullptr) << "section " << section;
        return r ? QPointF(r->x + r->w / 2, r->y + r->h / 2) : QPointF();
    }
    // The whole text has to match: ".text" is not found within a longer label.
    bool hasText(const views::LayoutPicture* p, const std::string& text) const {
        for (const lt::SceneText& t : p->scene().texts)
            if (t.text == text) return true;
        return false;
    }
    // Press and release fall on the same point, which makes it a click and not a drag. It goes to
    // the page's own picture; tests of the separate window send their events themselves.
    void click(QPointF at) {
        QMouseEvent press = Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        QMouseEvent release = Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        QApplication::sendEvent(picture(), &press);
        QApplication::sendEvent(picture(), &release);
        QApplication::processEvents();
    }
};

TEST_F(LayoutPageTest, IsATabOfItsOwnWithNothingToSaveBeforeAnOpen) {
    const int tab = tabOf("layout");
    ASSERT_GE(tab, 0);
    EXPECT_EQ(app->shell.tabControl->tabText(tab), "Layout");
    EXPECT_FALSE(page()->saveButton()->isEnabled());
    showLayout();
    EXPECT_TRUE(picture()->isVisible());
    EXPECT_TRUE(hasText(picture(), "No image"));
}

TEST_F(LayoutPageTest, DrawsItsLabelsAndEachBandWhereTheAxisPutsItShadedByItsEntropy) {
    openAndCount(Image());
    ASSERT_TRUE(page()->entropyCounted());
    const lt::Layout& l = page()->layoutValues();
    ASSERT_EQ(l.sectionCount, 4u);
    for (const char* label : {"File", "Memory", "Entropy", ".text", ".cycle", "Headers", "Entropy: 0", "8 bits/byte",
                              "Overlay", "No raw data", "Directory", "Entry point"})
        EXPECT_TRUE(hasText(picture(), label)) << label;
    // The file's size ends the file axis, SizeOfImage memory's.
    EXPECT_TRUE(hasText(picture(), "00003200"));
    EXPECT_TRUE(hasText(picture(), "00006000"));

    // The scene is in logical pixels and the grabbed image in device pixels, hence the factor: at
    // a ratio of 2, a band starting at x = 10 is sampled at (10 + 2) * 2 = 24.
    const QImage shot = picture()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const lt::Scene& s = picture()->scene();
    const lt::Entropies& e = page()->entropyValues();
    // The entry may be empty while a section is uncounted, and an empty one does not equal 0.0, so
    // this also checks that the zeros were counted.
    EXPECT_EQ(e.sections[1], 0.0);
    EXPECT_NEAR(*e.sections[2], 8.0, 1e-12);
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::uint32_t band = l.sectionFileBand[i];
        const lt::FileBand& b = l.fileBands[band];
        const lt::SceneRect* r = rectOf(picture(), lt::ItemKind::FileBand, band);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->x, s.file.toX(static_cast<double>(b.offset)), 1e-9);
        // end() is the first offset past the band: 0x2C00 for .cycle, whose last byte is at
        // 0x2BFF.
        EXPECT_NEAR(r->x + r->w, s.file.toX(static_cast<double>(b.end())), 1e-9);
        // Painted in its entropy's colour: sampled inside its border, off its label.
        const lt::Rgb want = lt::EntropyColour(*e.sections[i]);
        const QColor pixel =
            shot.pixelColor(QPoint(static_cast<int>((r->x + 2) * scale), static_cast<int>((r->y + 2) * scale)));
        EXPECT_EQ(pixel, QColor(want.r, want.g, want.b)) << pixel.name().toStdString();
    }
    EXPECT_EQ(page()->status()->text(), "Wheel zooms, drag moves, click shows a section");
}

TEST_F(LayoutPageTest, TheBandsShowAtOnceAndTheirShadingComesBetweenEvents) {
    // One section of 64 MiB, a hole: counting it takes several slices.
    constexpr std::uint32_t kRaw = 64u << 20;
    // Just the first 0x400 bytes are built in memory, though the section header already claims 64
    // MiB of raw data. The truncate below lengthens the file to match, and the added range reads
    // as zeros.
    const auto head = PeBuilder().addSection({".data", kRaw, 0x1000, kRaw, 0x400}).fileSize(0x400).build();
    const std::string path = dir.write("large.exe", head);
    ASSERT_EQ(::truncate(path.c_str(), 0x400 + kRaw), 0);
    // The page is brought into view before the open, so that counting can start as soon as events
    // run. The command itself returns without turning the event loop, which is why the checks
    // after it still see the uncounted state.
    showLayout();
    dialogs.choose(path);
    app->command(ids::kCmdOpen);
    ASSERT_TRUE(app->image.imageOpen);
    // Nothing is counted before the event loop turns; the band is there, grey.
    EXPECT_FALSE(page()->entropyCounted());
    const lt::Layout& l = page()->layoutValues();
    const lt::SceneRect* before = rectOf(picture(), lt::ItemKind::FileBand, l.sectionFileBand[0]);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->fill, lt::colours::kPending);
    EXPECT_TRUE(page()->status()->text().startsWith("Counting entropy"));
    // Waiting turns the event loop, and the slices of counting run there. The minute is an upper
    // limit for slow machines; the wait ends once the counting does.
    ASSERT_TRUE(QTest::qWaitFor([this] { return page()->entropyCounted(); }, 60000));
    // Looked up anew, because the pointer taken before the wait may belong to a scene that has
    // since been replaced.
    const lt::SceneRect* after = rectOf(picture(), lt::ItemKind::FileBand, l.sectionFileBand[0]);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->fill, lt::EntropyColour(0));
}

TEST_F(LayoutPageTest, CountingWaitsUntilThePictureIsShownAndACloseStopsIt) {
    constexpr std::uint32_t kRaw = 64u << 20;
    const auto head = PeBuilder().addSection({".data", kRaw, 0x1000, kRaw, 0x400}).fileSize(0x400).build();
    const std::string path = dir.write("large.exe", head);
    ASSERT_EQ(::truncate(path.c_str(), 0x400 + kRaw), 0);
    dialogs.choose(path);
    app->command(ids::kCmdOpen);  // the PE Info page in view
    // Gives the event loop time in which counting could start if the hidden page let it; the
    // status still standing at 0% shows that it did not.
    QTest::qWait(50);
    EXPECT_FALSE(page()->entropyCounted());
    EXPECT_TRUE(page()->status()->text().endsWith(" 0%")) << page()->status()->text().toStdString();
    showLayout();
    QApplication::processEvents();
    // Closed while counting: nothing reads the released mapping afterwards.
    app->command(ids::kCmdClose);
    // Events run on after the close, so a slice still queued would get its turn here and not go
    // unnoticed.
    QTest::qWait(50);
    EXPECT_FALSE(page()->entropyCounted());
    EXPECT_TRUE(page()->layoutValues().empty());
    EXPECT_TRUE(hasText(picture(), "No image"));
    EXPECT_FALSE(page()->saveButton()->isEnabled());
    EXPECT_TRUE(page()->status()->text().isEmpty());
    // The next image is counted as usual.
    openImage(Image(), "small.exe");
    ASSERT_TRUE(QTest::qWaitFor([this] { return page()->entropyCounted(); }, 60000));
}

TEST_F(LayoutPageTest, ATooltipNamesTheBandWithItsOffsetsSizesAndEntropy) {
    openAndCount(Image());
    // Section numbers count from 0 in the code and from 1 in the tooltip, so section 2 reads "3 of
    // 4". The ranges include their last byte: 0x1C00 + 0x1000 - 1 = 0x2BFF.
    const QPointF at = sectionAt(2);
    EXPECT_EQ(picture()->toolTipAt(at), QStringLiteral(".cycle (section 3 of 4)\n"
                                                       "File: 00001C00-00002BFF, 00001000 bytes\n"
                                                       "Memory: RVA 00004000-00004FFF, 00001000 bytes\n"
                                                       "Entropy: 8.000 bits per byte"));
    QHelpEvent help(QEvent::ToolTip, at.toPoint(), picture()->mapToGlobal(at.toPoint()));
    QApplication::sendEvent(picture(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith(".cycle (section 3 of 4)"));
    // Qt keeps one tooltip for the whole application, so it is taken down here and not left to the
    // tests that follow.
    QToolTip::hideText();
    // Nothing under the pointer, no tip.
    EXPECT_TRUE(picture()->toolTipAt(QPointF(1, 1)).isEmpty());
}

TEST_F(LayoutPageTest, AClickOnASectionSelectsItsRowOnTheSectionHeadersPage) {
    openAndCount(Image());
    int got = -1;
    const int sectionsTab = tabOf("sections");
    // Both axes are tried, and each section differs from the one chosen before it. Section 0 comes
    // last, when row 2 is selected, so a list that merely starts out on its first row could not
    // pass for a working click.
    for (const auto& [section, memory] : {std::pair{1u, false}, std::pair{2u, true}, std::pair{0u, false}}) {
        SCOPED_TRACE(section);
        // Each click leads away to the section headers page, so the picture has to be brought back
        // before the next.
        showLayout();
        click(sectionAt(section, memory));
        EXPECT_EQ(app->shell.tabControl->currentIndex(), sectionsTab);
        EXPECT_EQ(app->shell.visiblePage, sectionsTab);
        QAbstractItemView* list = app->sectionPage()->sectionList();
        EXPECT_TRUE(list->isVisible());
        got = list->currentIndex().row();
        EXPECT_EQ(got, static_cast<int>(section));
        EXPECT_EQ(app->sectionPage()->firstSelectedRow(), static_cast<int>(section));
        EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    }
    // The headers are no section: a click there stays on the page.
    showLayout();
    // Band 0 of the file axis is the headers' band.
    const lt::SceneRect* headers = rectOf(picture(), lt::ItemKind::FileBand, 0);
    ASSERT_NE(headers, nullptr);
    click(QPointF(headers->x + headers->w / 2, headers->y + 2));
    EXPECT_EQ(app->shell.tabControl->currentIndex(), tabOf("layout"));
}

TEST_F(LayoutPageTest, AClickOnTheImportsMarkShowsTheImportTable) {
    openAndCount(Image());
    const lt::Scene& s = picture()->scene();
    const lt::Layout& l = page()->layoutValues();
    // Stays empty when no mark fits, so the test stops at the ASSERT below and does not click at
    // some default point.
    std::optional<QPointF> at;
    for (const lt::SceneMark& m : s.marks) {
        if (m.ref.kind != lt::ItemKind::Marks) continue;
        // A mark stands for a group of directories. The group lists positions in l.directories,
        // and the entry there holds the directory's number in the PE header, where 1 is the import
        // table. Groups on the memory axis are passed over.
        const lt::MarkGroup& g = s.markGroups[m.ref.index];
        if (!g.memory && !g.directories.empty() && l.directories[g.directories.front()].index == 1)
            at = QPointF(m.x, m.y + m.size / 2);
    }
    ASSERT_TRUE(at);
    EXPECT_NE(picture()->toolTipAt(*at).indexOf("Import Table: RVA 00003000"), -1)
        << picture()->toolTipAt(*at).toStdString();
    click(*at);
    EXPECT_EQ(app->shell.tabControl->currentIndex(), tabOf("imports"));
}

TEST_F(LayoutPageTest, TheWheelZoomsTheAxisUnderItADragMovesItAndADoubleClickShowsItWhole) {
    openAndCount(Image());
    // A copy, not a reference: it is compared with the view after the zoom, the drag and the
    // double click have changed it.
    const lt::ViewState whole = picture()->view();
    const QPointF at = sectionAt(2);
    // The file offset under the pointer, the middle of .cycle: (0x1C00 + 0x2C00) / 2 = 0x2400. The
    // zoom has to keep it at the same x.
    const double anchor = picture()->scene().file.toValue(at.x());
    // The empty QPoint is the pixel delta, which leaves the angle to decide; Qt counts 120 to a
    // wheel notch, so 240 is two. A view of the whole 0x3200 bytes, 12800, shrinks to 12800 /
    // 1.5625 = 8192.
    QWheelEvent wheel(at, picture()->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(picture(), &wheel);
    const lt::ViewState zoomed = picture()->view();
    // Two notches: 1.25 squared; the bytes under the pointer stay under it; memory is left alone.
    EXPECT_NEAR((whole.file.end - whole.file.begin) / (zoomed.file.end - zoomed.file.begin), 1.5625, 1e-9);
    EXPECT_NEAR(picture()->scene().file.toValue(at.x()), anchor, 1e-6);
    EXPECT_EQ(zoomed.memory.begin, whole.memory.begin);
    EXPECT_EQ(zoomed.memory.end, whole.memory.end);
    // The band moves with the axis. All of .cycle is still in view after the zoom, so the middle
    // of its rect is the middle of its bytes and not of a clipped remainder.
    EXPECT_NEAR(sectionAt(2).x(), picture()->scene().file.toX((0x1C00 + 0x2C00) / 2.0), 1e-6);

    // Dragged 40 pixels right: the view starts 40 pixels' worth of bytes earlier.
    const lt::Axis& axis = picture()->scene().file;
    // Worked out before the drag, because `axis` refers to the live scene, which the drag changes.
    // The zoom before it matters as well: the view now begins past the start of the file and has
    // room to move back.
    const double perPixel = (axis.end - axis.begin) / (axis.right - axis.left);
    QMouseEvent press = Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    QMouseEvent move = Mouse(QEvent::MouseMove, at + QPointF(40, 0), Qt::LeftButton);
    QMouseEvent release = Mouse(QEvent::MouseButtonRelease, at + QPointF(40, 0), Qt::NoButton);
    QApplication::sendEvent(picture(), &press);
    QApplication::sendEvent(picture(), &move);
    QApplication::sendEvent(picture(), &release);
    EXPECT_NEAR(picture()->view().file.begin, zoomed.file.begin - 40 * perPixel, 1e-6);
    EXPECT_EQ(app->shell.tabControl->currentIndex(), tabOf("layout")) << "a drag is no click";

    // Sent to the picture directly as a double click, without the press and release that would
    // come before it from a real mouse. The comparison is exact: the view goes back to its first
    // bounds and not merely near them.
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picture(), &twice);
    EXPECT_EQ(picture()->view().file.begin, whole.file.begin);
    EXPECT_EQ(picture()->view().file.end, whole.file.end);
}

TEST_F(LayoutPageTest, AClickOnMergedBandsZoomsInOnThem) {
    PeBuilder pe;
    constexpr std::uint32_t kCount = 2000;
    // The size of the headers, 0x178 bytes and 40 for each section header, rounded up to a
    // multiple of 0x200: 376 + 80000 = 80376 becomes 80384. The sections' raw data starts there.
    const std::uint32_t first = (0x178 + kCount * 40 + 0x1FF) & ~0x1FFu;
    // 0x54 is SizeOfHeaders and 0x50 SizeOfImage, counted from the PE signature. The image covers
    // one page for the headers and one for each section.
    pe.nt32(0x54, first).nt32(0x50, 0x1000 + kCount * 0x1000);
    // Each section has 16 bytes in a file of 80384 + 32000 = 112384, so on an axis 1000 pixels
    // long its band would be about 0.14 pixels wide. That is what makes neighbours merge into
    // clusters.
    for (std::uint32_t i = 0; i < kCount; ++i)
        pe.addSection({"s" + std::to_string(i), 0x10, 0x1000 + i * 0x1000, 0x10, first + i * 0x10});
    openAndCount(pe.build());
    const lt::Scene& s = picture()->scene();
    const lt::SceneRect* cluster = nullptr;
    for (const lt::SceneRect& r : s.rects)
        if (r.ref.kind == lt::ItemKind::Cluster && !s.clusters[r.ref.index].memory) cluster = &r;
    ASSERT_NE(cluster, nullptr);
    // Copied, because the click below zooms and may replace the scene that `cluster` points into;
    // the checks after it use the copy.
    const lt::Cluster c = s.clusters[cluster->ref.index];
    EXPECT_GT(c.count, 1u);
    EXPECT_NE(picture()->toolTipAt(QPointF(cluster->x + 0.5, cluster->y + 2)).indexOf("sections merged here"), -1);
    // Half a pixel in from the left edge, since a cluster can be very narrow.
    click(QPointF(cluster->x + 0.5, cluster->y + 2));
    const lt::AxisView v = picture()->view().file;
    EXPECT_LE(v.begin, static_cast<double>(c.from));
    EXPECT_GE(v.end, static_cast<double>(c.to));
    // Covering the cluster is not enough, as the whole file does that too. A cluster of all 32000
    // bytes of section data allows a view of less than 64016 bytes, well short of the file's
    // 112384.
    EXPECT_LT(v.end - v.begin, 2.0 * static_cast<double>(c.to - c.from) + 16);
}

TEST_F(LayoutPageTest, ThePictureOpensInAResizableWindowThatKeepsItsSize) {
    openAndCount(Image());
    page()->windowButton()->click();
    // The same window is used throughout: closing hides it, and opening it again shows it at the
    // size it was left with.
    QWidget* w = page()->pictureWindow();
    ASSERT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_NE(w->minimumSize(), w->maximumSize()) << "resizable";
    EXPECT_GT(w->width(), app->mainWindow()->width());
    w->resize(900, 420);
    QApplication::processEvents();
    EXPECT_TRUE(hasText(page()->windowPicture(), ".cycle"));
    // Its picture clicks through as the page's does.
    const QPointF at = sectionAt(1, false, page()->windowPicture());
    QMouseEvent press = Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    QMouseEvent release = Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    QApplication::sendEvent(page()->windowPicture(), &press);
    QApplication::sendEvent(page()->windowPicture(), &release);
    EXPECT_EQ(app->sectionPage()->firstSelectedRow(), 1);
    w->close();
    EXPECT_FALSE(w->isVisible());
    page()->openWindow();
    EXPECT_EQ(w->size(), QSize(900, 420));
    w->close();
}

// One save: the name typed, the filter chosen (counted from 1: PNG, then SVG), the name the file
// should end up with, and whether it should hold SVG.
struct SaveCase {
    const char* name;
    int filter;
    const char* saved;
    bool svg;
};

TEST_F(LayoutPageTest, SavePictureWritesPngOrSvgByTheNameOrElseTheFilter) {
    openAndCount(Image());
    // A name without an extension gets the filter's. A known extension outweighs the filter, in
    // capitals too: named.PNG stays PNG under the SVG filter. An unknown one such as .dat is kept,
    // and the filter decides the format.
    for (const SaveCase& c : {SaveCase{"pic", 1, "pic.png", false}, SaveCase{"pic2", 2, "pic2.svg", true},
                              SaveCase{"named.svg", 1, "named.svg", true}, SaveCase{"named.PNG", 2, "named.PNG", false},
                              SaveCase{"pic.dat", 2, "pic.dat", true}}) {
        SCOPED_TRACE(c.name);
        // The fake dialogs collect what they are shown, so both lists are emptied for the counts
        // of one below to hold in each round.
        dialogs.messages.clear();
        dialogs.requests.clear();
        dialogs.choose(dir.file(c.name), c.filter);
        page()->saveButton()->click();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        const platform::FileDialogRequest& r = dialogs.requests.front();
        EXPECT_TRUE(r.save);
        EXPECT_EQ(r.title, kSaveTitle);
        ASSERT_EQ(r.filters.size(), 2u);
        EXPECT_EQ(r.filters[0].second, "*.png");
        EXPECT_EQ(r.filters[1].second, "*.svg");
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0], (test::ShownMessage{exporting::kFileSaved, exporting::kSuccessCaption}));
        const std::string saved = dir.file(c.saved);
        ASSERT_TRUE(test::FileExists(saved));
        // The next dialog offers this name and filter.
        dialogs.cancel();
        page()->saveButton()->click();
        EXPECT_EQ(dialogs.requests.back().initialPath, saved);
        EXPECT_EQ(dialogs.requests.back().filterIndex, c.filter);
        const auto bytes = test::ReadFileBytes(saved);
        if (!c.svg) {
            QImage png;
            ASSERT_TRUE(png.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG"));
            EXPECT_GE(png.width(), 2400);
            continue;
        }
        QXmlStreamReader xml(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        int fileBands = 0;
        bool tip = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"rect" && xml.attributes().value("class") == u"file-band")
                ++fileBands;
            // readElementText moves the reader on to the element's end, so the name is tested
            // first and other elements are left for the loop to visit.
            if (xml.isStartElement() && xml.name() == u"title" &&
                xml.readElementText().startsWith(".cycle (section 3 of 4)"))
                tip = true;
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_GE(fileBands, 6);  // headers, four sections, the overlay
        EXPECT_TRUE(tip);
    }
}

// What an SVG of the layout holds, heights aside: its words and tooltips in
// order, and where each band lies across.
struct SvgContent {
    QStringList texts, titles, bandsAcross;
    int fileBands = 0, memoryBands = 0;
    bool wellFormed = false;
    // Compares every member, so two pictures are equal when words, tooltips and bands agree in
    // content and in order. Vertical positions are not collected and cannot make them differ.
    bool operator==(const SvgContent&) const = default;
};

SvgContent ContentOf(const std::string& svg) {
    SvgContent c;
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const QString kind = xml.attributes().value("class").toString();
        if (xml.name() == u"rect" && (kind == u"file-band" || kind == u"memory-band")) {
            (kind == u"file-band" ? c.fileBands : c.memoryBands) += 1;
            // Kept as the text in the file, so both writers have to print the same digits, not
            // just nearly equal numbers.
            c.bandsAcross << kind + " " + xml.attributes().value("x").toString() + " " +
                                 xml.attributes().value("width").toString();
        }
        // After this the reader stands on the end tag, still named text, so the check for a title
        // below does not fire on it.
        if (xml.name() == u"text") c.texts << xml.readElementText();
        if (xml.name() == u"title") c.titles << xml.readElementText();
    }
    // Also false when a text or title holds a child element, because readElementText reports that
    // as an error.
    c.wellFormed = !xml.hasError();
    return c;
}

// korvane-dump --picture draws what Save picture writes as SVG with the whole
// file in view (the page keeps its own height): well-formed, its bands and
// labels there.
TEST_F(LayoutPageTest, KorvaneDumpsPictureIsTheSvgSaveOfTheWholeFile) {
    const auto bytes = Image();
    const std::string image = dir.write("dumped.exe", bytes);
    openAndCount(bytes);
    dialogs.choose(dir.file("saved.svg"), 2);
    page()->saveButton()->click();
    const std::string picture = dir.file("picture.svg");
    // The dump reads the image written above, which has the same bytes as the one open in the
    // page, so any difference comes from the drawing.
    const test::RunResult r = test::RunDump(dir, {"--only", "sections", "--picture", picture, image});
    ASSERT_EQ(r.code, 0) << r.err;
    const SvgContent dumped = ContentOf(test::Slurp(picture));
    ASSERT_TRUE(dumped.wellFormed);
    EXPECT_TRUE(dumped == ContentOf(test::Slurp(dir.file("saved.svg")))) << "the page's save draws the same";
    EXPECT_GE(dumped.fileBands, 6);  // headers, four sections, the overlay
    // One fewer than on the file axis: the overlay is not mapped and has no band in memory.
    EXPECT_GE(dumped.memoryBands, 5);
    for (const char* label : {"File", "Memory", ".text", ".cycle", "Overlay", "Entropy: 0", "8 bits/byte"})
        EXPECT_TRUE(dumped.texts.contains(QString::fromLatin1(label))) << label;
    EXPECT_EQ(dumped.titles.filter(".cycle (section 3 of 4)").size(), 2) << "on both axes";
}

TEST_F(LayoutPageTest, ASaveThatCannotBeWrittenSaysWhereAndWhy) {
    openAndCount(Image());
    // The folder does not exist, so the file cannot be created.
    const std::string path = dir.file("no-such-folder/pic.png");
    dialogs.choose(path, 1);
    page()->saveButton()->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, exporting::kFileIoError);
    // rfind with position 0 looks at the start alone, so this says that the detail begins with the
    // path and a colon; the system's reason after it is left open.
    EXPECT_EQ(dialogs.messages[0].detail.rfind(path + ": ", 0), 0u) << dialogs.messages[0].detail;
    EXPECT_FALSE(test::FileExists(path));
}

TEST(LayoutSvgXml, TheDumpsPictureIsWellFormedWithABandPerSectionAndHostileNamesEscaped) {
    PeBuilder pe;
    // A plain name, the characters XML reserves, control characters (XML 1.0 forbids 0x01 and 0x1F
    // even when escaped, so they cannot be passed through), and two bytes that are not valid
    // UTF-8.
    const char* names[] = {".text", "<&\"'>", "\x01\x1F\x7F", "\xE9\xFF"};
    for (std::uint32_t i = 0; i < 4; ++i) pe.addSection({names[i], 0x200, 0x1000 * (i + 1), 0x200, 0x400 + i * 0x200});
    const auto bytes = pe.build();
    // The image is built over a view of `bytes`, which therefore has to outlive it.
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    std::ostringstream out;
    ASSERT_TRUE(lt::WriteLayoutSvg(image, out));
    QXmlStreamReader xml(QByteArray::fromStdString(out.str()));
    int fileBands = 0, memoryBands = 0;
    QStringList titles;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"rect" && xml.attributes().value("class") == u"file-band") ++fileBands;
        if (xml.name() == u"rect" && xml.attributes().value("class") == u"memory-band") ++memoryBands;
        if (xml.name() == u"title") titles << xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at " << xml.lineNumber() << ":"
                                 << xml.columnNumber();
    EXPECT_EQ(fileBands, 5);  // the headers and four sections
    EXPECT_EQ(memoryBands, 5);
    // The reader has undone the escaping, so the name is compared as it stands in the section
    // header. Two titles, one for each axis.
    EXPECT_EQ(titles.filter(QStringLiteral("<&\"'> (section 2 of 4)")).size(), 2) << titles.join("|").toStdString();
    // The bytes E9 FF are shown as Latin-1 characters, which in UTF-8 are C3 A9 and C3 BF.
    EXPECT_EQ(titles.filter(QString::fromUtf8("\xC3\xA9\xC3\xBF (section 4 of 4)")).size(), 2);
}

}  // namespace
}  // namespace korvane
