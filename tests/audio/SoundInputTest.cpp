/*
 * Tests for CSoundInput against fake wave-input, mixer and endpoint back-ends: how deliveries are
 * converted into engine PCM and peaks, how Open picks formats, sources and levels and cleans up
 * after each failure, how Stop reports device results, and how the endpoint capture thread shares
 * the queue, the meter and the waker with the test thread. Each test builds a Rig, opens the
 * input, feeds data through a fake and reads the results back from the input's queue, peaks and
 * message box. Endpoint tests run a real capture thread, so they poll with WaitFor instead of
 * checking at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "FakeEndpoints.h"
#include "FakeMixer.h"
#include "FakeWaveIn.h"
#include "ScriptedMessageBox.h"
#include "SoundFixtures.h"
#include "SoundInput.h"

using namespace snd;
using soundtest::Drain;
using soundtest::Samples16;

namespace {

// A wave-input device with a mixer, or endpoints, behind one CSoundInput.
struct Rig {
    // The fakes come before `input`, so members are destroyed in reverse order: the CSoundInput
    // that refers to them goes first and never outlives them.
    FakeWaveIn waveIn;
    FakeMixer mixer;
    FakeEndpoints endpoints;
    plat::ScriptedMessageBox box;
    // A real clock, not a fake one: the meter tests compare times from it against the capture
    // thread's own readings.
    plat::SystemClock clock;
    // Held by pointer so that each constructor can build it only after its fakes have been filled
    // in.
    std::unique_ptr<CSoundInput> input;

    // A wave-input card offering `formats`, with a typical mixer.
    explicit Rig(uint32_t formats) {
        // One device whose only capability is the given format flags, so every Open in these tests
        // has to choose among exactly those flags.
        waveIn.devices = {WaveInCaps{"Card", formats}};
        mixer.devices = {FakeMixer::Typical("Card")};
        // A null endpoint back-end makes the input use wave-in and the mixer; the endpoint
        // constructor below passes the fake endpoints instead, and UsesCoreAudio tells the two
        // apart.
        input = std::make_unique<CSoundInput>(nullptr, waveIn, mixer, box, clock);
        input->Init();
    }
    // A microphone, a headset and a monitor of the desktop's sound.
    struct EndpointsTag {};
    // The tag only picks this overload. The three endpoints are all active, so their list
    // positions and endpoint indices match unless a test inserts an inactive entry.
    explicit Rig(EndpointsTag) {
        endpoints.endpoints = {{"mic", "Microphone", true, kFormFactorMicrophone},
                               {"hs", "Headset", true, kFormFactorHeadset},
                               {"out.monitor", "Monitor of Speakers", true, kFormFactorUnknown}};
        // Init runs in both constructors before any test step, so device lists and the volume
        // range are already read when the test begins.
        input = std::make_unique<CSoundInput>(&endpoints, waveIn, mixer, box, clock);
        input->Init();
    }
};
// One shared tag value so that tests can write Rig r(kEndpoints).
constexpr Rig::EndpointsTag kEndpoints{};

// Polls `pred` every 5 ms for about `ms` milliseconds and checks it once more at the end, so a
// condition that becomes true during the last sleep still counts. The result is the last value of
// `pred`, and nothing is signalled when it times out.
template <class Pred>
bool WaitFor(Pred pred, int ms = 2000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// Holds whichever thread calls Pass until the test opens it.
class Gate {
public:
    // Marks the gate as reached before blocking, so a test can tell with Waiting that the other
    // thread has arrived. The wait predicate guards against spurious wakeups and lets a thread
    // that arrives after Open pass straight through.
    void Pass() {
        std::unique_lock lock(m_);
        waiting_ = true;
        cv_.wait(lock, [&] { return open_; });
    }
    // Opening stays in effect: once open, every later Pass returns at once, and a gate cannot be
    // closed again.
    void Open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Reads under the mutex because Pass sets this flag on the capture thread.
    bool Waiting() {
        std::lock_guard lock(m_);
        return waiting_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    bool waiting_ = false;
};

// ---- conversion of deliveries ----

struct ConversionCase {
    const char* name;
    // Each case uses a Rig with only this format flag, so Open has no other choice to make.
    uint32_t deviceFormat;  // the only flag the device offers
    uint8_t outputChannels;
    // Raw bytes as the device gives them; `queued` is the 16-bit PCM the queue should then hold.
    std::vector<uint8_t> delivered;
    std::vector<int16_t> queued;
    // Peaks are unsigned, so a sample of -32768 has the magnitude 32768, which does not fit in
    // int16_t.
    uint16_t peakLeft, peakRight;
};

TEST(SoundInputDelivery, ConvertsEveryDeviceFormatToEnginePcm) {
    // The 8-bit cases expect (byte - 128) * 256: 0 becomes -32768, 128 becomes 0, 255 becomes
    // 32512, and 0xC0 becomes 16384. A mono output from a stereo device keeps every other sample,
    // that is, the left channel.
    const ConversionCase cases[] = {
        {"16-bit stereo kept", kFormat4S16, 2, Samples16({100, -200, -32768, 5}), {100, -200, -32768, 5}, 32768, 200},
        {"16-bit mono kept, peaks alternate slots", kFormat4M16, 1, Samples16({10, -20, 30}), {10, -20, 30}, 30, 20},
        {"stereo device, mono output keeps the left channel", kFormat2S16, 1, Samples16({1, 2, -3, 4, 5, -6}),
         {1, -3, 5}, 5, 3},
        {"8-bit mono device, stereo output gives four bytes per byte", kFormat1M08, 2, {0, 128, 255},
         {-32768, -32768, 0, 0, 32512, 32512}, 32768, 0},
        {"8-bit stereo, mono output", kFormat4S08, 1, {0x80, 0x00, 0xC0, 0xFF}, {0, 16384}, 0, 16384},
        {"8-bit stereo keeps its channels apart in the peaks", kFormat4S08, 2, {0x90, 0x00, 0x88, 0x00},
         {4096, -32768, 2048, -32768}, 4096, 32768},
        {"16-bit mono device, stereo output doubles each sample", kFormat4M16, 2, Samples16({7, -9}), {7, 7, -9, -9},
         7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.deviceFormat);
        // A fresh Rig for each case, so what one case leaves in the queue or the peaks cannot
        // reach the next.
        ASSERT_TRUE(r.input->Open(44100, c.outputChannels, CSoundInput::kInputMicrophone, 0));
        // One delivery gives exactly one queued block, whatever its length after conversion.
        ASSERT_TRUE(r.waveIn.Deliver(c.delivered));
        EXPECT_EQ(r.input->Queue().Snapshot().count, 1);
        uint16_t l, rr;
        // Peaks are read before the queue is drained, because draining is a separate path and does
        // not touch them.
        r.input->TakePeaks(l, rr);
        EXPECT_EQ(l, c.peakLeft);
        EXPECT_EQ(rr, c.peakRight);
        EXPECT_EQ(Drain(r.input->Queue()), c.queued);
        r.input->Stop();
    }
}

// An empty delivery queues no block but still goes back to the device, so the count of queued
// buffers stays at 100. Peaks hold the largest magnitude since they were last read: the quieter
// second delivery does not lower them, and TakePeaks resets both to zero.
TEST(SoundInputDelivery, EmptyBuffersQueueNothingAndPeaksOnlyRise) {
    Rig r(kFormat4S16);
    ASSERT_TRUE(r.input->Open(44100, 2, 0, 0));
    ASSERT_TRUE(r.waveIn.Deliver({}));
    EXPECT_EQ(r.input->Queue().Snapshot().count, 0);
    EXPECT_EQ(r.waveIn.Queued(), 100u) << "the empty buffer went back to the device";
    r.waveIn.Deliver(Samples16({1000, -1000}));
    r.waveIn.Deliver(Samples16({10, -10}));
    EXPECT_EQ(r.input->Peak(0), 1000);
    EXPECT_EQ(r.input->Peak(1), 1000);
    uint16_t l, rr;
    r.input->TakePeaks(l, rr);
    EXPECT_EQ(r.input->Peak(0), 0) << "reading clears the peaks";
}

// At 1,024,000 queued bytes the next delivery is dropped and "full" is
// noticed; once drained, one more is dropped before queueing resumes.
TEST(SoundInputDelivery, FillLimitDropsUntilDrainedAndOneMore) {
    // QueueCapture feeds the queue directly, without going through the device, so the limit can be
    // reached without 256 device deliveries.
    Rig r(kFormat4S16);
    ASSERT_TRUE(r.input->Open(44100, 2, 0, 0));
    std::vector<uint8_t> chunk(4000, 1);  // 1,024,000 = 256 deliveries of 4,000 bytes
    for (int i = 0; i < 256; ++i) r.input->QueueCapture(chunk.data(), uint32_t(chunk.size()));
    EXPECT_EQ(r.input->Queue().Snapshot().totalBytes, 1024000u);
    // Reaching the limit sets Full, but the notice for the message only appears once a delivery
    // has actually been dropped.
    EXPECT_TRUE(r.input->Full());
    EXPECT_FALSE(r.input->TakeFullNotice());

    // This delivery is dropped because the queue is full; the notice is handed out only once.
    ASSERT_TRUE(r.waveIn.Deliver(chunk));
    EXPECT_EQ(r.input->Queue().Snapshot().totalBytes, 1024000u);
    EXPECT_TRUE(r.input->TakeFullNotice());
    EXPECT_FALSE(r.input->TakeFullNotice());
    EXPECT_EQ(r.waveIn.Queued(), 100u) << "a dropped buffer still goes back to the device";

    // Take with the first argument true leaves the newest block in the queue, so 4,000 bytes
    // remain. The flag only clears on the next delivery, and that delivery is itself dropped; only
    // the one after it is queued, giving 8,000.
    std::vector<int16_t> out(CaptureQueue::kMaxSamplesPerPass);
    r.input->Queue().Take(true, 1152, out.data(), uint32_t(out.size()));
    EXPECT_EQ(r.input->Queue().Snapshot().totalBytes, 4000u);
    ASSERT_TRUE(r.waveIn.Deliver(chunk));
    EXPECT_EQ(r.input->Queue().Snapshot().totalBytes, 4000u) << "the delivery that clears the flag is dropped";
    EXPECT_TRUE(r.input->TakeFullNotice());
    EXPECT_FALSE(r.input->Full());
    ASSERT_TRUE(r.waveIn.Deliver(chunk));
    EXPECT_EQ(r.input->Queue().Snapshot().totalBytes, 8000u);
}

TEST(SoundInputDelivery, GivingTheBufferBackFailsStopsFromTheWindowThread) {
    // The waker counts calls so the test can check that the failed give-back wakes the window
    // thread exactly once.
    Rig r(kFormat4S16);
    int wakes = 0;
    r.input->SetWaker([&] { ++wakes; });
    ASSERT_TRUE(r.input->Open(44100, 2, 0, 0));
    // The give-back of the buffer after a delivery fails, which starts a deferred stop.
    r.waveIn.addResult = DeviceResult::NoMemory;
    // This delivery is still queued. From then on the input is Stopping, so the second delivery
    // below is ignored and the count stays at 1.
    ASSERT_TRUE(r.waveIn.Deliver(Samples16({1, 2})));
    EXPECT_TRUE(r.input->Stopping()) << "further deliveries are ignored at once";
    // The device is not closed inside its own callback, so the input stays open until
    // ServiceDeferred runs on the window thread.
    EXPECT_TRUE(r.input->IsOpen()) << "the device is not touched from its own callback";
    EXPECT_TRUE(r.box.shown.empty());
    EXPECT_TRUE(r.waveIn.Deliver(Samples16({3, 4})));
    EXPECT_EQ(r.input->Queue().Snapshot().count, 1);

    EXPECT_EQ(wakes, 1) << "a sleeping tick must run to carry the stop out";
    // The first ServiceDeferred closes the device and shows "stopped"; the second finds nothing
    // left to do and shows no second message.
    r.input->ServiceDeferred();
    EXPECT_FALSE(r.input->IsOpen());
    EXPECT_EQ(r.box.shown, std::vector<std::string>{"stopped"});
    r.input->ServiceDeferred();
    EXPECT_EQ(r.box.shown.size(), 1u);
}

// ---- Open on the wave-input back-end ----

TEST(SoundInputOpen, WaveInFormatChoiceFollowsTheOutputChannels) {
    // Expected formats are read from the cases: when a card offers both choices, mono output takes
    // the 22050 mono 16-bit format over the 44100 stereo one, while stereo output takes the stereo
    // one. A card with only one usable format is opened in it even if its channel count differs
    // from the output's.
    struct Case {
        uint32_t formats;
        uint8_t channels;
        PcmFormat expect;
    } cases[] = {
        {0xFFF, 1, {44100, 1, 16}},
        {0xFFF, 2, {44100, 2, 16}},
        {kFormat2M16 | kFormat4S16, 1, {22050, 1, 16}},
        {kFormat2M16 | kFormat4S16, 2, {44100, 2, 16}},
        {kFormat4S16 | kFormat1M08, 1, {11025, 1, 8}},
        {kFormat4S08 | kFormat4M08, 2, {44100, 2, 8}},
        {kFormat1S16, 1, {11025, 2, 16}},
        {kFormat2M08 | kFormat2M16, 2, {22050, 1, 16}},
    };
    for (const auto& c : cases) {
        // The format flags are printed in hex so that a failing case names the exact flag set.
        SCOPED_TRACE(testing::Message() << std::hex << c.formats << " out " << int(c.channels));
        Rig r(c.formats);
        // The requested rate is 44100 in every case. The rate actually used, which SampleRate
        // reports, is the opened format's rate.
        ASSERT_TRUE(r.input->Open(44100, c.channels, 0, 0));
        // Every successful open queues 100 buffers on the device and starts with an empty capture
        // queue.
        EXPECT_EQ(r.waveIn.openedFormat, c.expect);
        EXPECT_EQ(r.input->SampleRate(), int(c.expect.rate));
        EXPECT_EQ(r.waveIn.Queued(), 100u);
        EXPECT_EQ(r.input->Queue().Snapshot().count, 0);
        r.input->Stop();
    }
}

// The device's only format is 22050 Hz at four bytes a frame, so a buffer holds 22050 * 4 / 10 =
// 8,820 bytes. The 100,000-byte delivery is cut to that size. A requested rate of 0 does not
// prevent the open.
TEST(SoundInputOpen, WaveInBuffersHoldOneTenthOfASecond) {
    Rig r(kFormat2S16);
    ASSERT_TRUE(r.input->Open(0, 2, 0, 0));
    std::vector<uint8_t> big(100000, 0);
    ASSERT_TRUE(r.waveIn.Deliver(big));
    EXPECT_EQ(r.input->Queue().Snapshot().totalBytes, 22050u * 4 / 10);
}

// `arrange` breaks one thing in a fresh Rig; `messages` are the message-box texts expected, in
// order.
struct FailureCase {
    const char* name;
    std::function<void(Rig&)> arrange;
    std::vector<std::string> messages;
};

TEST(SoundInputOpen, WaveInFailuresShowTheirMessageAndLeaveNothingOpen) {
    // The cases cover a failure at each stage of Open: selecting the mixer source, reading the
    // capabilities, choosing a format, opening, preparing, adding (here after 40 buffers) and
    // starting.
    const FailureCase cases[] = {
        {"no mixer device", [](Rig& r) { r.mixer.devices.clear(); }, {CSoundInput::kMsgCannotSwitch}},
        {"selector without the source", [](Rig& r) { r.mixer.Find(0, 2)->items[0].componentType = kSrcLine; },
         {CSoundInput::kMsgCannotSwitch}},
        {"capabilities unreadable", [](Rig& r) { r.waveIn.capsResult = DeviceResult::NoDriver; },
         {CSoundInput::kMsgNotReady}},
        {"no usable format", [](Rig& r) { r.waveIn.devices[0].formats = 0; }, {CSoundInput::kMsgUnusable}},
        {"open refused", [](Rig& r) { r.waveIn.openResult = DeviceResult::Failed; }, {CSoundInput::kMsgNotReady}},
        {"prepare refused", [](Rig& r) { r.waveIn.prepareResult = DeviceResult::NoMemory; },
         {CSoundInput::kMsgCannotPrepare}},
        {"add refused half-way", [](Rig& r) { r.waveIn.addFailsAfter = 40; }, {CSoundInput::kMsgNoBufferMemory}},
        {"start refused", [](Rig& r) { r.waveIn.startResult = DeviceResult::Failed; }, {CSoundInput::kMsgCannotStart}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(kFormat4M16);
        c.arrange(r);
        // For every case, Open returns false, shows exactly its message or messages, leaves the
        // input closed, closes any device it opened and leaves no buffer prepared.
        EXPECT_FALSE(r.input->Open(44100, 1, 0, 0));
        EXPECT_EQ(r.box.shown, c.messages);
        EXPECT_FALSE(r.input->IsOpen());
        EXPECT_EQ(r.waveIn.opens, r.waveIn.closes) << "an opened device is closed again";
        EXPECT_EQ(r.waveIn.prepared, 0) << "no buffer is left prepared";
    }
}

// After a failed start, a second Open prepares and queues exactly 100 buffers rather than adding
// to leftovers, and Stop unprepares them all.
TEST(SoundInputOpen, RetryAfterAFailedOpenStartsClean) {
    Rig r(kFormat4M16);
    r.waveIn.startResult = DeviceResult::Failed;
    ASSERT_FALSE(r.input->Open(44100, 1, 0, 0));
    r.waveIn.startResult = DeviceResult::Ok;
    ASSERT_TRUE(r.input->Open(44100, 1, 0, 0));
    EXPECT_EQ(r.waveIn.Queued(), 100u);
    EXPECT_EQ(r.waveIn.prepared, 100);
    r.input->Stop();
    EXPECT_EQ(r.waveIn.prepared, 0);
}

// A second Open on an open wave-in device closes it once and prepares a fresh set of 100 buffers
// without showing a message. On the endpoint back-end, the stream that replaces the old one still
// delivers, and Stop leaves no stream open.
TEST(SoundInputOpen, OpenWhileOpenReopensAsAWhole) {
    Rig r(kFormat4M16);
    ASSERT_TRUE(r.input->Open(44100, 1, 0, 0));
    ASSERT_TRUE(r.input->Open(44100, 2, 0, 0));
    EXPECT_EQ(r.waveIn.closes, 1);
    EXPECT_EQ(r.waveIn.prepared, 100);
    EXPECT_EQ(r.waveIn.Queued(), 100u);
    EXPECT_TRUE(r.box.shown.empty());
    Rig e(kEndpoints);
    ASSERT_TRUE(e.input->Open(44100, 1, 0, 0));
    ASSERT_TRUE(e.input->Open(44100, 2, 0, 0));
    e.endpoints.Push(Samples16({1, 2}));
    ASSERT_TRUE(WaitFor([&] { return e.input->Queue().Snapshot().count == 1; }));
    e.input->Stop();
    EXPECT_EQ(e.endpoints.streamsOpen, 0);
}

// The mixer controls are looked up by device and control id. The desktop input type selects only
// the second item of the selector, unmutes that source and sets its level on both channels, and
// leaves the microphone's mute and level controls unwritten.
TEST(SoundInputOpen, WaveInSelectsTheSourceOfTheInputTypeAndSetsItsLevel) {
    Rig r(kFormat4M16);
    ASSERT_TRUE(r.input->Open(44100, 1, CSoundInput::kInputDesktop, 0));
    EXPECT_TRUE(r.box.shown.empty());
    EXPECT_EQ(r.mixer.Find(0, 2)->values, (std::vector<int32_t>{0, 1, 0})) << "only Stereo Mix selected";
    EXPECT_EQ(r.mixer.Find(0, 20)->values, std::vector<int32_t>{0}) << "desktop source unmuted";
    // This expected level matches the one Init computes from a range of 0..0xFFFF in the volume
    // test below.
    EXPECT_EQ(r.mixer.Find(0, 21)->values, (std::vector<int32_t>{45874, 45874}));
    EXPECT_EQ(r.mixer.Find(0, 10)->values, std::vector<int32_t>{1}) << "the microphone is left alone";
    EXPECT_EQ(r.mixer.Find(0, 11)->writes, 0);
    r.input->Stop();

    // Reopening for the microphone moves the selection to the first item alone.
    ASSERT_TRUE(r.input->Open(44100, 1, CSoundInput::kInputMicrophone, 0));
    EXPECT_EQ(r.mixer.Find(0, 2)->values, (std::vector<int32_t>{1, 0, 0}));
}

// When a level write fails, Open shows the message but still returns true: capture goes on at
// whatever level the control had.
TEST(SoundInputOpen, LevelFailureIsShownButCaptureGoesOn) {
    Rig r(kFormat4M16);
    r.mixer.Find(0, 11)->writeFails = true;
    EXPECT_TRUE(r.input->Open(44100, 1, CSoundInput::kInputMicrophone, 0));
    EXPECT_EQ(r.box.shown, std::vector<std::string>{CSoundInput::kMsgCannotSetLevel});
}

// A card whose recording line has no selector records its microphone: that
// is the microphone chosen, but desktop sound cannot be switched to.
TEST(SoundInputOpen, RecordingLineWithoutASelectorRecordsOnlyTheMicrophone) {
    // Removing the controls of the recording destination and setting its count to one leaves it
    // with no selector. Selecting the microphone then succeeds without a switch, while the desktop
    // source cannot be selected, so that Open fails with the switch message and leaves nothing
    // open.
    Rig r(kFormat4M16);
    auto& rec = r.mixer.devices[0].destinations[1];
    rec.controls.clear();
    rec.line.controlCount = 1;
    EXPECT_TRUE(r.input->SelectSource(kSrcMicrophone));
    EXPECT_TRUE(r.input->Open(44100, 1, CSoundInput::kInputMicrophone, 0));
    EXPECT_TRUE(r.box.shown.empty());
    r.input->Stop();
    EXPECT_FALSE(r.input->SelectSource(kSrcWaveOut));
    EXPECT_FALSE(r.input->Open(44100, 1, CSoundInput::kInputDesktop, 0));
    EXPECT_EQ(r.box.shown, std::vector<std::string>{CSoundInput::kMsgCannotSwitch});
    EXPECT_FALSE(r.input->IsOpen());
}

// The expected levels match the minimum plus 0.7 of the range, truncated: 0.7 * 65535 gives 45874,
// 0.7 * 65536 gives 45875, and 1000 + 0.7 * 1000 gives 1700. Without a volume control the range is
// 0..0xFFFF.
TEST(SoundInputVolume, RangeComesFromTheSpeakersVolume) {
    struct Case {
        const char* name;
        bool hasVolume;
        int32_t min, max;
        uint32_t level;
    } cases[] = {
        {"no volume control keeps 0..0xFFFF", false, 0, 0, 45874},
        {"Master range", true, 0, 65536, 45875},
        {"offset range", true, 1000, 2000, 1700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(kFormat4M16);
        // The device is replaced after the Rig was built, so Init is called again to read the new
        // range.
        r.mixer.devices[0] = FakeMixer::Typical("Card", c.min, c.max);
        if (!c.hasVolume) r.mixer.devices[0].destinations[0].controls.clear();
        r.input->Init();
        EXPECT_EQ(r.input->volumeLevel, c.level);
        // volumeRange is always the difference of the two bounds, whichever case applies.
        EXPECT_EQ(r.input->volumeRange, r.input->volumeMax - r.input->volumeMin);
    }
}

// ---- Stop ----

TEST(SoundInputStop, WaveInStopReportsDeviceResults) {
    // Each case gives the results of the stop, reset and close calls, and the texts expected from
    // them in order. Three StillPlaying results show a single message, and close is always the
    // last device call, even when the calls before it failed.
    struct Case {
        DeviceResult stop, reset, close;
        std::vector<std::string> messages;
    } cases[] = {
        {DeviceResult::Ok, DeviceResult::Ok, DeviceResult::Ok, {}},
        {DeviceResult::InvalidHandle, DeviceResult::Ok, DeviceResult::Ok, {"指定されたデバイスハンドルは無効です。"}},
        {DeviceResult::Ok, DeviceResult::NoDriver, DeviceResult::NoMemory,
         {"デバイスドライバが存在しません。", "メモリを割り当てられないか、またはロックできません。"}},
        {DeviceResult::StillPlaying, DeviceResult::StillPlaying, DeviceResult::StillPlaying,
         {"バッファはまだキューにあります。"}},
    };
    for (const auto& c : cases) {
        Rig r(kFormat4M16);
        ASSERT_TRUE(r.input->Open(44100, 1, 0, 0));
        // The delivery queued before Stop stays in the queue afterwards, because Stop does not
        // clear it and the mixer can still take it.
        r.waveIn.Deliver(Samples16({1, 2}));
        r.waveIn.stopResult = c.stop;
        r.waveIn.resetResult = c.reset;
        r.waveIn.closeResult = c.close;
        r.input->Stop();
        EXPECT_EQ(r.box.shown, c.messages);
        EXPECT_EQ(r.waveIn.calls.back(), "close");
        EXPECT_FALSE(r.input->IsOpen());
        EXPECT_EQ(r.input->Queue().Snapshot().count, 1) << "the queue is left for the mixer";
    }
}

// With nothing open, Stop on wave-in makes no device call and shows nothing; on the endpoint
// back-end it leaves the input in the Stopping state, also without a message.
TEST(SoundInputStop, StopWithNothingOpenIsHarmless) {
    Rig w(kFormat4M16);
    w.input->Stop();
    EXPECT_TRUE(w.box.shown.empty());
    EXPECT_TRUE(w.waveIn.calls.empty());
    Rig e(kEndpoints);
    e.input->Stop();
    EXPECT_TRUE(e.input->Stopping());
    EXPECT_TRUE(e.box.shown.empty());
}

// ---- the endpoint back-end ----

TEST(SoundInputEndpoint, CaptureThreadQueuesPacketsButNotSilence) {
    Rig r(kEndpoints);
    // The endpoint is opened at the requested 22050 mono 16-bit format, and its volume is set to
    // 0.7 twice during Open.
    ASSERT_TRUE(r.input->Open(22050, 1, CSoundInput::kInputMicrophone, 0));
    EXPECT_EQ(r.endpoints.openedFormat, (PcmFormat{22050, 1, 16}));
    EXPECT_EQ(r.endpoints.volumes, (std::vector<std::pair<std::string, double>>{{"mic", 0.7}, {"mic", 0.7}}));
    r.endpoints.Push(Samples16({5, -6, 7}));
    // The second argument marks this packet as silent: it is not queued, so only two blocks
    // arrive.
    r.endpoints.Push(std::vector<uint8_t>(64, 0x7F), true);
    r.endpoints.Push(Samples16({8}));
    // The wait ends only once the fake has handed out every packet and both real packets are
    // queued, so Stop cannot cut off the last one.
    ASSERT_TRUE(WaitFor([&] { return r.endpoints.Pending() == 0 && r.input->Queue().Snapshot().count == 2; }));
    r.input->Stop();
    EXPECT_FALSE(r.input->IsOpen());
    EXPECT_TRUE(r.endpoints.stopped);
    EXPECT_EQ(r.endpoints.streamsOpen, 0);
    EXPECT_EQ(Drain(r.input->Queue()), (std::vector<int16_t>{5, -6, 7, 8}));
    // Peak slots restart at each delivery's first sample: slot 0 sees 5, 7 and then 8, and slot 1
    // sees only -6.
    EXPECT_EQ(r.input->Peak(0), 8) << "slots count from each delivery's first sample";
    EXPECT_EQ(r.input->Peak(1), 6);
}

// While the console's tick sleeps, the capture thread feeds the resting
// meter: a steady input wakes nothing and leaves no peaks behind; the first
// louder piece wakes the tick once, however many follow until it has run.
TEST(SoundInputEndpoint, ARestingMeterWakesTheTickOnlyWhenItsPictureChanges) {
    // The waker counts from the capture thread, so the counter is atomic.
    Rig r(kEndpoints);
    std::atomic<int> wakes{0};
    r.input->SetWaker([&] { ++wakes; });
    ASSERT_TRUE(r.input->Open(44100, 1, 0, 0));
    // The model is set to 600 two seconds in the past and ticked ahead until its hold no longer
    // rises above either bar, so it is at rest before Rest hands it to the input.
    MeterModel shown(r.clock.Now());
    shown.SetLevel(600, 600, r.clock.Now() - 2000);
    while (shown.HoldAboveEitherBar()) shown.Tick(r.clock.Now() + 1000);
    ASSERT_TRUE(r.input->Meter().Rest(shown));
    // Input at the level already shown changes nothing in the picture: no wake, and no peaks are
    // left for the tick.
    for (int i = 0; i < 20; ++i) r.endpoints.Push(Samples16({600, -590, 12}));
    ASSERT_TRUE(WaitFor([&] { return r.endpoints.Pending() == 0; }));
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(r.input->Peak(0), 0);
    // The first 20000 piece wakes the tick. The four after it neither wake again nor change the
    // rested meter; they collect as peaks.
    for (int i = 0; i < 5; ++i) r.endpoints.Push(Samples16({20000, -12}));
    ASSERT_TRUE(WaitFor([&] { return r.endpoints.Pending() == 0; }));
    EXPECT_EQ(wakes, 1);
    MeterModel back(0);
    // Resume gives the meter back to this thread, holding the level that caused the wake.
    ASSERT_TRUE(r.input->Meter().Resume(back));
    EXPECT_EQ(back.Level(0), 20000);
    uint16_t left = 0, right = 0;
    r.input->TakePeaks(left, right);
    EXPECT_EQ(left, 20000) << "the pieces after the waking one wait for the tick as peaks";
    // TakeWake re-arms waking, but the meter is not rested, so the tick counts as running: later
    // pieces only raise the peaks and never call the waker.
    r.input->TakeWake();
    r.endpoints.Push(Samples16({3000}));
    ASSERT_TRUE(WaitFor([&] { return r.input->Peak(0) == 3000; }));
    EXPECT_EQ(wakes, 1) << "a running tick reads the peaks itself";
    r.input->Stop();
}

// The window removes its waker as it goes: from then on no wake may reach
// it, however busy the capture side is waking the tick meanwhile (the tick
// taking the meter back and resting it again on this thread).
TEST(SoundInputEndpoint, NoWakeReachesAWindowThatRemovedItsWaker) {
    // `late` counts wakes seen after the waker was removed. The test expects none, and also that
    // the capture side kept waking the tick before that.
    Rig r(kEndpoints);
    std::atomic<bool> gone{false};
    std::atomic<int> wakes{0}, late{0};
    r.input->SetWaker([&] {
        if (gone.load()) ++late;
        ++wakes;
    });
    ASSERT_TRUE(r.input->Open(44100, 1, 0, 0));
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (int i = 0; feeding.load(); ++i) {
            // At most eight packets are kept pending, alternating loud and quiet, so the shown
            // picture keeps changing and the capture side keeps trying to wake the tick.
            if (r.endpoints.Pending() < 8) r.endpoints.Push(Samples16({int16_t(i % 2 ? 20000 : 600), 0}));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The tick: woken, it takes the meter back and, its picture shown, rests it.
    MeterModel model(r.clock.Now());
    // One tick in the order the window uses: re-arm waking, take the meter back, read and show the
    // peaks, then rest the meter again for the capture thread.
    auto tick = [&] {
        r.input->TakeWake();
        r.input->Meter().Resume(model);
        uint16_t left = 0, right = 0;
        r.input->TakePeaks(left, right);
        model.SetLevel(left, right, r.clock.Now());
        model.Painted();
        r.input->Meter().Rest(model);
    };
    // Runs for at least 200 ticks and until 20 wakes have arrived, failing after 20000 ticks if
    // the capture side never wakes the tick.
    for (int i = 0; i < 200 || wakes.load() < 20; ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        ASSERT_LT(i, 20000) << "the capture side never woke the tick";
    }
    // The waker is removed before `gone` is set, so a wake that lands between the two counts as
    // normal; only one that arrives after SetWaker has returned is counted as late.
    r.input->SetWaker(nullptr);
    gone = true;
    // More ticks keep resting the meter while the feeder runs, so the capture side goes on wanting
    // to wake the tick with no waker installed.
    for (int i = 0; i < 200; ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    feeding = false;
    feeder.join();
    r.input->Stop();
    EXPECT_EQ(late.load(), 0) << "a wake reached the window after it removed its waker";
}

// The capture thread appends while the mixer takes on this thread: every
// sample arrives once and in order.
TEST(SoundInputEndpoint, CaptureThreadAndMixerShareTheQueue) {
    // Stereo output with the default endpoint, which is stereo, so packets are queued as they
    // come.
    Rig r(kEndpoints);
    ASSERT_TRUE(r.input->Open(44100, 2, 0, 0));
    constexpr int kPackets = 3000, kFrames = 50;
    std::thread producer([&] {
        int16_t n = 0;
        for (int p = 0; p < kPackets; ++p) {
            std::vector<uint8_t> bytes(kFrames * 4);
            for (int f = 0; f < kFrames; ++f, ++n) {
                // Each frame holds n and its bitwise complement, so a lost, repeated or swapped
                // sample shows up in the check below as a wrong value.
                int16_t lr[2] = {n, int16_t(~n)};
                memcpy(bytes.data() + f * 4, lr, 4);
            }
            r.endpoints.Push(std::move(bytes));
            // Short pauses every hundred packets let the queue run empty at times, so Take also
            // meets a queue holding only its newest block.
            if (p % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::vector<int16_t> got;
    std::vector<int16_t> out(CaptureQueue::kMaxSamplesPerPass);
    auto take = [&] {
        // Take leaves the newest block in place, so the loop can only wait for all packets but
        // one; the 30-second limit is there for slow machines.
        uint32_t n = r.input->Queue().Take(true, 64, out.data(), uint32_t(out.size()));
        got.insert(got.end(), out.begin(), out.begin() + n);
    };
    const bool tookAll = WaitFor(
        [&] {
            take();
            return got.size() >= size_t(kPackets - 1) * kFrames * 2;
        },
        30000);
    producer.join();
    ASSERT_TRUE(tookAll) << "the capture thread stopped delivering";
    // No sample is taken twice: what was taken stays below the total plus one packet.
    ASSERT_LT(got.size(), size_t(kPackets + 1) * kFrames * 2);
    ASSERT_TRUE(WaitFor([&] { return r.endpoints.Pending() == 0; }));
    r.input->Stop();
    // After Stop, Drain also empties the block that Take always left behind, so the total must
    // match exactly: 3000 packets of 50 frames of two samples.
    std::vector<int16_t> rest = Drain(r.input->Queue());
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), size_t(kPackets) * kFrames * 2);
    for (size_t f = 0; f < got.size() / 2; ++f) {
        ASSERT_EQ(got[2 * f], int16_t(f)) << "frame " << f;
        ASSERT_EQ(got[2 * f + 1], int16_t(~int16_t(f))) << "frame " << f;
    }
    // The consumer keeps up, so the fill limit is never reached and no notice is left.
    EXPECT_FALSE(r.input->TakeFullNotice());
}

TEST(SoundInputEndpoint, StopGivesUpOnAHangingCaptureThreadAfterTwoSeconds) {
    Rig r(kEndpoints);
    // The fake holds the stream's start for 2.6 s, longer than the 2-second wait in Stop.
    r.endpoints.startStallMs = 2600;
    ASSERT_TRUE(r.input->Open(44100, 2, 0, 0));
    auto t0 = std::chrono::steady_clock::now();
    r.input->Stop();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 2.5);
    // Stop returns after about two seconds while the thread is still running; the input remains
    // open and Stopping.
    EXPECT_TRUE(r.input->IsOpen()) << "the thread is still there";
    EXPECT_TRUE(r.input->Stopping());
    // It ends by itself once the device answers; a new Open waits for that.
    r.endpoints.startStallMs = 0;
    // This Open waits for the old thread to end once the stall is lifted, and succeeds without a
    // message.
    ASSERT_TRUE(r.input->Open(44100, 2, 0, 0));
    EXPECT_TRUE(r.box.shown.empty());
    r.endpoints.Push(Samples16({1, 2}));
    ASSERT_TRUE(WaitFor([&] { return r.input->Queue().Snapshot().count == 1; }));
    r.input->Stop();
    EXPECT_FALSE(r.input->IsOpen());
}

// A reopen with another channel count while the old capture thread is in
// the middle of a delivery: that delivery still converts to the old count.
TEST(SoundInputEndpoint, ReopenChangesTheChannelCountOnlyAfterTheOldCaptureEnded) {
    // Two gates hold the capture thread: one before it takes a buffer, in the middle of a
    // delivery, and one before it stops the stream.
    Rig r(kEndpoints);
    ASSERT_TRUE(r.input->Open(44100, 1, 0, 0));
    ASSERT_EQ(r.endpoints.openedFormat.channels, 1);
    Gate delivering, stopping;
    r.endpoints.beforeGetBuffer = [&] { delivering.Pass(); };
    r.endpoints.beforeStop = [&] { stopping.Pass(); };
    r.endpoints.Push(Samples16({1, 2, 3, 4}));
    ASSERT_TRUE(WaitFor([&] { return delivering.Waiting(); }));
    bool reopened = false;
    // Open runs on another thread, because it blocks until the old capture thread has ended, and
    // that thread is held by the gates.
    std::thread reopen([&] { reopened = r.input->Open(44100, 2, 0, 0); });
    ASSERT_TRUE(WaitFor([&] { return r.input->Stopping(); }));
    delivering.Open();
    const bool delivered = WaitFor([&] { return r.input->Queue().Snapshot().count == 1; });
    // The length is read before the stop gate opens, while the old thread is still alive; if the
    // delivery never arrived it is left as 0 so that the assertion below fails cleanly.
    const uint32_t length = delivered ? r.input->Queue().Snapshot().head->length : 0;
    stopping.Open();
    reopen.join();
    ASSERT_TRUE(delivered);
    // Four mono samples take 8 bytes. A delivery doubled to stereo would take 16, which would mean
    // the channel count changed under the old thread.
    EXPECT_EQ(length, 8u) << "four mono samples, not doubled to stereo";
    EXPECT_TRUE(reopened);
    EXPECT_EQ(r.input->OutputChannels(), 2);
    r.endpoints.Push(Samples16({5, 6}));
    ASSERT_TRUE(WaitFor([&] { return r.input->Queue().Snapshot().count == 1; }));
    r.input->Stop();
    // The block from before the reopen was drained when `length` was read? No: only the head was
    // inspected; the count of 1 above refers to the new stream's block after Stop and the old
    // block.
    EXPECT_EQ(Drain(r.input->Queue()), (std::vector<int16_t>{5, 6}));
}

// A capture thread that outlives Stop's wait and Open's own: Open gives up
// too, and says so, instead of waiting for the device.
TEST(SoundInputEndpoint, OpenGivesUpOnACaptureThreadThatStillHangs) {
    // A 5-second stall outlasts both Stop's wait and the one in Open.
    Rig r(kEndpoints);
    r.endpoints.startStallMs = 5000;
    ASSERT_TRUE(r.input->Open(44100, 2, 0, 0));
    r.input->Stop();
    auto t0 = std::chrono::steady_clock::now();
    // Open waits about two more seconds, then fails with the init message. It asks for no new
    // stream and keeps the old channel count while the old thread may still use it.
    EXPECT_FALSE(r.input->Open(44100, 1, 0, 0));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 4.0);
    EXPECT_EQ(r.box.shown, std::vector<std::string>{CSoundInput::kMsgCannotInit});
    EXPECT_EQ(r.input->OutputChannels(), 2) << "nothing changed under the old thread";
    EXPECT_EQ(r.endpoints.tried.size(), 1u) << "no new stream was asked for";
    r.endpoints.startStallMs = 0;
    r.box.shown.clear();
    // Once the stall is lifted the old stream closes by itself within four seconds, after which
    // Open succeeds without a message.
    ASSERT_TRUE(WaitFor([&] { return r.endpoints.streamsOpen == 0; }, 4000));
    EXPECT_TRUE(r.input->Open(44100, 1, 0, 0));
    EXPECT_TRUE(r.box.shown.empty());
    r.input->Stop();
}

TEST(SoundInputEndpoint, AFailingStreamEndsCaptureSilently) {
    // After the fake fails the stream, capture ends: the stream is released but not stopped, later
    // packets are not queued, and Stop shows nothing.
    Rig r(kEndpoints);
    ASSERT_TRUE(r.input->Open(44100, 2, 0, 0));
    r.endpoints.FailStream();
    ASSERT_TRUE(WaitFor([&] { return r.endpoints.streamsOpen == 0; }));
    r.endpoints.Push(Samples16({1, 2}));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(r.input->Queue().Snapshot().count, 0);
    r.input->Stop();
    EXPECT_TRUE(r.box.shown.empty());
    EXPECT_FALSE(r.endpoints.stopped) << "a failed stream is not stopped, only released";
}

TEST(SoundInputEndpoint, RefusedFormatsFallBackInOrder) {
    Rig r(kEndpoints);
    // Only 22050 stereo 8-bit is accepted. The tries begin with the requested format, then go
    // through 44100, 22050 and 11025, each at 16 bits then 8, first mono and then stereo; the list
    // stops at the accepted entry.
    r.endpoints.accepted = {PcmFormat{22050, 2, 8}};
    ASSERT_TRUE(r.input->Open(32000, 1, 0, 0));
    const std::vector<PcmFormat> tried = {{32000, 1, 16}, {44100, 1, 16}, {44100, 1, 8}, {22050, 1, 16},
                                          {22050, 1, 8},  {11025, 1, 16}, {11025, 1, 8}, {44100, 2, 16},
                                          {44100, 2, 8},  {22050, 2, 16}, {22050, 2, 8}};
    EXPECT_EQ(r.endpoints.tried, tried);
    EXPECT_EQ(r.input->SampleRate(), 22050);
    // An 8-bit stereo endpoint feeding mono output: both channels, widened
    // and averaged.
    r.endpoints.Push({0x80, 0x00, 0xFF, 0xFF});
    ASSERT_TRUE(WaitFor([&] { return r.input->Queue().Snapshot().count == 1; }));
    r.input->Stop();
    EXPECT_EQ(Drain(r.input->Queue()), (std::vector<int16_t>{-16384, 32512}));
}

// The server is asked for the endpoint's own channel count, and the program
// mixes down or doubles, so that a source sounds the same whichever server
// converts it. Stereo to mono is the average of the two channels.
TEST(SoundInputEndpoint, CapturesInTheEndpointsOwnChannelCount) {
    // `asked` is the channel count the fake endpoint should be opened with, and `queued` is what
    // the output should hold after the program mixes down or doubles.
    struct Case {
        int endpointChannels;
        uint8_t outputChannels;
        uint16_t asked;
        std::vector<uint8_t> packet;
        std::vector<int16_t> queued;
    } cases[] = {
        {2, 1, 2, Samples16({1000, 3000, -20000, 20000, 32767, 32767}), {2000, 0, 32767}},
        {2, 2, 2, Samples16({1000, 3000}), {1000, 3000}},
        {1, 2, 1, Samples16({1000, -7}), {1000, 1000, -7, -7}},
        {1, 1, 1, Samples16({1000, -7}), {1000, -7}},
        {6, 1, 2, Samples16({-32768, -32768}), {-32768}},  // more than two: the server gives stereo
        {0, 2, 2, Samples16({5, 6}), {5, 6}},              // not known: the output's count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.endpointChannels << " channels to " << int(c.outputChannels));
        Rig r(kEndpoints);
        // Only the first endpoint, the microphone, is changed; the input type opens it.
        r.endpoints.endpoints[0].channels = c.endpointChannels;
        ASSERT_TRUE(r.input->Open(44100, c.outputChannels, CSoundInput::kInputMicrophone, 0));
        EXPECT_EQ(r.endpoints.openedFormat, (PcmFormat{44100, c.asked, 16}));
        EXPECT_EQ(r.input->OutputChannels(), c.outputChannels);
        r.endpoints.Push(c.packet);
        ASSERT_TRUE(WaitFor([&] { return r.input->Queue().Snapshot().count == 1; }));
        r.input->Stop();
        EXPECT_EQ(Drain(r.input->Queue()), c.queued);
    }
}

TEST(SoundInputEndpoint, OpenFailuresShowTheirMessages) {
    // A device in use shows its own message before the general init message; every other failure
    // shows only the init message.
    const FailureCase cases[] = {
        {"device index beyond the endpoints", [](Rig& r) { r.endpoints.endpoints.resize(0); },
         {CSoundInput::kMsgCannotSwitch}},
        {"endpoint cannot be activated", [](Rig& r) { r.endpoints.probeFails = true; }, {CSoundInput::kMsgCannotInit}},
        {"every format refused", [](Rig& r) { r.endpoints.accepted = {PcmFormat{48000, 2, 16}}; },
         {CSoundInput::kMsgCannotInit}},
        {"device in use", [](Rig& r) { r.endpoints.inUse = true; },
         {CSoundInput::kMsgInUse, CSoundInput::kMsgCannotInit}},
        {"other error", [](Rig& r) { r.endpoints.openFails = true; }, {CSoundInput::kMsgCannotInit}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(kEndpoints);
        c.arrange(r);
        EXPECT_FALSE(r.input->Open(44100, 2, 0, 0));
        EXPECT_EQ(r.box.shown, c.messages);
        EXPECT_FALSE(r.input->IsOpen());
    }
    Rig r(kEndpoints);
    r.endpoints.accepted = {PcmFormat{48000, 2, 16}};
    r.input->Open(44100, 2, 0, 0);
    // With every format refused, Open tries 13 formats: the requested one, then all twelve entries
    // of the fallback list, which includes the requested format again.
    EXPECT_EQ(r.endpoints.tried.size(), 13u) << "the requested format and all twelve of the list";
}

// ---- device selection ----

TEST(SoundInputDevices, EndpointListAndInputTypes) {
    Rig r(kEndpoints);
    // An inactive, unnamed entry at index 1 is left out of the list, so list positions and
    // endpoint indices differ from here on.
    r.endpoints.endpoints.insert(r.endpoints.endpoints.begin() + 1, EndpointInfo{"x", "", false, -1});
    DeviceListModel combo;
    EXPECT_TRUE(r.input->UsesCoreAudio());
    // Three active endpoints are listed. The selection passed in is kept as given.
    EXPECT_EQ(r.input->FillDeviceList(combo, 2), 3);
    EXPECT_EQ(combo.entries, (std::vector<std::string>{"Microphone", "Headset", "Monitor of Speakers"}));
    EXPECT_EQ(combo.selected, 2);

    // The desktop endpoint is at endpoint index 3, and the selection is set to that index, which
    // lies beyond the three list entries, so the combo shows -1.
    r.input->MatchDeviceToType(combo, CSoundInput::kInputDesktop, 0);
    EXPECT_EQ(combo.selected, -1) << "selected by endpoint index (3), not list position: beyond the list";
    r.input->MatchDeviceToType(combo, CSoundInput::kInputMicrophone, 2);
    EXPECT_EQ(combo.selected, 0);

    struct TypeCase {
        int selection;
        int type;
    } types[] = {{-1, -1}, {0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, -1}};
    // The selection is read as an endpoint index: indices 0 to 2 give type 0, index 3 (the
    // monitor) gives 1, and -1 or 4 give -1.
    for (auto t : types) {
        combo.selected = t.selection;
        EXPECT_EQ(r.input->TypeOfSelectedDevice(combo), t.type) << "selection " << t.selection;
    }

    // Names are cut to 255 bytes, never inside a character.
    std::string longName(253, 'a');
    // 253 bytes of 'a' plus three 3-byte UTF-8 characters make 262 bytes. Cutting at 255 would
    // fall inside the first character, so the name is cut back to 253.
    longName += "マイク";
    r.endpoints.endpoints[0].name = longName;
    r.input->FillDeviceList(combo, 0);
    EXPECT_EQ(combo.entries[0], std::string(253, 'a'));

    // With the monitor removed, no desktop endpoint is left, and the selection stays at the device
    // index passed in.
    r.endpoints.endpoints.pop_back();
    r.input->MatchDeviceToType(combo, CSoundInput::kInputDesktop, 1);
    EXPECT_EQ(combo.selected, 1) << "no desktop endpoint: the settings' device stays";

    // When enumeration fails, the list is empty, the count is 0 and no type can be found.
    r.endpoints.enumFails = true;
    EXPECT_EQ(r.input->FillDeviceList(combo, 0), 0);
    EXPECT_TRUE(combo.entries.empty());
    EXPECT_EQ(r.input->TypeOfSelectedDevice(combo), -1);
}

TEST(SoundInputDevices, EndpointLevelIsAlwaysSeventyPercent) {
    // Without an opened endpoint, setting the level succeeds but sets no volume.
    Rig r(kEndpoints);
    EXPECT_TRUE(r.input->SetSourceLevel(0, kSrcMicrophone, 1, 2)) << "without an endpoint";
    EXPECT_TRUE(r.endpoints.volumes.empty());
    r.input->SetDeviceIndex(1);
    ASSERT_TRUE(r.input->SelectSource(kSrcWaveOut));
    // Both level requests, 0 and 100, set the selected headset's volume to 0.7; the level
    // arguments play no part.
    EXPECT_TRUE(r.input->SetSourceLevel(1, kSrcMicrophone, 0, 0));
    EXPECT_TRUE(r.input->SetSourceLevel(0, kSrcMicrophone, 100, 100));
    EXPECT_EQ(r.endpoints.volumes, (std::vector<std::pair<std::string, double>>{{"hs", 0.7}, {"hs", 0.7}}));
    // Index 3 is beyond the three endpoints, so selecting a source fails.
    r.input->SetDeviceIndex(3);
    EXPECT_FALSE(r.input->SelectSource(kSrcMicrophone));
}

TEST(SoundInputDevices, MixerDeviceList) {
    Rig r(kFormat4M16);
    // The third device loses its last destination, which the list then leaves out: two entries,
    // and the selection passed in is kept.
    r.mixer.devices.push_back(FakeMixer::Typical("Second"));
    r.mixer.devices.push_back(FakeMixer::Typical("Playback only"));
    r.mixer.devices[2].destinations.pop_back();
    DeviceListModel combo;
    EXPECT_FALSE(r.input->UsesCoreAudio());
    EXPECT_EQ(r.input->FillDeviceList(combo, 1), 2);
    EXPECT_EQ(combo.entries, (std::vector<std::string>{"Card", "Second"}));
    EXPECT_EQ(combo.selected, 1);
    r.input->MatchDeviceToType(combo, CSoundInput::kInputDesktop, 0);
    // Without endpoints there are no form factors: matching a type leaves the selection alone, and
    // no type can be found.
    EXPECT_EQ(combo.selected, 1) << "no form factors without endpoints";
    EXPECT_EQ(r.input->TypeOfSelectedDevice(combo), -1);

    // A device that fails to open makes the whole fill return -1; an empty device list returns 0
    // with no entries, and selecting a source then fails.
    r.mixer.devices[1].openFails = true;
    EXPECT_EQ(r.input->FillDeviceList(combo, 0), -1);
    r.mixer.devices.clear();
    EXPECT_EQ(r.input->FillDeviceList(combo, 0), 0);
    EXPECT_TRUE(combo.entries.empty());
    EXPECT_FALSE(r.input->SelectSource(kSrcMicrophone));
}

}  // namespace
