#include "app/ApplicationIcon.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <gtest/gtest.h>

namespace furrowkin {
namespace {

QImage argb(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The window system lists the icon's sizes and asks for a pixmap of each one; painting
// the icon into a rectangle of a listed size must give the same picture.
TEST(ApplicationIconTest, EveryListedSizeComesOutAsItsImageInEveryModeAndState) {
    const QIcon icon = ApplicationIcon::icon();
    ASSERT_FALSE(icon.isNull());
    QList<QSize> listed;
    for (int size : ApplicationIcon::sizes)
        listed.append(QSize(size, size));
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
        for (QIcon::State state : {QIcon::Off, QIcon::On})
            EXPECT_EQ(icon.availableSizes(mode, state), listed)
                << "mode " << mode << " state " << state;

    for (int size : ApplicationIcon::sizes) {
        const QImage expected = ApplicationIcon::image(size);
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        EXPECT_EQ(pixmap.devicePixelRatio(), 1.0) << size << " px";
        EXPECT_EQ(argb(pixmap), expected) << size << " px";

        QImage painted(size, size, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            QPainter painter(&painted);
            icon.paint(&painter, painted.rect());
        }
        EXPECT_EQ(painted.convertToFormat(QImage::Format_ARGB32), expected)
            << "painted at " << size << " px";
    }
}

// Other requests: the largest square that fits, drawn at the device pixel ratio, never
// larger than the largest listed size; a listed size reached that way keeps its pixels.
TEST(ApplicationIconTest, OtherRequestsGetTheLargestSquareThatFitsAtTheirPixelRatio) {
    struct Case {
        QSize request;
        qreal ratio;
        int pixels; // side of the pixmap in device pixels
        qreal pixmapRatio;
        bool listed; // `pixels` is a listed size, so the pixels are its image's
    };
    const Case cases[] = {
        {{24, 24}, 1.0, 24, 1.0, false}, // between two listed sizes: scaled down from 32
        {{100, 100}, 1.0, 100, 1.0, false},
        {{64, 32}, 1.0, 32, 1.0, true},    // not square: the square that fits
        {{600, 600}, 1.0, 256, 1.0, true}, // beyond the largest: not enlarged
        {{32, 32}, 2.0, 64, 2.0, true},    // a high-density screen: twice the pixels
        {{24, 24}, 2.0, 48, 2.0, true},
        {{0, 0}, 1.0, 0, 1.0, false},
    };
    const QIcon icon = ApplicationIcon::icon();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.request.width() << "x" << c.request.height() << " @" << c.ratio);
        const QPixmap pixmap = icon.pixmap(c.request, c.ratio);
        if (c.pixels == 0) {
            EXPECT_TRUE(pixmap.isNull());
            continue;
        }
        EXPECT_EQ(pixmap.size(), QSize(c.pixels, c.pixels));
        EXPECT_EQ(pixmap.devicePixelRatio(), c.pixmapRatio);
        if (c.listed)
            EXPECT_EQ(argb(pixmap), ApplicationIcon::image(c.pixels));
        else
            EXPECT_NE(argb(pixmap).pixel(c.pixels / 2, c.pixels / 2), 0u) << "nothing drawn";
    }
}

} // namespace
} // namespace furrowkin
