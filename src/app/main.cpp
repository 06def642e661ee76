// Korvane: a viewer for PE images, 32- and 64-bit.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_startup.h"

namespace {

bool HaveDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;  // the user chose one (offscreen, vnc, ...)
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int, char** argv) {
    if (!HaveDisplay()) {
        std::fputs(
            "korvane: no graphical display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
            "Run it from a desktop session, or under Xvfb: xvfb-run -a korvane\n",
            stderr);
        return 0;
    }
    // Qt reads options of its own from the command line (-platform, -style,
    // -display ...); Korvane reads none, so Qt sees the program's name alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    const auto qt = korvane::platform::StartGuiOrExit(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    // The desktop entry this program is, for the desktop to match its windows with.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANE_APP_ID));
    korvane::platform::QtUserDialogs dialogs;
    korvane::app::Application app(dialogs, [](int code) { QCoreApplication::exit(code); });
    dialogs.setOwner(app.mainWindow());
    app.show();
    QApplication::exec();
    return 0;
}
