#include "XzDecompressor.h"

#include <lzma.h>

#include <algorithm>
#include <new>

namespace {

class XzDecompressor final : public Decompressor {
public:
    ~XzDecompressor() { End(); }

    const char* Format() const override { return "xz"; }

    void Reset() override { End(); }

    void Release() override { delete this; }

    uint16_t Unpack(uint32_t resume) override {
        if (resume == 0) {
            End();
            stream_ = LZMA_STREAM_INIT;
            lzma_ret ret = lzma_stream_decoder(&stream_, kDecompressorMemoryLimit, 0);
            if (ret != LZMA_OK) return ret == LZMA_MEM_ERROR ? kNoMemory : kCorrupt;
            open_ = true;
            done_ = 0;
        } else if (!open_) {
            return kNotStarted;
        }
        // The output fields name the whole buffer; our bytes so far are at
        // its start.
        uint8_t* buffer = output;
        uint32_t size = outputSpace;
        if (size < done_) return Fail(kOutputFull);
        uint16_t status = Step(buffer, size);
        output = buffer + done_;
        outputSpace = size - done_;
        return status;
    }

private:
    uint16_t Step(uint8_t* buffer, uint32_t size) {
        for (;;) {
            uint32_t room = size - done_;
            uint32_t slice = std::min(room, kSliceBytes);
            stream_.next_in = input;
            stream_.avail_in = inputLeft;
            stream_.next_out = buffer + done_;
            stream_.avail_out = slice;
            // All input is here from the first call, so the decoder may finish.
            lzma_ret ret = lzma_code(&stream_, LZMA_FINISH);
            uint32_t produced = slice - uint32_t(stream_.avail_out);
            uint32_t consumed = inputLeft - uint32_t(stream_.avail_in);
            done_ += produced;
            input = stream_.next_in;
            inputLeft -= consumed;

            switch (ret) {
                case LZMA_STREAM_END:
                    End();
                    return kDone;
                case LZMA_OK:
                case LZMA_BUF_ERROR:
                    if (produced == 0 && consumed == 0) {
                        // Stuck: either the stream wants more room than the
                        // buffer has, or more input than there is.
                        return Fail(room == 0 ? kOutputFull : kTruncated);
                    }
                    // A full slice with room left behind it: let the caller
                    // show progress. With the buffer full, carry on so that
                    // a stream ending here is read to its end.
                    if (stream_.avail_out == 0 && done_ < size) return kPaused;
                    break;
                case LZMA_MEM_ERROR:
                case LZMA_MEMLIMIT_ERROR:
                    return Fail(kNoMemory);
                default:
                    return Fail(kCorrupt);
            }
        }
    }

    uint16_t Fail(uint16_t status) {
        End();
        return status;
    }

    void End() {
        if (open_) lzma_end(&stream_);
        open_ = false;
    }

    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool open_ = false;
    uint32_t done_ = 0;  // bytes written into the caller's buffer
};

}  // namespace

Decompressor* NewXzDecompressor() { return new (std::nothrow) XzDecompressor; }
