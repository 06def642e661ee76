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

// Moves the window only when its frame, as far as it is known, would not lie
// inside the available area at `topLeft`.
void Fit(QWidget* window, const QPoint& topLeft) {
    QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (!screen) screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QPoint fitted =
        screen ? FitInto(QRect(topLeft, window->frameGeometry().size()), screen->availableGeometry()) : topLeft;
    if (window->frameGeometry().topLeft() != fitted) window->move(fitted);
}

bool Framed(const QWidget* window) { return window->frameGeometry().size() != window->geometry().size(); }

// Fits the window as it is first shown, with the frame known then, and once
// more when a window manager has framed it: the manager tells its frame only
// after it has mapped the window. A window the user has moved meanwhile, or
// shown again later, stays where it was left.
class FitOnShow : public QObject {
public:
    FitOnShow(QWidget* window, const QPoint& topLeft) : QObject(window), topLeft_(topLeft) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            if (!shown_) {
                shown_ = true;
                Fit(window, topLeft_);
                placedAt_ = window->frameGeometry().topLeft();
                if (Framed(window)) done(window);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::UpdateRequest:
            if (shown_ && Framed(window)) {
                // The frame grows around the window from the corner it was
                // put at; anywhere else, the user has moved it.
                if (window->frameGeometry().topLeft() == placedAt_) Fit(window, topLeft_);
                done(window);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void done(QWidget* window) {
        window->removeEventFilter(this);
        deleteLater();
    }

    QPoint topLeft_;
    QPoint placedAt_;
    bool shown_ = false;
};

}  // namespace

QPoint FitInto(const QRect& frame, const QRect& available) {
    return {FitAxis(frame.x(), frame.width(), available.x(), available.width()),
            FitAxis(frame.y(), frame.height(), available.y(), available.height())};
}

void PlaceOnScreen(QWidget* window, const QPoint& topLeft) {
    Fit(window, topLeft);
    if (!window->isVisible()) window->installEventFilter(new FitOnShow(window, topLeft));
}

}  // namespace korvane::platform
