#include "platform/ui/cut_text_tips.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

namespace korvane::platform {

namespace {

// QLineEdit keeps this much room on either side of its text.
constexpr int kLineEditHorizontalMargin = 2;

// The tooltip's label takes a text that starts like markup for markup. A path
// or a name from the image is shown as it is, and never makes the label load
// a file that an <img> in it names.
QString TipText(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// Room the tooltip's frame and margins take beside the text, with some to spare.
constexpr int kTipFrame = 32;

QScreen* ScreenAt(const QPoint& globalPos, const QWidget* widget) {
    if (QScreen* s = QGuiApplication::screenAt(globalPos)) return s;
    return widget ? widget->screen() : nullptr;
}

class EditTipFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* edit = static_cast<QLineEdit*>(watched);
        if (!TextIsCut(*edit)) return false;  // the edit's own tooltip, if it has one
        const QPoint at = static_cast<QHelpEvent*>(event)->globalPos();
        QToolTip::showText(at, TipText(CutTextTipText(edit->text(), ScreenAt(at, edit))), edit);
        return true;
    }
};

}  // namespace

QString CutTextTipText(const QString& text, const QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    const bool cut = text.size() > kToolTipCharacters;
    const QString shown = cut ? text.left(kToolTipCharacters) + QChar(0x2026) : text;
    const int room = std::max(screen ? screen->availableGeometry().width() - kTipFrame : 640, 64);
    const QFontMetricsF metrics(QToolTip::font());
    if (metrics.horizontalAdvance(shown) <= room) return shown;
    // Broken where the next character would pass the room.
    QString out;
    out.reserve(shown.size() + shown.size() / 32);
    qreal line = 0;
    for (const QChar c : shown) {
        const qreal advance = metrics.horizontalAdvance(c);
        if (line > 0 && line + advance > room) {
            out += QLatin1Char('\n');
            line = 0;
        }
        out += c;
        line += advance;
    }
    return out;
}

bool CutTextTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        // The item's own width, not its column's: a short name in a wide
        // column is whole as long as its start is in view.
        const int needed = sizeHint(option, index).width();
        QRect item = option.rect;
        item.setWidth(std::min(needed, option.rect.width()));
        const QRect shown = item.intersected(view->viewport()->rect());
        const bool cut = needed > option.rect.width() || shown.width() < item.width();
        const QString text = index.data(Qt::DisplayRole).toString();
        if (cut && !text.isEmpty()) {
            // An item with a tooltip of its own keeps it, below the whole text.
            const QString own = index.data(Qt::ToolTipRole).toString();
            const QString whole = CutTextTipText(text, ScreenAt(event->globalPos(), view));
            QToolTip::showText(event->globalPos(), TipText(own.isEmpty() ? whole : whole + '\n' + own),
                               view->viewport(), option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool TextIsCut(const QLineEdit& edit) {
    const QString text = edit.displayText();
    if (text.isEmpty()) return false;
    // The room QLineEdit lays its text out in, and the width it asks of it.
    QStyleOptionFrame panel;
    panel.initFrom(&edit);
    panel.rect = edit.rect();
    panel.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, &edit) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    const QRect contents =
        edit.style()->subElementRect(QStyle::SE_LineEditContents, &panel, &edit).marginsRemoved(edit.textMargins());
    const int room = contents.width() - 2 * kLineEditHorizontalMargin;
    // The text and the cursor after it, as QLineEdit scrolls to show its end.
    const int used = qRound(QFontMetricsF(edit.font()).horizontalAdvance(text)) + 1;
    return used > room;
}

void ShowCutTextsInToolTips(QWidget* window) {
    auto* edits = new EditTipFilter(window);
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) edit->installEventFilter(edits);
    // A view whose delegate already draws its own way keeps it; such
    // delegates derive from CutTextTipDelegate.
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>())
        if (!dynamic_cast<CutTextTipDelegate*>(view->itemDelegate()))
            view->setItemDelegate(new CutTextTipDelegate(view));
}

}  // namespace korvane::platform
