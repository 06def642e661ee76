#pragma once
// Texts cut by the fixed size of their control (a long path in an edit, a
// name beyond the tree's edge or past its column's width) show whole in the
// control's tooltip. Nothing is moved or resized; a text that fits shows no
// tooltip but the control's or item's own, and a cut one shows that own
// tooltip below the whole text. The tooltip stays on the screen: it shows at
// most kToolTipCharacters of the text, then "…", broken into lines as wide
// as the screen allows (a name has no spaces to break at).

#include <QStyledItemDelegate>

class QLineEdit;
class QScreen;
class QWidget;

namespace korvane::platform {

inline constexpr int kToolTipCharacters = 1024;

// What the tooltip for `text` shows on `screen` (none: the primary screen).
QString CutTextTipText(const QString& text, const QScreen* screen);

// The default item delegate, with a tooltip for an item whose text is elided
// or reaches past the edge of the view.
class CutTextTipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// For every edit and item view in `window`, its child windows included.
void ShowCutTextsInToolTips(QWidget* window);

// The edit's text is wider than the room it has, so part of it is hidden.
bool TextIsCut(const QLineEdit& edit);

}  // namespace korvane::platform
