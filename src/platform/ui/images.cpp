#include "platform/ui/images.h"

#include <QBitmap>
#include <QImage>

#include "resources/control_ids.h"

namespace korvane::platform {

namespace {

QString ResourcePath(int id) {
    switch (id) {
    case ids::kSmallIcon: return QStringLiteral(":/images/icon112.xpm");
    case ids::kAboutIcon: return QStringLiteral(":/images/icon113.xpm");
    case ids::kConverterCursor: return QStringLiteral(":/images/cursor105.xpm");
    case ids::kFolderBitmap: return QStringLiteral(":/images/bitmap106.xpm");
    default: return {};
    }
}

}  // namespace

QPixmap ResourcePixmap(int id) { return QPixmap(ResourcePath(id)); }
QIcon ResourceIcon(int id) { return QIcon(ResourcePixmap(id)); }

QCursor ConverterCursor() {
    const QImage image = QImage(ResourcePath(ids::kConverterCursor)).convertToFormat(QImage::Format_ARGB32);
    // Bitmap 1 / mask 1 is black, 0 / 1 white, 0 / 0 clear and 1 / 0 inverts
    // the screen; the XPM marks the inverting pixel in pure red.
    QImage bits(image.size(), QImage::Format_Mono);
    QImage mask(image.size(), QImage::Format_Mono);
    // A new mono image maps index 0 to black, and QBitmap goes by colour:
    // index 1 must be black (color1) for the planes to read as drawn.
    const QList<QRgb> planeColours{qRgb(255, 255, 255), qRgb(0, 0, 0)};
    bits.setColorTable(planeColours);
    mask.setColorTable(planeColours);
    bits.fill(0);
    mask.fill(0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0) continue;
            const bool invert = qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0;
            const bool black = !invert && qRed(p) < 128;
            bits.setPixel(x, y, (black || invert) ? 1 : 0);
            mask.setPixel(x, y, invert ? 0 : 1);
        }
    }
    return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), 15, 16);
}

}  // namespace korvane::platform
