// Fuzz target: MP3 data of any kind opened as a song file and decoded with
// Fill at an output format chosen by the first byte, prepared step by step,
// and loaded and decoded as an effect resource. Nothing may crash or read
// outside a buffer, and the only messages are the decoders' own.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Clock.h"
#include "EffectBank.h"
#include "FakeClock.h"
#include "MessageBox.h"
#include "ScriptedMessageBox.h"
#include "SongEntry.h"

namespace {

bool Allowed(const std::string& m) {
    static const char* const kMessages[] = {
        "File not found.",
        "Can't findout mp3 codec on this computer.",
        "Can't start a engine of decode mp3 to PCM.",
        "Can't prepare for decode mp3 to PCM.",
        "Can't read the song file.",
        "Can't decode this song!",
        "Can't decode a sample!",
        "Resource is corrupt?",
    };
    for (const char* k : kMessages)
        if (m == k) return true;
    return false;
}

void Check(const plat::ScriptedMessageBox& box) {
    for (const std::string& m : box.shown)
        if (!Allowed(m)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    static const uint32_t kRates[4] = {44100, 22050, 48000, 8000};
    const uint32_t rate = kRates[data[0] & 3];
    const uint8_t channels = (data[0] & 4) ? 2 : 1;
    const uint32_t chunk = 1 + (uint32_t(data[0]) >> 3) * 257;
    ++data;
    --size;

    static int fd = memfd_create("song", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    plat::FakeClock clock;
    plat::ScriptedMessageBox box;
    {
        SongEntry song(box, clock);
        if (song.OpenFile(path)) {
            song.SetOutputFormat(rate, channels);
            for (int i = 0; i < 64 && !song.finished; ++i) {
                if (!song.Fill(chunk)) break;
                if (song.pcm.totalBytes < 2 * uint64_t(chunk)) __builtin_trap();
                song.pcm.Clear();
            }
            song.BeginPreparation();
            for (int i = 0; i < 8 && !song.ready; ++i)
                if (!song.PrepareStep()) break;
            if (song.ready && (song.levelFactor < 1.0 || song.peak > 32767)) __builtin_trap();
        }
    }
    {
        const plat::ResourceEntry entry{1, "ZIRIVIVA", data, uint32_t(size)};
        plat::TableResourceModule module(&entry, 1);
        EffectBank bank(box, module);
        if (bank.LoadEffect(0, 1)) {
            bank.ResetEffect(0, rate, channels);
            bank.DecodeEffect(0);
            if (const Block* b = bank.Sound(0)) {
                if (b->length % (2u * channels)) __builtin_trap();
            }
        }
    }
    Check(box);
    return 0;
}
