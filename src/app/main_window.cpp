#include "app/main_window.h"

#include <QCloseEvent>
#include <QMenuBar>

#include "platform/ui/menu_keyboard.h"
#include "platform/ui/screen_fit.h"
#include "resources/control_ids.h"

namespace korvane::app {

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      menuBar_(new QMenuBar(this)),
      client_(new platform::TemplateWindow(res::MainWindowTemplate(), this,
                                           platform::TemplateWindow::Placement::ClientArea)) {
    const auto& t = res::MainWindowTemplate();
    setWindowTitle(QString::fromLatin1(t.caption.data(), static_cast<qsizetype>(t.caption.size())));
    setFont(client_->font());

    menuBar_->setNativeMenuBar(false);
    menuBar_->setCursor(Qt::ArrowCursor);  // not the window's bare area
    QMenu* file = menuBar_->addMenu(QStringLiteral("File"));
    const auto add = [this](QMenu* menu, const char* text, int id) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { emit command(id); });
    };
    add(file, "Open", ids::kCmdOpen);
    add(file, "Close", ids::kCmdClose);
    add(file, "Compare with\u2026", ids::kCmdCompareWith);
    file->addSeparator();
    add(file, "Exit", ids::kCmdExit);
    // About is a command on the bar itself, with no pop-up.
    QAction* about = menuBar_->addAction(QStringLiteral("About"));
    about->setData(ids::kCmdAbout);
    connect(about, &QAction::triggered, this, [this] { emit command(ids::kCmdAbout); });
    platform::EnableMenuBarKeyboard(menuBar_);

    const int menuHeight = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, client_->width(), menuHeight);
    client_->move(0, menuHeight);
    setFixedSize(client_->width(), client_->height() + menuHeight);
    // Placed by the template, from the screen's top-left corner, not centred.
    platform::PlaceOnScreen(this, QPoint(client_->baseUnits().toPixelsX(t.x), client_->baseUnits().toPixelsY(t.y)));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit closeRequested();
}

}  // namespace korvane::app
