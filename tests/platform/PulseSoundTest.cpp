// The sound input and the monitor against a real PulseAudio server with a
// null sink ("out", described "Headphones") and a 440 Hz sine source
// ("mic"): the endpoint back-end directly, the ALSA back-end through ALSA's
// pulse and file plugins.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "AlsaDevices.h"
#include "Pcm.h"
#include "PulseEndpoints.h"
#include "RingPlayers.h"
#include "ScriptedMessageBox.h"
#include "SoundFixtures.h"
#include "SoundInput.h"
#include "SoundMonitor.h"
#include "SoundSystem.h"
#include "TempDir.h"
#include "TestPulseServer.h"

using namespace snd;
using soundtest::Drain;
using soundtest::DrainWhileCapturing;

namespace {

std::string g_server;

// Uses the server ./test started, or starts a private one.
class PulseServer : public testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<TestPulseServer>();
        g_server = server_->Address();
        ASSERT_FALSE(g_server.empty()) << "no PulseAudio server";
        // The ALSA pulse plugin finds the server here.
        setenv("PULSE_SERVER", g_server.c_str(), 1);
    }
    void TearDown() override { server_.reset(); }

private:
    std::unique_ptr<TestPulseServer> server_;
};
const auto* g_env = testing::AddGlobalTestEnvironment(new PulseServer);

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The mixer's part for the monitor: 1.5 s of a 1 kHz tone, one 30 ms pass
// at a time, paced from `start` as the tick paces them.
void WriteTonePasses(CSoundMonitor& monitor, std::chrono::steady_clock::time_point start) {
    const size_t passFrames = 1323;
    for (int n = 0; n < 50; ++n) {
        std::vector<int16_t> pass = pcm::Sine(44100, 1000, 10000, passFrames, 2, uint64_t(n) * passFrames);
        monitor.Write(pass.data(), uint32_t(pass.size() * 2));
        std::this_thread::sleep_until(start + std::chrono::milliseconds(30 * (n + 1)));
    }
}

// Whether the server is pipewire-pulse (its name says "on PipeWire").
bool OnPipeWire() {
    FILE* p = popen(("PULSE_SERVER=" + g_server + " pactl info 2>/dev/null").c_str(), "r");
    if (!p) return false;
    std::string info;
    char line[256];
    while (fgets(line, sizeof line, p)) info += line;
    pclose(p);
    return info.find("PipeWire") != std::string::npos;
}

// The amplitude of a sine on one channel from frame `from` on, from its mean
// square: unlike the largest sample, it does not follow the odd overshoot
// of a server's resampler.
double Amplitude(const std::vector<int16_t>& s, int channels, int channel, size_t from = 0) {
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < s.size() / channels; ++f, ++n) sum += double(s[f * channels + channel]) * s[f * channels + channel];
    return n ? std::sqrt(2 * sum / double(n)) : 0;
}

// Waits until the queue holds `bytes`, keeping the input's deferred work done.
bool WaitForBytes(CSoundInput& input, uint32_t bytes, int ms = 8000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (input.Queue().Snapshot().totalBytes >= bytes) return true;
        Sleep(10);
    }
    return false;
}

// A null sink loaded into the shared server for one test, unloaded again
// however the test ends, so that later tests find the server as it was.
class NullSinkModule {
public:
    explicit NullSinkModule(const std::string& arguments) {
        FILE* p = popen((Pactl() + "load-module module-null-sink " + arguments).c_str(), "r");
        if (!p) return;
        char id[32] = {};
        if (fgets(id, sizeof id, p)) id_ = std::string(id, strcspn(id, "\n"));
        pclose(p);
    }
    ~NullSinkModule() { Unload(); }
    NullSinkModule(const NullSinkModule&) = delete;
    NullSinkModule& operator=(const NullSinkModule&) = delete;

    bool Loaded() const { return !id_.empty(); }
    // True when the module was there and is gone now.
    bool Unload() {
        if (id_.empty()) return false;
        bool ok = system((Pactl() + "unload-module " + id_).c_str()) == 0;
        id_.clear();
        return ok;
    }
    // PipeWire's server answers the unload before the sink's nodes are gone;
    // a stream opened in between meets a source that is just going.
    static bool WaitUntilSourceGone(const std::string& source) {
        const std::string listed = Pactl() + "list short sources | grep -q '\\b" + source + "\\b'";
        for (int i = 0; i < 300; ++i) {
            if (system(listed.c_str()) != 0) return true;
            Sleep(10);
        }
        return false;
    }

private:
    static std::string Pactl() { return "PULSE_SERVER=" + g_server + " pactl "; }
    std::string id_;
};

int IndexOf(const std::vector<std::string>& list, const std::string& name) {
    auto it = std::find(list.begin(), list.end(), name);
    return it == list.end() ? -1 : int(it - list.begin());
}

struct EndpointRig {
    std::unique_ptr<PulseEndpoints> endpoints;
    AlsaWaveIn waveIn{std::vector<AlsaDevice>{}};
    AlsaMixer mixer{std::vector<AlsaDevice>{}};
    plat::ScriptedMessageBox box;
    plat::SystemClock clock;
    std::unique_ptr<CSoundInput> input;
    DeviceListModel list;
    explicit EndpointRig(const std::string& server = g_server) : endpoints(PulseEndpoints::Connect(server)) {
        if (!endpoints) return;
        input = std::make_unique<CSoundInput>(endpoints.get(), waveIn, mixer, box, clock);
        input->Init();
        input->FillDeviceList(list, 0);
    }
};

TEST(PulseEndpoints, DeviceListAndFormFactors) {
    EndpointRig r;
    ASSERT_TRUE(r.endpoints) << "no server at " << g_server;
    EXPECT_TRUE(r.input->UsesCoreAudio());
    const int mic = IndexOf(r.list.entries, "Sine source at 440 Hz");
    const int desktop = IndexOf(r.list.entries, "Monitor of Headphones");
    ASSERT_GE(mic, 0);
    ASSERT_GE(desktop, 0);
    // The server made the null sink's monitor first; microphones still lead
    // the list, so that device 0 of a new installation is one.
    EXPECT_EQ(mic, 0);
    EXPECT_GT(desktop, mic);
    r.input->MatchDeviceToType(r.list, CSoundInput::kInputDesktop, 0);
    EXPECT_EQ(r.list.GetCurSel(), desktop);
    EXPECT_EQ(r.input->TypeOfSelectedDevice(r.list), CSoundInput::kInputDesktop);
    r.input->MatchDeviceToType(r.list, CSoundInput::kInputMicrophone, desktop);
    EXPECT_EQ(r.list.GetCurSel(), mic) << "a source without a form factor counts as a microphone";
    EXPECT_EQ(r.input->TypeOfSelectedDevice(r.list), CSoundInput::kInputMicrophone);
}

// The sine source at 70 % volume: 16,383 x 0.7.
TEST(PulseEndpoints, CapturesTheSineAtTheEngineFormat) {
    struct Case {
        int rate;
        uint8_t channels;
    } cases[] = {{22050, 1}, {44100, 2}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << int(c.channels) << " channels");
        EndpointRig r;
        ASSERT_TRUE(r.endpoints);
        const int mic = IndexOf(r.list.entries, "Sine source at 440 Hz");
        ASSERT_TRUE(r.input->Open(c.rate, c.channels, CSoundInput::kInputMicrophone, mic));
        EXPECT_TRUE(r.box.shown.empty());
        EXPECT_EQ(r.input->SampleRate(), c.rate);
        const uint32_t second = uint32_t(c.rate) * c.channels * 2;
        // The server's resampler may overshoot on the first samples: the
        // peaks and the amplitude are taken after the first delivery.
        ASSERT_TRUE(WaitForBytes(*r.input, 1));
        const uint32_t skip = r.input->Queue().Snapshot().totalBytes / 2;
        uint16_t peaks[2];
        r.input->TakePeaks(peaks[0], peaks[1]);
        ASSERT_TRUE(WaitForBytes(*r.input, second * 3)) << "only " << r.input->Queue().Snapshot().totalBytes;
        r.input->Stop();
        EXPECT_FALSE(r.input->IsOpen());
        // The server's pieces reach the queue on its connection's thread:
        // once Stop has returned, none comes any more.
        const uint32_t stopped = r.input->Queue().Snapshot().totalBytes;
        Sleep(100);
        EXPECT_EQ(r.input->Queue().Snapshot().totalBytes, stopped);
        r.input->TakePeaks(peaks[0], peaks[1]);
        std::vector<int16_t> s = Drain(r.input->Queue());
        ASSERT_GE(s.size() * 2, second * 3);
        s.erase(s.begin(), s.begin() + skip);
        const double level = 16383 * 0.7;
        for (int ch = 0; ch < c.channels; ++ch) {
            pcm::Tone t = pcm::MeasureTone(s, uint32_t(c.rate), c.channels, ch);
            EXPECT_NEAR(t.hz, 440.0, 3.0) << "channel " << ch;
            EXPECT_NEAR(Amplitude(s, c.channels, ch), level, level * 0.03) << "channel " << ch;
        }
        // The meter's peaks are the largest samples: a resampler's overshoot
        // (48 kHz to 44.1 kHz on PipeWire) may lift them a little.
        for (uint16_t peak : peaks) {
            EXPECT_GE(peak, level * 0.97);
            EXPECT_LE(peak, level * 1.15);
        }
    }
}

// A stereo source (the null sink's monitor, playing a 441 Hz tone) captured
// for mono output: the average of its channels, whichever server runs. The
// level is 70 % of what is played.
TEST(PulseEndpoints, AStereoSourceIsMixedDownToTheAverageOfItsChannels) {
    struct Case {
        const char* name;
        double left, right;
    } cases[] = {{"the same on both channels", 10000, 10000}, {"left only", 10000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndpointRig r;
        ASSERT_TRUE(r.endpoints);
        std::vector<int16_t> left = pcm::Sine(44100, 441, c.left, 44100), right = pcm::Sine(44100, 441, c.right, 44100);
        std::vector<int16_t> ring(44100 * 2);
        for (size_t f = 0; f < 44100; ++f) ring[2 * f] = left[f], ring[2 * f + 1] = right[f];
        PulseRingPlayer output(g_server);
        ASSERT_TRUE(output.Open(PcmFormat{44100, 2, 16}, reinterpret_cast<const uint8_t*>(ring.data()),
                                uint32_t(ring.size() * 2)));
        const int desktop = IndexOf(r.list.entries, "Monitor of Headphones");
        ASSERT_GE(desktop, 0);
        ASSERT_TRUE(r.input->Open(44100, 1, CSoundInput::kInputDesktop, desktop));
        // The tone reaches the monitor a while after the output starts.
        auto loud = [&] {
            std::vector<int16_t> s = DrainWhileCapturing(r.input->Queue());
            return std::any_of(s.begin(), s.end(), [](int16_t v) { return std::abs(v) > 1000; });
        };
        for (int i = 0; i < 400 && !loud(); ++i) Sleep(10);
        ASSERT_TRUE(WaitForBytes(*r.input, 44100 * 2));
        r.input->Stop();
        output.Close();
        std::vector<int16_t> s = Drain(r.input->Queue());
        pcm::Tone t = pcm::MeasureTone(s, 44100, 1, 0, 4410, s.size() - 4410);
        EXPECT_NEAR(t.hz, 441, 3);
        const double expected = (c.left + c.right) / 2 * 0.7;
        EXPECT_NEAR(Amplitude(s, 1, 0, 4410), expected, expected * 0.03);
        EXPECT_TRUE(r.box.shown.empty());
    }
}

// Off air only the level flows: the server's peaks reach the meter and no
// sound reaches the queue. Back on air the queue starts empty and fills with
// the sine again; once the input has stopped, no level comes any more.
TEST(PulseEndpoints, OffAirOnlyTheLevelFlowsAndTheSoundComesBackFresh) {
    struct Case {
        int rate;
        uint8_t channels;
    } cases[] = {{44100, 2}, {22050, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << int(c.channels) << " channels");
        EndpointRig r;
        ASSERT_TRUE(r.endpoints);
        const int mic = IndexOf(r.list.entries, "Sine source at 440 Hz");
        ASSERT_TRUE(r.input->Open(c.rate, c.channels, CSoundInput::kInputMicrophone, mic));
        ASSERT_TRUE(WaitForBytes(*r.input, 1));

        r.input->SetLevelOnly(true);
        uint16_t peaks[2];
        // What the sound stream had sent before its cork is dropped unread.
        Sleep(200);
        r.input->TakePeaks(peaks[0], peaks[1]);
        const CBlockList::View before = r.input->Queue().Snapshot();
        Sleep(300);
        const CBlockList::View after = r.input->Queue().Snapshot();
        EXPECT_EQ(after.tail, before.tail) << "sound was delivered while only the level was wanted";
        EXPECT_EQ(after.totalBytes, before.totalBytes);
        r.input->TakePeaks(peaks[0], peaks[1]);
        const double level = 16383 * 0.7;
        for (uint16_t peak : peaks) {
            EXPECT_GE(peak, level * 0.97);
            EXPECT_LE(peak, level * 1.15);
        }

        r.input->SetLevelOnly(false);
        EXPECT_EQ(r.input->Queue().Snapshot().count, 0u) << "the mixer would start on old sound";
        const uint32_t second = uint32_t(c.rate) * c.channels * 2;
        ASSERT_TRUE(WaitForBytes(*r.input, second)) << "only " << r.input->Queue().Snapshot().totalBytes;
        r.input->Stop();
        std::vector<int16_t> s = Drain(r.input->Queue());
        // The first piece after the cork may start with the resampler's
        // overshoot: the tone is judged from the tenth of a second on.
        const size_t from = size_t(c.rate) / 10;
        for (int ch = 0; ch < c.channels; ++ch) {
            pcm::Tone t = pcm::MeasureTone(s, uint32_t(c.rate), c.channels, ch, from);
            EXPECT_NEAR(t.hz, 440.0, 3.0) << "channel " << ch;
            EXPECT_NEAR(Amplitude(s, c.channels, ch, from), level, level * 0.03) << "channel " << ch;
        }

        // Levels again, then a stop: nothing reaches the meter afterwards.
        ASSERT_TRUE(r.input->Open(c.rate, c.channels, CSoundInput::kInputMicrophone, mic));
        r.input->SetLevelOnly(true);
        for (int i = 0; i < 100 && r.input->Peak(0) == 0; ++i) Sleep(10);
        EXPECT_GT(r.input->Peak(0), 0) << "no level came";
        r.input->Stop();
        r.input->TakePeaks(peaks[0], peaks[1]);
        Sleep(150);
        EXPECT_EQ(r.input->Peak(0), 0);
        EXPECT_EQ(r.input->Peak(1), 0);
        EXPECT_TRUE(r.box.shown.empty());
    }
}

TEST(PulseEndpoints, AVanishedSourceCannotBeInitialised) {
    EndpointRig r;
    ASSERT_TRUE(r.endpoints);
    // A source that is listed but gone by the time capture starts.
    NullSinkModule sink("sink_name=gone sink_properties=device.description=Gone");
    ASSERT_TRUE(sink.Loaded());
    r.input->FillDeviceList(r.list, 0);
    const int gone = IndexOf(r.list.entries, "Monitor of Gone");
    ASSERT_GE(gone, 0);
    ASSERT_TRUE(sink.Unload());
    ASSERT_TRUE(NullSinkModule::WaitUntilSourceGone("gone.monitor"));
    r.input->SetDeviceIndex(gone);
    EXPECT_FALSE(r.input->Open(44100, 2, CSoundInput::kInputDesktop, gone));
    EXPECT_EQ(r.box.shown, std::vector<std::string>{CSoundInput::kMsgCannotInit});
    EXPECT_FALSE(r.input->IsOpen());
}

// The monitor plays into the null sink; the input records its monitor, as
// "デスクトップ音 (Skypeなど)" does.
TEST(PulseMonitor, ToneIsHeardHalfASecondLaterAndSilenceWhenOff) {
    EndpointRig r;
    ASSERT_TRUE(r.endpoints);
    PulseRingPlayer output(g_server);
    CSoundMonitor monitor(output, r.box);
    ASSERT_TRUE(monitor.Open(44100, 2));
    r.input->MatchDeviceToType(r.list, CSoundInput::kInputDesktop, 0);
    const int desktop = r.list.GetCurSel();
    ASSERT_TRUE(r.input->Open(44100, 2, CSoundInput::kInputDesktop, desktop));

    // Let the null sink start playing and its monitor come up, then throw
    // away what was captured so far.
    for (int i = 0; i < 500 && output.BytesPlayed() < 44100 * 4 / 2; ++i) Sleep(10);
    ASSERT_GE(output.BytesPlayed(), 44100u * 4 / 2) << "the output does not play";
    Sleep(500);
    DrainWhileCapturing(r.input->Queue());
    const uint64_t played0 = output.BytesPlayed();

    // The mixer's part: 30 ms of a 1 kHz tone per pass for 1.5 s, then
    // monitoring is switched off (the ring reset, nothing more written).
    // What is written is heard half a second later; the reset is heard at
    // once. So the captured tone lasts about 1.5 - 0.5 s, whatever the delay
    // of the capture side.
    auto start = std::chrono::steady_clock::now();
    WriteTonePasses(monitor, start);
    monitor.Reset();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t played1 = output.BytesPlayed();
    EXPECT_NEAR((played1 - played0) / (44100.0 * 4), wall, 0.1) << "the output reports what is heard";

    Sleep(1500);
    std::vector<int16_t> heard = DrainWhileCapturing(r.input->Queue());
    auto loud = [](int16_t v) { return std::abs(v) >= 1000; };
    auto first = std::find_if(heard.begin(), heard.end(), loud);
    ASSERT_NE(first, heard.end()) << "the tone was never heard";
    auto last = std::find_if(heard.rbegin(), heard.rend(), loud).base();
    const double duration = double(last - first) / (44100 * 2);
    EXPECT_NEAR(duration, wall - 0.5, 0.15);
    std::vector<int16_t> tone(first, first + std::min<long>(last - first, 44100 * 2));
    pcm::Tone t = pcm::MeasureTone(tone, 44100, 2, 0);
    EXPECT_NEAR(t.hz, 1000, 10);
    EXPECT_NEAR(t.peak, 7000, 400) << "10,000 at 70 %";
    // Monitoring off: silence, while the output keeps running.
    // (The tone is cut wherever the reset fell: the quiet end of its last
    // cycle may follow the last loud sample.)
    ASSERT_GT(heard.end() - last, 44100 * 2 / 2);
    EXPECT_TRUE(std::all_of(last + 44100 * 2 / 20, heard.end(), [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(output.IsOpen());
    r.input->Stop();
    monitor.Close();
    EXPECT_TRUE(r.box.shown.empty());
}

// Whether this process's monitor stream is corked at the server; empty when
// the server lists no such stream.
std::string MonitorCorked() {
    FILE* p = popen(("PULSE_SERVER=" + g_server + " pactl list sink-inputs").c_str(), "r");
    if (!p) return "";
    std::string all;
    char line[512];
    while (fgets(line, sizeof line, p)) all += line;
    pclose(p);
    const std::string ours = "application.process.id = \"" + std::to_string(getpid()) + "\"";
    for (size_t at = all.find("Sink Input #"); at != std::string::npos;) {
        size_t next = all.find("Sink Input #", at + 1);
        std::string block = all.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (block.find(ours) != std::string::npos && block.find("media.name = \"Monitor\"") != std::string::npos) {
            size_t corked = block.find("Corked: ");
            return corked == std::string::npos ? "" : block.substr(corked + 8, block.find('\n', corked) - corked - 8);
        }
        at = next;
    }
    return "";
}

TEST(PulseMonitor, OffPlaysNothingWhileTheRingsClockRunsAndOnIsHeardHalfASecondLate) {
    EndpointRig r;
    ASSERT_TRUE(r.endpoints);
    PulseRingPlayer output(g_server);
    CSoundMonitor monitor(output, r.box);
    monitor.Listen(false);
    ASSERT_TRUE(monitor.Open(44100, 2));
    r.input->MatchDeviceToType(r.list, CSoundInput::kInputDesktop, 0);
    ASSERT_TRUE(r.input->Open(44100, 2, CSoundInput::kInputDesktop, r.list.GetCurSel()));

    // Off: the server holds no stream for the monitor (even a corked one
    // would set the sink's pace, and the server would play silence for it
    // every few milliseconds), and the ring's clock runs on in real time.
    EXPECT_EQ(MonitorCorked(), "");
    const uint64_t played0 = output.BytesPlayed();
    auto t0 = std::chrono::steady_clock::now();
    Sleep(700);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NEAR((output.BytesPlayed() - played0) / (44100.0 * 4), elapsed, 0.05);
    EXPECT_EQ(MonitorCorked(), "");

    // On, as the headphone button does it: the mixer's passes from now on
    // are heard half a second late.
    DrainWhileCapturing(r.input->Queue());
    monitor.Reset();
    monitor.Listen(true);
    EXPECT_EQ(MonitorCorked(), "no");
    WriteTonePasses(monitor, std::chrono::steady_clock::now());
    Sleep(700);
    std::vector<int16_t> heard = DrainWhileCapturing(r.input->Queue());
    auto first = std::find_if(heard.begin(), heard.end(), [](int16_t v) { return std::abs(v) >= 1000; });
    ASSERT_NE(first, heard.end()) << "the programme was never heard";
    // Half a second, and the output's and the capture's own latencies.
    EXPECT_NEAR(double(first - heard.begin()) / (44100 * 2), 0.55, 0.2);
    std::vector<int16_t> tone(first, first + std::min<long>(heard.end() - first, 44100));
    EXPECT_NEAR(pcm::MeasureTone(tone, 44100, 2, 0).hz, 1000, 10);
    r.input->Stop();
    monitor.Close();
    EXPECT_TRUE(r.box.shown.empty());
}

// A server that stops answering (stopped with SIGSTOP) while the console
// uses it. A settings change stops and reopens the input and the monitor:
// every step gives up within a few seconds and says so with the usual
// messages; once the server answers again, everything opens again. A
// watchdog lets the server go on after a long while, so that a step that
// waits for it without limit ends the test as a failure instead of hanging.
TEST(PulseStalled, NoStepWaitsForAServerThatStopsAnswering) {
    TestPulseServer own{TestPulseServer::Private{}};
    ASSERT_FALSE(own.Address().empty());
    const int pid = own.Pid();
    ASSERT_GT(pid, 0);
    EndpointRig r(own.Address());
    ASSERT_TRUE(r.endpoints);
    const int mic = IndexOf(r.list.entries, "Sine source at 440 Hz");
    ASSERT_TRUE(r.input->Open(44100, 1, CSoundInput::kInputMicrophone, mic));
    PulseRingPlayer output(own.Address());
    CSoundMonitor monitor(output, r.box);
    ASSERT_TRUE(monitor.Open(44100, 1));
    ASSERT_TRUE(WaitForBytes(*r.input, 1));

    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished; });
        kill(pid, SIGCONT);
    });
    auto seconds = [](auto step) {
        auto t0 = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    DeviceListModel list;
    bool opened = true, monitorOpened = true;
    int entries = -1;
    // The tick switches between the sound and the levels: it never waits.
    const double switching = seconds([&] {
        r.input->SetLevelOnly(true);
        r.input->SetLevelOnly(false);
    });
    const double stop = seconds([&] { r.input->Stop(); });
    const double close = seconds([&] { monitor.Close(); });
    const double open = seconds([&] { opened = r.input->Open(44100, 1, CSoundInput::kInputMicrophone, mic); });
    const double openMonitor = seconds([&] { monitorOpened = monitor.Open(44100, 1); });
    const double fill = seconds([&] { entries = r.input->FillDeviceList(list, mic); });
    {
        std::lock_guard lock(m);
        finished = true;
    }
    cv.notify_all();
    watchdog.join();

    const double kBound = 10;  // far above any one time-out, far below the watchdog
    EXPECT_LT(switching, 1.0) << "below one time-out (2 s) even on a loaded machine";
    EXPECT_LT(stop, kBound);
    EXPECT_LT(close, kBound);
    EXPECT_LT(open, kBound);
    EXPECT_LT(openMonitor, kBound);
    EXPECT_LT(fill, kBound);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(monitorOpened) << "the caller shows " << CSoundMonitor::kMsgOpenFailed;
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(r.box.shown, std::vector<std::string>{CSoundInput::kMsgCannotInit});

    // The server answers again: the same connection serves the next settings change.
    r.box.shown.clear();
    ASSERT_EQ(r.input->FillDeviceList(list, mic), int(r.list.entries.size()));
    ASSERT_TRUE(r.input->Open(44100, 1, CSoundInput::kInputMicrophone, mic));
    ASSERT_TRUE(WaitForBytes(*r.input, 44100));
    r.input->Stop();
    EXPECT_TRUE(monitor.Open(44100, 1));
    monitor.Close();
    EXPECT_TRUE(r.box.shown.empty());
}

// Where a sine of `hz` on one channel jumps: each sample is foretold from
// the two before it (a sine obeys x[n] = 2 cos w x[n-1] - x[n-2]), and a
// miss by more than `tolerance` is a jump; misses closer than a cycle
// together are one jump. Only frames [from, to) are judged.
std::vector<size_t> Jumps(const std::vector<int16_t>& s, uint32_t rate, int channels, int channel, double hz,
                          double tolerance, size_t from, size_t to) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    const size_t cycle = size_t(rate / hz);
    std::vector<size_t> jumps;
    auto at = [&](size_t f) { return double(s[f * channels + channel]); };
    for (size_t f = std::max<size_t>(from, 2); f < to && f < s.size() / channels; ++f) {
        if (std::abs(at(f) - k * at(f - 1) + at(f - 2)) <= tolerance) continue;
        if (jumps.empty() || f - jumps.back() > cycle) jumps.push_back(f);
    }
    return jumps;
}

// The mixer's part, as on air: every 30 ms tick a pass of whatever the
// capture side delivered since the last one (whole 25 ms packets, so the
// passes are 0, 25, 50 ms long as they fall), of one unbroken 440 Hz
// programme. The headphones (the null sink, recorded through its monitor)
// must carry it about half a second late with no gap and no repeat.
struct MonitorRun {
    double heardSeconds = 0;
    double judgedSeconds = 0;
    std::vector<double> jumps;  // seconds into the judged stretch
    uint32_t underflows = 0;    // the output ran dry: a gap of the machine's load, not of the monitor
};

void PlayProgrammeThroughTheMonitor(double seconds, MonitorRun& run) {
    EndpointRig r;
    ASSERT_TRUE(r.endpoints);
    PulseRingPlayer output(g_server);
    CSoundMonitor monitor(output, r.box);
    ASSERT_TRUE(monitor.Open(44100, 2));
    r.input->MatchDeviceToType(r.list, CSoundInput::kInputDesktop, 0);
    ASSERT_TRUE(r.input->Open(44100, 2, CSoundInput::kInputDesktop, r.list.GetCurSel()));
    for (int i = 0; i < 500 && output.BytesPlayed() < 44100 * 4 / 2; ++i) Sleep(10);
    ASSERT_GE(output.BytesPlayed(), 44100u * 4 / 2) << "the output does not play";
    Sleep(500);
    DrainWhileCapturing(r.input->Queue());

    const uint32_t packet = 44100 / 40;
    uint64_t written = 0;
    std::vector<int16_t> heard;
    auto record = [&] {
        std::vector<int16_t> more = DrainWhileCapturing(r.input->Queue());
        heard.insert(heard.end(), more.begin(), more.end());
    };
    const uint32_t underflows0 = output.Underflows();
    auto start = std::chrono::steady_clock::now();
    // The programme, then silence, as the mixer goes on writing after it.
    const uint64_t programme = uint64_t(seconds * 44100);
    for (int tick = 1; written < programme + 44100 * 3 / 2; ++tick) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(30 * tick));
        record();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t due = uint64_t(elapsed * 44100) / packet * packet;
        if (due <= written) continue;
        std::vector<int16_t> pass = pcm::Sine(44100, 440, 10000, size_t(due - written), 2, written);
        for (uint64_t f = std::max(written, programme); f < due; ++f)
            pass[2 * (f - written)] = pass[2 * (f - written) + 1] = 0;
        monitor.Write(pass.data(), uint32_t(pass.size() * 2));
        written = due;
    }
    run.underflows = output.Underflows() - underflows0;
    r.input->Stop();
    monitor.Close();
    record();
    EXPECT_TRUE(r.box.shown.empty());
    auto loud = [](int16_t v) { return std::abs(v) >= 3000; };
    auto first = std::find_if(heard.begin(), heard.end(), loud);
    ASSERT_NE(first, heard.end()) << "the programme was never heard";
    auto last = std::find_if(heard.rbegin(), heard.rend(), loud).base();
    const size_t from = size_t(first - heard.begin()) / 2 + 4410, to = size_t(last - heard.begin()) / 2 - 4410;
    run.heardSeconds = double(last - first) / (44100 * 2);
    run.judgedSeconds = double(to - from) / 44100;
    // 10,000 at 70 %: a sample foretold 5 % off is a jump.
    for (size_t j : Jumps(heard, 44100, 2, 0, 440, 350, from, to)) run.jumps.push_back(double(j - from) / 44100);
}

TEST(PulseMonitor, TheProgrammeIsHeardWithoutAGapOrARepeat) {
    // A run in which the output ran dry (the machine was too busy to feed
    // it) says nothing of the monitor: it is played again, up to three times.
    MonitorRun run;
    for (int attempt = 0; attempt < 3; ++attempt) {
        run = MonitorRun{};
        ASSERT_NO_FATAL_FAILURE(PlayProgrammeThroughTheMonitor(8, run));
        if (run.underflows == 0) break;
    }
    EXPECT_EQ(run.underflows, 0u) << "the output ran dry in every attempt";
    EXPECT_NEAR(run.heardSeconds, 8, 0.1) << "every pass heard once";
    std::string where;
    for (double j : run.jumps) where += " " + std::to_string(j).substr(0, 5);
    EXPECT_TRUE(run.jumps.empty()) << run.jumps.size() << " jumps in " << run.judgedSeconds << " s, at s:" << where;
}

// ---- ALSA ----

struct AlsaRig {
    AlsaWaveIn waveIn;
    AlsaMixer mixer;
    plat::ScriptedMessageBox box;
    plat::SystemClock clock;
    CSoundInput input{nullptr, waveIn, mixer, box, clock};
    explicit AlsaRig(std::vector<AlsaDevice> devices) : waveIn(devices), mixer(devices) { input.Init(); }
    ~AlsaRig() {
        input.Stop();
        // The pulse mixer set the server's source volume: put it back.
        input.SetDeviceIndex(0);
        input.SetSourceLevel(0, kSrcMicrophone, 0xFFFF, 0xFFFF);
    }
};

TEST(AlsaPulsePlugin, CapturesTheSineThroughThePulsePlugin) {
    for (uint8_t channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << int(channels) << " channels");
        AlsaRig r({AlsaDevice{"PulseAudio", "pulse:mic", "pulse:mic", "pulse", ""}});
        DeviceListModel list;
        EXPECT_FALSE(r.input.UsesCoreAudio());
        EXPECT_EQ(r.input.FillDeviceList(list, 0), 1);
        EXPECT_EQ(list.entries, std::vector<std::string>{"PulseAudio"});
        EXPECT_EQ(r.input.volumeMax - r.input.volumeMin, 0xFFFFu) << "from the Master volume";
        WaveInCaps caps;
        ASSERT_EQ(r.waveIn.GetDevCaps(0, caps), DeviceResult::Ok);
        EXPECT_EQ(caps.formats, 0xFFFu) << "the plugin takes every format";

        // A loaded machine can now and then put a stall of the server or of
        // the plugin into two seconds of capture; a fault of the capture
        // itself shows in every attempt.
        std::vector<int16_t> s;
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_TRUE(r.input.Open(22050, channels, CSoundInput::kInputMicrophone, 0));
            EXPECT_TRUE(r.box.shown.empty()) << r.box.shown.front();
            EXPECT_EQ(r.input.SampleRate(), 44100) << "the first format the device offers";
            const uint32_t second = 44100u * channels * 2;
            ASSERT_TRUE(WaitForBytes(r.input, second * 2)) << "only " << r.input.Queue().Snapshot().totalBytes;
            r.input.Stop();
            EXPECT_TRUE(r.box.shown.empty());
            s = Drain(r.input.Queue());
            // A server running at another rate resamples, and its resampler may
            // overshoot on the first samples: the tone is measured after 0.1 s.
            s.erase(s.begin(), s.begin() + std::min(s.size(), size_t(4410) * channels));
            bool steady = true;
            for (int ch = 0; ch < channels; ++ch)
                steady = steady && std::abs(pcm::MeasureTone(s, 44100, channels, ch, 4410).hz - 440.0) <= 3.0;
            if (steady) break;
        }
        // The capture element is at 70 % of the Master range; the server
        // applies its volume on a cubic scale: 0.7^3. For mono the plugin
        // asks the server to mix the stereo microphone down, and PipeWire's
        // downmix is 3 dB louder than PulseAudio's (on a sound card no
        // server stands between). The first tenth of a second may still
        // carry the server's start.
        const double downmix = channels == 1 && OnPipeWire() ? M_SQRT2 : 1.0;
        const double amplitude = 16383 * 0.7 * 0.7 * 0.7 * downmix;
        for (int ch = 0; ch < channels; ++ch) {
            pcm::Tone t = pcm::MeasureTone(s, 44100, channels, ch, 4410);
            EXPECT_NEAR(t.hz, 440.0, 3.0);
            EXPECT_NEAR(Amplitude(s, channels, ch, 4410), amplitude, amplitude * 0.05);
        }
    }
}

TEST(AlsaFilePlugin, DeliversTheFileInTenthSecondBuffers) {
    TempDir dir;
    // Half a second of stereo 16-bit: left counts up, right counts down.
    std::vector<int16_t> pcm(22050 * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        pcm[2 * i] = int16_t(i);
        pcm[2 * i + 1] = int16_t(-int(i));
    }
    std::ofstream(dir.File("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    std::string config = "pcm.tsbdjfile { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
                         dir.File("in.raw") + "\" format \"raw\" }";
    for (uint8_t channels : {2, 1}) {
        SCOPED_TRACE(testing::Message() << int(channels) << " channels");
        AlsaRig r({AlsaDevice{"File", "tsbdjfile", "tsbdjfile", "pulse", config}});
        ASSERT_TRUE(r.input.Open(44100, channels, CSoundInput::kInputMicrophone, 0));
        ASSERT_TRUE(WaitForBytes(r.input, uint32_t(pcm.size() * 2)));
        r.input.Stop();
        CBlockList::View v = r.input.Queue().Snapshot();
        EXPECT_EQ(v.head->length, 4410u * 2 * channels) << "100 ms per delivery";
        EXPECT_EQ(r.input.Format(), (PcmFormat{44100, channels, 16}));
        std::vector<int16_t> s = Drain(r.input.Queue());
        // The null device offers every format, so mono output records the
        // file as mono: its samples in order.
        ASSERT_GE(s.size(), pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(s[i], pcm[i]) << "sample " << i;
    }
}

// A device whose thread is stuck (here in a callback that does not return,
// as a read can hang while a card recovers) misses every command's time-out.
// Destroying it must neither end the program nor let the thread touch the
// buffers or call back once it goes on.
TEST(AlsaFilePlugin, ADeviceWhoseThreadHangsIsLeftBehindSafely) {
    TempDir dir;
    std::ofstream(dir.File("in.raw"), std::ios::binary) << std::string(44100 * 2, '\x11');
    const std::string config = "pcm.tsbdjfile { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
                               dir.File("in.raw") + "\" format \"raw\" }";
    AlsaWaveIn waveIn({AlsaDevice{"File", "tsbdjfile", "tsbdjfile", "pulse", config}});
    struct Hold {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        int data = 0;
    } hold;
    auto callback = [](WaveInMessage message, WaveBuffer*, void* instance) {
        auto* h = static_cast<Hold*>(instance);
        if (message != WaveInMessage::Data) return;
        std::unique_lock lock(h->m);
        ++h->data;
        h->cv.notify_all();
        h->cv.wait(lock, [&] { return h->release; });
    };
    std::unique_ptr<IWaveInDevice> device;
    ASSERT_EQ(waveIn.Open(0, PcmFormat{44100, 1, 16}, callback, &hold, device), DeviceResult::Ok);
    const uint32_t length = 4410 * 2;
    std::vector<std::vector<uint8_t>> memory(3, std::vector<uint8_t>(length, 0));
    std::vector<WaveBuffer> buffers(3);
    for (size_t i = 0; i < buffers.size(); ++i) {
        buffers[i] = WaveBuffer{memory[i].data(), length, 0, 0, 0};
        ASSERT_EQ(device->Prepare(&buffers[i]), DeviceResult::Ok);
        ASSERT_EQ(device->AddBuffer(&buffers[i]), DeviceResult::Ok);
    }
    ASSERT_EQ(device->Start(), DeviceResult::Ok);
    {
        std::unique_lock lock(hold.m);
        ASSERT_TRUE(hold.cv.wait_for(lock, std::chrono::seconds(5), [&] { return hold.data == 1; }));
    }
    device.reset();  // the thread is still held in the callback
    const std::vector<uint32_t> recorded = {buffers[1].bytesRecorded, buffers[2].bytesRecorded};
    std::fill(memory[1].begin(), memory[1].end(), 0);
    std::fill(memory[2].begin(), memory[2].end(), 0);
    {
        std::lock_guard lock(hold.m);
        hold.release = true;
    }
    hold.cv.notify_all();
    Sleep(300);  // a thread that went on would have filled the next buffer by now
    std::lock_guard lock(hold.m);
    EXPECT_EQ(hold.data, 1) << "no callback after the device is gone";
    EXPECT_EQ((std::vector<uint32_t>{buffers[1].bytesRecorded, buffers[2].bytesRecorded}), recorded);
    EXPECT_TRUE(std::all_of(memory[1].begin(), memory[1].end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace

namespace {

TEST(SoundSystem, ChoosesTheEndpointBackEndWhereAServerAnswers) {
    SoundSystem with = OpenSoundSystem(g_server);
    EXPECT_TRUE(with.endpoints);
    EXPECT_TRUE(with.waveIn && with.mixer);
    SoundSystem without = OpenSoundSystem("unix:/nonexistent/pulse/native");
    EXPECT_FALSE(without.endpoints) << "no server: the ALSA back-end";
    EXPECT_TRUE(without.waveIn && without.mixer);
    // The monitor output follows the input's side.
    EXPECT_TRUE(dynamic_cast<PulseRingPlayer*>(with.monitorOutput.get()));
    EXPECT_TRUE(dynamic_cast<AlsaRingPlayer*>(without.monitorOutput.get()));
}

// The ALSA monitor output, through the pulse plugin: it plays and counts.
TEST(AlsaPulsePlugin, RingPlayerReportsWhatIsPlayed) {
    std::vector<uint8_t> ring(44100 * 4, 0);
    AlsaRingPlayer output("pulse");
    ASSERT_TRUE(output.Open(PcmFormat{44100, 2, 16}, ring.data(), uint32_t(ring.size())));
    for (int i = 0; i < 500 && output.BytesPlayed() < 44100u * 4 / 10; ++i) Sleep(10);
    // The count moves in whole device periods, and a sound server may settle its
    // quantum in the first moments: judge the pace over two seconds after that.
    Sleep(500);
    const uint64_t played0 = output.BytesPlayed();
    auto t0 = std::chrono::steady_clock::now();
    Sleep(2000);
    const uint64_t played1 = output.BytesPlayed();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NEAR((played1 - played0) / (44100.0 * 4), wall, 0.15);
    EXPECT_EQ(output.Close(), DeviceResult::Ok);
    EXPECT_FALSE(output.IsOpen());
}

}  // namespace
