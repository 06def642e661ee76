#include "platform/ui/menu_keyboard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>

namespace korvane::platform {

namespace {

// Qt's menu bar has the keyboard mode built in, behind a style hint that
// most styles leave off.
class AltNavigationStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Sees every key before the widget with the focus does.
class MenuKeys : public QObject {
public:
    explicit MenuKeys(QMenuBar* bar) : QObject(bar), bar_(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != bar_->window()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_F10 && modifiers == Qt::NoModifier) {
            tapAlt();
            return true;
        }
        // Alt with a character: no menu has a mnemonic, so the key does
        // nothing at all. AltGr characters come with Ctrl or without Alt.
        if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) && !key->text().isEmpty() &&
            key->text().at(0).isPrint())
            return true;
        return false;
    }

private:
    // F10 does what a lone Alt does, through the menu bar's own handling of it.
    void tapAlt() {
        QWidget* window = bar_->window();
        QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    }

    QPointer<QMenuBar> bar_;
};

}  // namespace

void EnableMenuBarKeyboard(QMenuBar* bar) {
    auto* style = new AltNavigationStyle(bar->style()->name());
    style->setParent(bar);
    bar->setStyle(style);
    qApp->installEventFilter(new MenuKeys(bar));
}

}  // namespace korvane::platform
