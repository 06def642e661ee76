#pragma once
// Opening a file dropped on the main window.

#include <QString>
#include <functional>

class QMimeData;
class QObject;
class QWidget;

namespace korvane::app {

// The first local file a drag carries (folders and other URLs are passed
// over), or an empty text when it carries none.
QString DroppedFile(const QMimeData* data);

// `window`, and every control in it that takes drops of its own, accepts a
// drag carrying a local file and calls `open` with that file once the drop is
// over. Other drags reach the controls as before. Returns the filter that
// does it, for AcceptFileDropsIn.
QObject* AcceptFileDrops(QWidget* window, std::function<void(const QString& path)> open);

// The same for the controls of `part`, made in the window after it: `filter`
// is what AcceptFileDrops returned for the window.
void AcceptFileDropsIn(QObject* filter, QWidget* part);

}  // namespace korvane::app
