// One run of a fresh process, for bench/first_open.py: the viewer started,
// an image opened with a page in view, until the first paint, then gone.
// Prints the CLOCK_MONOTONIC time of the first paint's end in nanoseconds.
// The yardstick it is measured against is bare_window.cpp.
//   korvane_first_open open PAGE FILE     the viewer, tab PAGE (0-based) chosen, FILE opened
//   korvane_first_open titles             prints the tabs' titles, one a line
//   korvane_first_open write DIR          writes the images of every family into DIR

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "app/page_registry.h"
#include "bench_images.h"
#include "first_paint.h"
#include "platform/ui/tab_control.h"
#include "resources/control_ids.h"
#include "support/scripted_dialogs.h"

namespace korvane::bench {
namespace {

int RunUntilPainted(FirstPaint& paint) {
    paint.arm();
    QApplication::exec();
    if (paint.endedNs() == 0) return 1;
    std::printf("%lld\n", paint.endedNs());
    return 0;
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
    if (argc == 2 && std::strcmp(argv[1], "titles") == 0) {
        for (const korvane::app::PageRecord& record : korvane::app::Pages())
            std::printf("%.*s\n", static_cast<int>(record.title.size()), record.title.data());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "open") == 0) return OpenOnPage(std::atoi(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: %s open PAGE FILE | titles | write DIR\n", argv[0]);
    return 2;
}
