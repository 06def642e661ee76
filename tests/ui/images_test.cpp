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

}  // namespace
}  // namespace korvane
