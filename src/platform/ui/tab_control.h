#pragma once
// A tab control as a frame with a row of tabs along its top; the pages are
// plain children placed below the row, shown and hidden by their owner.

#include <QFrame>

class QTabBar;

namespace korvane::platform {

class TabControl : public QFrame {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent);

    void insertTab(int index, const QString& text);
    int currentIndex() const;
    void setCurrentIndex(int index);
    int count() const;
    QString tabText(int index) const;
    QTabBar* tabBar() const { return bar_; }

signals:
    void selectionChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabBar* bar_;
};

}  // namespace korvane::platform
