// The level meter widget painted offscreen; its picture is saved under
// build/screenshots/.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "Clock.h"
#include "FakeClock.h"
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

// A shown meter fed a tick at a time, as the console's timer does, with the
// waiting paints delivered after each tick.
struct ShownMeter {
    plat::FakeClock clock{10000};
    CMeter meter{clock};

    ShownMeter() {
        meter.resize(kWidth, kHeight);
        meter.show();
        QCoreApplication::processEvents();
    }
    // `ticks` ticks at `level` on both channels; returns the paints they
    // caused, by the window or straight into it.
    int Ticks(int ticks, uint16_t level) {
        int before = meter.Frames();
        for (int i = 0; i < ticks; ++i) {
            meter.SetLevel(level, level);
            clock.Advance(30);
            meter.Tick();
            QCoreApplication::processEvents();
        }
        return meter.Frames() - before;
    }
};

TEST(MeterWidget, RepaintsOnlyWhenTheLitSegmentsChange) {
    ShownMeter m;
    // The hold marks start at the top and fall to the bar one segment a tick
    // once their 700 ms have passed: every fall is a new picture.
    EXPECT_GT(m.Ticks(100, 20000), 10);
    // A steady level: nothing new to show.
    EXPECT_EQ(m.Ticks(50, 20000), 0);
    // A level within the same segment changes no pixel either.
    EXPECT_EQ(m.Ticks(10, 20000 + 300), 0);
    // A louder input lights more segments at once.
    EXPECT_GE(m.Ticks(1, 30000), 1);
}

// A tick repaints only the rows that change, at once: what the screen then
// shows is what a whole paint of the meter shows, through rises, holds and
// falls of bars and marks.
TEST(MeterWidget, RepaintedRowsLeaveThePictureOfAWholePaint) {
    ShownMeter m;
    const struct {
        int ticks;
        uint16_t level;
    } steps[] = {{40, 20000}, {3, 3000}, {1, 31000}, {12, 0}, {30, 12000}, {2, 26000}, {40, 500}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.ticks << " ticks at " << step.level);
        for (int i = 0; i < step.ticks; ++i) {
            m.meter.SetLevel(step.level, step.level / 2);
            m.clock.Advance(30);
            m.meter.Tick();
        }
        const QImage screen = m.meter.screen()->grabWindow(m.meter.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = m.meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screen.size(), whole.size());
        EXPECT_EQ(screen, whole);
    }
}

TEST(MeterWidget, AnUnpaintedTickStillLetsTheBarFall) {
    ShownMeter m;
    m.Ticks(100, 20000);
    ASSERT_EQ(m.Ticks(5, 20000), 0);
    // Ticks that paint nothing count as shown, so a quieter input moves the
    // bar down instead of being held under the loudest level since the last
    // paint.
    EXPECT_GE(m.Ticks(1, 3000), 1);
    EXPECT_EQ(m.meter.Model().Level(0), 3000);
    QImage img = m.meter.grab().toImage();
    EXPECT_EQ(Pixel(img, 2, RowY(2)), QColor(0, 255, 0));
    EXPECT_EQ(Pixel(img, 2, RowY(10)), QColor(Qt::black));
}

}  // namespace
