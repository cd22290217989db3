// A stand-in encoder library for the binding's failure paths: it exports
// the stream entry points except the one named by STUB_OMIT, opens streams
// that encode nothing, and is built once per omitted entry point.
#include <cstdint>

#include "LameEnc.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT uint32_t beInitStream(EncoderConfig*, uint32_t* spc, uint32_t* obs, uint32_t* stream) {
    *spc = 1152;
    *obs = 9000;
    *stream = 1;
    return 0;
}
STUB_EXPORT uint32_t beEncodeChunk(uint32_t, uint32_t, const int16_t*, uint8_t*, uint32_t* written) {
    *written = 0;
    return 0;
}
STUB_EXPORT uint32_t beDeinitStream(uint32_t, uint8_t*, uint32_t* written) {
    *written = 0;
    return 0;
}
STUB_EXPORT uint32_t beCloseStream(uint32_t) { return 0; }
STUB_EXPORT void beVersion(EncoderVersion*) {}
#if STUB_OMIT != 1
STUB_EXPORT uint32_t beWriteVBRHeader(const char*) { return 0; }
#endif
#if STUB_OMIT != 2
STUB_EXPORT uint32_t beWriteInfoTag(uint32_t, const char*) { return 0; }
#endif
