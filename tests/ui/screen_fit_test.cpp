// Windows where their templates put them, moved only as far as the screen needs.

#include "platform/ui/screen_fit.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"

namespace korvane {
namespace {

struct FitCase {
    const char* what;
    QRect frame;
    QPoint expected;
};

TEST(FitInto, MovesAWindowJustEnoughToLieInTheArea) {
    const QRect area(100, 50, 800, 600);  // right edge at x 899, bottom at y 649
    const FitCase cases[] = {
        {"inside", {200, 100, 300, 200}, {200, 100}},
        {"touching the right edge", {600, 100, 300, 200}, {600, 100}},
        {"one pixel past the right edge", {601, 100, 300, 200}, {600, 100}},
        {"touching the bottom", {200, 450, 300, 200}, {200, 450}},
        {"one pixel past the bottom", {200, 451, 300, 200}, {200, 450}},
        {"past both", {850, 600, 300, 200}, {600, 450}},
        {"left of the area", {99, 100, 300, 200}, {100, 100}},
        {"above the area", {200, 49, 300, 200}, {200, 50}},
        {"as large as the area", {150, 60, 800, 600}, {100, 50}},
        {"larger than the area: its top-left corner inside", {300, 300, 900, 700}, {100, 50}},
    };
    for (const FitCase& c : cases) EXPECT_EQ(platform::FitInto(c.frame, area), c.expected) << c.what;
}

class ScreenFit : public test::AppTest {};

TEST_F(ScreenFit, TheThunkWindowOpensAtThePagesCornerAndStaysWhereTheUserLeftIt) {
    app->shell.tabControl->setCurrentIndex(2);
    app->importPage()->showThunkWindow();
    QApplication::processEvents();
    QWidget* thunk = app->importViews().thunkWindow;
    EXPECT_EQ(thunk->frameGeometry().topLeft(), app->importPage()->mapToGlobal(QPoint(0, 0)));
    thunk->move(thunk->pos() + QPoint(7, 9));
    const QPoint moved = thunk->pos();
    thunk->close();
    app->importPage()->showThunkWindow();
    QApplication::processEvents();
    EXPECT_EQ(thunk->pos(), moved);
}

}  // namespace
}  // namespace korvane
