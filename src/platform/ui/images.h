#pragma once
// Korvane's numbered picture resources as Qt objects.

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace korvane::platform {

QPixmap ResourcePixmap(int id);  // icons 112, 113 and bitmap 106
QIcon ResourceIcon(int id);
// Cursor 105: black and white where drawn, clear around, and an inverting
// centre pixel at the hotspot.
QCursor ConverterCursor();

}  // namespace korvane::platform
