/*
 * Tracks two meter bars. SetLevel moves a bar only above the highest level fed since the last
 * Painted, and lifts a hold mark with a fresh hold time. Tick lowers the mark one step after that
 * time. RowLit, LitRows and MsUntilHoldFalls derive the picture and the next visible fall from
 * these fields.
 */
#include "MeterModel.h"

#include <algorithm>

// Both hold marks start at 0x7FFF, in the top row, and stay there for kHoldMs.
MeterModel::MeterModel(uint32_t now) : holdUntil_{now + kHoldMs, now + kHoldMs} {}

void MeterModel::SetLevel(uint16_t left, uint16_t right, uint32_t now) {
    const uint16_t v[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        if (v[c] > maxSincePaint_[c]) {
            maxSincePaint_[c] = v[c];
            level_[c] = v[c];
        }
        if (v[c] > hold_[c]) {
            hold_[c] = v[c];
            holdUntil_[c] = now + kHoldMs;
        }
    }
}

void MeterModel::Tick(uint32_t now) {
    for (int c = 0; c < 2; ++c) {
        // The clock wraps at 2^32: compare by difference.
        if (int32_t(now - holdUntil_[c]) > 0 && hold_[c] >= kStep && hold_[c] > level_[c]) hold_[c] -= kStep;
    }
}

bool MeterModel::RowLit(int channel, int row) const {
    const uint32_t t = Threshold(row);
    // Besides the bar, only the row holding the mark lights: a hold of 5000 lights row 4 (4096 to
    // 5119) alone.
    return level_[channel] >= t || (hold_[channel] >= t && hold_[channel] < Threshold(row + 1));
}

void MeterModel::Painted() {
    maxSincePaint_[0] = 0;
    maxSincePaint_[1] = 0;
}

uint32_t MeterModel::LitRows(int channel) const {
    uint32_t lit = 0;
    for (int row = 0; row < kRows; ++row)
        if (RowLit(channel, row)) lit |= 1u << row;
    return lit;
}

bool MeterModel::HoldAboveBar(int channel) const { return RowOf(hold_[channel]) > RowOf(level_[channel]); }

int32_t MeterModel::MsUntilHoldFalls(uint32_t now) const {
    int32_t soonest = -1;
    for (int c = 0; c < 2; ++c) {
        if (!HoldAboveBar(c)) continue;
        // Tick lowers the mark once `now` is past holdUntil.
        const int32_t wait = std::max<int32_t>(0, int32_t(holdUntil_[c] - now) + 1);
        if (soonest < 0 || wait < soonest) soonest = wait;
    }
    return soonest;
}
