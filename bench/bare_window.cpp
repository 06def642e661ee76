// The yardstick of bench/first_open.py: a bare Qt window, in a program that
// links Qt alone, from start through show and first paint to exit. Given tab
// titles, it has the viewer's menu and those tabs over empty pages.
// Prints the CLOCK_MONOTONIC time of the first paint's end in nanoseconds.
//   korvane_bare_window [TITLE...]

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTabWidget>
#include <cstdio>

#include "first_paint.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    QMainWindow window;
    window.setFixedSize(520, 440);
    if (argc > 1) {
        QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
        file->addAction(QStringLiteral("Open"));
        file->addAction(QStringLiteral("Close"));
        file->addAction(QStringLiteral("Compare with\u2026"));
        file->addSeparator();
        file->addAction(QStringLiteral("Exit"));
        window.menuBar()->addAction(QStringLiteral("About"));
        auto* pages = new QTabWidget(&window);
        for (int i = 1; i < argc; ++i) pages->addTab(new QWidget, QString::fromLocal8Bit(argv[i]));
        window.setCentralWidget(pages);
    }
    korvane::bench::FirstPaint paint(&window);
    paint.arm();
    window.show();
    QApplication::exec();
    if (paint.endedNs() == 0) return 1;
    std::printf("%lld\n", paint.endedNs());
    return 0;
}
