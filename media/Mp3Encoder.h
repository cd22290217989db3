// Mp3Encoder: the binding to the encoder library. It loads the library by
// name from the installation folder at run time, opens one encode stream,
// encodes the mixer's PCM chunk by chunk and collects the MP3 output in a
// block list, one block per encoder call, for the console tick to deliver.
//
// User-interface thread only. Operations return 1 for success, 0 for
// failure; a failed Open has already sent the user to the help page.
#pragma once
#include <cstdint>
#include <string>

#include "BlockList.h"
#include "LameEnc.h"
#include "Library.h"
#include "Mixer.h"
#include "Shell.h"

class Mp3Encoder final : public IEncoderSink {
public:
    // What the stream is opened with: the engine's input rate and the
    // quality settings read when Open runs.
    struct Setup {
        uint32_t inputRate;    // the open input format's rate
        uint32_t sampleRate;   // the stream's rate (the encoder resamples)
        uint8_t channelMode;   // 1 mono, otherwise stereo
        uint32_t bitrateKbps;
    };

    // Help pages of the service's web site for the three ways Open fails.
    static constexpr const char* kHelpNotFound = "/dj/not_found_lame_enc_dll.html";
    static constexpr const char* kHelpCorrupt = "/dj/corrupt_lame_enc_dll.html";
    static constexpr const char* kHelpRestart = "/dj/error_restart.html";

    Mp3Encoder() = default;
    // Frees the library and the output; does not close an open stream.
    ~Mp3Encoder() override;
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Frees a library loaded before, loads the encoder library from
    // `folder`, finds its entry points and opens a stream. On failure opens
    // the matching help page through `shell` and returns 0; the library
    // then stays loaded until the next Open. Call Close first when a
    // stream is open.
    int Open(const Setup& setup, const std::string& folder, plat::ILibraryLoader& loader, plat::IShell& shell);
    // Encodes `count` interleaved samples (all channels counted) in chunks
    // of samplesPerChunk, appending one output block per call that wrote
    // something. Returns 0 on an encoder error (blocks of earlier chunks
    // stay), when an output block cannot be allocated, or without a stream.
    int Encode(const int16_t* samples, uint32_t count) override;
    // Flushes and closes an open stream; the flushed bytes are dropped with
    // the output at the next Open. Always 1.
    int Close();

    uint32_t SamplesPerChunk() const override { return samplesPerChunk; }

    // The record handed to beInitStream for `setup`.
    static EncoderConfig MakeConfig(const Setup& setup);
    // The help page's address on the service's web site.
    static std::string HelpPage(const char* path);

    uint32_t samplesPerChunk = 0;
    uint32_t outputBufferSize = 0;
    // Encoded MP3: each block holds `position` bytes of whole frames.
    CBlockList output;
    void* library = nullptr;
    BeInitStream beInitStream = nullptr;
    BeEncodeChunk beEncodeChunk = nullptr;
    BeDeinitStream beDeinitStream = nullptr;
    BeCloseStream beCloseStream = nullptr;
    BeVersion beVersion = nullptr;
    BeWriteVBRHeader beWriteVBRHeader = nullptr;
    BeWriteInfoTag beWriteInfoTag = nullptr;
    uint32_t stream = 0;

private:
    void FreeLibrary();

    plat::ILibraryLoader* loader_ = nullptr;
};
