// The level meter widget painted offscreen; its picture is saved under
// build/screenshots/.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "Clock.h"
#include "Meter.h"

namespace {

// The meter's size in the console window: 16 x 66 dialog units.
constexpr int kWidth = 24;
constexpr int kHeight = 107;

QColor Pixel(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// y of the top of a row (row 31 at the top).
int RowY(int row) { return 2 + 3 * (31 - row); }

TEST(MeterWidget, PaintsBarsHoldMarksAndBlackBackground) {
    plat::FakeClock clock(10000);
    CMeter meter(clock);
    meter.resize(kWidth, kHeight);
    for (uint32_t t = 0; t < 1500; t += 30) {
        clock.Advance(30);
        meter.Tick();
    }
    meter.SetLevel(20000, 32768);
    clock.Advance(30);
    meter.Tick();
    QImage img = meter.grab().toImage();
    const int w = (kWidth - 6) / 2;
    const int rightX = kWidth - w - 2;

    EXPECT_EQ(Pixel(img, 0, 0), QColor(Qt::black)) << "black background";
    EXPECT_EQ(Pixel(img, 2 + w, RowY(0)), QColor(Qt::black)) << "gap between the bars";
    // Left bar: rows 0..19 lit, 20 up black; right bar full.
    EXPECT_EQ(Pixel(img, 2, RowY(0)), QColor(0, 255, 0));
    EXPECT_EQ(Pixel(img, 2, RowY(19)), QColor(0, 255, 0));
    EXPECT_EQ(Pixel(img, 2, RowY(20)), QColor(Qt::black));
    EXPECT_EQ(Pixel(img, 2, RowY(0) + 2), QColor(Qt::black)) << "one pixel between rows";
    EXPECT_EQ(Pixel(img, rightX, RowY(24)), QColor(255, 231, 29));
    EXPECT_EQ(Pixel(img, rightX + w - 1, RowY(31)), QColor(255, 0, 0));

    // The left hold mark stays at row 19 after the bar falls, then drops.
    meter.SetLevel(3000, 32768);
    clock.Advance(30);
    meter.Tick();
    img = meter.grab().toImage();
    EXPECT_EQ(Pixel(img, 2, RowY(2)), QColor(0, 255, 0));
    EXPECT_EQ(Pixel(img, 2, RowY(10)), QColor(Qt::black));
    EXPECT_EQ(Pixel(img, 2, RowY(19)), QColor(0, 255, 0)) << "the hold mark";

    QDir().mkpath(TSBDJ_BINARY_DIR "/screenshots");
    ASSERT_TRUE(img.scaled(kWidth * 4, kHeight * 4).save(TSBDJ_BINARY_DIR "/screenshots/meter.png"));
}

}  // namespace
