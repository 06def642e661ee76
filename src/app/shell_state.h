#pragma once

#include <vector>

class QWidget;

namespace korvane::platform {
class TabControl;
}

namespace korvane::app {

class MainWindow;

struct ShellState {
    MainWindow* mainWindow = nullptr;
    platform::TabControl* tabControl = nullptr;
    std::vector<QWidget*> pageWindows;  // in tab order: PE Info, Section Headers, Import Table, Export Table
    int visiblePage = 0;                // always the selected tab
};

}  // namespace korvane::app
