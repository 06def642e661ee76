#include "platform/ui/tab_control.h"

#include <QEvent>
#include <QStyleOptionTab>
#include <QTabBar>

namespace korvane::platform {

namespace {

// The focused tab wears a focus mark once the keyboard is used: a click
// hides it until the next key is pressed, as a mouse user needs no mark.
class TabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    bool event(QEvent* event) override {
        const auto cues = [this](bool on) {
            if (keyboardCues_ == on) return;
            keyboardCues_ = on;
            update();
        };
        switch (event->type()) {
        case QEvent::KeyPress:
            cues(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            cues(false);
            break;
        default:
            break;
        }
        return QTabBar::event(event);
    }

    void initStyleOption(QStyleOptionTab* option, int tabIndex) const override {
        QTabBar::initStyleOption(option, tabIndex);
        // The style draws the mark only where both are set.
        const QStyle::State mark = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        if (keyboardCues_ && hasFocus() && tabIndex == currentIndex()) option->state |= mark;
        else option->state &= ~mark;
    }

private:
    bool keyboardCues_ = false;
};

}  // namespace

TabControl::TabControl(QWidget* parent) : QFrame(parent), bar_(new TabBar(this)) {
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
