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
// nor written afterwards. The threads Qt paints with are made here too (see
// KeepPaintThreadsOrExit).
std::unique_ptr<QApplication> StartGuiOrExit(int& argc, char** argv);

// Qt hands large fills and image conversions to its global thread pool and
// waits for them; a pool that cannot start a thread (the address space is
// short) keeps the task and the wait never ends. The pool's threads are made
// now, kept for the life of the process, and the pool held to them, so that
// painting never needs a new one. When they cannot all be made, Korvane says
// so and ends with exit code 1: it could not paint.
void KeepPaintThreadsOrExit();

}  // namespace korvane::platform
