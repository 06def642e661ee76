// The PE Info and Section Headers pages on real widgets.

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "model/headers/pe_info_texts.h"
#include "pe/number_text.h"
#include "platform/memory.h"
#include "platform/ui/shown_text.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "views/imports/import_tree_model.h"

namespace korvane {
namespace {

using test::AppTest;
using test::PeBuilder;

// Opens PE images in a running application and checks what its PE Info and section pages then
// show, and how they answer the mouse, the keys and a close. A test builds bytes with PeBuilder or
// SampleImage, opens them with openImage or openFile, and reads back cells, fields and selected
// rows through the fixture's helpers. The open image is shared state: a second open replaces what
// the first one showed, and kCmdClose empties it. Tests that depend on the list's focus show page
// 1 and wait for an active window before they click. Recorders take the place of callbacks such as
// onDumpSection.
class PagesTest : public AppTest {
protected:
    views::PeInfoPage* peInfo() const { return app->peInfoPage(); }
    views::SectionHeadersPage* sections() const { return app->sectionPage(); }
    platform::ReportListView* list() const { return sections()->sectionList(); }
    int rowCount() const { return list()->model()->rowCount(); }
    QString cell(int row, int column) const { return list()->model()->index(row, column).data().toString(); }
    QStringList column0() const {
        QStringList out;
        for (int r = 0; r < rowCount(); ++r) out << cell(r, 0);
        return out;
    }
    // The texts come in the order of kPeInfoFieldIds, which starts with the machine and ends with
    // the image base. That is not the tab order, so an expected list must follow this one.
    QStringList peInfoTexts() const {
        QStringList out;
        for (int id : views::kPeInfoFieldIds) out << peInfo()->controlText(id);
        return out;
    }
    // The events are run after the switch so that the page is shown and laid out before a caller
    // takes positions from it or clicks in it.
    void showPage(int index) {
        app->shell.tabControl->setCurrentIndex(index);
        QApplication::processEvents();
    }
    // Aims at the middle of the row's cell in column 0, since a click beside that cell selects
    // nothing. Without a modifier the click leaves this row alone selected; with Ctrl it adds the
    // row or drops it again.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect r = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, r.center());
    }
    // A point of row `row` at `x` in the viewport.
    QPoint inRow(int row, int x) const { return {x, list()->visualRect(list()->model()->index(row, 0)).center().y()}; }
    // The first cell's last pixel column, and the next cell's first.
    int firstCellRight() const {
        // Position plus width is already the first pixel of the next cell, hence the 1 taken off.
        // Unscrolled and 60 pixels wide, the first cell ends at 0 + 60 - 1 = 59, and 60 lies in
        // the second cell.
        return list()->header()->sectionViewportPosition(0) + list()->header()->sectionSize(0) - 1;
    }
    // A right mouse button click as the list gets it: the press, the menu request, the release.
    void rightClick(const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The press must come before the menu request: it is the press that changes the selection,
        // and whether a menu opens depends on the selection it leaves. The request is sent by
        // hand, with the same position and modifiers as the press.
        QTest::mousePress(list()->viewport(), Qt::RightButton, modifiers, pos);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list()->viewport()->mapToGlobal(pos), modifiers);
        QApplication::sendEvent(list()->viewport(), &event);
        QTest::mouseRelease(list()->viewport(), Qt::RightButton, modifiers, pos);
        QApplication::processEvents();
    }
    // Gives the rows in ascending order. The selection model promises no order, so without the
    // sort a result could depend on which row was clicked first.
    std::vector<int> selectedRows() const {
        std::vector<int> out;
        for (const QModelIndex& i : list()->selectionModel()->selectedRows()) out.push_back(i.row());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Hides the menu without choosing anything from it. An open popup would otherwise take the
    // clicks that the next step means for the list.
    void closeMenu() {
        sections()->popupMenu()->hide();
        QApplication::processEvents();
    }
    // What the list gets from a right mouse button at `pos` (viewport coordinates).
    void rightClickAt(const QPoint& pos) {
        // No press goes before the request, so the selection stays as the test made it. This lets
        // a test ask for the menu over a row that is not selected, where a real click would first
        // select that row; rightClick sends the whole sequence.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list()->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list()->viewport(), &event);
        QApplication::processEvents();
    }
    // Reads the rows directly under the tree's root index, which are the DLLs; the functions below
    // them are left out.
    QStringList dllItems() const {
        const auto* tree = app->importViews().treeModel;
        QStringList out;
        for (int r = 0; r < tree->rowCount(tree->rootIndex()); ++r)
            out << tree->index(r, 0, tree->rootIndex()).data().toString();
        return out;
    }
    void openFile(const std::string& path) {
        // The answer has to be ready before the command runs, because the command is what asks for
        // a file. Unlike openImage this takes a file that is already on disk, as the sparse ones
        // must be.
        dialogs.choose(path);
        app->command(ids::kCmdOpen);
    }
    // Counts the entries of the test's own directory, without going into subdirectories. Zero
    // means that neither the test nor the application has written a file there.
    std::size_t filesInDir() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
        return n;
    }
};

// Colours as a style paints them, which may shade a fill slightly.
bool Near(const QColor& a, const QColor& b) {
    // Each channel may differ by up to 8 of its 255 steps, and all three must pass: 200 against
    // 208 is near, 200 against 209 is not. Alpha is not compared.
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// The smallest image with a row to show. Tests use it where the name is what matters, or where a
// list of one row must replace a longer one.
std::vector<std::uint8_t> OneSectionImage(const std::string& name) {
    PeBuilder pe;
    pe.addSection({name, 0x10, 0x1000, 0x200, 0x400, 0x60000020});
    return pe.build();
}

TEST_F(PagesTest, ThePeInfoPageHasItsTenNamedFieldsInTemplateTabOrder) {
    EXPECT_EQ(peInfo()->staticWidgets().size(), 12);
    std::vector<int> order;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // entry point. It also passes buttons, lists and the main window's own fields; the cast and
    // the parent check keep just the line edits of this page.
    QWidget* w = peInfo()->edit(ids::kEntryPoint);
    do {
        if (auto* e = qobject_cast<QLineEdit*>(w); e && e->parentWidget() == peInfo())
            order.push_back(e->property("controlId").toInt());
        w = w->nextInFocusChain();
    } while (w != peInfo()->edit(ids::kEntryPoint));
    EXPECT_EQ(order, (std::vector<int>{ids::kEntryPoint, ids::kSectionAlignment, ids::kFileAlignment, ids::kSizeOfImage,
                                       ids::kSizeOfHeaders, ids::kImageBase, ids::kMachine, ids::kNumberOfSections,
                                       ids::kSizeOfOptionalHeader, ids::kCharacteristics}));
    const std::vector<std::pair<int, QString>> names{{ids::kEntryPoint, "EntryPoint:"},
                                                     {ids::kSectionAlignment, "Section Alignment:"},
                                                     {ids::kFileAlignment, "File Alignment:"},
                                                     {ids::kSizeOfImage, "Size of Image:"},
                                                     {ids::kSizeOfHeaders, "Size of Headers:"},
                                                     {ids::kImageBase, "Image Base:"},
                                                     {ids::kMachine, "Machine:"},
                                                     {ids::kNumberOfSections, "Number Of Sections:"},
                                                     {ids::kSizeOfOptionalHeader, "Size Of Optional Header:"},
                                                     {ids::kCharacteristics, "Characteristics:"}};
    for (const auto& [id, name] : names) {
        EXPECT_EQ(peInfo()->edit(id)->accessibleName(), name);
        EXPECT_FALSE(peInfo()->edit(id)->isReadOnly());
    }
    const auto& units = peInfo()->baseUnits();
    // The four numbers are the template's x, y, width and height in dialog units. The page's base
    // units turn them into pixels, so the check holds for whatever font the page is measured with.
    EXPECT_EQ(peInfo()->control(ids::kEntryPoint)->geometry(), units.toPixels(76, 14, 78, 14));
    EXPECT_EQ(peInfo()->control(ids::kCharacteristics)->geometry(), units.toPixels(234, 80, 66, 12));
    // Asking for an id that no control on the page has gives a null pointer, not some other
    // control.
    EXPECT_EQ(peInfo()->control(1108), nullptr);
}

TEST_F(PagesTest, TheSectionPageFollowsItsTemplate) {
    const auto& units = sections()->baseUnits();
    EXPECT_EQ(sections()->geometry(), units.toPixels(3, 25, 305, 132));
    EXPECT_EQ(list()->geometry(), units.toPixels(3, 7, 299, 91));
    EXPECT_EQ(sections()->control(ids::kSplitButton)->geometry(), units.toPixels(116, 110, 74, 14));
}

TEST_F(PagesTest, TheSectionListHasSixLeftAlignedColumnsMultiSelectAndNoSorting) {
    const QStringList headers{"Name", "Virtual Size", "Virtual Offset", "Raw Size", "Raw Offset", "Characteristics"};
    const int widths[] = {60, 70, 80, 65, 70, 85};
    ASSERT_EQ(list()->model()->columnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(list()->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
        EXPECT_EQ(list()->header()->sectionSize(c), widths[c]) << headers[c].toStdString();
        // The role's value can carry a vertical flag as well, so the mask leaves just the
        // horizontal part to compare.
        EXPECT_EQ(list()->model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                      Qt::AlignHorizontal_Mask,
                  Qt::AlignLeft);
    }
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(list()->isSortingEnabled());
    // The selection is not kept shown while the list lacks the focus.
    const QPalette& p = list()->palette();
    // Highlight equal to Base in the inactive group makes a selected row look like any other
    // there. The active group must keep two different colours, or a selection would never be seen.
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Inactive, QPalette::Base));
    EXPECT_NE(p.color(QPalette::Active, QPalette::Highlight), p.color(QPalette::Active, QPalette::Base));
    // The button is enabled even though no image is open yet. What keeps it from splitting then is
    // a check made at the click, not the button's state.
    EXPECT_TRUE(sections()->button(ids::kSplitButton)->isEnabled());
    EXPECT_EQ(sections()->button(ids::kSplitButton)->text(), "Split file in sections");
}

TEST_F(PagesTest, OpeningFillsOneRowPerSectionInTableOrder) {
    openImage(test::SampleImage());
    ASSERT_EQ(column0(), (QStringList{".text", ".rdata", ".data", ".idata"}));
    QStringList first;
    for (int c = 0; c < 6; ++c) first << cell(0, c);
    EXPECT_EQ(first, (QStringList{".text", "00001A1C", "00001000", "00000200", "00000400", "60000020"}));
    EXPECT_EQ(cell(2, 5), "C0000040");
}

TEST_F(PagesTest, SectionNamesKeepEveryByteAsOneCharacter) {
    PeBuilder pe;
    // The name fills all eight bytes, so there is no zero to end it. The literal is in two pieces
    // because a hexadecimal escape takes every hex digit that follows: written as one, the A, B, C
    // and D would become part of the \xFF.
    pe.addSection(
        {"\xE9t\xE9\xFF"
         "ABCD",
         0, 0, 0, 0, 0});
    pe.addSection({".rsrc", 0, 0, 0, 0, 0});
    openImage(pe.build());
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(cell(0, 0), QString::fromLatin1("\xE9t\xE9\xFF"
                                              "ABCD"));
    // Eight bytes must give eight characters. Read as UTF-8, bytes such as E9 and FF would not
    // come out one for one.
    EXPECT_EQ(cell(0, 0).size(), 8);
    EXPECT_EQ(cell(1, 0), ".rsrc");

    // A control byte or a backslash shows as its escape, and Copy keeps the byte.
    openImage(OneSectionImage(".a\nb\\c\x7F"), "escaped.exe");
    // The newline, the backslash and the 7F byte take four characters each and the other four
    // bytes one each, so seven bytes show as 3 * 4 + 4 = 16 characters. Escaping the backslash too
    // keeps a real one apart from the start of an escape.
    EXPECT_EQ(cell(0, 0), ".a\\x0Ab\\x5Cc\\x7F");
    EXPECT_EQ(list()->model()->index(0, 0).data(platform::kRawTextRole).toString(), ".a\nb\\c\x7F");
}

TEST_F(PagesTest, ASecondOpenReplacesEveryRowAndCloseLeavesTheColumnsAndNoRows) {
    openImage(test::SampleImage(), "first.exe");
    ASSERT_EQ(rowCount(), 4);
    // Selects a row that the next image does not have, so that a selection carried over from the
    // first image would show up below.
    clickRow(3);
    openImage(OneSectionImage("ONLY"), "second.exe");
    EXPECT_EQ(column0(), QStringList{"ONLY"});
    EXPECT_FALSE(list()->selectionModel()->hasSelection());

    app->command(ids::kCmdClose);
    EXPECT_EQ(rowCount(), 0);
    ASSERT_EQ(list()->model()->columnCount(), 6);
    EXPECT_EQ(list()->model()->headerData(5, Qt::Horizontal).toString(), "Characteristics");
    EXPECT_EQ(list()->header()->sectionSize(0), 60);
}

TEST_F(PagesTest, AFileThatIsRejectedLeavesTheListAndTheFieldsEmpty) {
    openImage(test::SampleImage(), "good.exe");
    ASSERT_EQ(rowCount(), 4);
    // 300 zero bytes have no DOS signature, so the file is refused. The good image opened before
    // it matters: its four rows and its field texts must be gone and not left standing under a
    // failed open.
    openImage(std::vector<std::uint8_t>(300, 0), "bad.exe");
    EXPECT_FALSE(app->image.imageOpen);
    EXPECT_EQ(rowCount(), 0);
    for (const QString& t : peInfoTexts()) EXPECT_EQ(t, "");
}

TEST_F(PagesTest, ASectionTablePastTheEndOfTheFileShowsOnlyTheWholeHeaders) {
    PeBuilder pe;
    pe.addSection({"A", 1, 0, 0, 0, 0});
    pe.addSection({"B", 2, 0, 0, 0, 0});
    pe.numberOfSections(1000);
    // Room for the NT headers, two whole section headers of 40 bytes and 20 bytes of a third. The
    // count in the header says 1000, so the reader must stop at the end of the file and not at the
    // count.
    pe.fileSize(std::uint64_t{pe.e_lfanew()} + 248 + 2 * 40 + 20);
    openImage(pe.build());
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_EQ(rowCount(), 2);  // header 2 is cut in half; 3 to 999 are not in the file at all
    EXPECT_EQ(column0(), (QStringList{"A", "B"}));
    // The field shows the count the file states, 1000 = 3E8, and not the two headers that could be
    // read.
    EXPECT_EQ(peInfo()->controlText(ids::kNumberOfSections), "000003E8");
}

TEST_F(PagesTest, ZeroSectionsGiveAnEmptyList) {
    openImage(PeBuilder().build());
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(peInfo()->controlText(ids::kNumberOfSections), "00000000");
}

TEST_F(PagesTest, TheLargestSectionTableFillsEveryRow) {
    PeBuilder pe;
    // The section count is a 16-bit field, so 65535 is the most a file can state. Their headers
    // alone take 65535 * 40 = 2,621,400 bytes, and the last row has index 65534.
    for (int i = 0; i < 65535; ++i) pe.addSection({"s" + std::to_string(i), 0, 0, 0, 0, 0});
    openImage(pe.build());
    ASSERT_EQ(rowCount(), 65535);
    EXPECT_EQ(cell(65534, 0), "s65534");
    // Showing the page and scrolling to the end makes the view lay out and paint that many rows.
    // Nothing is compared here; the steps just have to finish.
    showPage(1);
    list()->scrollToBottom();
    QApplication::processEvents();
}

// The sample's section names and DLL items, one line each.
constexpr const char* kSampleSections = ".text|.rdata|.data|.idata";
constexpr const char* kSampleDlls = "KERNEL32.dll|USER32.dll";
// One string in place of a list, so that it compares with the constants above and a failed check
// prints the names readably.
std::string Joined(const QStringList& texts) { return texts.join(QLatin1Char('|')).toStdString(); }

// The sample image in a sparse file, its NT headers and section table moved to
// `lfanew`; the sections' data stays where the sample has it.
std::string WriteSparseSample(const test::TempDir& dir, std::uint32_t lfanew) {
    std::vector<std::uint8_t> bytes = test::SampleImage();
    // The sample's NT headers start at 0x80: 248 bytes of them and four section headers of 40 make
    // 408 bytes, ending at 0x218. They must be copied out before the file is written, as they are
    // written again at the new place.
    const std::size_t tableEnd = 0x80 + 248 + 4 * 40;
    const std::vector<std::uint8_t> headers(bytes.begin() + 0x80, bytes.begin() + tableEnd);
    // The offset of the NT headers is stored at 0x3C with the low byte first: 0x7FFFFF00 becomes
    // 00 FF FF 7F.
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<std::uint8_t>(lfanew >> (8 * i));
    const std::string path = dir.write("far.exe", bytes);
    // Opened without truncation, so the sample written just before stays. Writing far past its end
    // makes the file longer and leaves a hole that takes no disk space, which is what keeps a file
    // of 2 GiB cheap.
    const int fd = ::open(path.c_str(), O_WRONLY);
    EXPECT_EQ(::pwrite(fd, headers.data(), headers.size(), static_cast<off_t>(lfanew)),
              static_cast<ssize_t>(headers.size()));
    ::close(fd);
    return path;
}

// Far into the file, and with the section table running across 2 GiB.
TEST_F(PagesTest, NtHeadersFarIntoASparseFileAreReadWhereTheyAre) {
    // The second offset is odd, so nothing may count on alignment. With the third the section
    // table starts at 0x7FFFFF00 + 0xF8 = 0x7FFFFFF8 and ends at 0x80000098, so a signed 32-bit
    // offset would turn negative inside it.
    for (const std::uint32_t lfanew : {0x08000000u, 0x08000001u, 0x7FFFFF00u}) {
        SCOPED_TRACE(Hex8(lfanew));
        openFile(WriteSparseSample(dir, lfanew));
        ASSERT_TRUE(app->image.imageOpen);
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(mainText(ids::kFileSize).toStdString(), Hex8(lfanew + 248 + 4 * 40));
        EXPECT_EQ(Joined(column0()), kSampleSections);
        // The raw offset of .idata still points at the start of the file, far before the headers.
        // The DLL names checked below can be found only if section data is read from there and not
        // relative to the headers.
        EXPECT_EQ(cell(3, 4), "00001000");
        EXPECT_EQ(peInfo()->controlText(ids::kMachine), "14C-INTEL 80386 or better");
        EXPECT_EQ(peInfo()->controlText(ids::kNumberOfSections), "00000004");
        EXPECT_EQ(Joined(dllItems()), kSampleDlls);
        app->command(ids::kCmdClose);
    }
}

// File Size is the low 32 bits in eight upper-case hexadecimal digits; the
// first file ends exactly where its NT headers do.
TEST_F(PagesTest, FileSizeShowsEightUpperCaseHexDigitsAndAllOfThemPast4GiB) {
    // Without sections the file can stop right after the NT headers: 0x85 + 248 = 381 = 0x17D. One
    // byte less would cut them short, and 0x85 puts them at an odd offset as well.
    openImage(PeBuilder().lfanew(0x85).fileSize(0x85 + 248).build(), "whole.exe");
    ASSERT_TRUE(app->image.imageOpen) << "NT headers that end the file are whole";
    EXPECT_EQ(mainText(ids::kFileSize).toStdString(), "0000017D");
    EXPECT_EQ(peInfo()->controlText(ids::kSizeOfOptionalHeader), "000000E0");
    EXPECT_EQ(rowCount(), 0);

    openImage(PeBuilder().fileSize(0xFACE).build(), "face.exe");
    EXPECT_EQ(mainText(ids::kFileSize).toStdString(), "0000FACE");

    const std::string big = dir.write("big.exe", test::SampleImage());
    // Sparse files either side of 4 GiB: no size wraps to its low 32 bits.
    for (const auto& [size, text] : {std::pair{0xFFFF'FFFFll, "FFFFFFFF"}, std::pair{0x1'0000'0000ll, "100000000"},
                                     std::pair{0x1'0000'0ABCll, "100000ABC"}}) {
        SCOPED_TRACE(text);
        const std::string big = dir.write("big" + std::to_string(size) + ".exe", test::SampleImage());
        // Truncating to a larger size lengthens the file with a hole that reads as zeros, so the
        // sample at its start is unchanged. The name contains the size, so that no round writes
        // over the image the round before still has open.
        ASSERT_EQ(::truncate(big.c_str(), size), 0);
        openFile(big);
        ASSERT_TRUE(app->image.imageOpen);
        EXPECT_EQ(mainText(ids::kFileSize).toStdString(), text);
        EXPECT_EQ(Joined(column0()), kSampleSections);
    }
}

TEST_F(PagesTest, AUtf8FileNameIsShownAsItsCharacters) {
    const std::string path = openImage(test::SampleImage(), "caf\xC3\xA9 \xE2\x82\xAC.exe");
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_EQ(mainText(ids::kFileName), QString::fromUtf8(path.c_str()));
    // The expected end is written as code points here, so this check does not lean on the same
    // UTF-8 conversion as the one above: C3 A9 is U+00E9 and E2 82 AC is U+20AC.
    EXPECT_TRUE(mainText(ids::kFileName).endsWith(QStringLiteral("caf\u00E9 \u20AC.exe")));
}

// The section table always follows the 248 bytes of the NT headers, whatever
// SizeOfOptionalHeader says; the field shows the value as it is.
TEST_F(PagesTest, ASizeOfOptionalHeaderOtherThanE0MovesNothing) {
    // The usual value is E0, so the cases are one below, one above, nothing, the F0 of 64-bit
    // images and the largest the field holds. A reader that trusted the field would look for the
    // section table in the wrong place in each of them.
    for (const std::uint16_t size : {0x0000, 0x00DF, 0x00E1, 0x00F0, 0xFFFF}) {
        SCOPED_TRACE(Hex8(size));
        std::vector<std::uint8_t> bytes = test::SampleImage();
        // The field lies 0x14 bytes into the NT headers, after the signature and the first 16
        // bytes of the file header, and is stored low byte first.
        bytes[0x80 + 0x14] = static_cast<std::uint8_t>(size);
        bytes[0x80 + 0x15] = static_cast<std::uint8_t>(size >> 8);
        // A name of its own: rewriting the open image would wait for our own lease.
        openImage(bytes, "optional-" + Hex8(size) + ".exe");
        ASSERT_TRUE(app->image.imageOpen);
        EXPECT_EQ(peInfo()->controlText(ids::kSizeOfOptionalHeader).toStdString(), Hex8(size));
        EXPECT_EQ(Joined(column0()), kSampleSections);
        EXPECT_EQ(cell(0, 1), "00001A1C");
        EXPECT_EQ(Joined(dllItems()), kSampleDlls);
    }
}

TEST_F(PagesTest, PeInfoFieldsAreFilledWhileAnotherPageIsShownAndEmptiedOnClose) {
    // Another tab is in view during the open, so the fields have to be filled while their page is
    // hidden.
    showPage(2);
    PeBuilder pe;
    // The offsets count from the start of the NT headers: 0x04 is the machine, 0x34 the image base
    // and 0x28 the entry point. An image base of 0x80000000 has its top bit set and must still
    // show as a plain unsigned number.
    pe.nt16(0x04, 0x14E).nt32(0x34, 0x80000000).nt32(0x28, 0x1A2B);
    pe.addSection({".text", 0x10, 0x1000, 0x200, 0x400, 0});
    openImage(pe.build());
    EXPECT_FALSE(peInfo()->isVisible());
    const QStringList expected{"14E-INTEL Pentium or better",
                               "00000001",
                               "000000E0",
                               "0000010F",
                               "00001A2B",
                               "00001000",
                               "00000200",
                               "00005000",
                               "00000400",
                               "80000000"};
    EXPECT_EQ(peInfoTexts(), expected);
    showPage(0);
    EXPECT_TRUE(peInfo()->isVisible());
    EXPECT_EQ(peInfoTexts(), expected);
    EXPECT_EQ(peInfo()->edit(ids::kEntryPoint)->cursorPosition(), 0);

    peInfo()->edit(ids::kImageBase)->setText("typed by the user");
    openImage(test::SampleImage(), "other.exe");
    EXPECT_EQ(peInfo()->controlText(ids::kImageBase), "00400000") << "a fill replaces what the user typed";

    app->command(ids::kCmdClose);
    for (const QString& t : peInfoTexts()) EXPECT_EQ(t, "");
}

TEST_F(PagesTest, EveryPeInfoFieldHandsItsFocusOnWithItsId) {
    std::vector<int> focused;
    // Takes the place of the page's focus callback and records the ids. Each click goes to a field
    // other than the last, so three clicks must give exactly three calls, in the order of the
    // clicks.
    peInfo()->onEditFocus = [&](int id, QLineEdit* edit) {
        EXPECT_EQ(edit, peInfo()->edit(id));
        focused.push_back(id);
    };
    for (int id : {ids::kEntryPoint, ids::kMachine, ids::kImageBase}) {
        QTest::mouseClick(peInfo()->edit(id), Qt::LeftButton);
        QApplication::processEvents();
    }
    EXPECT_EQ(focused, (std::vector<int>{ids::kEntryPoint, ids::kMachine, ids::kImageBase}));
}

TEST_F(PagesTest, ARightClickWithNoRowSelectedShowsNoMenu) {
    std::vector<int> dumped;
    sections()->onDumpSection = [&](int i) { dumped.push_back(i); };
    showPage(1);
    rightClickAt({5, 5});  // no image: no rows at all
    EXPECT_FALSE(sections()->popupMenu()->isVisible());

    openImage(test::SampleImage());
    ASSERT_EQ(rowCount(), 4);
    // The request comes without a press, so row 1 is under the pointer but not selected. No menu
    // may open: being pointed at is not enough.
    rightClickAt(list()->visualRect(list()->model()->index(1, 0)).center());
    EXPECT_FALSE(sections()->popupMenu()->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Sends the command straight to the page, past the menu, to show that the command itself also
    // checks for a selected row.
    sections()->command(ids::kCmdDumpSection);
    EXPECT_TRUE(dumped.empty()) << "without a selected row there is no section to dump";
}

TEST_F(PagesTest, DumpSectionTakesTheUpperOfTheSelectedRows) {
    std::vector<int> dumped;
    sections()->onDumpSection = [&](int i) { dumped.push_back(i); };
    openImage(test::SampleImage());
    showPage(1);
    // The lower row first, so the upper one is neither the first clicked nor the current one.
    clickRow(3);
    clickRow(1, Qt::ControlModifier);
    clickRow(2, Qt::ControlModifier);
    clickRow(2, Qt::ControlModifier);  // selected again and dropped: row 2 stays current
    ASSERT_EQ(list()->selectionModel()->selectedRows().size(), 2);
    ASSERT_EQ(list()->currentIndex().row(), 2);

    // The pointer is over row 2, which is current but not selected, while 1 and 3 are selected.
    // Taking the pointer's row, the current row or the first one clicked would give 2 or 3; only
    // the uppermost selected row gives 1.
    const QPoint at = list()->visualRect(list()->model()->index(2, 0)).center();
    rightClickAt(at);
    QMenu* menu = sections()->popupMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), list()->viewport()->mapToGlobal(at)) << "the menu opens at the pointer";
    ASSERT_GE(menu->actions().size(), 1);
    QAction* dump = menu->actions()[0];
    EXPECT_EQ(dump->text(), "Dump Section");
    EXPECT_EQ(dump->data().toInt(), ids::kCmdDumpSection);
    EXPECT_TRUE(dumped.empty()) << "showing the menu dumps nothing";

    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(dump).center());
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(dumped, std::vector<int>{1});
}

TEST_F(PagesTest, TheSplitButtonDoesNothingWithoutAnImageAndSplitsWithOne) {
    showPage(1);
    QPushButton* split = sections()->button(ids::kSplitButton);
    QTest::mouseClick(split, Qt::LeftButton);  // through the real export wiring
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(filesInDir(), 0u);

    int splits = 0;
    // The callback is now a plain counter with no check of its own. A count that stays 0 before
    // the open and 1 after the close therefore shows that the page holds the call back when no
    // image is open.
    sections()->onSplit = [&] { ++splits; };
    QTest::mouseClick(split, Qt::LeftButton);
    EXPECT_EQ(splits, 0);
    openImage(test::SampleImage());
    QTest::mouseClick(split, Qt::LeftButton);
    EXPECT_EQ(splits, 1);
    app->command(ids::kCmdClose);
    QTest::mouseClick(split, Qt::LeftButton);
    EXPECT_EQ(splits, 1);
}

TEST_F(PagesTest, ARowIsSelectedOnlyByAClickOnItsFirstCell) {
    openImage(test::SampleImage());
    showPage(1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    // The two clicks that follow are one pixel apart, at edge + 1 and at edge, and so pin down
    // exactly where a row stops taking clicks.
    const int edge = firstCellRight();
    using Rows = std::vector<int>;
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, inRow(1, edge + 1));
    EXPECT_EQ(selectedRows(), Rows{}) << "the second cell";
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, inRow(1, edge));
    EXPECT_EQ(selectedRows(), Rows{1}) << "the first cell's last pixel";
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, inRow(3, 2));
    EXPECT_EQ(selectedRows(), (Rows{1, 3}));
    EXPECT_TRUE(list()->hasFocus());

    // Beside the first cells, with Ctrl or Shift held, nothing changes.
    for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::ShiftModifier}) {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, m, inRow(2, edge + 1));
        EXPECT_EQ(selectedRows(), (Rows{1, 3})) << m;
    }
    // A press and a drag from beside them selects nothing on the way.
    QTest::mousePress(list()->viewport(), Qt::LeftButton, Qt::ShiftModifier, inRow(0, edge + 30));
    // The drag ends on the first cell of row 2, where a press would have selected. Since it began
    // beside the first cells, it must leave the selection alone to the end.
    QTest::mouseMove(list()->viewport(), inRow(2, 5));
    QTest::mouseRelease(list()->viewport(), Qt::LeftButton, Qt::ShiftModifier, inRow(2, 5));
    EXPECT_EQ(selectedRows(), (Rows{1, 3}));
    // A plain click there is a click on empty space: it clears the selection.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, inRow(2, edge + 1));
    EXPECT_EQ(selectedRows(), Rows{});
    // So does a double click, and neither selects the row it lands in.
    clickRow(0);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, inRow(2, edge + 40));
    EXPECT_EQ(selectedRows(), Rows{});
    // Keys still move and extend the selection row by row.
    clickRow(0);
    QTest::keyClick(list(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), (Rows{0, 1}));
}

TEST_F(PagesTest, OnlyTheFirstCellOfASelectedRowIsHighlightedAndOnlyWhileTheListHasTheFocus) {
    openImage(test::SampleImage());
    showPage(1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    clickRow(1);
    ASSERT_TRUE(list()->hasFocus());
    const QColor highlight = list()->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = list()->palette().color(QPalette::Active, QPalette::Base);
    // Points in each cell of rows 1 and 2 right of their short texts.
    const auto colourAt = [&](const QImage& shot, int row, int column) {
        // The sum is the first pixel past the cell, so 4 less lies inside it, near its right edge,
        // where the short texts do not reach and the fill alone is seen.
        const int right = list()->header()->sectionViewportPosition(column) + list()->header()->sectionSize(column);
        return QColor(shot.pixel(inRow(row, right - 4)));
    };
    QImage shot = list()->viewport()->grab().toImage();
    EXPECT_TRUE(Near(colourAt(shot, 1, 0), highlight));
    for (int column = 1; column < 6; ++column) {
        EXPECT_TRUE(Near(colourAt(shot, 1, column), base)) << column;
        EXPECT_TRUE(Near(colourAt(shot, 2, column), base)) << column;
    }
    EXPECT_TRUE(Near(colourAt(shot, 2, 0), base));

    // Moves the focus to a field outside the page. The picture has to be taken again afterwards,
    // as the earlier one is a copy and does not change with the list.
    app->client()->edit(ids::kFileName)->setFocus();
    QApplication::processEvents();
    shot = list()->viewport()->grab().toImage();
    for (int column = 0; column < 6; ++column) EXPECT_TRUE(Near(colourAt(shot, 1, column), base)) << column;
    EXPECT_EQ(selectedRows(), std::vector<int>{1}) << "still selected, just not shown";
}

TEST_F(PagesTest, ARightClickThatHitsNoRowClearsTheSelectionSoNoMenuAppears) {
    std::vector<int> dumped;
    sections()->onDumpSection = [&](int i) { dumped.push_back(i); };
    openImage(test::SampleImage());
    showPage(1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    using Rows = std::vector<int>;
    const int edge = firstCellRight();
    QMenu* menu = sections()->popupMenu();
    // The plain click on row 1 drops whatever was selected before, so every use starts from the
    // same rows, 1 and 2, whatever the step before it left behind.
    const auto selectOneAndTwo = [&] {
        clickRow(1);
        clickRow(2, Qt::ControlModifier);
        ASSERT_EQ(selectedRows(), (Rows{1, 2}));
    };

    // On a selected row's first cell: the selection stays, and the menu opens.
    selectOneAndTwo();
    rightClick(inRow(2, edge));
    EXPECT_EQ(selectedRows(), (Rows{1, 2}));
    EXPECT_TRUE(menu->isVisible());
    closeMenu();
    // Beside it, or below the last row, even with Ctrl held: the selection goes, no menu.
    const QPoint misses[] = {inRow(2, edge + 1), inRow(1, edge + 100),
                             QPoint(5, list()->visualRect(list()->model()->index(3, 0)).bottom() + 5)};
    for (const QPoint& at : misses) {
        for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ControlModifier}}) {
            SCOPED_TRACE(at.x());
            selectOneAndTwo();
            rightClick(at, m);
            EXPECT_EQ(selectedRows(), Rows{});
            EXPECT_FALSE(menu->isVisible());
            // A failed expectation does not stop the test, so a menu that did open is closed here;
            // left open it would upset the clicks of the next round.
            if (menu->isVisible()) closeMenu();
        }
    }
    // On a row that is not selected with Ctrl or Shift held: it becomes the
    // current row, the selection stays, and the menu dumps the upper selected row.
    for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::ShiftModifier}) {
        SCOPED_TRACE(m);
        selectOneAndTwo();
        rightClick(inRow(3, edge), m);
        EXPECT_EQ(selectedRows(), (Rows{1, 2}));
        // The current row moves to 3 although 1 and 2 stay selected. The menu must then dump 1,
        // the upper of the selected rows, and not the row just clicked.
        EXPECT_EQ(list()->currentIndex().row(), 3);
        ASSERT_TRUE(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(menu->actions()[0]).center());
        QApplication::processEvents();
        EXPECT_EQ(dumped, Rows{1});
        // Emptied so that each round, and the last check of the test, sees just its own dump.
        dumped.clear();
    }
    // With nothing selected, Ctrl held: still nothing selected, so no menu.
    list()->clearSelection();
    rightClick(inRow(0, 5), Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), Rows{});
    EXPECT_FALSE(menu->isVisible());
    if (menu->isVisible()) closeMenu();
    // On a row that is not selected: that row alone, and its section is dumped.
    selectOneAndTwo();
    rightClick(inRow(3, 5));
    EXPECT_EQ(selectedRows(), Rows{3});
    ASSERT_TRUE(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(menu->actions()[0]).center());
    QApplication::processEvents();
    EXPECT_EQ(dumped, Rows{3});
}

// Keys as in a report list: Up, Down, Home and End move between rows (on
// their first cells), Left and Right scroll sideways, Tab leaves the list.
TEST_F(PagesTest, TheSectionListKeysAsAReportList) {
    openImage(test::SampleImage());
    showPage(1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    clickRow(0);
    const auto current = [this] { return std::pair{list()->currentIndex().row(), list()->currentIndex().column()}; };
    QTest::keyClick(list(), Qt::Key_End);
    EXPECT_EQ(current(), std::pair(3, 0));
    EXPECT_EQ(selectedRows(), std::vector<int>{3});
    QTest::keyClick(list(), Qt::Key_Up);
    EXPECT_EQ(current(), std::pair(2, 0));
    QTest::keyClick(list(), Qt::Key_Home);
    EXPECT_EQ(current(), std::pair(0, 0));

    // The columns now take 60 + 70 + 80 + 65 + 70 + 600 = 945 pixels. Without something to scroll,
    // Left and Right would have no effect that could be checked.
    list()->header()->resizeSection(5, 600);  // wider than the list: it scrolls
    QApplication::processEvents();
    QScrollBar* bar = list()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QTest::keyClick(list(), Qt::Key_Right);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(current(), std::pair(0, 0)) << "the row and its first cell stay current";
    QTest::keyClick(list(), Qt::Key_Left);
    EXPECT_EQ(bar->value(), 0);

    QTest::keyClick(list(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sections()->button(ids::kSplitButton));
}

TEST_F(PagesTest, TheSectionListGetsItsRowsOnlyWithRoomForThem) {
    // The room asked for is a fixed part for painting plus a share for each row. Trying exactly
    // that much and one byte less shows that the limit itself is still enough.
    const std::size_t needed = platform::kPaintRoom + 4 * platform::kListBytesPerRow;  // four sections
    for (const std::size_t room : {needed, needed - 1}) {
        SCOPED_TRACE(room == needed ? "room enough" : "a byte short");
        std::vector<std::size_t> asked;
        // Stands in for the real memory check and records each amount asked. It refers to this
        // round's own variables, so it is set anew in every round before the open.
        sections()->memoryToSpare = [&](std::size_t bytes) {
            asked.push_back(bytes);
            return bytes <= room;
        };
        dialogs.messages.clear();
        openImage(test::SampleImage(), room == needed ? "a.exe" : "b.exe");
        // One question per open, for the whole amount at once, and not one for each row.
        EXPECT_EQ(asked, std::vector<std::size_t>{needed});
        EXPECT_EQ(app->image.imageOpen, room == needed);
        // In the second round the four rows of a.exe were in the list before. The refused open
        // must leave none of them, no open image and one message.
        EXPECT_EQ(rowCount(), room == needed ? 4 : 0);
        EXPECT_EQ(dialogs.messages.empty(), room == needed);
        if (room != needed) {
            EXPECT_EQ(dialogs.messages.at(0).text, "Not enough memory to show this image.");
        }
    }
}

}  // namespace
}  // namespace korvane
