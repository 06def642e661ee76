#pragma once
// Dialog units to pixels with the dialog font's base units: a horizontal unit
// is a quarter of the average character width, a vertical one an eighth of the
// character height.

#include <QFont>
#include <QRect>

namespace korvane::platform {

struct DialogBaseUnits {
    int x = 6;
    int y = 13;
    int toPixelsX(int du) const { return (du * x + 2) / 4; }
    int toPixelsY(int du) const { return (du * y + 4) / 8; }
    QRect toPixels(int x0, int y0, int w, int h) const {
        return QRect(toPixelsX(x0), toPixelsY(y0), toPixelsX(w), toPixelsY(h));
    }
};

// The font a template names, at its point size, with the platform's fallback.
QFont DialogFont(std::string_view family, int pointSize);
DialogBaseUnits BaseUnitsOf(const QFont& font);

}  // namespace korvane::platform
