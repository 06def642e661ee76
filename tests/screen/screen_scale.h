#pragma once
// The scale the screen suite runs at (its --scale=N argument), and whether its
// windows are framed by a real window manager (--window-manager).

namespace korvane::test {
extern double gScreenScale;
extern bool gUnderWindowManager;
}  // namespace korvane::test
