#include "views/layout/layout_picture.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

#include "model/layout/layout_texts.h"
#include "platform/ui/template_window.h"

namespace korvane::views {

namespace {

QColor ToQColor(lt::Rgb c) { return QColor(c.r, c.g, c.b); }

const lt::Layout& EmptyLayout() {
    static const lt::Layout empty;
    return empty;
}

constexpr double kWheelStep = 1.25;  // each notch of the wheel
constexpr double kDragDistance = 3;  // pixels a press moves before it is a drag

}  // namespace

lt::SceneMetrics MetricsFor(const QFont& font, QSizeF size) {
    lt::SceneMetrics m;
    m.width = size.width();
    m.height = size.height();
    const QFontMetricsF metrics(font);
    m.textHeight = std::ceil(metrics.height());
    m.textWidth = [metrics](std::string_view text) { return metrics.horizontalAdvance(platform::Latin1(text)); };
    return m;
}

void PaintScene(QPainter& p, const lt::Scene& scene, const QFont& font) {
    p.save();
    p.fillRect(QRectF(0, 0, scene.width, scene.height), Qt::white);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const lt::SceneRect& r : scene.rects) {
        const QRectF rect(r.x, r.y, r.w, r.h);
        p.fillRect(rect, ToQColor(r.fill));
        if (r.pattern != lt::Pattern::None) {
            const bool past = r.pattern == lt::Pattern::PastEnd;
            p.fillRect(rect, QBrush(ToQColor(past ? lt::colours::kPastEnd : lt::colours::kFaint),
                                    past ? Qt::BDiagPattern : Qt::FDiagPattern));
        }
        if (r.outline) {
            p.setPen(QPen(ToQColor(*r.outline), 0));
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect.adjusted(0, 0, -1, -1));
        }
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor joinFill(0x80, 0x80, 0x80, 56), joinEdge(0x80, 0x80, 0x80, 128);
    p.setPen(QPen(joinEdge, 0.5));
    p.setBrush(joinFill);
    for (const lt::SceneJoin& j : scene.joins) {
        const QPointF points[4] = {
            {j.fileLeft, j.fileY}, {j.fileRight, j.fileY}, {j.memoryRight, j.memoryY}, {j.memoryLeft, j.memoryY}};
        p.drawPolygon(points, 4);
    }
    for (const lt::SceneLine& l : scene.lines) {
        QPen pen(ToQColor(l.colour), l.width);
        if (l.dashed) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
    }
    p.setPen(Qt::NoPen);
    for (const lt::SceneMark& m : scene.marks) {
        const double tip = m.pointsDown ? m.y + m.size : m.y, base = m.pointsDown ? m.y : m.y + m.size;
        const QPointF points[3] = {{m.x - m.size, base}, {m.x + m.size, base}, {m.x, tip}};
        p.setBrush(ToQColor(m.fill));
        p.drawPolygon(points, 3);
    }
    QFont bold = font;
    bold.setBold(true);
    constexpr double kRoom = 4000;
    for (const lt::SceneText& t : scene.texts) {
        p.setFont(t.bold ? bold : font);
        p.setPen(ToQColor(t.colour));
        QRectF box(t.x, t.y, kRoom, scene.textHeight);
        Qt::Alignment align = Qt::AlignLeft;
        if (t.anchor == lt::Anchor::Middle) {
            box.moveLeft(t.x - kRoom / 2);
            align = Qt::AlignHCenter;
        } else if (t.anchor == lt::Anchor::End) {
            box.moveLeft(t.x - kRoom);
            align = Qt::AlignRight;
        }
        p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, platform::Latin1(t.text));
    }
    p.restore();
}

LayoutPicture::LayoutPicture(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Layout picture"));
    showWhole();
}

void LayoutPicture::setSource(const lt::Layout* layout, const lt::Entropies* entropies, bool complete) {
    layout_ = layout;
    entropies_ = entropies;
    complete_ = complete;
    setView(view_);
}

void LayoutPicture::setView(const lt::ViewState& view) {
    const lt::Layout& l = layout_ ? *layout_ : EmptyLayout();
    view_ = {lt::ClampedView(view.file, l.fileSize), lt::ClampedView(view.memory, l.memoryExtent)};
    changed();
}

void LayoutPicture::showWhole() {
    const lt::Layout& l = layout_ ? *layout_ : EmptyLayout();
    view_ = {lt::WholeAxis(l.fileSize), lt::WholeAxis(l.memoryExtent)};
    changed();
}

void LayoutPicture::changed() {
    scene_.reset();
    update();
}

const lt::Scene& LayoutPicture::scene() const {
    if (!scene_)
        scene_ = lt::BuildScene(layout_ ? *layout_ : EmptyLayout(), entropies_, view_, MetricsFor(font(), size()));
    return *scene_;
}

QString LayoutPicture::toolTipAt(QPointF pos) const {
    if (!layout_) return {};
    const lt::Scene& s = scene();
    const lt::ItemRef ref = lt::HitTest(s, pos.x(), pos.y());
    return platform::Latin1(lt::ItemTip({*layout_, entropies_, complete_}, s, ref));
}

QSize LayoutPicture::sizeHint() const {
    const lt::SceneMetrics m = MetricsFor(font(), QSizeF(900, 0));
    return QSize(900, static_cast<int>(std::ceil(lt::NaturalHeight(layout_ ? *layout_ : EmptyLayout(), m))));
}

bool LayoutPicture::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, this, QRect(help->pos() - QPoint(2, 2), QSize(5, 5)));
        return true;
    }
    return QWidget::event(event);
}

void LayoutPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintScene(p, scene(), font());
}

void LayoutPicture::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scene_.reset();
}

LayoutPicture::Axes LayoutPicture::axesAt(double y) const {
    const lt::Scene& s = scene();
    if (y <= s.stripBottom) return Axes::File;
    if (y >= s.memory.top) return Axes::Memory;
    return Axes::Both;
}

void LayoutPicture::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressAt_ = event->position();
    pressView_ = view_;
    pressAxes_ = axesAt(event->position().y());
    dragging_ = false;
}

void LayoutPicture::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton) || !layout_) return;
    const double dx = event->position().x() - pressAt_->x();
    if (!dragging_ && std::abs(dx) < kDragDistance && std::abs(event->position().y() - pressAt_->y()) < kDragDistance)
        return;
    if (!dragging_) setCursor(Qt::ClosedHandCursor);
    dragging_ = true;
    const lt::Scene& s = scene();
    lt::ViewState v = pressView_;
    // Dragged right, the bytes move right: the view starts earlier.
    const auto pan = [dx](lt::AxisView view, const lt::Axis& axis, std::uint64_t extent) {
        const double perPixel = (view.end - view.begin) / std::max(1.0, axis.right - axis.left);
        return lt::PannedView(view, extent, -dx * perPixel);
    };
    if (pressAxes_ != Axes::Memory) v.file = pan(pressView_.file, s.file, layout_->fileSize);
    if (pressAxes_ != Axes::File) v.memory = pan(pressView_.memory, s.memory, layout_->memoryExtent);
    setView(v);
}

void LayoutPicture::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_) return QWidget::mouseReleaseEvent(event);
    const bool wasDrag = dragging_;
    pressAt_.reset();
    dragging_ = false;
    unsetCursor();
    if (!wasDrag) click(event->position());
}

void LayoutPicture::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !layout_) return;
    lt::ViewState v = view_;
    const Axes axes = axesAt(event->position().y());
    if (axes != Axes::Memory) v.file = lt::WholeAxis(layout_->fileSize);
    if (axes != Axes::File) v.memory = lt::WholeAxis(layout_->memoryExtent);
    setView(v);
}

void LayoutPicture::wheelEvent(QWheelEvent* event) {
    if (!layout_) return;
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    const double factor = std::pow(kWheelStep, notches);
    const lt::Scene& s = scene();
    const double x = event->position().x();
    lt::ViewState v = view_;
    const Axes axes = axesAt(event->position().y());
    if (axes != Axes::Memory) v.file = lt::ZoomedView(v.file, layout_->fileSize, s.file.toValue(x), factor);
    if (axes != Axes::File) v.memory = lt::ZoomedView(v.memory, layout_->memoryExtent, s.memory.toValue(x), factor);
    setView(v);
    event->accept();
}

// A section's band shows its header; merged bands are zoomed into; a mark
// shows its directory.
void LayoutPicture::click(QPointF pos) {
    if (!layout_) return;
    const lt::Scene& s = scene();
    const lt::ItemRef ref = lt::HitTest(s, pos.x(), pos.y());
    switch (ref.kind) {
    case lt::ItemKind::FileBand: {
        const lt::FileBand& b = layout_->fileBands[ref.index];
        if (b.kind == lt::FileBandKind::Section && onSectionClicked) onSectionClicked(b.section);
        break;
    }
    case lt::ItemKind::MemoryBand: {
        const lt::MemoryBand& b = layout_->memoryBands[ref.index];
        if (b.kind == lt::MemoryBandKind::Section && onSectionClicked) onSectionClicked(b.section);
        break;
    }
    case lt::ItemKind::Cluster: {
        const lt::Cluster& c = s.clusters[ref.index];
        lt::ViewState v = view_;
        // A little either side, so the first and the last are not at the edges.
        const double margin = std::max(1.0, static_cast<double>(c.to - c.from) * 0.05);
        const lt::AxisView around{static_cast<double>(c.from) - margin, static_cast<double>(c.to) + margin};
        if (c.memory) v.memory = around;
        else v.file = around;
        setView(v);
        break;
    }
    case lt::ItemKind::Marks: {
        const lt::MarkGroup& g = s.markGroups[ref.index];
        if (!g.directories.empty() && onDirectoryClicked)
            onDirectoryClicked(layout_->directories[g.directories.front()].index);
        break;
    }
    case lt::ItemKind::Strip:
    case lt::ItemKind::None:
        break;
    }
}

}  // namespace korvane::views
