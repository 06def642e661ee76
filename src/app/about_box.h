#pragma once

class QWidget;

namespace korvane::app {

// A new modeless about box owned by `mainWindow`, at the top-left corner of
// its client area. It goes when its close button is used; Escape leaves it.
QWidget* CreateAboutBox(QWidget* mainWindow);

}  // namespace korvane::app
