#pragma once
// Starting Qt's GUI. Qt ends the process with an abort when its platform
// cannot reach the display; Korvane says so in one line and ends with 0.

#include <QApplication>
#include <memory>
#include <string>

namespace korvane::platform {

// The line printed when the display is named but cannot be used: the display
// variables that are set, with their values made printable.
std::string UnreachableDisplayLine();

// Builds the application object. Qt's own messages during the start are held
// back: on success they are passed on as usual; when the platform cannot
// start, they are dropped, UnreachableDisplayLine() goes to standard error and
// the process ends with exit code 0. Qt's own settings files are neither read
// nor written afterwards.
std::unique_ptr<QApplication> StartGuiOrExit(int& argc, char** argv);

}  // namespace korvane::platform
