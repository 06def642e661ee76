#pragma once
// Windows are placed where their templates put them, unless that would take
// them past the screen's available area (a high scale, a small screen): then
// they are moved just enough to lie inside it.

#include <QPoint>
#include <QRect>

class QWidget;

namespace korvane::platform {

// Where `frame` goes to lie inside `available`: unchanged when it does,
// otherwise moved just enough on each axis; a frame larger than the area
// keeps its top-left corner (and so its title bar) inside it.
QPoint FitInto(const QRect& frame, const QRect& available);

// Moves the top-level `window` so that its frame's top-left corner is at
// `topLeft` (global), fitted into the available area of the screen there.
// A window not yet shown is fitted again as it is first shown, and once more
// when a window manager has framed it (its title bar and borders count too).
void PlaceOnScreen(QWidget* window, const QPoint& topLeft);

}  // namespace korvane::platform
