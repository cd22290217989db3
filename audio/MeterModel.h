// The level meter's state, apart from its widget: two bars of 32 segments
// and a peak-hold mark that stays put for 700 ms and then falls one segment
// (1,024) per tick until it meets the bar. Fed by the console's 30 ms tick
// with the input peaks. User-interface thread only.
#pragma once
#include <cstdint>

class MeterModel {
public:
    static constexpr int kRows = 32;
    static constexpr uint32_t kHoldMs = 700;
    static constexpr uint16_t kStep = 1024;

    struct Colour {
        uint8_t r, g, b;
        bool operator==(const Colour&) const = default;
    };
    static constexpr Colour kGreen{0, 255, 0};
    static constexpr Colour kYellow{255, 231, 29};
    static constexpr Colour kRed{255, 0, 0};
    static constexpr Colour kBlack{0, 0, 0};

    // `now` in milliseconds: the hold mark starts at the top for 700 ms.
    explicit MeterModel(uint32_t now);

    void SetLevel(uint16_t left, uint16_t right, uint32_t now);
    // Lowers each hold mark by one segment once its hold time has passed.
    void Tick(uint32_t now);
    // Row 0 is the bottom. Lit rows show their colour; the rest are black.
    bool RowLit(int channel, int row) const;
    Colour RowColour(int channel, int row) const { return RowLit(channel, row) ? SegmentColour(row) : kBlack; }
    // After a paint: the next level fed moves the bar again.
    void Painted();

    // The lit rows of one bar, bit 0 the bottom row: all its picture shows.
    uint32_t LitRows(int channel) const;
    // True while a channel's hold mark lights a row of its own above its bar.
    bool HoldAboveBar(int channel) const;
    bool HoldAboveEitherBar() const { return HoldAboveBar(0) || HoldAboveBar(1); }
    // Milliseconds until a Tick lets a hold mark fall in sight: 0 when the
    // next one does, -1 when none shows above its bar. Falls inside a bar
    // change nothing on screen.
    int32_t MsUntilHoldFalls(uint32_t now) const;

    // The topmost row a level lights (or a hold mark sits in).
    static int RowOf(uint32_t value) { return value / kStep < uint32_t(kRows) ? int(value / kStep) : kRows - 1; }
    static uint32_t Threshold(int row) { return row >= kRows ? 65535u : uint32_t(row) * kStep; }
    static Colour SegmentColour(int row) { return row < 24 ? kGreen : row < 30 ? kYellow : kRed; }

    uint16_t Level(int channel) const { return level_[channel]; }
    uint16_t Hold(int channel) const { return hold_[channel]; }

private:
    uint32_t holdUntil_[2];
    uint16_t maxSincePaint_[2] = {0, 0};
    uint16_t level_[2] = {0, 0};
    uint16_t hold_[2] = {0x7FFF, 0x7FFF};
};
