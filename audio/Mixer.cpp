#include "Mixer.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "VoiceEffects.h"

namespace {

inline int16_t SampleAt(const uint8_t* bytes, uint32_t offset) {
    int16_t s;
    memcpy(&s, bytes + offset, 2);
    return s;
}

// A sample times a level factor, truncated toward zero; out-of-range and
// not-a-number factors cannot reach the integer conversion.
inline int32_t Scale(int32_t sample, double factor) {
    double v = sample * factor;
    if (!(v > -1.0e9)) return v != v ? 0 : -1000000000;
    if (v > 1.0e9) return 1000000000;
    return int32_t(v);
}

inline int16_t ClampToSample(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return int16_t(v);
}

// Makes `n` samples of the song ready as one array: asks the decoder for
// them, refreshes the remaining time and joins the list. Returns the head
// block, of which the first `*available` samples (at most n) are the
// song's; if decoding fell short the rest of the pass hears silence.
// `*failed` tells that decoding failed (the song has shown its message).
Block* PrepareSong(MixSource& song, uint32_t n, uint32_t* available, bool* failed) {
    *failed = !song.Fill(n);
    song.ShowRemaining(false);
    CBlockList& pcm = song.Pcm();
    pcm.Join(false, false, false);
    Block* block = pcm.head;
    *available = 0;
    if (block) *available = block->length / 2 < n ? block->length / 2 : n;
    return block;
}

// Cuts `n` samples from the front of the song's list. The remainder moves
// to the front of the same buffer, so no allocation can fail here.
void AdvanceSong(MixSource& song, uint32_t n) {
    CBlockList& pcm = song.Pcm();
    Block* block = pcm.head;
    if (!block) return;
    uint64_t used = uint64_t(n) * 2;
    if (block->length <= used) {
        pcm.Remove(block);
        return;
    }
    uint32_t rest = block->length - uint32_t(used);
    memmove(block->data, block->data + used, rest);
    block->length = rest;
    pcm.totalBytes -= uint32_t(used);
}

// The largest positive and the most negative sample (0 when none is).
void FindPeaks(const int16_t* samples, uint32_t n, int32_t* maxSample, int32_t* minSample) {
    int32_t hi = 0, lo = 0;
    uint32_t k = 0;
#if defined(__SSE2__)
    __m128i vhi = _mm_setzero_si128(), vlo = _mm_setzero_si128();
    for (; k + 8 <= n; k += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k));
        vhi = _mm_max_epi16(vhi, x);
        vlo = _mm_min_epi16(vlo, x);
    }
    alignas(16) int16_t his[8], los[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(his), vhi);
    _mm_store_si128(reinterpret_cast<__m128i*>(los), vlo);
    for (int i = 0; i < 8; ++i) {
        if (his[i] > hi) hi = his[i];
        if (los[i] < lo) lo = los[i];
    }
#endif
    for (; k < n; ++k) {
        if (samples[k] > hi) hi = samples[k];
        if (samples[k] < lo) lo = samples[k];
    }
    *maxSample = hi;
    *minSample = lo;
}

// Every sample times `gain`, truncated toward zero and clamped to 16 bits.
// For gains whose products stay far inside 32 bits: the products are exact
// in a double, the conversion truncates and the packing saturates, which is
// Scale and ClampToSample sample by sample, eight at a time.
void ScaleSamples(int16_t* samples, uint32_t n, double gain) {
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128d g = _mm_set1_pd(gain);
    // Four 32-bit samples to four truncated 32-bit products.
    auto scale4 = [&](__m128i x) {
        const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(x), g));
        const __m128i high = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0x4E)), g));
        return _mm_unpacklo_epi64(low, high);
    };
    for (; k + 8 <= n; k += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(samples + k);
        const __m128i x = _mm_loadu_si128(at);
        // Sign-extend the eight 16-bit samples to two sets of four.
        const __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        const __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
        _mm_storeu_si128(at, _mm_packs_epi32(scale4(first), scale4(second)));
    }
#endif
    for (; k < n; ++k) samples[k] = ClampToSample(Scale(samples[k], gain));
}

bool Exhausted(MixSource& song) { return song.Pcm().head == nullptr && song.IsFinished(); }

void MixBed(EngineState& state, const SoundTables& sounds, int16_t* buf, uint32_t n) {
    PcmView bed = state.bedIndex < kBedCount ? sounds.beds[state.bedIndex] : PcmView{};
    const uint32_t length = bed.samples ? bed.bytes & ~1u : 0;
    const int32_t divisor = state.bedDivisor ? state.bedDivisor : 1;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(bed.samples);
    uint32_t pos = state.bedPos < length ? state.bedPos & ~1u : 0;
    for (uint32_t k = 0; k < n; ++k) {
        int32_t v = 0;  // a slot without sound is a silent bed
        if (length) {
            v = SampleAt(bytes, pos) / divisor;
            pos += 2;
            if (pos >= length) pos = 0;
        }
        buf[k] = state.micOn ? AddSaturated(buf[k], v) : int16_t(v);
    }
    state.bedPos = pos;
}

void MixBgm(EngineState& state, MixerPorts& ports, int16_t* buf, uint32_t n) {
    MixSource* bgm = state.currentBgm;
    uint32_t available = 0;
    bool failed = false;
    Block* block = PrepareSong(*bgm, n, &available, &failed);
    const double factor = bgm->LevelFactor();
    for (uint32_t k = 0; k < n; ++k) {
        int32_t v = k < available ? Scale(SampleAt(block->data, k * 2), factor) / kBgmDivisor : 0;
        buf[k] = state.micOn ? AddSaturated(buf[k], v) : AddSaturated(0, v);
    }
    AdvanceSong(*bgm, n);
    if (failed) {
        // A song that cannot be decoded leaves the loop for good, so that
        // its message is not shown again on every pass.
        MixSource* next = bgm->NextSource();
        ports.host->RemoveSong(SongList::Background, bgm);
        if (!next) next = ports.host->FirstEntry(SongList::Background);
        state.currentBgm = next;
        if (next) {
            ports.host->SelectRow(SongList::Background, next->Row(), true);
        } else {
            ports.host->SwitchBgmPlaybackOff();
        }
        return;
    }
    if (!Exhausted(*bgm)) return;

    // Background music loops over its list.
    ports.host->SelectRow(SongList::Background, bgm->Row(), false);
    bgm->SetOutputFormat(ports.sampleRate, ports.channels);
    bgm->ShowElapsed(true);
    MixSource* next = bgm->NextSource();
    if (!next) next = ports.host->FirstEntry(SongList::Background);
    state.currentBgm = next;
    if (next) ports.host->SelectRow(SongList::Background, next->Row(), true);
}

void MixSong(EngineState& state, MixerPorts& ports, int16_t* buf, uint32_t n) {
    MixSource* song = state.currentSong;
    uint32_t available = 0;
    bool failed = false;
    Block* block = PrepareSong(*song, n, &available, &failed);
    const double factor = song->LevelFactor();
    for (uint32_t k = 0; k < n; ++k) {
        buf[k] = k < available ? ClampToSample(Scale(SampleAt(block->data, k * 2), factor)) : 0;
    }
    AdvanceSong(*song, n);
    if (!failed && !Exhausted(*song)) return;

    // Featured songs play through their list once; one that cannot be
    // decoded leaves it.
    MixSource* next = song->NextSource();
    if (failed) {
        ports.host->RemoveSong(SongList::Featured, song);
    } else {
        song->SetOutputFormat(ports.sampleRate, ports.channels);
        song->ShowElapsed(true);
        ports.host->SelectRow(SongList::Featured, song->Row(), false);
    }
    state.currentSong = next;
    if (next) {
        ports.host->SelectRow(SongList::Featured, next->Row(), true);
    } else {
        ports.host->SwitchSongPlaybackOff();
    }
}

void MixEffect(EngineState& state, const SoundTables& sounds, int16_t* buf, uint32_t n) {
    PcmView effect = state.effectIndex < kEffectCount ? sounds.effects[state.effectIndex] : PcmView{};
    const uint32_t length = effect.samples ? effect.bytes & ~1u : 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(effect.samples);
    uint32_t pos = state.effectPos & ~1u;
    uint32_t k = 0;
    while (k < n && pos < length) {
        buf[k] = AddSaturated(buf[k], SampleAt(bytes, pos));
        pos += 2;
        ++k;
    }
    if (pos >= length) {
        state.effectPlaying = false;
        state.effectPos = 0;
    } else {
        state.effectPos = pos;
    }
}

}  // namespace

void StartEffect(EngineState& state, uint8_t index) {
    state.effectIndex = index;
    state.effectPos = 0;
    state.effectPlaying = true;
}

void StartBed(EngineState& state, uint8_t index) {
    state.bedPlaying = true;
    state.bedIndex = index;
    state.bedPos = 0;
    state.bedDivisor = index < kBedCount ? kBedDivisors[index] : 1;
}

void LevelVoice(EngineState& state, int16_t* samples, uint32_t n, int32_t maxSample, int32_t minSample) {
    int32_t negative = -minSample > 32767 ? 32767 : -minSample;
    int32_t peak = maxSample > negative ? maxSample : negative;
    if (peak <= 100) return;
    const double target = 32767.0 / peak;
    if (state.agcGain > target) {
        state.agcGain = target;
    } else if (state.agcGain < target) {
        state.agcGain += 0.2;
        if (state.agcGain > target) state.agcGain = target;
    }
    const double gain = state.agcGain;
    // 32,768 times 60,000 is still far inside 32 bits: the fast path's
    // conversion can neither overflow nor meet a value that is not a number.
    if (std::isfinite(gain) && std::fabs(gain) <= 60000.0) {
        ScaleSamples(samples, n, gain);
        return;
    }
    for (uint32_t k = 0; k < n; ++k) samples[k] = ClampToSample(Scale(samples[k], gain));
}

uint32_t MixPass(EngineState& state, MixerPorts& ports) {
    CaptureQueue& capture = *ports.capture;
    const uint32_t perChunk = ports.encoder ? ports.encoder->SamplesPerChunk() : 0;

    // Fewer than two blocks: the newest may still be filling.
    CBlockList::View view = capture.Snapshot();
    if (view.count < 2) return 0;
    if (!state.onAir) {
        capture.Take(false, perChunk, ports.mixBuffer, kMixBufferSamples);
        return 0;
    }
    // Wait until one encoder chunk lies outside the newest block. Only this
    // thread removes blocks, so what is counted here is still there below.
    if (uint64_t(view.totalBytes) - view.tail->length < uint64_t(perChunk) * 2) return 0;
    state.mixStarted = true;
    int16_t* buf = ports.mixBuffer;
    const uint32_t n = capture.Take(true, perChunk, buf, kMixBufferSamples);
    if (n == 0) return 0;

    if (state.songMode) {
        if (state.currentSong) {
            MixSong(state, ports, buf, n);
        } else {
            ports.host->SwitchSongPlaybackOff();
            // A switched-off microphone is never heard.
            if (!state.micOn) memset(buf, 0, size_t(n) * 2);
        }
    } else {
        if (state.micOn) {
            int32_t maxSample = 0;
            int32_t minSample = 0;
            FindPeaks(buf, n, &maxSample, &minSample);
            LevelVoice(state, buf, n, maxSample, minSample);
            ApplyVoiceEffect(state, buf, n, ports.clock ? ports.clock->Now() : 0);
        }
        if (state.bedPlaying) {
            MixBed(state, ports.sounds, buf, n);
        } else if (state.bgmMode) {
            if (state.currentBgm) {
                MixBgm(state, ports, buf, n);
            } else {
                ports.host->SwitchBgmPlaybackOff();
                if (!state.micOn) memset(buf, 0, size_t(n) * 2);
            }
        } else if (!state.micOn) {
            memset(buf, 0, size_t(n) * 2);
        }
    }

    if (state.effectPlaying) MixEffect(state, ports.sounds, buf, n);
    if (state.monitorOn && ports.monitor) ports.monitor->Write(buf, n * 2);
    if (ports.encoder) ports.encoder->Encode(buf, n);
    return n;
}
