#include "FrameDelivery.h"

#include "FrameHeader.h"

int DeliverEncoded(net::CStreamSource& source, Recording& recording, const uint8_t* data, uint32_t count) {
    if (!source.TakesFrames() || count < 4) return 0;

    uint32_t p = 0;
    while (p + 4 <= count && !IsLayer3Frame(FrameHeaderWord(data + p))) ++p;
    if (p + 4 > count) return 1;  // no frame: taken, neither written nor sent

    recording.Append(data + p, count - p);

    while (p + 4 <= count) {
        uint32_t length = Layer3FrameLength(data + p);
        if (length < 4) {
            ++p;
            continue;
        }
        // A frame cut off by the end of the block goes out as far as it
        // reaches, as it went into the recording: never read past the block.
        if (length > count - p) length = count - p;
        if (!source.QueueFrame(data + p, length)) return 0;
        p += length;
    }
    return 1;
}

int EndLostBroadcast(net::CStreamSource& source, Recording& recording) {
    int wasOpen = recording.Close();
    source.Disconnect();
    return wasOpen;
}
