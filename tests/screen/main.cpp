// The windows on a 1920 x 1080 screen at the scale given as --scale=N (1 by
// default): a process of its own, since the screen and the scale are fixed
// when the application starts. Offscreen by default; with --window-manager on
// the X display given, where a window manager frames the windows
// (under_window_manager.sh sets one up).

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "screen/screen_scale.h"

namespace korvane::test {
double gScreenScale = 1;
bool gUnderWindowManager = false;
}  // namespace korvane::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string scale = "1";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0) scale = argv[i] + 8;
        if (std::strcmp(argv[i], "--window-manager") == 0) korvane::test::gUnderWindowManager = true;
    }
    korvane::test::gScreenScale = std::atof(scale.c_str());

    const std::string config = "/tmp/korvane-screen-" + std::to_string(::getpid()) + ".json";
    if (korvane::test::gUnderWindowManager) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        std::ofstream out(config);
        out << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96}]})";
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
    }
    qputenv("QT_SCALE_FACTOR", scale.c_str());
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::remove(config.c_str());
    return result;
}
