// Group boxes as the templates draw them: the title on the frame's top line,
// and the frame around the controls that the template places inside it.

#include <QGroupBox>
#include <QImage>

#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"

namespace korvane {
namespace {

using test::AppTest;

bool Inside(const res::ControlTemplate& inner, const res::ControlTemplate& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Checks every group box of `window` on a picture of the window as it is shown.
void ExpectGroupBoxesAsTemplated(platform::TemplateWindow* window, int expectedGroups) {
    const res::DialogTemplate& t = window->dialogTemplate();
    const QImage shot = window->grab().toImage();
    const QColor background = window->palette().color(QPalette::Window);
    const auto ink = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 96; };  // text, not frame or face
    int groups = 0;
    for (qsizetype s = 0, i = 0; i < static_cast<qsizetype>(t.controls.size()); ++i) {
        const res::ControlTemplate& c = t.controls[static_cast<std::size_t>(i)];
        if (c.id != ids::kStatic) continue;
        QWidget* w = window->staticWidgets().at(s++);
        if (c.kind != res::ControlKind::GroupBox) continue;
        ++groups;
        SCOPED_TRACE(std::string(c.text));
        auto* box = qobject_cast<QGroupBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title().toStdString(), c.text);
        const QRect g = window->baseUnits().toPixels(c.x, c.y, c.width, c.height);
        ASSERT_EQ(box->geometry(), g);

        // The top line: the first drawn row left of the title.
        int line = -1;
        for (int y = g.top(); y <= g.bottom() && line < 0; ++y)
            if (QColor(shot.pixel(g.left() + 3, y)) != background) line = y;
        ASSERT_GE(line, g.top());
        // The title's letters reach above and below it.
        const int textWidth = box->fontMetrics().horizontalAdvance(box->title());
        bool above = false, below = false;
        for (int y = g.top(); y < g.top() + box->fontMetrics().height(); ++y)
            for (int x = g.left() + 4; x < g.left() + 10 + textWidth; ++x)
                if (ink(x, y)) (y < line ? above : below) |= y != line;
        EXPECT_TRUE(above) << "the title sits on the top line, at " << line - g.top();
        EXPECT_TRUE(below) << "the title sits on the top line, at " << line - g.top();
        // The left, right and bottom sides run along the box's own edges.
        const int mid = (line + g.bottom()) / 2;
        for (const QPoint& p : {QPoint(g.left(), mid), QPoint(g.right(), mid), QPoint(g.center().x(), g.bottom())})
            EXPECT_NE(QColor(shot.pixel(p)), background) << p.x() << "," << p.y();

        // Every control the template puts inside the box lies inside the frame.
        const QRect interior = QRect(QPoint(g.left() + 2, line + 2), QPoint(g.right() - 2, g.bottom() - 2));
        int enclosed = 0;
        for (const res::ControlTemplate& d : t.controls) {
            if (&d == &c || !Inside(d, c)) continue;
            ++enclosed;
            const QRect r = window->baseUnits().toPixels(d.x, d.y, d.width, d.height);
            EXPECT_TRUE(interior.contains(r)) << "control " << d.id << " \"" << d.text << "\" at " << r.y()
                                              << " crosses the frame, whose top line is at " << line;
        }
        EXPECT_GT(enclosed, 0);
    }
    EXPECT_EQ(groups, expectedGroups);
}

TEST_F(AppTest, GroupBoxesDrawTheirTitleOnTheTopLineAroundTheirControls) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->mainWindow()));
    {
        SCOPED_TRACE("main window");
        ExpectGroupBoxesAsTemplated(app->client(), 2);  // File Info, Converter
    }
    {
        SCOPED_TRACE("Import Table page");
        app->shell.tabControl->setCurrentIndex(2);
        QApplication::processEvents();
        ExpectGroupBoxesAsTemplated(app->importPage(), 1);
    }
    {
        SCOPED_TRACE("Export Table page");
        app->shell.tabControl->setCurrentIndex(3);
        QApplication::processEvents();
        ExpectGroupBoxesAsTemplated(app->exportPage(), 1);
    }
    {
        SCOPED_TRACE("about box");
        app->command(ids::kCmdAbout);
        ASSERT_EQ(app->aboutBoxes().size(), 1);
        auto* about = qobject_cast<platform::TemplateWindow*>(app->aboutBoxes().front());
        ASSERT_NE(about, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        ExpectGroupBoxesAsTemplated(about, 1);
    }
}

}  // namespace
}  // namespace korvane
