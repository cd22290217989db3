#include <gtest/gtest.h>

#include "MeterModel.h"
#include "MeterWatch.h"

namespace {

// The rows lit for one channel, bottom first.
std::vector<int> Lit(const MeterModel& m, int channel) {
    std::vector<int> rows;
    for (int row = 0; row < MeterModel::kRows; ++row)
        if (m.RowLit(channel, row)) rows.push_back(row);
    return rows;
}
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

TEST(MeterModel, SegmentsAndColours) {
    EXPECT_EQ(MeterModel::Threshold(0), 0u);
    EXPECT_EQ(MeterModel::Threshold(31), 31744u);
    EXPECT_EQ(MeterModel::Threshold(32), 65535u);
    EXPECT_EQ(MeterModel::SegmentColour(0), MeterModel::kGreen);
    EXPECT_EQ(MeterModel::SegmentColour(23), MeterModel::kGreen);
    EXPECT_EQ(MeterModel::SegmentColour(24), (MeterModel::Colour{255, 231, 29}));
    EXPECT_EQ(MeterModel::SegmentColour(29), MeterModel::kYellow);
    EXPECT_EQ(MeterModel::SegmentColour(30), MeterModel::kRed);
    EXPECT_EQ(MeterModel::SegmentColour(31), MeterModel::kRed);
}

TEST(MeterModel, RowsForLevels) {
    struct Case {
        uint16_t level;
        std::vector<int> rows;  // with the hold mark taken down to the bar
    } cases[] = {{0, {0}}, {1023, {0}}, {1024, {0, 1}}, {20000, Range(0, 19)}, {32767, Range(0, 31)},
                 {32768, Range(0, 31)}};
    for (const auto& c : cases) {
        MeterModel m(0);
        m.SetLevel(c.level, 0, 0);
        for (uint32_t t = 701; t < 2000; t += 30) m.Tick(t);
        EXPECT_EQ(Lit(m, 0), c.rows) << "level " << c.level;
        MeterModel::Colour top = m.RowColour(0, c.rows.back());
        EXPECT_EQ(top, MeterModel::SegmentColour(c.rows.back()));
        if (c.rows.back() < 31) {
            EXPECT_EQ(m.RowColour(0, c.rows.back() + 1), MeterModel::kBlack);
        }
    }
}

TEST(MeterModel, HoldMarkStartsAtTheTopThenFallsARowPerTick) {
    MeterModel m(1000);
    EXPECT_EQ(Lit(m, 0), (std::vector<int>{0, 31}));
    m.Tick(1700);
    EXPECT_EQ(Lit(m, 1), (std::vector<int>{0, 31})) << "held for 700 ms";
    m.Tick(1701);
    EXPECT_EQ(Lit(m, 1), (std::vector<int>{0, 30}));
    m.Tick(1731);
    EXPECT_EQ(Lit(m, 1), (std::vector<int>{0, 29}));
}

TEST(MeterModel, HoldMarkOfAPeakStaysThenFallsButNeverBelowTheBar) {
    MeterModel m(0);
    for (uint32_t t = 701; t < 2000; t += 30) m.Tick(t);  // let the start-up mark fall away
    m.SetLevel(20000, 0, 5000);
    m.Painted();
    m.SetLevel(3000, 0, 5030);  // the bar drops to row 2 after the paint
    EXPECT_EQ(Lit(m, 0), (std::vector<int>{0, 1, 2, 19}));
    m.Tick(5700);
    EXPECT_EQ(Lit(m, 0), (std::vector<int>{0, 1, 2, 19})) << "still held at 700 ms";
    std::vector<int> marks;
    for (uint32_t t = 5701; t < 5701 + 30 * 25; t += 30) {
        m.Tick(t);
        marks.push_back(Lit(m, 0).back());
    }
    std::vector<int> expected = {18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    expected.resize(marks.size(), 2);
    EXPECT_EQ(marks, expected) << "one row per tick, stopping at the bar";
    EXPECT_GE(m.Hold(0), m.Level(0) - MeterModel::kStep);
}

TEST(MeterModel, BarMovesOnlyOnANewMaximumSinceThePaint) {
    MeterModel m(0);
    m.SetLevel(10000, 500, 0);
    m.SetLevel(4000, 600, 0);
    EXPECT_EQ(m.Level(0), 10000);
    EXPECT_EQ(m.Level(1), 600);
    m.Painted();
    m.SetLevel(0, 0, 0);
    EXPECT_EQ(m.Level(0), 10000) << "a zero after a paint leaves the bar";
    m.SetLevel(4000, 0, 0);
    EXPECT_EQ(m.Level(0), 4000);
}

TEST(MeterModel, HoldTimeSurvivesTheClockWrapping) {
    MeterModel m(0xFFFFFF00u);
    m.Tick(0xFFFFFFF0u);
    EXPECT_EQ(m.Hold(0), 0x7FFF);
    m.Tick(0x00000200u);  // 768 ms after the start, across the wrap
    EXPECT_EQ(m.Hold(0), 0x7FFF - 1024);
}

TEST(MeterModel, HoldAboveTheBarAndTheWaitForItsFall) {
    MeterModel m(1000);
    EXPECT_TRUE(m.HoldAboveBar(0)) << "the start-up mark in the top row";
    EXPECT_EQ(m.MsUntilHoldFalls(1000), 701);
    EXPECT_EQ(m.MsUntilHoldFalls(1700), 1);
    EXPECT_EQ(m.MsUntilHoldFalls(1701), 0);
    EXPECT_EQ(m.MsUntilHoldFalls(9000), 0);
    m.SetLevel(32767, 32767, 1000);
    EXPECT_FALSE(m.HoldAboveEitherBar()) << "a full bar hides the mark";
    EXPECT_EQ(m.MsUntilHoldFalls(9000), -1);

    MeterModel q(0);
    for (uint32_t t = 701; t < 2000; t += 30) q.Tick(t);
    q.SetLevel(5000, 5000, 0);
    q.Painted();
    q.SetLevel(4500, 1023, 10);  // left: mark and bar in row 4; right: mark in row 4 above row 0
    EXPECT_FALSE(q.HoldAboveBar(0));
    EXPECT_TRUE(q.HoldAboveBar(1));
    EXPECT_EQ(q.LitRows(0), 0x1Fu);
    EXPECT_EQ(q.LitRows(1), 0x11u);
    EXPECT_EQ(q.MsUntilHoldFalls(10), 691);
}

// The meter kept by the capture side while the tick sleeps. `Kept` is the
// fast path that must cost the user-interface thread nothing; a `Wake`
// that does not come leaves the meter frozen.
TEST(MeterWatch, WakesOnlyWhenThePictureWouldChange) {
    struct Case {
        const char* name;
        uint16_t left, right;
        MeterWatch::Offered expect;
    };
    // At rest: both bars at row 4 (level 4500), marks inside the bars.
    const Case cases[] = {
        {"the same rows", 4100, 5000, MeterWatch::Offered::Kept},
        {"silence leaves the bars", 0, 0, MeterWatch::Offered::Kept},
        {"a row higher", 5120, 4500, MeterWatch::Offered::Wake},
        {"a row lower on the right", 4500, 4095, MeterWatch::Offered::Wake},
        {"full scale", 32768, 32768, MeterWatch::Offered::Wake},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeterModel shown(0);
        shown.SetLevel(4500, 4500, 0);
        for (uint32_t t = 701; t < 2000; t += 30) shown.Tick(t);
        shown.Painted();
        MeterWatch w;
        ASSERT_TRUE(w.Rest(shown));
        EXPECT_EQ(w.Offer(c.left, c.right, 3000), c.expect);
        if (c.expect == MeterWatch::Offered::Wake) {
            EXPECT_EQ(w.Offer(c.left, c.right, 3010), MeterWatch::Offered::Raised) << "one wake until taken";
            MeterModel back(0);
            ASSERT_TRUE(w.Resume(back));
            EXPECT_EQ(back.LitRows(0), [&] {
                MeterModel m = shown;
                m.SetLevel(c.left, c.right, 3000);
                return m.LitRows(0);
            }()) << "the waking delivery is in the model the tick takes back";
            uint16_t l = 0, r = 0;
            w.TakePeaks(l, r);
            EXPECT_EQ(l, c.left) << "later deliveries wait for the tick as peaks";
        } else {
            MeterModel back(0);
            ASSERT_TRUE(w.Resume(back));
            EXPECT_EQ(back.LitRows(0), shown.LitRows(0));
            EXPECT_EQ(back.LitRows(1), shown.LitRows(1));
        }
        EXPECT_FALSE(w.Resume(shown)) << "nothing kept once taken";
    }
}

// While resting the capture side's model goes on as the ticks would: a
// louder peak in the same row renews the hold, so that when the bar later
// drops the mark is held 700 ms from that peak, not from an older one.
TEST(MeterWatch, KeepsTheHoldGoingWhileTheTickSleeps) {
    MeterModel m(0);
    m.SetLevel(4200, 4200, 0);
    for (uint32_t t = 701; t < 2000; t += 30) m.Tick(t);
    m.Painted();
    MeterWatch w;
    ASSERT_TRUE(w.Rest(m));
    EXPECT_EQ(w.Offer(5000, 5000, 10000), MeterWatch::Offered::Kept);  // row 4 still
    EXPECT_EQ(w.Offer(4300, 4300, 10400), MeterWatch::Offered::Kept);
    EXPECT_EQ(w.Offer(600, 600, 10500), MeterWatch::Offered::Wake);
    MeterModel back(0);
    ASSERT_TRUE(w.Resume(back));
    EXPECT_EQ(back.Hold(0), 5000);
    EXPECT_EQ(back.LitRows(0), 0x11u) << "the bar at row 0, the mark held in row 4";
    EXPECT_EQ(back.MsUntilHoldFalls(10500), 201) << "700 ms from the loudest peak";

    // A mark inside its bar falls on the capture side (unseen); one above
    // it is left for the tick.
    MeterModel inside(0);
    for (uint32_t t = 701; t < 2000; t += 30) inside.Tick(t);
    inside.SetLevel(5000, 5000, 3000);
    inside.Painted();
    inside.SetLevel(4200, 4200, 3010);  // the mark at 5000 over the bar, in its row
    inside.Painted();
    ASSERT_TRUE(w.Rest(inside));
    EXPECT_EQ(w.Offer(4200, 4200, 5800), MeterWatch::Offered::Kept);
    ASSERT_TRUE(w.Resume(back));
    EXPECT_EQ(back.Hold(0), 5000 - MeterModel::kStep);
}

TEST(MeterWatch, RefusesToRestWhilePeaksWaitForTheTick) {
    MeterWatch w;
    MeterModel m(0);
    EXPECT_EQ(w.Offer(3000, 0, 0), MeterWatch::Offered::Raised);
    EXPECT_FALSE(w.Rest(m)) << "the tick has not shown these";
    uint16_t l = 0, r = 0;
    w.TakePeaks(l, r);
    EXPECT_EQ(l, 3000);
    EXPECT_TRUE(w.Rest(m));
    EXPECT_TRUE(w.Resting());
}

}  // namespace
