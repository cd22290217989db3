// The message a sound device's result is told with. The sound input and the
// monitor output both tell a failed stop, reset or close this way.
#pragma once
#include "SoundTypes.h"

// Null when the result is not told: success, an unnamed failure, and buffers
// still queued at anything but a close.
inline const char* DeviceResultMessage(snd::DeviceResult result, bool forClose) {
    switch (result) {
    case snd::DeviceResult::InvalidHandle:
        return "指定されたデバイスハンドルは無効です。";
    case snd::DeviceResult::NoDriver:
        return "デバイスドライバが存在しません。";
    case snd::DeviceResult::NoMemory:
        return "メモリを割り当てられないか、またはロックできません。";
    case snd::DeviceResult::StillPlaying:
        return forClose ? "バッファはまだキューにあります。" : nullptr;
    default:
        return nullptr;
    }
}
