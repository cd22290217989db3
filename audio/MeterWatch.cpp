#include "MeterWatch.h"

MeterWatch::Offered MeterWatch::Offer(uint16_t left, uint16_t right, uint32_t now) {
    std::lock_guard lock(mutex_);
    if (state_ != State::Resting) {
        if (left > peaks_[0]) peaks_[0] = left;
        if (right > peaks_[1]) peaks_[1] = right;
        return Offered::Raised;
    }
    model_.SetLevel(left, right, now);
    if (model_.LitRows(0) != shown_[0] || model_.LitRows(1) != shown_[1]) {
        // The tick that wakes shows this model and lets it fall from here.
        state_ = State::Woken;
        return Offered::Wake;
    }
    // A mark above its bar falls in sight: the tick does that, at its pace.
    if (!model_.HoldAboveEitherBar()) model_.Tick(now);
    // The screen already shows this picture: as good as painted.
    model_.Painted();
    return Offered::Kept;
}

void MeterWatch::TakePeaks(uint16_t& left, uint16_t& right) {
    std::lock_guard lock(mutex_);
    left = peaks_[0];
    right = peaks_[1];
    peaks_[0] = peaks_[1] = 0;
}

uint16_t MeterWatch::Peak(int channel) const {
    std::lock_guard lock(mutex_);
    return peaks_[channel & 1];
}

bool MeterWatch::Rest(const MeterModel& model) {
    std::lock_guard lock(mutex_);
    if (peaks_[0] || peaks_[1]) return false;
    model_ = model;
    shown_[0] = model.LitRows(0);
    shown_[1] = model.LitRows(1);
    state_ = State::Resting;
    return true;
}

bool MeterWatch::Resume(MeterModel& model) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Ticking) return false;
    model = model_;
    state_ = State::Ticking;
    return true;
}

bool MeterWatch::Resting() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Resting;
}

void MeterWatch::ClearPeaks() {
    std::lock_guard lock(mutex_);
    peaks_[0] = peaks_[1] = 0;
}
