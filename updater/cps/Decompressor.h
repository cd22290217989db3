// The decompressor object of cps.kyl, as the updater and the package builder
// see it. The library exports one factory, "CCmps_GetNewOne", that takes no
// arguments and returns a new object (or null when memory runs out).
//
// The caller points the output fields at the buffer that receives the whole
// unpacked stream and the input fields at the whole packed stream, then
// calls Unpack, the fourth operation of the object's table of virtual
// operations:
//
//   Unpack(0)  starts a new stream from the fields;
//   Unpack(1)  carries on with the stream in progress. The caller first
//              resets the output fields to the buffer's start and its full
//              space; Unpack writes on after the bytes it has already put
//              there.
//
// Each call unpacks a bounded slice and then returns, so that the caller can
// show progress: on return `output` points just past the bytes written so
// far and `outputSpace` is what is left of the buffer (so the buffer's size
// minus `outputSpace` is the progress); the input fields have moved past
// what was read. Statuses: kDone once the stream has ended, kPaused when
// there is more to unpack (reset the output fields, call Unpack(1)), and
// any other status for a failure. The input is complete from the first
// call: a stream that stops short of its end is a failure, and so is one
// that holds more than the buffer's space.
//
// The layout is fixed: changing the order of the operations or the fields
// breaks every updater already installed. Counts keep 32 bits; the pointers
// are pointer-sized.
#pragma once
#include <cstdint>

class Decompressor {
public:
    enum Status : uint16_t {
        kDone = 0,
        kCorrupt = 1,     // the packed bytes are not a valid stream
        kPaused = 2,      // more to come: reset the output fields, call Unpack(1)
        kTruncated = 3,   // the input ended before the stream did
        kNoMemory = 4,    // the stream asks for more memory than the limit, or none left
        kNotStarted = 5,  // Unpack(1) without a stream in progress
        kOutputFull = 6,  // the stream holds more than the output space
    };

    // Bytes unpacked by one call at most, before it returns kPaused.
    static constexpr uint32_t kSliceBytes = 256 * 1024;

    // 0: the name of the packed format ("xz").
    virtual const char* Format() const = 0;
    // 1: forgets the stream in progress; Unpack(1) then reports kNotStarted.
    virtual void Reset() = 0;
    // 2: frees the object (the updater never does; the package tools do).
    virtual void Release() = 0;
    // 3: unpacks as described above.
    virtual uint16_t Unpack(uint32_t resume) = 0;

    uint8_t* output = nullptr;
    uint32_t outputSpace = 0;
    const uint8_t* input = nullptr;
    uint32_t inputLeft = 0;

protected:
    // Objects are freed through Release only.
    ~Decompressor() = default;
};

// The factory's signature and exported name.
using DecompressorFactory = Decompressor* (*)();
inline constexpr const char* kDecompressorFactoryName = "CCmps_GetNewOne";

// The packed format's own limit on the decoder's memory: streams that ask
// for more are refused as corrupt packages rather than allocated.
inline constexpr uint64_t kDecompressorMemoryLimit = 128ull << 20;
