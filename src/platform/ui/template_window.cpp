#include "platform/ui/template_window.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <qdrawutil.h>

#include "platform/ui/images.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/tree_view.h"

namespace korvane::platform {

namespace {

QString Text(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// A group box drawn the classic way over its whole rectangle: an etched frame
// whose top line runs through the middle of the title, which sits on it near
// the left. The controls it groups are its siblings, placed by the template
// inside that frame; styles that put the title above the frame would make
// the frame cross them.
class GroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm(font());
        qDrawShadeRect(&p, rect().adjusted(0, fm.height() / 2 - 1, 0, 0), palette(), true, 1, 0);
        if (title().isEmpty()) return;
        constexpr int kTitleLeft = 7;
        const QRect text(kTitleLeft, 0, qMin(fm.horizontalAdvance(title()), width() - 2 * kTitleLeft), fm.height());
        p.fillRect(text.adjusted(-1, 0, 1, 0), palette().brush(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
    }
};

QWidget* MakeControl(const res::ControlTemplate& c, QWidget* host) {
    using K = res::ControlKind;
    switch (c.kind) {
    case K::Label: {
        auto* label = new QLabel(Text(c.text), host);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(c.height > 10 || c.text.find('\n') != std::string_view::npos);
        return label;
    }
    case K::Edit: {
        auto* edit = new QLineEdit(host);
        edit->setAlignment(Qt::AlignLeft);
        edit->setReadOnly((c.styles & res::style::kReadOnly) != 0);
        return edit;
    }
    case K::GroupBox:
        return new GroupBox(Text(c.text), host);
    case K::CheckBox: {
        auto* box = new QCheckBox(Text(c.text), host);
        box->setCursor(Qt::ArrowCursor);
        return box;
    }
    case K::PushButton: {
        auto* button = new QPushButton(Text(c.text), host);
        button->setAutoDefault(false);
        button->setCursor(Qt::ArrowCursor);
        return button;
    }
    case K::TabControl:
        return new TabControl(host);
    case K::ListView: {
        auto* list = new ReportListView(host);
        list->setEditTriggers((c.styles & res::style::kEditLabels)
                                  ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                                  : QAbstractItemView::NoEditTriggers);
        list->setCursor(Qt::ArrowCursor);
        if (!(c.styles & res::style::kShowSelAlways)) ShowSelectionOnlyWithFocus(list);
        return list;
    }
    case K::Icon: {
        auto* icon = new QLabel(host);
        icon->setPixmap(ResourcePixmap(c.iconResource, icon->devicePixelRatio()));
        return icon;
    }
    }
    return new QWidget(host);
}

}  // namespace

void BuildControls(const res::DialogTemplate& dialog, QWidget* host, const DialogBaseUnits& units,
                   QHash<int, QWidget*>& controls, QList<QWidget*>& statics) {
    QList<QWidget*> groups;
    QHash<const res::ControlTemplate*, QWidget*> made;
    for (const auto& c : dialog.controls) {
        QWidget* w = MakeControl(c, host);
        w->setGeometry(units.toPixels(c.x, c.y, c.width, c.height));
        w->setProperty("controlId", c.id);
        w->setFocusPolicy((c.styles & res::style::kTabStop)                                          ? Qt::StrongFocus
                          : c.kind == res::ControlKind::ListView || c.kind == res::ControlKind::Edit ? Qt::ClickFocus
                                                                                                     : Qt::NoFocus);
        if (!(c.styles & res::style::kVisible)) w->hide();
        made.insert(&c, w);
        if (c.id == -1) statics.push_back(w);
        else controls.insert(c.id, w);
        if (c.kind == res::ControlKind::GroupBox) groups.push_back(w);
    }
    // Group boxes are frames behind their neighbours, whatever their place in the template.
    for (QWidget* g : groups) g->lower();
    for (const auto& c : dialog.controls) {
        if (c.kind != res::ControlKind::Edit) continue;
        const res::ControlTemplate* label = res::LabelFor(dialog, c);
        if (!label) continue;
        auto* edit = static_cast<QLineEdit*>(made.value(&c));
        edit->setAccessibleName(Text(label->text));
        if (auto* l = qobject_cast<QLabel*>(made.value(label))) l->setBuddy(edit);
    }
    for (const auto& c : dialog.controls)
        if (!c.accessibleName.empty()) made.value(&c)->setAccessibleName(Text(c.accessibleName));
}

TemplateWindow::TemplateWindow(const res::DialogTemplate& dialog, QWidget* parent, Placement placement)
    : QWidget(parent), template_(&dialog) {
    const bool popup = placement == Placement::AsTemplate && (dialog.styles & res::style::kPopup) != 0;
    if (popup) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        setWindowTitle(Text(dialog.caption));
    }
    setFont(DialogFont(dialog.fontFamily, dialog.fontPointSize));
    units_ = BaseUnitsOf(font());
    const QRect r = units_.toPixels(dialog.x, dialog.y, dialog.width, dialog.height);
    setFixedSize(r.size());
    if (placement == Placement::AsTemplate && !popup) move(r.topLeft());
    BuildControls(dialog, this, units_, controls_, statics_);
}

namespace {

class EditFocusWatcher : public QObject {
public:
    EditFocusWatcher(QObject* parent, std::function<void(int, QLineEdit*)> handler)
        : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            auto* edit = static_cast<QLineEdit*>(watched);
            handler_(edit->property("controlId").toInt(), edit);
        }
        return false;
    }

private:
    std::function<void(int, QLineEdit*)> handler_;
};

}  // namespace

void WatchEditFocus(TemplateWindow* window, std::function<void(int, QLineEdit*)> handler) {
    auto* watcher = new EditFocusWatcher(window, std::move(handler));
    for (const auto& c : window->dialogTemplate().controls)
        if (c.kind == res::ControlKind::Edit) window->edit(c.id)->installEventFilter(watcher);
}

QLineEdit* TemplateWindow::edit(int id) const { return qobject_cast<QLineEdit*>(control(id)); }
QCheckBox* TemplateWindow::checkBox(int id) const { return qobject_cast<QCheckBox*>(control(id)); }
QPushButton* TemplateWindow::button(int id) const { return qobject_cast<QPushButton*>(control(id)); }
ReportListView* TemplateWindow::listView(int id) const { return dynamic_cast<ReportListView*>(control(id)); }
TabControl* TemplateWindow::tabControl(int id) const { return qobject_cast<TabControl*>(control(id)); }

QString TemplateWindow::controlText(int id) const {
    QWidget* w = control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

void TemplateWindow::setControlText(int id, const QString& text) {
    QWidget* w = control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
        e->setCursorPosition(0);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(text);
    }
}

}  // namespace korvane::platform
