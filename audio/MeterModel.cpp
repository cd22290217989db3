#include "MeterModel.h"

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
    return level_[channel] >= t || (hold_[channel] >= t && hold_[channel] < Threshold(row + 1));
}

void MeterModel::Painted() {
    maxSincePaint_[0] = 0;
    maxSincePaint_[1] = 0;
}
