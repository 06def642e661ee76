#pragma once
// What a hover brings up: the tooltip's text, and where its label lies.

#include <QApplication>
#include <QHelpEvent>
#include <QRect>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWidget>

namespace korvane::test {

inline const QString kNoTip = QStringLiteral("(none)");

// Hovers `w` at `pos` and gives what its tooltip shows, or kNoTip when it
// brings none; `label`, when given, gets where the tooltip's label lies on
// the screen. The label reads a text that may be markup as markup.
inline QString TipAt(QWidget* w, const QPoint& pos, QRect* label = nullptr) {
    // A marker first: a hidden tooltip keeps its last text for a while.
    QToolTip::showText(w->mapToGlobal(pos), kNoTip, w);
    QHelpEvent event(QEvent::ToolTip, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : kNoTip;
    if (label) {
        *label = {};
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) *label = top->frameGeometry();
    }
    QToolTip::showText({}, {});
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

}  // namespace korvane::test
