#pragma once

#include <array>

class QWidget;

namespace korvane::platform {
class TabControl;
}

namespace korvane::app {

class MainWindow;

struct ShellState {
    MainWindow* mainWindow = nullptr;
    platform::TabControl* tabControl = nullptr;
    std::array<QWidget*, 4> pageWindows{};  // PE Info, Section Headers, Import Table, Export Table
    int visiblePage = 0;                    // always the selected tab
};

}  // namespace korvane::app
