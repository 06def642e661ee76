#pragma once
// One pointer shared by every dialog window Korvane makes, as a window class
// cursor would be: setting it changes the pointer over the bare areas of all
// of them, and a window registered later takes the current one.

#include <QCursor>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace korvane::platform {

class DialogClassCursor {
public:
    void registerWindow(QWidget* window) {
        windows_.removeAll(nullptr);
        windows_.push_back(window);
        window->setCursor(cursor_);
    }
    void set(const QCursor& cursor) {
        cursor_ = cursor;
        windows_.removeAll(nullptr);
        for (const auto& w : windows_) w->setCursor(cursor_);
    }
    const QCursor& current() const { return cursor_; }
    QList<QWidget*> windows() const {
        QList<QWidget*> out;
        for (const auto& w : windows_)
            if (w) out.push_back(w);
        return out;
    }

private:
    QCursor cursor_{Qt::ArrowCursor};
    QList<QPointer<QWidget>> windows_;
};

}  // namespace korvane::platform
