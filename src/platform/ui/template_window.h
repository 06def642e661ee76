#pragma once
// A window whose controls come from a dialog template: one Qt widget per
// control at the template's place and size, in template order (which is the
// tab order), each edit named by the label on its left.

#include <QHash>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/dialog_units.h"
#include "resources/dialog_templates.h"

class QLineEdit;
class QCheckBox;
class QPushButton;

namespace korvane::platform {

class ReportListView;
class TabControl;

class TemplateWindow : public QWidget {
    Q_OBJECT
public:
    // A page (child template) is placed in `parent` at the template's position;
    // a popup template becomes a fixed-size window of its own owned by `parent`.
    enum class Placement { AsTemplate, ClientArea };
    TemplateWindow(const res::DialogTemplate& dialog, QWidget* parent, Placement placement = Placement::AsTemplate);

    const res::DialogTemplate& dialogTemplate() const { return *template_; }
    const DialogBaseUnits& baseUnits() const { return units_; }

    QWidget* control(int id) const { return controls_.value(id, nullptr); }
    QLineEdit* edit(int id) const;
    QCheckBox* checkBox(int id) const;
    QPushButton* button(int id) const;
    ReportListView* listView(int id) const;
    TabControl* tabControl(int id) const;

    // Text of an edit, check box, button or label; empty when there is none.
    QString controlText(int id) const;
    void setControlText(int id, const QString& text);

    // The label widgets, in template order (ids are -1 so they are not in control()).
    const QList<QWidget*>& staticWidgets() const { return statics_; }

private:
    const res::DialogTemplate* template_;
    DialogBaseUnits units_;
    QHash<int, QWidget*> controls_;
    QList<QWidget*> statics_;
};

// Builds the controls of `dialog` into `host`; used by TemplateWindow and by
// windows that put a template below something of their own (the main window's menu).
void BuildControls(const res::DialogTemplate& dialog, QWidget* host, const DialogBaseUnits& units,
                   QHash<int, QWidget*>& controls, QList<QWidget*>& statics);

// Calls `handler` whenever one of the window's edits gains the keyboard focus
// (by mouse, by Tab, or by the window getting the focus back), with its id.
void WatchEditFocus(TemplateWindow* window, std::function<void(int id, QLineEdit* edit)> handler);

// 8-bit text from the image, one character per byte.
inline QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string ToLatin1(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace korvane::platform
