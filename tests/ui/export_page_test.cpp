// The Export Table page on real widgets: filled by an open, emptied by a
// close, sorted by its column headers, copied and hovered as the other lists.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <QTreeView>

#include "image/image_file.h"
#include "platform/ui/cut_text_tips.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "views/exports/export_list_model.h"
#include "views/exports/export_walk.h"

namespace korvane {
namespace {

using test::ExportSpec;
using test::PeBuilder;

constexpr int kFieldIds[] = {ids::kExportCharacteristics,  ids::kExportTimeDateStamp,    ids::kExportMajorVersion,
                             ids::kExportMinorVersion,     ids::kExportName,             ids::kExportBase,
                             ids::kExportNumberOfFunctions, ids::kExportNumberOfNames,   ids::kExportAddressOfFunctions,
                             ids::kExportAddressOfNames,   ids::kExportAddressOfNameOrdinals};

std::vector<std::uint8_t> Image(ExportSpec spec = {}) {
    if (spec.functions.empty()) {
        spec.dllName = "SAMPLE.dll";
        spec.base = 3;
        spec.timeDateStamp = 0x5F5E0FF0;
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
    EXPECT_EQ(page()->edit(ids::kExportDllName)->accessibleName(), "Name") << "the DLL name beside Name's RVA";
    EXPECT_EQ(fields(), QStringList(12, QString()));
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(list()->header()->sortIndicatorSection(), 0);
}

TEST_F(ExportPageTest, AnOpenFillsItAndACloseEmptiesIt) {
    openImage(Image());
    EXPECT_EQ(fields(), (QStringList{"00000000", "5F5E0FF0", "00000000", "00000000", "0000604C", "00000003",
                                     "00000004", "00000003", "00006028", "00006038", "00006044", "SAMPLE.dll"}));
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
    ReleaseImage(app->image);
    list()->viewport()->repaint();
    clickHeader(2);
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(column(2), QStringList(4, QString()));
    EXPECT_EQ(column(3), QStringList(4, QString()));
}

TEST_F(ExportPageTest, AHeaderClickSortsByItsColumnAndASecondReversesIt) {
    openImage(Image());
    showPage();
    clickHeader(2);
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
    EXPECT_EQ(column(2), (QStringList{"Beta", "Alias", "alpha", ""}));
    EXPECT_EQ(list()->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(list()->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // What the sorts of one image kept is not used for the next.
    ExportSpec other;
    other.functions = {0x1010, 0x1020, 0x1030, 0x1040, 0x1050};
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
    const test::ExportLayout L = test::AddExports(pe, spec);
    pe.put32(L.sectionRaw + 0x1C, L.sectionVa + L.sectionSize - 8);  // AddressOfFunctions
    pe.put32(L.sectionRaw + L.sectionSize - 8, 0x1010);
    pe.put32(L.sectionRaw + L.sectionSize - 4, 0x1020);
    openImage(pe.build());
    showPage();
    const QString notice = QString::fromLatin1(exports::kExportsCutText.data());
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(column(2), (QStringList{"b", "a", notice}));
    EXPECT_EQ(cell(2, 0), "");
    clickHeader(2);
    EXPECT_EQ(column(2), (QStringList{"a", "b", notice}));
    clickHeader(2);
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
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Ordinal\tRVA\tName\tForwarder\n6\t00006070\t\tNTDLL.RtlAllocateHeap\n");
}

TEST_F(ExportPageTest, ANameCutByItsColumnShowsWholeInTheTooltip) {
    ExportSpec spec;
    spec.functions = {0x1010, 0x1020};
    const std::string longName(200, 'N');
    spec.names = {{longName, 0}, {"S", 1}};
    openImage(Image(spec));
    showPage();
    const auto tipAt = [&](int row) {
        const QRect r = list()->visualRect(list()->model()->index(row, 2));
        const QPoint pos = r.center();
        QToolTip::showText(list()->viewport()->mapToGlobal(pos), "(none)", list()->viewport());
        QHelpEvent event(QEvent::ToolTip, pos, list()->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list()->viewport(), &event);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString("(none)");
        QToolTip::showText({}, {});
        return text;
    };
    EXPECT_EQ(tipAt(0), QString::fromStdString(longName));
    EXPECT_EQ(tipAt(1), "(none)");
}

}  // namespace
}  // namespace korvane
