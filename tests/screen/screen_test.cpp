#include <QScreen>
#include <QWidget>

#include "platform/ui/images.h"
#include "screen/screen_scale.h"
#include "support/app_fixture.h"

namespace korvane {
namespace {

using test::gScreenScale;

class OnScreen : public test::AppTest {
protected:
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(OnScreen, TheScreenIs1920By1080AtTheScaleAsked) {
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry().size() * gScreenScale, QSize(1920, 1080));
    EXPECT_EQ(app->mainWindow()->devicePixelRatio(), gScreenScale);
}

TEST_F(OnScreen, TheMainWindowKeepsItsLayoutAndMovesOnlyWhenItWouldNotFit) {
    QWidget* w = app->mainWindow();
    const platform::DialogBaseUnits& units = app->client()->baseUnits();
    EXPECT_EQ(app->client()->size(), units.toPixels(0, 0, 331, 258).size()) << "sizes stay in dialog units";
    EXPECT_EQ(app->client()->edit(ids::kFileName)->geometry(), units.toPixels(53, 17, 147, 14));

    const QRect frame = w->frameGeometry();
    const QPoint wanted(units.toPixelsX(140), units.toPixelsY(80));
    EXPECT_TRUE(available().contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                             << frame.height();
    if (gScreenScale == 1) {
        EXPECT_EQ(frame.topLeft(), wanted) << "it fits where its template puts it";
    } else {
        ASSERT_GT(wanted.y() + frame.height(), available().bottom() + 1) << "at its own place it would not fit";
        EXPECT_EQ(frame.x(), wanted.x()) << "it fits across, so it stays there";
        EXPECT_EQ(frame.bottom(), available().bottom()) << "moved up no more than needed";
    }
}

TEST_F(OnScreen, TheThunkWindowAndAnAboutBoxAreOnScreen) {
    app->importPage()->showThunkWindow();
    app->command(ids::kCmdAbout);
    QApplication::processEvents();
    EXPECT_TRUE(available().contains(app->importView.thunkWindow->frameGeometry()));
    ASSERT_EQ(app->aboutBoxes().size(), 1);
    EXPECT_TRUE(available().contains(app->aboutBoxes()[0]->frameGeometry()));
}

TEST_F(OnScreen, PicturesAreDrawnForTheScreensPixels) {
    const qreal ratio = app->mainWindow()->devicePixelRatio();
    const QPixmap icon = app->mainWindow()->windowIcon().pixmap(QSize(16, 16), ratio);
    EXPECT_EQ(icon.size(), QSize(16, 16) * gScreenScale);
    EXPECT_EQ(icon.toImage(), platform::ResourcePixmap(ids::kSmallIcon, ratio).toImage());
    EXPECT_EQ(platform::ConverterCursor().bitmap().size(), QSize(32, 32) * gScreenScale);
    EXPECT_EQ(platform::ConverterCursor().hotSpot(), QPoint(15, 16) * gScreenScale);
}

}  // namespace
}  // namespace korvane
