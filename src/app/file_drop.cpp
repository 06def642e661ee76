#include "app/file_drop.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace korvane::app {

namespace {

class FileDropFilter : public QObject {
public:
    FileDropFilter(QObject* parent, std::function<void(const QString&)> open)
        : QObject(parent), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = DroppedFile(drop->mimeData());
        if (path.isEmpty()) return false;
        drop->acceptProposedAction();
        if (type == QEvent::Drop) {
            // After the drop has been answered: the open may show a message
            // box, and the program the file came from waits for the answer.
            QMetaObject::invokeMethod(
                this, [this, path] { open_(path); }, Qt::QueuedConnection);
        }
        return true;
    }

private:
    std::function<void(const QString&)> open_;
};

}  // namespace

QString DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && !QFileInfo(path).isDir()) return path;
    }
    return {};
}

QObject* AcceptFileDrops(QWidget* window, std::function<void(const QString&)> open) {
    auto* filter = new FileDropFilter(window, std::move(open));
    window->setAcceptDrops(true);
    window->installEventFilter(filter);
    AcceptFileDropsIn(filter, window);
    return filter;
}

void AcceptFileDropsIn(QObject* filter, QWidget* part) {
    // Edits take drops themselves and would paste the path as text.
    for (QWidget* w : part->findChildren<QWidget*>())
        if (w->acceptDrops()) w->installEventFilter(filter);
}

}  // namespace korvane::app
