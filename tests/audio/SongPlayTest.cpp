// Real songs played by the mixer to their end: a VBR song whose largest
// frames are 320 kbit/s, at pass sizes of whole frames (a pass then starts
// exactly at the end of the file) and at others.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakeClock.h"
#include "MediaCorpus.h"
#include "MixerFixture.h"
#include "ScriptedMessageBox.h"
#include "SongEntry.h"
#include "TempDir.h"

namespace {

void Prepare(SongEntry& song) {
    ASSERT_EQ(song.BeginPreparation(), 1);
    for (int step = 0; step < 100 && !song.ready; ++step) ASSERT_EQ(song.PrepareStep(), 1);
    ASSERT_TRUE(song.ready);
}

class SongPlay : public MixerTest {};

TEST_F(SongPlay, VbrSongWithLargestFramesPlaysToItsEndAtEveryPassSize) {
    TempDir dir;
    std::string wav = MakeNoiseWav(dir.Path(), "noise", 2.0, 44100, 2);
    std::string mp3 = Lame(dir.Path(), "vbr0.mp3", wav, "-V 0");
    plat::ScriptedMessageBox messages;
    plat::FakeClock songClock;

    // The song as the decoder gives it at the engine's format.
    std::vector<int16_t> song;
    double factor = 1.0;
    {
        SongEntry e(messages, songClock);
        ASSERT_EQ(e.OpenFile(mp3), 1);
        ASSERT_GE(+e.mp3Format.blockSize, 1027);  // 320 kbit/s frames
        Prepare(e);
        factor = e.levelFactor;
        ASSERT_EQ(e.SetOutputFormat(44100, 2), 1);
        while (!e.finished) {
            ASSERT_EQ(e.Fill(100000), 1);
            while (Block* b = e.pcm.head) {
                size_t at = song.size();
                song.resize(at + b->length / 2);
                std::memcpy(song.data() + at, b->data, b->length / 2 * 2);
                e.pcm.Remove(b);
            }
        }
        song.resize(e.decodedSamples);
    }
    ASSERT_EQ(song.size() % 2304, 0u);

    for (uint32_t n : {2304u, 4608u, 2304u * 7, 1152u, 1000u, 8820u}) {
        SCOPED_TRACE(testing::Message() << n << " samples a pass");
        SongEntry entry(messages, songClock);
        ASSERT_EQ(entry.OpenFile(mp3), 1);
        Prepare(entry);
        ASSERT_EQ(entry.SetOutputFormat(44100, 2), 1);
        host = RecordingHost{};
        host.state = &state;
        host.firstSong = &entry;
        state.songMode = true;
        state.currentSong = &entry;

        std::vector<int16_t> sent;
        const size_t limit = song.size() / n + 3;
        for (size_t pass = 0; pass < limit && state.currentSong; ++pass) {
            std::vector<int16_t> out = Pass(std::vector<int16_t>(n, 1));
            sent.insert(sent.end(), out.begin(), out.end());
        }
        // It ended as a song ends: once, without a message, and the list
        // with it.
        EXPECT_EQ(state.currentSong, nullptr);
        EXPECT_EQ(host.songOff, 1);
        EXPECT_FALSE(state.songMode);
        EXPECT_TRUE(host.removed.empty());
        for (auto& m : messages.shown) ADD_FAILURE() << "message: " << m;
        messages.shown.clear();

        // Every sample of the song at its level, then at most one pass of
        // silence.
        ASSERT_GE(sent.size(), song.size());
        EXPECT_LE(sent.size() - song.size(), n);
        size_t wrong = 0;
        for (size_t i = 0; i < song.size(); ++i) {
            int32_t want = int32_t(song[i] * factor);
            want = want > 32767 ? 32767 : want < -32768 ? -32768 : want;
            wrong += sent[i] != want;
        }
        EXPECT_EQ(wrong, 0u);
        for (size_t i = song.size(); i < sent.size(); ++i) ASSERT_EQ(sent[i], 0) << i;
    }
}

}  // namespace
