#pragma once
// The menu bar's keyboard mode: F10, or Alt pressed and released alone,
// highlights the first menu (Down opens it, Left and Right step, Escape
// leaves and gives the focus back to where it was). Alt with a character key
// is a menu key, never text: it types nothing into an edit of the window.

class QMenuBar;

namespace korvane::platform {

void EnableMenuBarKeyboard(QMenuBar* bar);

}  // namespace korvane::platform
