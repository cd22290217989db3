/*
 * Maps the wave-input format flags to and from the PCM formats they stand for, through one table
 * of twelve entries searched in order. A format or flag not in the table yields 0 or an all-zero
 * PcmFormat.
 */
#include "SoundTypes.h"

namespace snd {

namespace {
struct FlagFormat {
    uint32_t flag;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
};
constexpr FlagFormat kFlagFormats[] = {
    {kFormat1M08, 11025, 1, 8},  {kFormat1S08, 11025, 2, 8},  {kFormat1M16, 11025, 1, 16},
    {kFormat1S16, 11025, 2, 16}, {kFormat2M08, 22050, 1, 8},  {kFormat2S08, 22050, 2, 8},
    {kFormat2M16, 22050, 1, 16}, {kFormat2S16, 22050, 2, 16}, {kFormat4M08, 44100, 1, 8},
    {kFormat4S08, 44100, 2, 8},  {kFormat4M16, 44100, 1, 16}, {kFormat4S16, 44100, 2, 16},
};
}  // namespace

uint32_t FormatFlag(const PcmFormat& format) {
    for (const FlagFormat& f : kFlagFormats)
        if (f.rate == format.rate && f.channels == format.channels && f.bits == format.bits) return f.flag;
    return 0;
}

PcmFormat FormatOfFlag(uint32_t flag) {
    for (const FlagFormat& f : kFlagFormats)
        if (f.flag == flag) return PcmFormat{f.rate, f.channels, f.bits};
    return PcmFormat{};
}

}  // namespace snd
