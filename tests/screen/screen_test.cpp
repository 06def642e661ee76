#include <QFontMetricsF>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include "model/layout/layout_scene.h"
#include "platform/ui/images.h"
#include "platform/ui/template_window.h"
#include "screen/screen_scale.h"
#include "support/app_fixture.h"
#include "views/layout/layout_page.h"
#include "views/layout/layout_picture.h"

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

// Three sections (code, zeros, a 256-byte cycle), a .bss and an overlay:
// every kind of band and most of the legend's entries in one picture.
std::vector<std::uint8_t> LayoutImage() {
    test::PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020})
        .addSection({".zero", 0x800, 0x2000, 0x800, 0x1400, 0xC0000040})
        .addSection({".cycle", 0x1000, 0x3000, 0x1000, 0x1C00, 0x40000040})
        .addSection({".bss", 0x2000, 0x4000, 0, 0, 0xC0000080})
        .nt32(0x50, 0x6000);
    std::vector<std::uint8_t> cycle(0x1000), code(0x1000);
    for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    pe.putBytes(0x400, code).putBytes(0x1C00, cycle);
    return pe.fileSize(0x3000).build();
}

// At every scale the Layout page's words are whole and apart, inside the
// picture, and its bands lie where the axes put them, in the screen's own
// pixels.
TEST_F(OnScreen, TheLayoutPageKeepsItsLabelsWholeAndApartAndItsBandsOnTheAxes) {
    namespace lt = model::layout;
    openImage(LayoutImage());
    app->showPage("layout");
    QApplication::processEvents();
    views::LayoutPage* page = app->layoutPage();
    page->finishCounting();
    views::LayoutPicture* picture = page->picture();
    ASSERT_TRUE(picture->isVisible());
    const lt::Scene& scene = picture->scene();
    EXPECT_EQ(scene.width, picture->width());

    // Each text's box as the picture's font draws it.
    const QFontMetricsF metrics(picture->font());
    std::vector<std::pair<QRectF, std::string>> boxes;
    for (const lt::SceneText& t : scene.texts) {
        const double w = metrics.horizontalAdvance(platform::Latin1(t.text));
        const double left = t.anchor == lt::Anchor::Start    ? t.x
                            : t.anchor == lt::Anchor::Middle ? t.x - w / 2
                                                             : t.x - w;
        boxes.emplace_back(QRectF(left, t.y, w, metrics.height()), t.text);
    }
    const QRectF whole(0, 0, picture->width(), picture->height());
    // The legend and the axes' ends among them.
    for (const char* label :
         {"File", "Memory", "Headers", "Entropy: 0", "8 bits/byte", "Gap", "Overlay", "Certificate", "No raw data",
          "Past the end", "Directory", "Entry point", ".text", ".cycle", "00003000", "00006000"}) {
        const bool found = std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.second == label; });
        EXPECT_TRUE(found) << label;
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(boxes[i].second);
        // Half a pixel for rounding at the edges.
        EXPECT_TRUE(whole.adjusted(-0.5, -0.5, 0.5, 0.5).contains(boxes[i].first)) << "clipped by the picture";
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const QRectF both = boxes[i].first.intersected(boxes[j].first);
            EXPECT_TRUE(both.width() < 0.5 || both.height() < 0.5) << "overlaps " << boxes[j].second;
        }
    }

    // Each section's band from its offset to its end as the file axis maps
    // them, and painted so in the grab, whose pixels are the screen's.
    const QImage shot = picture->grab().toImage();
    EXPECT_EQ(shot.size(), picture->size() * gScreenScale);
    const lt::Layout& l = page->layoutValues();
    for (std::uint32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const lt::FileBand& band = l.fileBands[l.sectionFileBand[s]];
        const lt::SceneRect* rect = nullptr;
        for (const lt::SceneRect& r : scene.rects)
            if (r.ref == lt::ItemRef{lt::ItemKind::FileBand, l.sectionFileBand[s]}) rect = &r;
        ASSERT_NE(rect, nullptr);
        EXPECT_NEAR(rect->x, scene.file.toX(static_cast<double>(band.offset)), 1.0);
        EXPECT_NEAR(rect->x + rect->w, scene.file.toX(static_cast<double>(band.end())), 1.0);
        // Inside its edge and below its label.
        const QColor at = shot.pixelColor(static_cast<int>((rect->x + 3) * gScreenScale),
                                          static_cast<int>((rect->y + rect->h - 3) * gScreenScale));
        EXPECT_EQ(at, QColor(rect->fill.r, rect->fill.g, rect->fill.b)) << "the band's own fill";
    }
}

}  // namespace
}  // namespace korvane
