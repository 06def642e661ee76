#pragma once
// The end of a window's first paint, as bench/first_open.py times it.

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <ctime>

namespace korvane::bench {

inline long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Lets the window's paints through and notes when the first one after
// `arm` ended, then ends the event loop. Watching from the start, so that a
// paint the open itself brings about is not waited for in vain.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) { window->installEventFilter(this); }
    // From now on the next paint counts; one is asked for in case none is due.
    void arm() {
        armed_ = true;
        window_->update();
    }
    long long endedNs() const { return ended_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::UpdateRequest || !armed_) return false;
        window_->removeEventFilter(this);
        QCoreApplication::sendEvent(window_, event);
        ended_ = MonotonicNs();
        QCoreApplication::exit(0);  // quit() asks the windows, and the viewer's window says no
        return true;
    }

private:
    QWidget* window_;
    bool armed_ = false;
    long long ended_ = 0;
};

}  // namespace korvane::bench
