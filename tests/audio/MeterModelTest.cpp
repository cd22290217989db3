#include <gtest/gtest.h>

#include "MeterModel.h"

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

}  // namespace
