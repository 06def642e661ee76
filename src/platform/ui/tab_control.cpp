#include "platform/ui/tab_control.h"

#include <QTabBar>

namespace korvane::platform {

TabControl::TabControl(QWidget* parent) : QFrame(parent), bar_(new QTabBar(this)) {
    setFrameShape(QFrame::StyledPanel);
    // Frame and tabs keep their own pointer; the pages set theirs.
    setCursor(Qt::ArrowCursor);
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    // A click on a tab takes the keyboard focus, and Left/Right then step
    // through the tabs (no wrap at either end); it is no tab stop. The frame
    // itself takes no focus, so a click on a page's bare area moves none.
    bar_->setFocusPolicy(Qt::ClickFocus);
    connect(bar_, &QTabBar::currentChanged, this, &TabControl::selectionChanged);
}

void TabControl::insertTab(int index, const QString& text) {
    bar_->insertTab(index, text);
    bar_->adjustSize();
}
int TabControl::currentIndex() const { return bar_->currentIndex(); }
void TabControl::setCurrentIndex(int index) { bar_->setCurrentIndex(index); }
int TabControl::count() const { return bar_->count(); }
QString TabControl::tabText(int index) const { return bar_->tabText(index); }

void TabControl::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    bar_->move(2, 2);
    bar_->resize(width() - 4, bar_->sizeHint().height());
}

}  // namespace korvane::platform
