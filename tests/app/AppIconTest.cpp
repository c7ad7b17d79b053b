#include "app/AppIcon.h"

#include <gtest/gtest.h>

#include <QPixmap>

namespace tarnel::test {
namespace {

// The window manager is handed every size the icon lists, each drawn at that size with
// the drawing on it, for the program's own icon and every choice alike.
TEST(AppIconTest, EverySizeIsDrawnWhenAskedFor)
{
    std::vector<QIcon> icons { appIcon() };
    for (AppIconChoice choice : { AppIconChoice::mechanic, AppIconChoice::mint, AppIconChoice::night,
             AppIconChoice::classic })
        icons.push_back(appIcon(choice));
    for (const QIcon& icon : icons) {
        ASSERT_FALSE(icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        ASSERT_EQ(sizes.size(), 8);
        EXPECT_EQ(sizes.front(), QSize(16, 16));
        EXPECT_EQ(sizes.back(), QSize(256, 256));
        for (const QSize& size : sizes) {
            const QImage image = icon.pixmap(size).toImage();
            ASSERT_EQ(image.size(), size);
            const QRgb centre = image.pixel(size.width() / 2, size.height() / 2);
            EXPECT_GT(qAlpha(centre), 0) << size.width();
        }
    }
    // A copy of the icon draws the same.
    const QIcon copy = icons.front();
    EXPECT_EQ(copy.pixmap(QSize(48, 48)).toImage(), icons.front().pixmap(QSize(48, 48)).toImage());
}

} // namespace
} // namespace tarnel::test
