#include "platform/ui/images.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>

#include "resources/control_ids.h"

namespace korvane::platform {

namespace {

constexpr qreal kTwice = 2.0;

bool Twice(qreal devicePixelRatio) { return devicePixelRatio >= 1.5; }

QString ResourcePath(int id, bool twice) {
    switch (id) {
    // The 32-pixel star of the about box is the small icon drawn at twice its pixels.
    case ids::kSmallIcon:
        return twice ? QStringLiteral(":/images/icon113.xpm") : QStringLiteral(":/images/icon112.xpm");
    case ids::kAboutIcon:
        return twice ? QStringLiteral(":/images/icon113@2x.xpm") : QStringLiteral(":/images/icon113.xpm");
    case ids::kConverterCursor:
        return twice ? QStringLiteral(":/images/cursor105@2x.xpm") : QStringLiteral(":/images/cursor105.xpm");
    case ids::kFolderBitmap:
        return twice ? QStringLiteral(":/images/bitmap106@2x.xpm") : QStringLiteral(":/images/bitmap106.xpm");
    default:
        return {};
    }
}

}  // namespace

QPixmap ResourcePixmap(int id, qreal devicePixelRatio) {
    const bool twice = Twice(devicePixelRatio);
    QPixmap pixmap(ResourcePath(id, twice));
    if (twice) pixmap.setDevicePixelRatio(kTwice);
    return pixmap;
}

QIcon ResourceIcon(int id) {
    QIcon icon;
    icon.addPixmap(ResourcePixmap(id));
    icon.addPixmap(ResourcePixmap(id, kTwice));
    return icon;
}

QList<QPixmap> StripPictures(int id, int index, int size) {
    QList<QPixmap> out;
    for (const qreal ratio : {1.0, kTwice}) {
        const int side = static_cast<int>(size * ratio);
        QPixmap part = ResourcePixmap(id, ratio).copy(index * side, 0, side, side);
        part.setDevicePixelRatio(ratio);
        out.push_back(part);
    }
    return out;
}

QCursor ConverterCursor() { return ConverterCursor(qApp->devicePixelRatio()); }

QCursor ConverterCursor(qreal devicePixelRatio) {
    const bool twice = Twice(devicePixelRatio);
    const QImage image = QImage(ResourcePath(ids::kConverterCursor, twice)).convertToFormat(QImage::Format_ARGB32);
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
    // The platform takes the planes and the hotspot in the screen's own pixels.
    const int scale = twice ? 2 : 1;
    return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), 15 * scale, 16 * scale);
}

}  // namespace korvane::platform
