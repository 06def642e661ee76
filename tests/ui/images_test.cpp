#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/images.h"
#include "resources/control_ids.h"

namespace korvane {
namespace {

struct Picture {
    int id;
    QSize size;
};

TEST(Images, EveryNumberedPictureLoadsAtItsSize) {
    for (const Picture& p : {Picture{ids::kSmallIcon, {16, 16}}, Picture{ids::kAboutIcon, {32, 32}},
                             Picture{ids::kFolderBitmap, {32, 16}}}) {
        const QPixmap pixmap = platform::ResourcePixmap(p.id);
        ASSERT_FALSE(pixmap.isNull()) << p.id;
        EXPECT_EQ(pixmap.size(), p.size) << p.id;
    }
}

TEST(Images, TheStarIconsAreBlueOnATransparentBackground) {
    for (int id : {ids::kSmallIcon, ids::kAboutIcon}) {
        const QImage image = platform::ResourcePixmap(id).toImage();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << id;
        const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
        EXPECT_EQ(qAlpha(centre), 255) << id;
        EXPECT_GT(qBlue(centre), qRed(centre)) << id;
    }
}

TEST(Images, TheConverterCursorHasItsHotspotAt15And16) {
    const QCursor cursor = platform::ConverterCursor();
    EXPECT_EQ(cursor.hotSpot(), QPoint(15, 16));
    EXPECT_EQ(cursor.bitmap().size(), QSize(32, 32));
}

// A drawing at twice the pixels, not the small one with each pixel doubled.
TEST(Images, EveryPictureHasADrawingAtTwiceThePixels) {
    for (const Picture& p : {Picture{ids::kSmallIcon, {16, 16}}, Picture{ids::kAboutIcon, {32, 32}},
                             Picture{ids::kFolderBitmap, {32, 16}}, Picture{ids::kConverterCursor, {32, 32}}}) {
        const QPixmap twice = platform::ResourcePixmap(p.id, 2.0);
        ASSERT_FALSE(twice.isNull()) << p.id;
        EXPECT_EQ(twice.size(), p.size * 2) << p.id;
        EXPECT_EQ(twice.devicePixelRatio(), 2.0) << p.id;
        EXPECT_EQ(twice.deviceIndependentSize(), QSizeF(p.size)) << p.id;
        const QImage doubled =
            platform::ResourcePixmap(p.id).toImage().scaled(p.size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        EXPECT_NE(twice.toImage().convertToFormat(doubled.format()), doubled) << p.id;
    }
}

TEST(Images, TheDrawingAtTwiceThePixelsIsTakenFromAScaleOf1Point5) {
    EXPECT_EQ(platform::ResourcePixmap(ids::kAboutIcon, 1.49).size(), QSize(32, 32));
    EXPECT_EQ(platform::ResourcePixmap(ids::kAboutIcon, 1.49).devicePixelRatio(), 1.0);
    EXPECT_EQ(platform::ResourcePixmap(ids::kAboutIcon, 1.5).size(), QSize(64, 64));
}

TEST(Images, IconsOfferBothDrawingsToTheScreen) {
    for (int id : {ids::kSmallIcon, ids::kAboutIcon}) {
        const QIcon icon = platform::ResourceIcon(id);
        const QSize size = platform::ResourcePixmap(id).size();
        EXPECT_EQ(icon.pixmap(size, 1.0).toImage(), platform::ResourcePixmap(id).toImage()) << id;
        const QPixmap twice = icon.pixmap(size, 2.0);
        EXPECT_EQ(twice.devicePixelRatio(), 2.0) << id;
        EXPECT_EQ(twice.toImage(), platform::ResourcePixmap(id, 2.0).toImage()) << id;
    }
    const QList<QPixmap> folder = platform::StripPictures(ids::kFolderBitmap, 0, 16);
    ASSERT_EQ(folder.size(), 2);
    EXPECT_EQ(folder[0].size(), QSize(16, 16));
    EXPECT_EQ(folder[1].size(), QSize(32, 32));
    EXPECT_EQ(folder[1].devicePixelRatio(), 2.0);
    EXPECT_EQ(folder[1].toImage(), platform::ResourcePixmap(ids::kFolderBitmap, 2.0).toImage().copy(0, 0, 32, 32));
}

TEST(Images, TheConverterCursorAtTwiceThePixelsKeepsItsHotspotAndInvertingCentre) {
    for (const qreal ratio : {1.0, 2.0}) {
        const int scale = static_cast<int>(ratio);
        const QCursor cursor = platform::ConverterCursor(ratio);
        EXPECT_EQ(cursor.bitmap().size(), QSize(32, 32) * scale);
        EXPECT_EQ(cursor.hotSpot(), QPoint(15, 16) * scale) << "in the screen's pixels";
        // Bitmap 1 and mask 0 invert the screen: the pixel at the hotspot does.
        const QImage bits = cursor.bitmap().toImage();
        const QImage mask = cursor.mask().toImage();
        const QPoint hot = cursor.hotSpot();
        EXPECT_EQ(qGray(bits.pixel(hot)), 0) << ratio;
        EXPECT_EQ(qGray(mask.pixel(hot)), 255) << ratio;
        EXPECT_EQ(qGray(mask.pixel(0, 0)), 255) << "clear around: " << ratio;
        EXPECT_EQ(qGray(bits.pixel(0, 0)), 255) << "clear around: " << ratio;
    }
}

}  // namespace
}  // namespace korvane
