#pragma once
// Korvane's numbered picture resources as Qt objects. Each is drawn twice,
// at its own size and at twice the pixels for screens at a scale of 2 or
// more, so that nothing is shown scaled up.

#include <QCursor>
#include <QIcon>
#include <QList>
#include <QPixmap>

namespace korvane::platform {

// Icons 112, 113 and bitmap 106, at a device pixel ratio of 1, or of 2 when
// `devicePixelRatio` is 1.5 or more.
QPixmap ResourcePixmap(int id, qreal devicePixelRatio = 1.0);
// Both drawings, for Qt to pick from by the screen's scale.
QIcon ResourceIcon(int id);
// Picture `index` of a strip of `size` x `size` pictures (bitmap 106), in both drawings.
QList<QPixmap> StripPictures(int id, int index, int size);
// Cursor 105 for the screens Korvane is shown on: black and white where
// drawn, clear around, and an inverting centre at the hotspot.
QCursor ConverterCursor();
QCursor ConverterCursor(qreal devicePixelRatio);

}  // namespace korvane::platform
