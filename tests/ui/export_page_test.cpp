// The Export Table page on real widgets: filled by an open, emptied by a
// close, sorted by its column headers, copied and hovered as the other lists.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeView>

#include "image/image_file.h"
#include "model/exports/export_walk.h"
#include "platform/memory.h"
#include "platform/ui/cut_text_tips.h"
#include "platform/ui/shown_text.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "support/tool_tip.h"
#include "views/exports/export_list_model.h"

namespace korvane {
namespace {

using test::ExportSpec;
using test::PeBuilder;

constexpr int kFieldIds[] = {ids::kExportCharacteristics,
                             ids::kExportTimeDateStamp,
                             ids::kExportMajorVersion,
                             ids::kExportMinorVersion,
                             ids::kExportName,
                             ids::kExportBase,
                             ids::kExportNumberOfFunctions,
                             ids::kExportNumberOfNames,
                             ids::kExportAddressOfFunctions,
                             ids::kExportAddressOfNames,
                             ids::kExportAddressOfNameOrdinals};

// An empty function list means the default image, and then the rest of the default set is assigned
// too, over names or a base the caller gave. The second member of a name is an index into
// functions, and the ordinal is that index plus base: with base 3, "alpha" at index 1 exports
// ordinal 4.
std::vector<std::uint8_t> Image(ExportSpec spec = {}) {
    if (spec.functions.empty()) {
        spec.dllName = "SAMPLE.dll";
        spec.base = 3;
        spec.timeDateStamp = 0x5F5E0FF0;
        // The zero at index 2 is an unused slot, so ordinal 5 gets no row. Index 0 has two names
        // and so two rows, and index 3 has none, leaving its name cell empty.
        spec.functions = {0x1030, 0x1010, 0, 0x1020};
        spec.names = {{"Beta", 0}, {"alpha", 1}, {"Alias", 0}};
        spec.forwarders = {{3, "NTDLL.RtlAllocateHeap"}};
    }
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    test::AddExports(pe, spec);
    return pe.build();
}

class ExportPageTest : public test::AppTest {
protected:
    views::ExportTablePage* page() const { return app->exportPage(); }
    platform::ReportListView* list() const { return page()->exportList(); }
    int rows() const { return list()->model()->rowCount(); }
    QString cell(int row, int column) const { return list()->model()->index(row, column).data().toString(); }
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < rows(); ++r) out << cell(r, c);
        return out;
    }
    QStringList fields() const {
        QStringList out;
        for (int id : kFieldIds) out << page()->controlText(id);
        return out << page()->controlText(ids::kExportDllName);
    }
    void showPage() {
        app->shell.tabControl->setCurrentIndex(3);
        QApplication::processEvents();
    }
    void clickHeader(int section) {
        QHeaderView* h = list()->header();
        const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect r = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, r.center());
    }
    // A hover over the cell's part in view; `label` gets where the tooltip lies.
    QString tipAt(int row, int column, QRect* label = nullptr) const {
        const QRect r = list()->visualRect(list()->model()->index(row, column)).intersected(list()->viewport()->rect());
        return test::TipAt(list()->viewport(), r.center(), label);
    }
};

TEST_F(ExportPageTest, IsTheFourthPageWithItsGroupFieldsAndColumns) {
    showPage();
    EXPECT_TRUE(page()->isVisible());
    EXPECT_EQ(page()->geometry(), page()->baseUnits().toPixels(3, 25, 305, 132));
    EXPECT_EQ(page()->font(), app->importPage()->font());
    QStringList captions;
    for (int c = 0; c < list()->model()->columnCount(); ++c)
        captions << list()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{"Ordinal", "RVA", "Name", "Forwarder"}));
    for (int id : kFieldIds) EXPECT_TRUE(page()->edit(id)->isReadOnly()) << id;
    EXPECT_TRUE(page()->edit(ids::kExportDllName)->isReadOnly());
    EXPECT_EQ(page()->edit(ids::kExportAddressOfNameOrdinals)->accessibleName(), "AddressOfNameOrdinals");
    EXPECT_EQ(fields(), QStringList(12, QString()));
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(list()->header()->sortIndicatorSection(), 0);
}

TEST_F(ExportPageTest, AnOpenFillsItAndACloseEmptiesIt) {
    openImage(Image());
    EXPECT_EQ(fields(), (QStringList{"00000000", "5F5E0FF0", "00000000", "00000000", "0000604C", "00000003", "00000004",
                                     "00000003", "00006028", "00006038", "00006044", "SAMPLE.dll"}));
    EXPECT_EQ(column(0), (QStringList{"3", "3", "4", "6"}));
    EXPECT_EQ(column(1), (QStringList{"00001030", "00001030", "00001010", "00006070"}));
    EXPECT_EQ(column(2), (QStringList{"Beta", "Alias", "alpha", ""}));
    EXPECT_EQ(column(3), (QStringList{"", "", "", "NTDLL.RtlAllocateHeap"}));

    app->command(ids::kCmdClose);
    EXPECT_EQ(fields(), QStringList(12, QString()));
    EXPECT_EQ(rows(), 0);

    // An image without an export directory leaves the page empty.
    openImage(Image());
    openImage(test::SampleImage(), "plain.exe");
    EXPECT_EQ(fields(), QStringList(12, QString()));
    EXPECT_EQ(rows(), 0);
}

// The rows' texts lie in the image's mapping: once it is unmapped, a paint or
// a header click before the page is cleared must read nothing from it.
TEST_F(ExportPageTest, AReleasedImageLeavesNothingToReadBeforeThePageIsCleared) {
    openImage(Image());
    showPage();
    ASSERT_EQ(cell(3, 3), "NTDLL.RtlAllocateHeap");
    // Called directly and not through the close command, so the page still has its rows while the
    // mapping is gone.
    ReleaseImage(app->image);
    list()->viewport()->repaint();
    clickHeader(2);
    // The row count outlives the mapping; the texts come back empty, even though the click on Name
    // has just asked for a sort by them.
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(column(2), QStringList(4, QString()));
    EXPECT_EQ(column(3), QStringList(4, QString()));
}

TEST_F(ExportPageTest, AHeaderClickSortsByItsColumnAndASecondReversesIt) {
    openImage(Image());
    showPage();
    clickHeader(2);
    // Comparison is by character code: the empty name first, then capitals, so "Beta" comes before
    // "alpha".
    EXPECT_EQ(column(2), (QStringList{"", "Alias", "Beta", "alpha"}));
    EXPECT_EQ(list()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(2);
    EXPECT_EQ(column(2), (QStringList{"alpha", "Beta", "Alias", ""}));
    EXPECT_EQ(list()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(1);  // a new column starts ascending; its ties keep the name order
    EXPECT_EQ(column(1), (QStringList{"00001010", "00001030", "00001030", "00006070"}));
    EXPECT_EQ(column(2), (QStringList{"alpha", "Beta", "Alias", ""}));
    clickHeader(3);
    EXPECT_EQ(column(3), (QStringList{"", "", "", "NTDLL.RtlAllocateHeap"}));
    clickHeader(3);
    EXPECT_EQ(column(3).first(), "NTDLL.RtlAllocateHeap");
    clickHeader(0);
    EXPECT_EQ(column(0), (QStringList{"3", "3", "4", "6"}));
    clickHeader(0);
    EXPECT_EQ(column(0), (QStringList{"6", "4", "3", "3"}));

    // A new image shows ordinal order again.
    openImage(Image(), "again.dll");
    // The previous image was left sorted by descending ordinal, so this order and the ascending
    // indicator show that the open reset both.
    EXPECT_EQ(column(2), (QStringList{"Beta", "Alias", "alpha", ""}));
    EXPECT_EQ(list()->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(list()->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // What the sorts of one image kept is not used for the next.
    ExportSpec other;
    other.functions = {0x1010, 0x1020, 0x1030, 0x1040, 0x1050};
    // Names run against the ordinals, so the two sorts are exact opposites, and five rows instead
    // of four would expose an order kept from the earlier image.
    other.names = {{"E", 0}, {"D", 1}, {"C", 2}, {"B", 3}, {"A", 4}};
    openImage(Image(other), "other.dll");
    clickHeader(2);
    EXPECT_EQ(column(2), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(column(0), (QStringList{"5", "4", "3", "2", "1"}));
    clickHeader(0);
    EXPECT_EQ(column(0), (QStringList{"1", "2", "3", "4", "5"}));
}

TEST_F(ExportPageTest, TheNoticeRowStaysLastWhateverTheSort) {
    // An address table in the last 8 bytes of the file, whose count is far more than that.
    ExportSpec spec;
    spec.names = {{"b", 0}, {"a", 1}};
    spec.numberOfFunctions = 1000;
    PeBuilder pe;
    // Built without Image(), which would replace a spec that has no functions by the default one.
    const test::ExportLayout L = test::AddExports(pe, spec);
    // put32 takes a file offset, while the value stored is an RVA, hence sectionRaw on the left
    // and sectionVa on the right.
    pe.put32(L.sectionRaw + 0x1C, L.sectionVa + L.sectionSize - 8);  // AddressOfFunctions
    pe.put32(L.sectionRaw + L.sectionSize - 8, 0x1010);
    pe.put32(L.sectionRaw + L.sectionSize - 4, 0x1020);
    openImage(pe.build());
    showPage();
    const QString notice = QString::fromLatin1(exports::kExportsCutText.data());
    // Eight bytes hold two 4-byte addresses of the 1000 claimed, giving two export rows and the
    // notice.
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(column(2), (QStringList{"b", "a", notice}));
    EXPECT_EQ(cell(2, 0), "");
    clickHeader(2);
    EXPECT_EQ(column(2), (QStringList{"a", "b", notice}));
    clickHeader(2);
    // Reversing the sort swaps "a" and "b" only; a notice sorted as an ordinary name would change
    // ends between the two directions.
    EXPECT_EQ(column(2), (QStringList{"b", "a", notice}));
}

TEST_F(ExportPageTest, SelectedRowsCopyInTheOrderShownWithCtrlCAndThePopup) {
    openImage(Image());
    showPage();
    clickHeader(2);
    QGuiApplication::clipboard()->setText("before");
    clickRow(1);
    clickRow(3, Qt::ControlModifier);
    QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Ordinal\tRVA\tName\tForwarder\n3\t00001030\tAlias\t\n4\t00001010\talpha\t\n");

    QGuiApplication::clipboard()->setText("before");
    const QPoint at = list()->visualRect(list()->model()->index(0, 0)).center();
    clickRow(0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list()->viewport(), &event);
    QApplication::processEvents();
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Copy");
    menu->actions().front()->trigger();
    menu->hide();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Ordinal\tRVA\tName\tForwarder\n6\t00006070\t\tNTDLL.RtlAllocateHeap\n");
}

TEST_F(ExportPageTest, ANameCutByItsColumnShowsWholeInTheTooltip) {
    ExportSpec spec;
    spec.functions = {0x1010, 0x1020};
    const std::string longName(200, 'N');
    spec.names = {{longName, 0}, {"S", 1}};
    openImage(Image(spec));
    showPage();
    // Whole, in as many lines as the screen needs.
    EXPECT_EQ(tipAt(0, 2).remove('\n'), QString::fromStdString(longName));
    EXPECT_EQ(tipAt(1, 2), test::kNoTip);
}

// Fields named on their own and reached where they sit: the Name row lies
// below Base, so Tab comes to it from Base, RVA first, then the DLL name.
TEST_F(ExportPageTest, TheNameRowsTwoFieldsHaveNamesOfTheirOwnAndFollowBaseInTheTabOrder) {
    QLineEdit* rva = page()->edit(ids::kExportName);
    QLineEdit* dll = page()->edit(ids::kExportDllName);
    EXPECT_EQ(rva->accessibleName(), "Name (RVA)");
    EXPECT_EQ(dll->accessibleName(), "DLL name");
    QLabel* nameLabel = nullptr;
    for (QWidget* w : page()->staticWidgets())
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == "Name") nameLabel = l;
    ASSERT_NE(nameLabel, nullptr);
    EXPECT_EQ(nameLabel->buddy(), rva) << "the label names the field beside it, not the one past it";
    EXPECT_EQ(page()->edit(ids::kExportBase)->accessibleName(), "Base");

    openImage(Image());
    showPage();
    page()->edit(ids::kExportCharacteristics)->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    std::vector<int> order{page()->edit(ids::kExportCharacteristics)->property("controlId").toInt()};
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget()->property("controlId").toInt());
    }
    EXPECT_EQ(order, (std::vector<int>{ids::kExportCharacteristics, ids::kExportTimeDateStamp, ids::kExportMajorVersion,
                                       ids::kExportMinorVersion, ids::kExportBase, ids::kExportName,
                                       ids::kExportDllName, ids::kExportNumberOfFunctions, ids::kExportNumberOfNames,
                                       ids::kExportAddressOfFunctions, ids::kExportAddressOfNames,
                                       ids::kExportAddressOfNameOrdinals, ids::kExportList}));
}

// The forwarder column takes the room the others leave, with and without a
// scroll bar beside the rows, and keeps its own width when they leave less.
TEST_F(ExportPageTest, TheLastColumnEndsAtTheListsRightEdgeAndIsNeverSqueezed) {
    const auto rightEdge = [this] {
        return list()->header()->sectionViewportPosition(3) + list()->header()->sectionSize(3);
    };
    ExportSpec spec;
    spec.functions = {0x1010, 0x1020};
    spec.forwarders = {{1, "dllfwloop.LoopOnceAgain"}};
    spec.names = {{"Loop", 1}};
    openImage(Image(spec));
    showPage();
    ASSERT_FALSE(list()->verticalScrollBar()->isVisible());
    EXPECT_EQ(rightEdge(), list()->viewport()->width());
    EXPECT_EQ(cell(1, 3), "dllfwloop.LoopOnceAgain");
    EXPECT_EQ(tipAt(1, 3), test::kNoTip) << "the forwarder shows whole";

    ExportSpec many;
    for (std::uint32_t i = 0; i < 40; ++i) many.functions.push_back(0x1010 + i);
    openImage(Image(many), "many.dll");
    ASSERT_TRUE(QTest::qWaitFor([this] { return list()->verticalScrollBar()->isVisible(); }, 5000));
    EXPECT_EQ(rightEdge(), list()->viewport()->width()) << "up to the scroll bar";
    EXPECT_EQ(list()->horizontalScrollBar()->maximum(), 0);

    // A wider Name (as a drag of its edge makes it) leaves the forwarder its own width.
    QHeaderView* h = list()->header();
    h->resizeSection(2, list()->viewport()->width());
    QApplication::processEvents();
    EXPECT_EQ(h->sectionSize(3), 130);
    EXPECT_GT(list()->horizontalScrollBar()->maximum(), 0);
    h->resizeSection(2, 160);
    QApplication::processEvents();
    EXPECT_EQ(rightEdge(), list()->viewport()->width()) << "and it fills the room again";
}

TEST_F(ExportPageTest, TenDigitOrdinalsShowWhole) {
    // Base near 0xFFFFFFFF: 4294967289, and ordinals past 2^32 (Base + index does not wrap).
    ExportSpec spec;
    spec.base = 0xFFFFFFF9;
    spec.functions = {0x1010, 0x1020, 0x1030, 0x1040, 0x1050, 0x1060, 0x1070, 0x1080, 0x1090};
    openImage(Image(spec));
    showPage();
    EXPECT_EQ(cell(0, 0), "4294967289");
    EXPECT_EQ(cell(8, 0), "4294967297");
    for (int r = 0; r < rows(); ++r) EXPECT_EQ(tipAt(r, 0), test::kNoTip) << cell(r, 0).toStdString();
    EXPECT_GE(list()->header()->sectionSize(0), 60);
}

// Bytes that are not text show as escapes, so every row is one line high and
// no name can pass for another; a name far too long for the screen shows in
// a tooltip that stays on it; Copy still takes every byte as it is.
TEST_F(ExportPageTest, ControlBytesShowEscapedOnOneLineAndCopyTakesTheNameAsItIs) {
    std::string huge;
    for (std::size_t i = 0; huge.size() < 128 * 1024; ++i) huge += static_cast<char>(1 + i % 255);  // no NUL
    ExportSpec spec;
    spec.functions = {0x1010, 0x1020, 0x1030};
    spec.forwarders = {{2,
                        "NT\x7F"
                        "DLL.Fw\x01"}};
    spec.names = {{"a\rb\nc\td\\e", 0}, {huge, 1}};
    openImage(Image(spec));
    showPage();
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(cell(0, 2), "a\\x0Db\\x0Ac\\x09d\\x5Ce");
    EXPECT_EQ(cell(2, 3), "NT\\x7FDLL.Fw\\x01");
    const QString shownHuge = cell(1, 2);
    EXPECT_EQ(shownHuge, platform::ShownLatin1(huge));
    for (int r = 0; r < rows(); ++r) {
        for (int c = 0; c < 4; ++c) {
            const QString text = cell(r, c);
            EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x20; }));
        }
        EXPECT_EQ(list()->visualRect(list()->model()->index(r, 2)).height(), list()->rowHeightForText());
    }

    // The long name's tooltip: its first 1,024 characters as shown, then "…", all on the screen.
    QRect label;
    const QString tip = tipAt(1, 2, &label);
    EXPECT_EQ(QString(tip).remove('\n'), shownHuge.left(platform::kToolTipCharacters) + QChar(0x2026));
    EXPECT_TRUE(list()->screen()->geometry().contains(label)) << label.width() << "x" << label.height();
    // One character fewer is whole, with no "…".
    EXPECT_EQ(platform::CutTextTipText(shownHuge.left(platform::kToolTipCharacters), nullptr).remove('\n'),
              shownHuge.left(platform::kToolTipCharacters));

    QGuiApplication::clipboard()->setText("before");
    clickRow(0);
    clickRow(1, Qt::ControlModifier);
    QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Ordinal\tRVA\tName\tForwarder\n1\t00001010\ta\rb\nc\td\\e\t\n2\t00001020\t" + QString::fromLatin1(huge) +
                  "\t\n");
}

// Room for the rows is asked before the list gets them: with exactly enough
// the image opens, with a byte less it is refused as for any lack of memory.
TEST_F(ExportPageTest, TheListGetsItsRowsOnlyWithRoomForThem) {
    const std::size_t needed = platform::kPaintRoom + 4 * platform::kListBytesPerRow;  // four rows
    for (const std::size_t room : {needed, needed - 1}) {
        SCOPED_TRACE(room == needed ? "room enough" : "a byte short");
        std::vector<std::size_t> asked;
        page()->memoryToSpare = [&](std::size_t bytes) {
            asked.push_back(bytes);
            return bytes <= room;
        };
        dialogs.messages.clear();
        openImage(Image(), room == needed ? "a.dll" : "b.dll");
        EXPECT_EQ(asked, std::vector<std::size_t>{needed});
        if (room == needed) {
            EXPECT_TRUE(app->image.imageOpen);
            EXPECT_EQ(rows(), 4);
            EXPECT_TRUE(dialogs.messages.empty());
        } else {
            EXPECT_FALSE(app->image.imageOpen);
            EXPECT_EQ(rows(), 0);
            EXPECT_EQ(dialogs.messages,
                      (std::vector<test::ShownMessage>{{"Not enough memory to show this image.", ""}}));
        }
    }
}

}  // namespace
}  // namespace korvane
