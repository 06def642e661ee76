#include "platform/ui/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace korvane::platform {

namespace {

int FitAxis(int start, int length, int areaStart, int areaLength) {
    start = std::min(start, areaStart + areaLength - length);
    return std::max(start, areaStart);
}

void Fit(QWidget* window, const QPoint& topLeft) {
    QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (!screen) screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // The frame as far as it is known: before the window is first shown the
    // platform may not have told its margins yet.
    const QSize frame = window->frameGeometry().size();
    window->move(screen ? FitInto(QRect(topLeft, frame), screen->availableGeometry()) : topLeft);
}

// Once only: a window shown again later stays where it was left.
class RefitOnShow : public QObject {
public:
    RefitOnShow(QWidget* window, const QPoint& topLeft) : QObject(window), topLeft_(topLeft) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            Fit(static_cast<QWidget*>(watched), topLeft_);
            deleteLater();
        }
        return false;
    }

private:
    QPoint topLeft_;
};

}  // namespace

QPoint FitInto(const QRect& frame, const QRect& available) {
    return {FitAxis(frame.x(), frame.width(), available.x(), available.width()),
            FitAxis(frame.y(), frame.height(), available.y(), available.height())};
}

void PlaceOnScreen(QWidget* window, const QPoint& topLeft) {
    Fit(window, topLeft);
    if (!window->isVisible()) window->installEventFilter(new RefitOnShow(window, topLeft));
}

}  // namespace korvane::platform
