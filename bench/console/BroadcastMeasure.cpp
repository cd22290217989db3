// Measures a 60-second broadcast at 44.1 kHz stereo, 96 kbit/s, with the
// voice on, background music under it and a one-shot every five seconds:
//  - the console's CPU time per second of audio (every tick: meter, song
//    preparation, mixing, encoding, delivery, flushing, listener queries)
//    against the encoder library alone encoding the same amount of audio;
//  - the longest tick;
//  - the capture-to-socket latency: how much captured audio has not yet
//    left as MP3 frames when a tick hands frames to the socket.
// The capture side is simulated (30 ms of a 440 Hz voice per tick, as the
// capture thread would queue it); everything else is the real console with
// the real encoder library, streaming through the local service into Icecast.
//   QT_QPA_PLATFORM=offscreen build/bench/broadcast_measure [seconds]
#include <QApplication>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <algorithm>

#include "FakeConsoleBackends.h"
#include "MemoryProfile.h"
#include "Peers.h"
#include "Resources.h"
#include "ScriptedMessageBox.h"
#include "SongList.h"
#include "TempDir.h"
#include "TsbdjApp.h"
#include "TsbdjDlg.h"

namespace {

using enum ConsoleControls::Id;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kTickFrames = kRate * 30 / 1000;  // 30 ms per tick

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Voice(std::vector<int16_t>& pcm, uint64_t& phase) {
    for (uint32_t i = 0; i < kTickFrames; ++i, ++phase) {
        int16_t v = int16_t(9000 * std::sin(2 * M_PI * 440.0 * double(phase) / kRate));
        pcm[2 * i] = pcm[2 * i + 1] = v;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    InitImageResources();
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;
    const int ticks = seconds * 1000 / 30;

    TempDir site, work, runtime;
    peers::LocalService service(site.Path(), {}, site.File("service.err"));
    if (!service.Ok()) {
        fprintf(stderr, "cannot start the local service\n");
        return 1;
    }
    const uint16_t port = service.Port();
    if (!service.WaitForIcecast()) {
        fprintf(stderr, "the service's Icecast did not start\n");
        return 1;
    }

    std::string bgm = work.File("bgm.mp3");
    std::string make = "sox -n -r 44100 -c 2 -b 16 -t wav - synth 20 sine 660 vol 0.5 2>/dev/null | lame --quiet -b 128 - '" +
                       bgm + "'";
    if (system(make.c_str()) != 0) return 1;

    plat::SystemClock clock;
    plat::MemoryProfile profile;
    plat::SystemShell shell;
    plat::ScriptedMessageBox messages;
    plat::DlLibraryLoader libraries;
    plat::Platform platform{clock, profile, shell, messages, libraries, "/x/tsbdj", runtime.Path()};
    FakeConsoleBackends fakes;
    fakes.backends.streamHost = "127.0.0.1";
    fakes.backends.streamPort = port;
    profile.WriteString("Config", "InstallDir", TSBDJ_BIN_DIR);
    profile.WriteInt("Quality", "channel", 2);
    profile.WriteInt("Quality", "rateindex", 7);
    CTsbdjApp app(platform, fakes.backends);
    LoadSettings(app.settings, profile, shell, messages, "/x/tsbdj");
    app.mixBuffer = new int16_t[CTsbdjApp::kMixBufferBytes / 2];
    CTsbdjDlg dlg(app);
    app.mainWindow = &dlg;
    dlg.Create();
    dlg.KillTimer(CTsbdjDlg::kConsoleTimer);  // this program drives the ticks itself
    app.input->Stop();                         // and plays the capture side
    static_cast<CSongList*>(dlg.Item(kBgmList))->OnDropFiles({bgm});
    for (int i = 0; i < 200 && dlg.ItemText(kBgmStatus) != "READY"; ++i) dlg.ConsoleTick();

    dlg.SetItemText(kProgramName, "measure");
    dlg.SetItemText(kServerId, "measure");
    dlg.SetItemText(kServerPass, "tsbdj");
    dlg.CheckItem(kBroadcast, true);
    dlg.SendCommand(kBroadcast);
    if (!app.engine.onAir) {
        fprintf(stderr, "login failed: %s\n", messages.shown.empty() ? "" : messages.shown.back().c_str());
        return 1;
    }
    dlg.CheckItem(kTalk, true);
    dlg.SendCommand(kTalk);
    dlg.CheckItem(kBgmPlay, true);
    dlg.SendCommand(kBgmPlay);

    std::vector<int16_t> pcm(kTickFrames * 2);
    uint64_t phase = 0;
    uint64_t deliveredFrames = 0;
    double longestTickMs = 0, worstLatencyMs = 0, latencySum = 0;
    int latencySamples = 0;
    const double bytesPerSecond = app.settings.bitrateKbps * 1000.0 / 8.0;
    const uint64_t headStart = app.sentBytes;
    // What the mixer handed to the encoder, to encode again alone.
    std::vector<int16_t> mixed;
    mixed.reserve(size_t(seconds + 1) * kRate * 2);
    double cpuBefore = CpuSeconds();
    for (int t = 0; t < ticks && app.engine.onAir; ++t) {
        Voice(pcm, phase);
        app.input->Queue().Deliver(uint32_t(pcm.size() * 2), [&](uint8_t* data) { memcpy(data, pcm.data(), pcm.size() * 2); });
        deliveredFrames += kTickFrames;
        if (t % 167 == 0) dlg.SendCommand(CTsbdjDlg::kShotButtons[(t / 167) % 14]);
        uint64_t sentBefore = app.sentBytes;
        uint32_t queuedBefore = app.input->Queue().Snapshot().totalBytes;
        auto start = std::chrono::steady_clock::now();
        dlg.ConsoleTick();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        uint32_t taken = (queuedBefore - app.input->Queue().Snapshot().totalBytes) / 2;
        mixed.insert(mixed.end(), app.mixBuffer, app.mixBuffer + taken);
        longestTickMs = std::max(longestTickMs, ms);
        if (app.sentBytes != sentBefore) {
            double sentSeconds = double(app.sentBytes - headStart) / bytesPerSecond;
            double latency = (double(deliveredFrames) / kRate - sentSeconds) * 1000.0 + ms;
            worstLatencyMs = std::max(worstLatencyMs, latency);
            latencySum += latency;
            ++latencySamples;
        }
    }
    double consoleCpu = CpuSeconds() - cpuBefore;
    bool stayedOnAir = app.engine.onAir;
    dlg.CheckItem(kBroadcast, false);
    dlg.SendCommand(kBroadcast);

    // The encoder library alone on exactly the audio the mixer produced, in
    // the same pieces.
    Mp3Encoder alone;
    if (!alone.Open({kRate, kRate, 2, 96}, TSBDJ_BIN_DIR, libraries, shell)) return 1;
    cpuBefore = CpuSeconds();
    for (size_t at = 0; at < mixed.size(); at += kTickFrames * 2) {
        size_t n = std::min<size_t>(kTickFrames * 2, mixed.size() - at);
        alone.Encode(mixed.data() + at, uint32_t(n));
        alone.output.Clear();
    }
    double encoderCpu = CpuSeconds() - cpuBefore;
    alone.Close();

    printf("broadcast of %d s at 44.1 kHz stereo, 96 kbit/s, voice + background music + one-shots%s\n", seconds,
           stayedOnAir ? "" : " (CONNECTION LOST)");
    printf("  console CPU:          %.3f s  (%.4f s per second of audio)\n", consoleCpu, consoleCpu / seconds);
    printf("  encoder library alone: %.3f s  (%.4f s per second of audio)\n", encoderCpu, encoderCpu / seconds);
    printf("  ratio console / encoder: %.3f  (target <= 1.5)\n", consoleCpu / encoderCpu);
    printf("  longest tick: %.2f ms  (the tick period is 30 ms)\n", longestTickMs);
    printf("  capture-to-socket latency: worst %.0f ms, mean %.0f ms  (target < 250 ms)\n", worstLatencyMs,
           latencySamples ? latencySum / latencySamples : 0.0);
    app.input->Stop();
    app.monitor->Close();
    app.encoder.Close();
    app.mainWindow = nullptr;
    return 0;
}
