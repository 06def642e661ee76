#include "platform/ui/dialog_units.h"

#include <QFontMetrics>
#include <string_view>

namespace korvane::platform {

QFont DialogFont(std::string_view family, int pointSize) {
    QFont font(QString::fromLatin1(family.data(), static_cast<qsizetype>(family.size())), pointSize);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    // The average width of the 52 Latin letters, rounded, as dialog managers do.
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits units;
    units.x = qMax(1, (letters / 26 + 1) / 2);
    units.y = qMax(1, fm.height());
    return units;
}

}  // namespace korvane::platform
