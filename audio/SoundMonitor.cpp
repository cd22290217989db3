#include "SoundMonitor.h"

#include <cstring>
#include <new>

#include "DeviceResultMessage.h"

CSoundMonitor::~CSoundMonitor() {
    Close();
    ring_.reset();
}

bool CSoundMonitor::Open(int rate, uint8_t channels) {
    // The output reads the ring until it is closed: never free it under it.
    if (output_.IsOpen()) Close();
    rate_ = rate;
    channels_ = channels;
    ringSize_ = rate * channels * 2;
    ring_.reset();
    if (ringSize_ <= 0) return false;
    ring_.reset(new (std::nothrow) uint8_t[size_t(ringSize_)]);
    if (!ring_) return false;
    memset(ring_.get(), 0, size_t(ringSize_));
    snd::PcmFormat format{uint32_t(rate), channels, 16};
    if (!output_.Open(format, ring_.get(), uint32_t(ringSize_))) return false;
    writePos_ = 0;
    resync_ = true;
    return true;
}

void CSoundMonitor::Close() {
    if (!output_.IsOpen()) return;
    auto show = [&](snd::DeviceResult r, bool forClose) {
        if (const char* message = DeviceResultMessage(r, forClose)) messages_.Show(message);
    };
    show(output_.Reset(), false);
    show(output_.Close(), true);
}

void CSoundMonitor::Reset() {
    if (ring_) {
        std::lock_guard lock(output_.RingMutex());
        memset(ring_.get(), 0, size_t(ringSize_));
    }
    resync_ = true;
}

int32_t CSoundMonitor::PlayAhead() {
    if (ringSize_ <= 0) return 0;
    const uint64_t played = output_.BytesPlayed();
    const uint64_t ahead = (played + uint64_t(ringSize_) / 2) & ~uint64_t(15);
    return int32_t(ahead % uint64_t(ringSize_));
}

// Each pass goes on from where the last one ended, so the headphones hear
// the programme unbroken. The output's position only judges whether that
// place is still about half a second ahead: the estimate moves in steps
// (up to 18 ms on some servers) and the passes come as the capture side
// delivered, so the place and the target point differ by a few tens of
// milliseconds all the time. Only when they differ by more than a quarter
// of a second (the output stalled, the mixer paused, or the clocks of the
// output and the capture drifted apart) is the pass placed afresh at the
// target point.
void CSoundMonitor::Write(const void* samples, uint32_t byteCount) {
    if (byteCount < 8 || !ring_ || writing_ != 0) return;
    ++writing_;
    const int32_t target = PlayAhead();
    if (writePos_ >= ringSize_) writePos_ = 0;
    if (!resync_) {
        int32_t drift = writePos_ - target;  // -(ringSize - 1) .. ringSize - 1
        if (drift > ringSize_ / 2) drift -= ringSize_;
        if (drift < -ringSize_ / 2) drift += ringSize_;
        if (drift > ringSize_ / 4 || drift < -ringSize_ / 4) resync_ = true;
    }
    int32_t limit;
    if (resync_) {
        resync_ = false;
        writePos_ = target;
        limit = target < 8 ? ringSize_ - 8 : target - 8;
    } else {
        // Room up to just before what is being heard.
        const int32_t heard = (target + ringSize_ - ringSize_ / 2) % ringSize_;
        limit = heard < 8 ? heard + ringSize_ - 8 : heard - 8;
    }
    // Free space: writePos..limit, wrapping at the end of the ring.
    uint32_t first, second;
    if (writePos_ < limit) {
        first = uint32_t(limit - writePos_);
        second = 0;
    } else {
        first = uint32_t(ringSize_ - writePos_);
        second = uint32_t(limit);
    }
    const uint8_t* in = static_cast<const uint8_t*>(samples);
    // Too much: keep the newest part.
    if (byteCount > first + second) {
        in += byteCount - (first + second);
        byteCount = first + second;
    }
    uint32_t n = byteCount < first ? byteCount : first;
    {
        std::lock_guard lock(output_.RingMutex());
        memcpy(ring_.get() + writePos_, in, n);
        if (byteCount > n) memcpy(ring_.get(), in + n, byteCount - n);
    }
    writePos_ = byteCount > n ? int32_t(byteCount - n) : writePos_ + int32_t(n);
    --writing_;
}
