// One run of a fresh process, for bench/first_open.py: the viewer started,
// an image opened with a page in view, until the first paint, then gone;
// or a bare Qt window's whole run, the yardstick it is measured against.
// Prints the CLOCK_MONOTONIC time of the first paint's end in nanoseconds.
//   korvane_first_open window             a bare window: show, first paint, exit
//   korvane_first_open tabs               the same with the viewer's menu and tabs
//   korvane_first_open open PAGE FILE     the viewer, tab PAGE (0-based) chosen, FILE opened
//   korvane_first_open write DIR          writes the images of every family into DIR

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "app/page_registry.h"
#include "bench_images.h"
#include "platform/ui/tab_control.h"
#include "resources/control_ids.h"
#include "support/scripted_dialogs.h"

namespace korvane::bench {
namespace {

long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Lets the window's paints through and notes when the first one after
// `arm` ended, then ends the event loop. Watching from the start, so that a
// paint the open itself brings about is not waited for in vain.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) { window->installEventFilter(this); }
    // From now on the next paint counts; one is asked for in case none is due.
    void arm() {
        armed_ = true;
        window_->update();
    }
    long long endedNs() const { return ended_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::UpdateRequest || !armed_) return false;
        window_->removeEventFilter(this);
        QCoreApplication::sendEvent(window_, event);
        ended_ = MonotonicNs();
        QCoreApplication::exit(0);  // quit() asks the windows, and the viewer's window says no
        return true;
    }

private:
    QWidget* window_;
    bool armed_ = false;
    long long ended_ = 0;
};

int RunUntilPainted(FirstPaint& paint) {
    paint.arm();
    QApplication::exec();
    if (paint.endedNs() == 0) return 1;
    std::printf("%lld\n", paint.endedNs());
    return 0;
}

// A window of the viewer's size with its menu and, when `tabs`, its tabs
// over empty pages.
int BareWindow(bool tabs) {
    QMainWindow window;
    window.setFixedSize(520, 440);
    if (tabs) {
        QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
        file->addAction(QStringLiteral("Open"));
        file->addAction(QStringLiteral("Close"));
        file->addAction(QStringLiteral("Compare with\u2026"));
        file->addSeparator();
        file->addAction(QStringLiteral("Exit"));
        window.menuBar()->addAction(QStringLiteral("About"));
        auto* pages = new QTabWidget(&window);
        for (const app::PageRecord& record : app::Pages())
            pages->addTab(new QWidget,
                          QString::fromLatin1(record.title.data(), static_cast<qsizetype>(record.title.size())));
        window.setCentralWidget(pages);
    }
    FirstPaint paint(&window);
    window.show();
    return RunUntilPainted(paint);
}

int OpenOnPage(int page, const std::string& path) {
    test::ScriptedDialogs dialogs;
    app::Application app(dialogs, [](int) {});
    FirstPaint paint(app.mainWindow());
    app.show();
    app.shell.tabControl->setCurrentIndex(page);
    dialogs.choose(path);
    app.command(ids::kCmdOpen);
    if (!app.image.imageOpen || !dialogs.messages.empty()) {
        std::fprintf(stderr, "%s not opened%s%s\n", path.c_str(), dialogs.messages.empty() ? "" : ": ",
                     dialogs.messages.empty() ? "" : dialogs.messages.front().text.c_str());
        return 1;
    }
    return RunUntilPainted(paint);
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::uint64_t size = 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (ok && size > bytes.size()) ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    return ::close(fd) == 0 && ok;
}

// The largest of each family the benchmarks take, and a small image.
int WriteFamilies(const std::string& dir) {
    bool ok = WriteFile(dir + "/small.exe", ManyImports(3, 40));
    ok = ok && WriteFile(dir + "/sections-65535.exe", ManySections(65'535));
    ok = ok && WriteFile(dir + "/imports-1000000.exe", ManyImports(1'000, 1'000'000));
    ok = ok && WriteFile(dir + "/exports-1000000.dll", ManyExports(1'000'000));
    ok = ok && WriteFile(dir + "/resources-100000.dll", ManyResources(100'000));
    ok = ok && WriteFile(dir + "/sparse-1GB.exe", ManyImports(10, 100), std::uint64_t{1} << 30);
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    using namespace korvane::bench;
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return WriteFamilies(argv[2]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "window") == 0) return BareWindow(false);
    if (argc == 2 && std::strcmp(argv[1], "tabs") == 0) return BareWindow(true);
    if (argc == 4 && std::strcmp(argv[1], "open") == 0) return OpenOnPage(std::atoi(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: %s window | tabs | open PAGE FILE | write DIR\n", argv[0]);
    return 2;
}
