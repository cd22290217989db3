#include "BurstDetector.h"

#include <algorithm>
#include <cstdlib>

#include "TestSignal.h"

namespace onair {

BurstDetector::BurstDetector() : decoder_(mpg123_new(nullptr, nullptr)) {
    mpg123_param(decoder_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(decoder_);
    mpg123_format(decoder_, kRate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(decoder_);
}

BurstDetector::~BurstDetector() { mpg123_delete(decoder_); }

std::vector<double> BurstDetector::Feed(const uint8_t* bytes, size_t length, double arrived) {
    std::vector<double> onsets;
    mpg123_feed(decoder_, bytes, length);
    // A burst begins in a frame whose peak is loud after at least a quarter
    // second of quiet frames. The console levels the quiet tone up between
    // bursts (to about a fifth of the burst), so the bounds sit above that.
    const int loud = kBurstAmplitude / 2, quiet = kBurstAmplitude * 2 / 5;
    for (;;) {
        off_t frameNumber;
        unsigned char* audio = nullptr;
        size_t decoded = 0;
        int rc = mpg123_decode_frame(decoder_, &frameNumber, &audio, &decoded);
        if (rc == MPG123_NEW_FORMAT) continue;
        if (rc != MPG123_OK) break;
        ++frames_;
        const int16_t* samples = reinterpret_cast<const int16_t*>(audio);
        int peak = 0;
        for (size_t i = 0; i < decoded / 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        if (peak >= loud && quietFrames_ >= 10) onsets.push_back(arrived);
        quietFrames_ = peak < quiet ? quietFrames_ + 1 : 0;
    }
    return onsets;
}

}  // namespace onair
