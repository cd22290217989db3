#include "FrameDelivery.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "FrameHeader.h"

namespace {

// The frame that starts at `p`, or 0 bytes when the word there is not a
// usable Layer III frame header.
uint32_t FrameAt(const uint8_t* data, uint32_t p) {
    uint32_t word = FrameHeaderWord(data + p);
    if (!IsLayer3Frame(word)) return 0;
    return ParseFrameHeader(word).frameLength;
}

}  // namespace

int DeliverEncoded(net::CStreamSource& source, const uint8_t* data, uint32_t count) {
    net::CSockClient& connection = source.connection;
    if (!connection.writable || connection.socket == -1 || count < 4) return 0;

    uint32_t p = 0;
    while (p + 4 <= count && !IsLayer3Frame(FrameHeaderWord(data + p))) ++p;
    if (p + 4 > count) return 1;  // no frame: taken, neither written nor sent

    const net::SourceSettings& settings = source.settings;
    if (settings.recordEnabled) {
        if (!source.recordFile) source.recordFile = fopen(settings.recordFilePath.c_str(), "ab");
        if (source.recordFile) {
            // Write errors are not checked: the broadcast matters more.
            fwrite(data + p, 1, count - p, source.recordFile);
        } else {
            const char* at = strstr(kRecordFileMessage, "%s");
            std::string text(kRecordFileMessage, at);
            text += settings.recordFilePath;
            text += at + 2;
            source.Messages().Show(text, plat::Buttons::Ok);
        }
    }

    while (p + 4 <= count) {
        uint32_t length = FrameAt(data, p);
        if (length < 4) {
            ++p;
            continue;
        }
        // A frame cut off by the end of the block goes out as far as it
        // reaches, as it went into the recording: never read past the block.
        if (length > count - p) length = count - p;
        if (!connection.SetSendData(data + p, length)) return 0;
        p += length;
    }
    return 1;
}

int EndLostBroadcast(net::CStreamSource& source) {
    int wasOpen = source.CloseRecording();
    source.Disconnect();
    return wasOpen;
}
