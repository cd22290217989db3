// EffectBank: the console's 22 built-in sounds, fourteen one-shot effects
// (slots 0 to 13) and eight looping beds (slots 14 to 21), each an MP3
// resource of type "ZIRIVIVA". At start-up every slot finds its resource and
// sets up its conversion; then each sound is decoded whole to the console's
// output format, with near-silence cut from both ends, into one contiguous
// block that the mixer plays straight out of. After a change of the sound
// settings they are decoded again.
//
// User-interface thread only (start-up and the settings handler; the mixer
// reads the blocks on the same thread). Every failure shows one message box
// and leaves the slot without a sound; the other slots go on.
#pragma once
#include <cstdint>

#include "Acm.h"
#include "BlockList.h"
#include "MessageBox.h"
#include "Mixer.h"
#include "Mp3Conversion.h"
#include "ResourceModule.h"

struct EngineState;

// Joins `pcm` into one block and cuts the near-silence (samples from -256
// to 256) from both ends, at whole frames of `channels`; a list that is
// silent throughout ends up empty.
void TrimNearSilence(CBlockList& pcm, uint8_t channels);

struct SoundEffect : Mp3Conversion {
    SoundEffect() = default;
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    uint32_t size = 0;
    CBlockList pcm;  // after decoding: one block, or none when the slot has no sound
    acm::Mp3WaveFormat mp3Format{};
    acm::WaveFormatEx pcmFormat{};
    uint32_t outRate = 44100;
    uint8_t outChannels = 2;
    const uint8_t* data = nullptr;  // the resource bytes, in place
    uint32_t firstFrame = 0;
};

class EffectBank {
public:
    // The mixer's one-shots, then its beds.
    static constexpr int kOneShots = kEffectCount;
    static constexpr int kSlots = kEffectCount + kBedCount;
    static constexpr const char* kResourceType = "ZIRIVIVA";
    // The resource identifier of each slot.
    static constexpr uint16_t kResourceIds[kSlots] = {145, 151, 150, 144, 146, 149, 160, 189, 190, 193, 206,
                                                      201, 198, 195, 147, 185, 186, 184, 200, 205, 207, 208};

    EffectBank(plat::IMessageBox& messages, const plat::IResourceModule& module);
    ~EffectBank();
    EffectBank(const EffectBank&) = delete;
    EffectBank& operator=(const EffectBank&) = delete;

    // Finds resource `id`, analyses its frames and sets up the slot's
    // conversion. 0 after "Resource not found.", "Resource is corrupt?",
    // "Internal resource error.", "Resource memory probrem." or one of the
    // conversion messages of songs.
    int LoadEffect(int slot, uint32_t id);
    // LoadEffect for every slot with its own identifier, in slot order.
    void LoadAll();
    // Empties the slot and sets the format of its next decoding. Always 1.
    int ResetEffect(int slot, uint32_t rate, uint8_t channels);
    // Decodes the whole sound into one block. 0 after "Can't decode a
    // sample!" or "Can't findout mp3 codec on this computer.".
    int DecodeEffect(int slot);
    // Rewinds the mixer's effect and bed positions, then resets and
    // decodes every slot at `rate` and `channels`.
    void DecodeAll(EngineState& engine, uint32_t rate, uint8_t channels);

    // The decoded sound of a slot, or null when it has none (its load or
    // decoding failed, or it was silent throughout): its button then plays
    // nothing.
    const Block* Sound(int slot) const;
    // The sounds as the mixer reads them: one-shots, then beds. Valid until
    // the next decoding.
    SoundTables Tables() const;

    SoundEffect effects[kSlots];

private:
    plat::IMessageBox& messages_;
    const plat::IResourceModule& module_;
};
