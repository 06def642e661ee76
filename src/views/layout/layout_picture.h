#pragma once
// The layout picture as a widget: the scene of model/layout painted with Qt
// at the widget's size, a tooltip for whatever lies under the pointer, the
// wheel zooming the axis under it (both between them), a drag moving it,
// a double-click showing it whole again, and a click on a band or a mark
// reported to whoever shows what it stands for.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "model/layout/layout_scene.h"

class QPainter;

namespace korvane::views {

namespace lt = model::layout;

// Paints `scene` in `font` (its line height is the scene's textHeight).
void PaintScene(QPainter& painter, const lt::Scene& scene, const QFont& font);
// The metrics of a scene painted in `font` at `size`.
lt::SceneMetrics MetricsFor(const QFont& font, QSizeF size);

class LayoutPicture : public QWidget {
    Q_OBJECT
public:
    explicit LayoutPicture(QWidget* parent);

    // What to draw; none empties the picture. Both stay the caller's and
    // must outlive the picture's use of them, or be replaced first.
    // `complete` tells whether every entropy is counted. The view stays,
    // kept inside the axes.
    void setSource(const lt::Layout* layout, const lt::Entropies* entropies, bool complete);

    const lt::ViewState& view() const { return view_; }
    void setView(const lt::ViewState& view);
    void showWhole();

    // The scene as it is painted now.
    const lt::Scene& scene() const;
    // The tooltip at a point of the widget; empty where there is nothing.
    QString toolTipAt(QPointF pos) const;

    // A click on a section's band (its index in the table), and on a data
    // directory's mark (its index in the table).
    std::function<void(std::uint32_t section)> onSectionClicked;
    std::function<void(std::uint32_t directory)> onDirectoryClicked;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum class Axes { File, Memory, Both };
    Axes axesAt(double y) const;
    void click(QPointF pos);
    void changed();

    const lt::Layout* layout_ = nullptr;
    const lt::Entropies* entropies_ = nullptr;
    bool complete_ = false;
    lt::ViewState view_;
    mutable std::optional<lt::Scene> scene_;
    // A press, until it is a drag or a click.
    std::optional<QPointF> pressAt_;
    lt::ViewState pressView_;
    Axes pressAxes_ = Axes::Both;
    bool dragging_ = false;
};

}  // namespace korvane::views
