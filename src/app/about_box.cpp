#include "app/about_box.h"

#include "app/main_window.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/template_window.h"

namespace korvane::app {

QWidget* CreateAboutBox(QWidget* mainWindow) {
    auto* box = new platform::TemplateWindow(res::AboutBoxTemplate(), mainWindow);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPoint clientTopLeft = mainWindow->mapToGlobal(QPoint(0, 0));
    if (auto* w = qobject_cast<MainWindow*>(mainWindow)) clientTopLeft = w->client()->mapToGlobal(QPoint(0, 0));
    platform::PlaceOnScreen(box, clientTopLeft);
    return box;
}

}  // namespace korvane::app
