#include <QScreen>
#include <QWidget>

#include "platform/ui/images.h"
#include "screen/screen_scale.h"
#include "support/app_fixture.h"

namespace korvane {
namespace {

using test::gScreenScale;
using test::gUnderWindowManager;

QString Rect(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

class OnScreen : public test::AppTest {
protected:
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // A window's frame as it is once shown: under a window manager, once the
    // manager has framed it and the window has settled where it goes.
    static QRect settledFrame(QWidget* w) {
        if (gUnderWindowManager) {
            EXPECT_TRUE(QTest::qWaitFor([w] { return w->frameGeometry().size() != w->geometry().size(); }, 20000))
                << "the window manager framed no window";
            static_cast<void>(QTest::qWaitFor([w] { return available().contains(w->frameGeometry()); }, 5000));
            // Any later move would show within a few round trips to the server.
            QTest::qWait(300);
        }
        return w->frameGeometry();
    }
};

TEST_F(OnScreen, TheScreenIs1920By1080AtTheScaleAsked) {
    const QSizeF logical = QGuiApplication::primaryScreen()->geometry().size().toSizeF();
    EXPECT_EQ((logical * gScreenScale).toSize(), QSize(1920, 1080));
    EXPECT_EQ(app->mainWindow()->devicePixelRatioF(), gScreenScale);
}

TEST_F(OnScreen, TheMainWindowKeepsItsLayoutAndMovesOnlyWhenItWouldNotFit) {
    QWidget* w = app->mainWindow();
    const platform::DialogBaseUnits& units = app->client()->baseUnits();
    EXPECT_EQ(app->client()->size(), units.toPixels(0, 0, 331, 258).size()) << "sizes stay in dialog units";
    EXPECT_EQ(app->client()->edit(ids::kFileName)->geometry(), units.toPixels(53, 17, 147, 14));

    const QRect frame = settledFrame(w);
    const QPoint wanted(units.toPixelsX(140), units.toPixelsY(80));
    EXPECT_TRUE(available().contains(frame)) << Rect(frame).toStdString() << " in " << Rect(available()).toStdString();
    if (wanted.y() + frame.height() <= available().bottom() + 1) {
        EXPECT_LT(gScreenScale, 2);
        EXPECT_EQ(frame.topLeft(), wanted) << "it fits where its template puts it";
    } else {
        EXPECT_EQ(gScreenScale, 2);
        EXPECT_EQ(frame.x(), wanted.x()) << "it fits across, so it stays there";
        EXPECT_EQ(frame.bottom(), available().bottom()) << "moved up no more than needed";
    }
}

TEST_F(OnScreen, TheThunkWindowAndAnAboutBoxAreOnScreenFrameAndAll) {
    settledFrame(app->mainWindow());  // both are placed by where the main window is
    app->shell.tabControl->setCurrentIndex(2);
    app->importPage()->showThunkWindow();
    QWidget* thunk = app->importViews().thunkWindow;
    const QRect thunkFrame = settledFrame(thunk);
    EXPECT_TRUE(available().contains(thunkFrame)) << Rect(thunkFrame).toStdString();

    app->command(ids::kCmdAbout);
    ASSERT_EQ(app->aboutBoxes().size(), 1);
    QWidget* about = app->aboutBoxes()[0];
    const QRect aboutFrame = settledFrame(about);
    EXPECT_TRUE(available().contains(aboutFrame)) << Rect(aboutFrame).toStdString();

    // Each where its template puts it, or moved just enough to lie inside.
    const QRect mainClient(app->client()->mapToGlobal(QPoint(0, 0)), app->client()->size());
    const QPoint aboutWanted = mainClient.topLeft();
    EXPECT_EQ(aboutFrame.x(), aboutWanted.x());
    if (aboutWanted.y() + aboutFrame.height() <= available().bottom() + 1) EXPECT_EQ(aboutFrame.y(), aboutWanted.y());
    else EXPECT_EQ(aboutFrame.bottom(), available().bottom());
    const QPoint thunkWanted = app->importPage()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(thunkFrame.x(), thunkWanted.x());
    if (thunkWanted.y() + thunkFrame.height() <= available().bottom() + 1) EXPECT_EQ(thunkFrame.y(), thunkWanted.y());
    else EXPECT_EQ(thunkFrame.bottom(), available().bottom());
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
