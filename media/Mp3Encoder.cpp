/*
 * Loads the encoder library, opens one stream and collects its MP3 output in `output`. Open
 * resolves the entry points into the function pointer members that Encode and Close call;
 * FreeLibrary nulls them all so nothing calls into an unloaded library. The order is Open, any
 * number of Encode calls, then Close before the next Open.
 */
#include "Mp3Encoder.h"

#include <cstring>
#include <vector>

#include "PlatformNames.h"
#include "ServiceConfig.h"

Mp3Encoder::~Mp3Encoder() {
    FreeLibrary();
    output.Clear();
}

void Mp3Encoder::FreeLibrary() {
    // loader_ is null before the first Open, so there is nothing to unload then.
    if (library && loader_) loader_->Unload(library);
    library = nullptr;
    beInitStream = nullptr;
    beEncodeChunk = nullptr;
    beDeinitStream = nullptr;
    beCloseStream = nullptr;
    beVersion = nullptr;
    beWriteVBRHeader = nullptr;
    beWriteInfoTag = nullptr;
}

std::string Mp3Encoder::HelpPage(const char* path) {
    std::string site = plat::kWebSite;
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + path;
}

EncoderConfig Mp3Encoder::MakeConfig(const Setup& setup) {
    EncoderConfig c;
    // Every field not set below is zero.
    memset(&c, 0, sizeof c);
    c.configKind = lame_enc::kConfigExtended;
    c.structVersion = lame_enc::kConfigVersion;
    c.structSize = sizeof(EncoderConfig);
    c.inputRate = setup.inputRate;
    c.outputRate = setup.sampleRate;
    // Only channelMode 1 is mono; any other value gives joint stereo.
    c.mode = setup.channelMode == 1 ? lame_enc::kModeMono : lame_enc::kModeJointStereo;
    c.bitrate = setup.bitrateKbps;
    // The same value bounds the bit rate from both sides.
    c.maxBitrate = setup.bitrateKbps;
    c.preset = lame_enc::kPresetStream;
    c.originalBit = 1;
    c.disableReservoir = 1;
    return c;
}

int Mp3Encoder::Open(const Setup& setup, const std::string& folder, plat::ILibraryLoader& loader,
                     plat::IShell& shell) {
    FreeLibrary();
    // Kept so FreeLibrary can unload through the loader that loaded the library.
    loader_ = &loader;

    std::string path = folder;
    // An empty folder gives the bare library name, with no separator.
    if (!path.empty() && path.back() != '/') path += '/';
    path += plat::kEncoderLib;
    library = loader.Load(path);
    if (!library) {
        shell.Open(HelpPage(kHelpNotFound));
        return 0;
    }

    auto find = [&](const char* name) { return loader.Symbol(library, name); };
    beInitStream = reinterpret_cast<BeInitStream>(find("beInitStream"));
    beEncodeChunk = reinterpret_cast<BeEncodeChunk>(find("beEncodeChunk"));
    beDeinitStream = reinterpret_cast<BeDeinitStream>(find("beDeinitStream"));
    beCloseStream = reinterpret_cast<BeCloseStream>(find("beCloseStream"));
    beVersion = reinterpret_cast<BeVersion>(find("beVersion"));
    beWriteVBRHeader = reinterpret_cast<BeWriteVBRHeader>(find("beWriteVBRHeader"));
    beWriteInfoTag = reinterpret_cast<BeWriteInfoTag>(find("beWriteInfoTag"));
    // beWriteInfoTag is never called, so a library without it is still whole.
    if (!beInitStream || !beEncodeChunk || !beDeinitStream || !beCloseStream || !beVersion || !beWriteVBRHeader) {
        shell.Open(HelpPage(kHelpCorrupt));
        return 0;
    }

    EncoderConfig config = MakeConfig(setup);
    // On success beInitStream fills samplesPerChunk and outputBufferSize, which size every chunk
    // and block Encode uses; any nonzero return is a failure.
    if (beInitStream(&config, &samplesPerChunk, &outputBufferSize, &stream) != 0) {
        shell.Open(HelpPage(kHelpRestart));
        return 0;
    }
    // Drops the previous stream's output, including what Close flushed.
    output.Clear();
    return 1;
}

int Mp3Encoder::Encode(const int16_t* samples, uint32_t count) {
    // Zero samples succeed even without a stream.
    if (count == 0) return 1;
    if (!stream || !beEncodeChunk) return 0;
    uint32_t done = 0;
    while (true) {
        uint32_t left = count - done;
        // 2500 samples with samplesPerChunk 1152 go as 1152, 1152 and 196.
        uint32_t chunk = samplesPerChunk < left ? samplesPerChunk : left;
        if (chunk == 0) break;
        // Each block holds outputBufferSize bytes, and the encoder writes the count of bytes it
        // produced into the block's position.
        Block* block = output.Append(outputBufferSize);
        if (!block) return 0;  // never hand the encoder a missing buffer
        if (beEncodeChunk(stream, chunk, samples + done, block->data, &block->position) != 0) {
            output.Remove(block);
            return 0;
        }
        // A chunk that produced nothing leaves no block, so every kept block holds output.
        if (block->position == 0) output.Remove(block);
        done += chunk;
    }
    return 1;
}

int Mp3Encoder::Close() {
    if (!stream) return 1;
    output.Append(outputBufferSize);
    output.Join(false, false, false);
    // Every block is at least outputBufferSize long, joined or not; only
    // when nothing could be allocated does a buffer of our own stand in.
    std::vector<uint8_t> spare;
    uint8_t* flushTo = nullptr;
    if (output.head) {
        flushTo = output.head->data;
    } else {
        // A zero outputBufferSize still gives one byte, so the flush gets a pointer.
        spare.resize(outputBufferSize ? outputBufferSize : 1);
        flushTo = spare.data();
    }
    uint32_t flushed = 0;
    beDeinitStream(stream, flushTo, &flushed);
    beCloseStream(stream);
    // Zero marks the stream closed: a second Close returns at once and Encode refuses.
    stream = 0;
    return 1;
}
