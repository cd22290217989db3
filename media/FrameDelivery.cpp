#include "FrameDelivery.h"

#include "FrameHeader.h"

int DeliverEncoded(net::CStreamSource& source, Recording& recording, const uint8_t* data, uint32_t count) {
    if (!source.TakesFrames() || count < 4) return 0;

    uint32_t p = 0;
    uint32_t length = NextLayer3Frame(data, count, p);
    if (!length) return 1;  // no frame: taken, neither written nor sent

    recording.Append(data + p, count - p);

    for (; length; length = NextLayer3Frame(data, count, p)) {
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
