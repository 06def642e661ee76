// Screenshots of the Layout page for the notes: opens each file named in the
// viewer (dialogs scripted), shows the Layout page, waits for the entropy to
// be counted, and saves the main window, the picture's own window and the
// page with a section's tooltip up, as PNG files in OUT_DIR. Run it on a
// real X server, at any scale:
//   xvfb-run -s "-screen 0 1920x1080x24" build-bench/bench/korvane_layout_shots OUT_DIR FILE...
//   QT_SCALE_FACTOR=2 xvfb-run ... (the same)

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <cstdio>

#include "app/application.h"
#include "model/layout/layout_scene.h"
#include "resources/control_ids.h"
#include "support/scripted_dialogs.h"
#include "views/layout/layout_picture.h"

namespace {

using namespace korvane;

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void Save(const QPixmap& p, const QString& path) {
    if (!p.save(path)) std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    else std::printf("%s (%dx%d)\n", qPrintable(path), p.width(), p.height());
}

// The widest section band of the page's picture: where its tooltip is shown.
QPointF WidestSection(const views::LayoutPicture* picture) {
    QPointF at(picture->width() / 2.0, picture->height() / 3.0);
    double widest = 0;
    for (const auto& r : picture->scene().rects)
        if (r.ref.kind == model::layout::ItemKind::FileBand && r.w > widest) {
            widest = r.w;
            at = QPointF(r.x + r.w / 2, r.y + r.h / 2);
        }
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR FILE...\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
    test::ScriptedDialogs dialogs;
    app::Application app(dialogs, [](int) {});
    app.show();
    Settle(300);
    for (int i = 2; i < argc; ++i) {
        dialogs.choose(argv[i]);
        app.command(ids::kCmdOpen);
        if (!app.image.imageOpen) {
            std::fprintf(stderr, "could not open %s\n", argv[i]);
            continue;
        }
        app.showPage("layout");
        views::LayoutPage* page = app.layoutPage();
        QElapsedTimer t;
        t.start();
        while (!page->entropyCounted() && t.elapsed() < 20000) Settle(20);
        Settle(300);
        const QString stem = out + "/" + QFileInfo(QString::fromLocal8Bit(argv[i])).fileName() + "-x" + scale;
        Save(app.mainWindow()->grab(), stem + "-page.png");

        // The section with the most room, with its tooltip up.
        views::LayoutPicture* picture = page->picture();
        const QPoint at = WidestSection(picture).toPoint();
        QHelpEvent help(QEvent::ToolTip, at, picture->mapToGlobal(at));
        QApplication::sendEvent(picture, &help);
        Settle(600);
        const QRect area = app.mainWindow()->frameGeometry().adjusted(0, 0, 300, 200);
        Save(app.mainWindow()->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
             stem + "-tooltip.png");

        page->openWindow();
        Settle(600);
        Save(page->pictureWindow()->grab(), stem + "-window.png");
        page->pictureWindow()->hide();
        app.command(ids::kCmdClose);
    }
    return 0;
}
