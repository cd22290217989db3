// Measures the console program itself (build/bin/tsbdj, as a DJ runs it)
// on air, beside DarkIce streaming the same microphone to the same Icecast,
// with LAME's command line encoding the same audio as the floor:
//  - CPU of the whole process (every thread) before going on air (with the
//    signal's bursts, then with a steady tone that leaves the meter at
//    rest) and on air, per thread with its wake-ups, and the sound server's
//    CPU for it;
//  - the latency from a burst in the microphone (the moment the sound
//    server's pipe source read it) to the first MP3 frame carrying it at the
//    server: a tap in front of each broadcaster's server stamps the frames
//    as they arrive. A listener of Icecast hears them later, as Icecast
//    passes an MP3 stream on in packets of 1,400 bytes (up to 117 ms at
//    96 kbit/s); that figure is printed beside it. The stages that belong
//    to neither broadcaster (the pipe, the sound server's delivery, LAME's
//    own frame and look-ahead) are measured apart and printed too.
// Everything runs privately: a virtual display (Xvfb), a PulseAudio server
// whose microphone is a pipe source fed with a known signal, the local
// service with its Icecast, behind the console's tap on 127.0.0.1:80 (the
// address built into the console). The console is driven by mouse clicks on its window (xdotool).
// Port 80 must be free, so run it through bench/console/onair-measure, which
// gives it a network of its own.
//   onair_measure [--seconds N] [--idle-seconds N] [--rounds N] [--piece-ms N] [--headphones] [--keep]
// --piece-ms: the pieces the microphone's sound is written in (10 ms; 20,
// 30 or 50 stand for a source that hands on its sound in larger lumps).
// --headphones: the console is measured on air with the headphones on (its
// monitor then plays to the sound server's output); DarkIce has none.
// DarkIce runs twice a round: encoding as the console does (its quality
// 0.5 gives LAME quality 5, the console's) and as installed, with no
// quality given, where it leaves LAME at quality 9, the fastest and
// poorest (both read off LAME's lame_set_quality through a preloaded
// shim). The goal's ratio is against the first: the same stream from the
// same encoder, so that what differs is the broadcaster's own work.
#include <arpa/inet.h>
#include <fcntl.h>
#include <mpg123.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AirListener.h"
#include "ConsoleControls.h"
#include "LatencyStages.h"
#include "Peers.h"
#include "ProcessCpu.h"
#include "ServerTap.h"
#include "TempDir.h"
#include "Templates.h"
#include "TestSignal.h"

namespace {

using onair::Now;

struct Options {
    int seconds = 60;
    int idleSeconds = 20;
    int rounds = 1;
    int pieceMs = 10;
    bool headphones = false;
    bool keep = false;
};

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool WaitFor(const std::function<bool()>& ready, double seconds) {
    const double end = Now() + seconds;
    while (!ready()) {
        if (Now() > end) return false;
        Sleep(0.1);
    }
    return true;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Starts a shell command line (its last word exec'd, so that the pid is the
// program's own).
pid_t Start(const std::string& commandLine) { return peers::Spawn({"sh", "-c", "exec " + commandLine}); }

void End(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    peers::WaitExit(pid, 5000);
    pid = -1;
}

std::string Output(const std::string& commandLine) {
    std::string out;
    if (FILE* p = popen(commandLine.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool PortFree(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons(port);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    close(fd);
    return free;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---- the private world: display, sound server, service

struct World {
    std::string display;
    pid_t xvfb = -1;
    pid_t pulse = -1;
    std::string fifo;
    onair::SignalFeeder feeder;
    std::unique_ptr<peers::LocalService> service;
    // On 127.0.0.1:80 in front of the local service: the console's server.
    onair::ServerTap consoleTap;

    ~World() {
        feeder.Stop();
        consoleTap.Stop();
        if (service) service->Stop();
        End(pulse);
        End(xvfb);
    }
};

bool StartDisplay(World& w, const TempDir& work) {
    const std::string file = work.File("display");
    w.xvfb = Start("Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>" + Quote(file) + " 2>" +
                   Quote(work.File("xvfb.log")));
    if (!WaitFor([&] { return !TempDir::Read(file).empty(); }, 10)) return false;
    std::string number = TempDir::Read(file);
    number.erase(number.find_last_not_of("\n ") + 1);
    w.display = ":" + number;
    setenv("DISPLAY", w.display.c_str(), 1);
    return true;
}

bool StartSoundServer(World& w, const TempDir& work, int pieceMs) {
    const std::string runtime = work.File("rt");
    mkdir(runtime.c_str(), 0700);
    mkdir(work.File("home").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("HOME", work.File("home").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
    // The pipe source makes the pipe itself.
    w.fifo = work.File("mic.fifo");
    char pipeSource[512];
    snprintf(pipeSource, sizeof pipeSource,
             "module-pipe-source source_name=mic file=%s format=s16le rate=%u channels=%d "
             "source_properties=device.description=Microphone",
             w.fifo.c_str(), onair::kRate, onair::kChannels);
    w.pulse = Start("pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit "
                    "-L module-native-protocol-unix "
                    "-L 'module-null-sink sink_name=out sink_properties=device.description=Headphones' "
                    "-L " + Quote(pipeSource) + " >" + Quote(work.File("pulse.log")) + " 2>&1");
    if (!WaitFor([] { return system("pactl info >/dev/null 2>&1") == 0; }, 15)) return false;
    if (system("pactl set-default-source mic && pactl set-default-sink out") != 0) return false;
    return w.feeder.Start(w.fifo, pieceMs);
}

// ---- measuring one window of time

struct Window {
    double seconds = 0;
    double cpu = 0;     // the measured program, every thread
    double server = 0;  // the sound server, all of it
    std::vector<onair::ThreadCpu> threads;
    std::vector<onair::ThreadCpu> serverThreads;
    double threadSeconds = 0;  // the window the threads were read over (the last round's)
    std::vector<double> latencies;          // to the server
    std::vector<double> listenerLatencies;  // to a listener of Icecast
    std::vector<double> pipeWaits;          // written into the pipe until the pipe source read it
    int missed = 0, listenerMissed = 0;
    uint64_t bytes = 0;
    uint64_t arrivals = 0;  // receives of stream bytes at the tap
    std::vector<double> gaps;  // between them
};

// The bursts of [from, to) at the server's tap and at the listener, from
// the moment the sound server read each of them.
void Latencies(Window& w, const onair::SignalFeeder& feeder, const onair::ServerTap& tap,
               const onair::AirListener& listener, double from, double to) {
    std::vector<double> source;
    for (const onair::Burst& b : feeder.Bursts()) {
        source.push_back(b.Source());
        if (b.written >= from && b.written < to && b.read >= 0) w.pipeWaits.push_back(b.read - b.written);
    }
    w.latencies = onair::MatchBursts(source, tap.Onsets(), from, to, &w.missed);
    w.listenerLatencies = onair::MatchBursts(source, listener.Onsets(), from, to, &w.listenerMissed);
    const std::vector<double> arrivals = tap.Arrivals();
    double last = -1;
    for (double a : arrivals) {
        if (a < from || a >= to) continue;
        ++w.arrivals;
        if (last >= 0) w.gaps.push_back(a - last);
        last = a;
    }
}

// A process's CPU over a window: the sum of its threads' precise counts,
// unless the process's own total (in 10 ms clock ticks, too coarse for a
// window of seconds) shows more, as it does when a thread ended within it.
double ProcessSeconds(const onair::ProcessCpu& before, const onair::ProcessCpu& after,
                      const std::vector<onair::ThreadCpu>& threads) {
    double sum = 0;
    for (const onair::ThreadCpu& t : threads) sum += t.seconds;
    const double total = after.seconds - before.seconds;
    return total > sum + 0.02 ? total : sum;
}

Window Measure(pid_t pid, pid_t server, double seconds, const onair::AirListener* listener,
               const onair::ServerTap* tap, const onair::SignalFeeder& feeder) {
    Window w;
    const onair::ProcessCpu before = onair::ReadProcessCpu(pid), serverBefore = onair::ReadProcessCpu(server);
    const uint64_t bytesBefore = listener ? listener->Bytes() : 0;
    const double start = Now();
    Sleep(seconds);
    const double end = Now();
    const onair::ProcessCpu after = onair::ReadProcessCpu(pid), serverAfter = onair::ReadProcessCpu(server);
    w.seconds = end - start;
    w.threads = onair::ThreadsBetween(before, after);
    w.serverThreads = onair::ThreadsBetween(serverBefore, serverAfter);
    w.cpu = ProcessSeconds(before, after, w.threads);
    w.server = ProcessSeconds(serverBefore, serverAfter, w.serverThreads);
    w.threadSeconds = w.seconds;
    if (listener && tap) {
        w.bytes = listener->Bytes() - bytesBefore;
        // Bursts of the last second may still be on their way.
        Sleep(1.0);
        Latencies(w, feeder, *tap, *listener, start, end - 1.0);
    }
    return w;
}

double PerMinute(double seconds, const Window& w) { return w.seconds > 0 ? seconds * 60.0 / w.seconds : 0; }

void PrintThreads(const Window& w, bool server = false) {
    std::vector<onair::ThreadCpu> rows = server ? w.serverThreads : w.threads;
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.seconds > b.seconds; });
    for (const auto& t : rows)
        printf("      %s%-16s %7d %7.3f s/min %6.0f wake-ups/s\n", server ? "server " : "", t.name.c_str(), int(t.tid),
               w.threadSeconds > 0 ? t.seconds * 60.0 / w.threadSeconds : 0, double(t.sleeps) / w.threadSeconds);
}

// Adds a later round's window to the first; the threads stay the last
// round's.
void Add(Window& total, const Window& w) {
    total.seconds += w.seconds;
    total.cpu += w.cpu;
    total.server += w.server;
    total.threads = w.threads;
    total.serverThreads = w.serverThreads;
    total.threadSeconds = w.threadSeconds;
    total.latencies.insert(total.latencies.end(), w.latencies.begin(), w.latencies.end());
    total.listenerLatencies.insert(total.listenerLatencies.end(), w.listenerLatencies.begin(),
                                   w.listenerLatencies.end());
    total.pipeWaits.insert(total.pipeWaits.end(), w.pipeWaits.begin(), w.pipeWaits.end());
    total.gaps.insert(total.gaps.end(), w.gaps.begin(), w.gaps.end());
    total.arrivals += w.arrivals;
    total.missed += w.missed;
    total.listenerMissed += w.listenerMissed;
    total.bytes += w.bytes;
}

// ---- the console

const plat::ControlTemplate* Control(int id) {
    for (const auto& c : ConsoleTemplate().controls)
        if (c.id == id) return &c;
    return nullptr;
}

// Clicks the middle of control `id` of the console window. The window has
// the template's size in dialog units, so its pixel size gives the scale.
bool Click(const std::string& window, int id) {
    const plat::ControlTemplate* c = Control(id);
    if (!c) return false;
    std::string geometry = Output("xdotool getwindowgeometry --shell " + window);
    size_t w = geometry.find("WIDTH="), h = geometry.find("HEIGHT=");
    if (w == std::string::npos || h == std::string::npos) return false;
    const double sx = atof(geometry.c_str() + w + 6) / ConsoleTemplate().width;
    const double sy = atof(geometry.c_str() + h + 7) / ConsoleTemplate().height;
    const int x = int((c->x + c->width / 2.0) * sx), y = int((c->y + c->height / 2.0) * sy);
    char command[256];
    snprintf(command, sizeof command, "xdotool mousemove --window %s %d %d click 1", window.c_str(), x, y);
    return system(command) == 0;
}

void WriteConsoleSettings(const TempDir& work) {
    const std::string folder = work.File("config/Kumoyama");
    system(("mkdir -p " + Quote(folder)).c_str());
    std::ofstream conf(folder + "/tsbdj.conf");
    conf << "[Config]\nInstallDir=" << TSBDJ_BIN_DIR << "/\n"
         << "[Quality]\nchannel=dword:00000002\nrateindex=dword:00000007\n"
         << "[Record]\nisrec=dword:00000000\n"
         << "[SoundIN]\ntype=dword:00000000\ndevice=dword:00000000\n"
         << "[Server]\nid=bench\npass=tsbdj\n"
         << "[Program]\nname=bench\n"
         << "[Info]\nnm-mic=dword:00000001\nnm-monitor=dword:00000001\n";
    setenv("XDG_CONFIG_HOME", work.File("config").c_str(), 1);
}

void Screenshot(const World& w, const std::string& file) {
    (void)!system(("ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i " + w.display +
                   " -frames:v 1 " + Quote(file))
                      .c_str());
}

struct Broadcaster {
    Window idle;
    Window steady;  // not on air either, with the bursts left out of the signal
    Window onAir;
    bool ok = false;
};

using enum ConsoleControls::Id;

Broadcaster MeasureConsole(World& world, const TempDir& work, const Options& o) {
    Broadcaster b;
    WriteConsoleSettings(work);
    pid_t console = Start(Quote(std::string(TSBDJ_BIN_DIR) + "/tsbdj") + " >" + Quote(work.File("tsbdj.log")) +
                          " 2>&1");
    std::string window =
        Output("timeout 30 xdotool search --sync --onlyvisible --name '^Tsubame DJ - ' 2>/dev/null | head -n 1");
    if (window.empty()) {
        fprintf(stderr, "the console window did not open (see %s)\n", work.File("tsbdj.log").c_str());
        End(console);
        return b;
    }
    // Start-up (effects decoding) settles first.
    Sleep(3);
    printf("  console: %d s started, not on air...\n", o.idleSeconds);
    fflush(stdout);
    b.idle = Measure(console, world.pulse, o.idleSeconds, nullptr, nullptr, world.feeder);
    // The same with a steady input: the meter rests once the last burst's
    // hold mark has fallen (700 ms and 19 rows of 30 ms).
    printf("  console: %d s started, not on air, steady tone...\n", o.idleSeconds);
    fflush(stdout);
    world.feeder.SetBursts(false);
    Sleep(2);
    b.steady = Measure(console, world.pulse, o.idleSeconds, nullptr, nullptr, world.feeder);
    world.feeder.SetBursts(true);

    onair::AirListener listener;
    if (!Click(window, kBroadcast) || !listener.Start(world.service->IcecastPort(), "bench.mp3", 15000, work.File("console.mp3"))) {
        fprintf(stderr, "the console did not go on air\n");
        Screenshot(world, work.File("console-failed.png"));
        End(console);
        return b;
    }
    Click(window, kTalk);
    if (o.headphones) Click(window, kMonitor);
    Sleep(2);
    Screenshot(world, work.File("console-on-air.png"));
    printf("  console: %d s on air...\n", o.seconds);
    fflush(stdout);
    b.onAir = Measure(console, world.pulse, o.seconds, &listener, &world.consoleTap, world.feeder);
    Click(window, kBroadcast);
    listener.Stop();
    End(console);
    b.ok = true;
    return b;
}

// ---- DarkIce

// DarkIce's quality that sets LAME's quality to the console's (5).
constexpr const char* kDarkiceQualityAsConsole = "0.5";

// `quality`: DarkIce's quality setting, or empty to leave its own.
Broadcaster MeasureDarkice(World& world, const TempDir& work, const Options& o, const std::string& quality) {
    Broadcaster b;
    // DarkIce's server is Icecast itself; its tap stands in front of it.
    onair::ServerTap tap;
    if (!tap.Start(0, world.service->IcecastPort())) {
        fprintf(stderr, "the tap in front of Icecast did not start\n");
        return b;
    }
    const std::string config = work.File("darkice.cfg");
    {
        std::ofstream cfg(config);
        cfg << "[general]\nduration = 0\nbufferSecs = 1\nreconnect = no\nrealtime = no\n"
            << "[input]\ndevice = pulseaudio\npaSourceName = mic\nsampleRate = " << onair::kRate
            << "\nbitsPerSample = 16\nchannel = " << onair::kChannels << "\n"
            << "[icecast2-0]\nbitrateMode = cbr\nformat = mp3\nbitrate = 96\nserver = 127.0.0.1\nport = "
            << tap.Port() << "\npassword = tsbdj\nmountPoint = darkice.mp3\nname = bench\n";
        if (!quality.empty()) cfg << "quality = " << quality << "\n";
    }
    pid_t darkice = Start("darkice -c " + Quote(config) + " >" + Quote(work.File("darkice.log")) + " 2>&1");
    onair::AirListener listener;
    if (!listener.Start(world.service->IcecastPort(), "darkice.mp3", 15000, work.File("darkice.mp3"))) {
        fprintf(stderr, "DarkIce did not go on air (see %s)\n", work.File("darkice.log").c_str());
        End(darkice);
        return b;
    }
    Sleep(2);
    printf("  DarkIce%s: %d s on air...\n", quality.empty() ? " as installed" : "", o.seconds);
    fflush(stdout);
    b.onAir = Measure(darkice, world.pulse, o.seconds, &listener, &tap, world.feeder);
    listener.Stop();
    End(darkice);
    b.ok = true;
    return b;
}

// ---- LAME alone on the same audio

double LameSeconds(const TempDir& work, int seconds) {
    const std::string wav = work.File("floor.wav");
    {
        std::ofstream out(wav, std::ios::binary);
        const uint32_t dataBytes = uint32_t(seconds) * onair::kRate * onair::kChannels * 2;
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(onair::kChannels);
        u32(onair::kRate);
        u32(onair::kRate * onair::kChannels * 2);
        u16(onair::kChannels * 2);
        u16(16);
        out.write("data", 4);
        u32(dataBytes);
        for (int s = 0; s < seconds; ++s) {
            std::vector<int16_t> pcm = onair::RenderSignal(uint64_t(s) * onair::kRate, onair::kRate);
            out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
        }
    }
    // The console's stream exactly (encoder_output_test holds them byte for byte equal): 44.1 kHz out,
    // quality 5, no bit reservoir, no tag or ReplayGain analysis.
    pid_t lame = peers::Spawn({"lame", "--quiet", "-b", "96", "--cbr", "--resample", "44.1", "-q", "5", "--nores",
                               "--noreplaygain", "-t", wav, work.File("floor.mp3")});
    int status = 0;
    rusage usage{};
    if (lame <= 0 || wait4(lame, &status, 0, &usage) != lame || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Spread(const std::vector<double>& v) {
    if (v.empty()) return "none";
    auto sorted = v;
    std::sort(sorted.begin(), sorted.end());
    char text[96];
    // Whole milliseconds, rounded (a stamp a hair early reads 0, not -0).
    snprintf(text, sizeof text, "median %ld ms, min %ld, max %ld", std::lround(Median(sorted) * 1000),
             std::lround(sorted.front() * 1000), std::lround(sorted.back() * 1000));
    return text;
}

void PrintLatency(const char* who, const Window& w) {
    printf("    %s latency from the microphone:\n", who);
    printf("      to the server:  %s  (%zu bursts, %d missed)\n", Spread(w.latencies).c_str(), w.latencies.size(),
           w.missed);
    printf("      to a listener:  %s  (%zu bursts, %d missed; Icecast's 1,400-byte packets)\n",
           Spread(w.listenerLatencies).c_str(), w.listenerLatencies.size(), w.listenerMissed);
    printf("      sends reaching the server: %.1f a second, median gap %.0f ms\n",
           w.seconds > 0 ? double(w.arrivals) / w.seconds : 0, Median(w.gaps) * 1000);
}

// The stages of the rig and of LAME, which belong to neither broadcaster.
void PrintCommonStages(const Window& console, const Window& darkice, const std::vector<double>& recorder,
                       int recorderMissed, const std::vector<double>& lame) {
    std::vector<double> pipe = console.pipeWaits;
    pipe.insert(pipe.end(), darkice.pipeWaits.begin(), darkice.pipeWaits.end());
    printf("\nlatency stages outside the broadcasters (the figures above start where the first ends)\n");
    printf("  written into the pipe until the pipe source read it: %s\n", Spread(pipe).c_str());
    printf("  sound server to a recorder (25 ms fragments asked,\n"
           "    reading as the data comes):                        %s  (%zu bursts, %d missed)\n",
           Spread(recorder).c_str(), recorder.size(), recorderMissed);
    printf("  LAME's frame and look-ahead (the console's encoder,\n"
           "    audio needed after the burst's first sample):      %s\n",
           Spread(lame).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            o.seconds = std::max(5, atoi(argv[++i]));
        else if (a == "--idle-seconds" && i + 1 < argc)
            o.idleSeconds = std::max(2, atoi(argv[++i]));
        else if (a == "--rounds" && i + 1 < argc)
            o.rounds = std::max(1, atoi(argv[++i]));
        else if (a == "--piece-ms" && i + 1 < argc && (o.pieceMs = atoi(argv[++i])) > 0 && o.pieceMs % 10 == 0 &&
                 1500 % o.pieceMs == 0)
            continue;
        else if (a == "--headphones")
            o.headphones = true;
        else if (a == "--keep")
            o.keep = true;
        else {
            fprintf(stderr, "usage: onair_measure [--seconds N] [--idle-seconds N] [--rounds N] [--piece-ms 10|20|30|50] "
                            "[--headphones] [--keep]\n");
            return 2;
        }
    }
    if (!PortFree(80)) {
        fprintf(stderr, "port 80 is taken: run this through bench/console/onair-measure, which gives it a\n"
                        "network of its own\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    mpg123_init();
    TempDir work;
    World world;
    if (!StartDisplay(world, work)) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    if (!StartSoundServer(world, work, o.pieceMs)) {
        fprintf(stderr, "PulseAudio with the pipe microphone did not start (see %s)\n",
                work.File("pulse.log").c_str());
        return 1;
    }
    const std::string serviceAt = "127.0.0.1:" + std::to_string(peers::FreePort());
    world.service = std::make_unique<peers::LocalService>(std::string(TSBDJ_BIN_DIR) + "/../service-root",
                                                          std::vector<std::string>{"--listen", serviceAt},
                                                          work.File("service.err"));
    if (!world.service->Ok() || !world.service->WaitForIcecast()) {
        fprintf(stderr, "the local service or its Icecast did not start (see %s)\n", work.File("service.err").c_str());
        return 1;
    }
    if (!world.consoleTap.Start(80, world.service->Port())) {
        fprintf(stderr, "the tap on port 80 did not start\n");
        return 1;
    }

    printf("On air at 44.1 kHz stereo, 96 kbit/s, from a pipe microphone (a 440 Hz tone with a 1 kHz burst\n"
           "every 1.5 s, written in pieces of %d ms), to one Icecast; CPU in seconds per minute.\n",
           o.pieceMs);
    if (o.headphones) printf("The console is on air with its headphones on.\n");
    printf("  sound server alone: %d s...\n", o.idleSeconds);
    fflush(stdout);
    Window serverAlone = Measure(world.pulse, world.pulse, o.idleSeconds, nullptr, nullptr, world.feeder);
    const double serverBase = PerMinute(serverAlone.cpu, serverAlone);

    // Rounds alternate the two, so that a change in the machine's load
    // falls on both.
    Broadcaster console, darkice, darkiceAsInstalled;
    double lame = 0;
    for (int round = 0; round < o.rounds; ++round) {
        if (o.rounds > 1) printf("round %d of %d\n", round + 1, o.rounds);
        Broadcaster c = MeasureConsole(world, work, o);
        Broadcaster d = MeasureDarkice(world, work, o, kDarkiceQualityAsConsole);
        Broadcaster di = MeasureDarkice(world, work, o, "");
        if (o.rounds > 1 && c.ok && d.ok && di.ok) {
            const double cc = PerMinute(c.onAir.cpu, c.onAir), dc = PerMinute(d.onAir.cpu, d.onAir),
                         dic = PerMinute(di.onAir.cpu, di.onAir);
            printf("  round %d: console %.3f s/min on air (%.3f before), DarkIce %.3f: ratio %.2f; "
                   "DarkIce as installed %.3f: ratio %.2f\n",
                   round + 1, cc, PerMinute(c.idle.cpu, c.idle), dc, dc > 0 ? cc / dc : 0, dic,
                   dic > 0 ? cc / dic : 0);
            fflush(stdout);
        }
        if (round == 0 || !c.ok || !d.ok || !di.ok) {
            console = c;
            darkice = d;
            darkiceAsInstalled = di;
            if (!c.ok || !d.ok || !di.ok) break;
        } else {
            Add(console.idle, c.idle);
            Add(console.steady, c.steady);
            Add(console.onAir, c.onAir);
            Add(darkice.onAir, d.onAir);
            Add(darkiceAsInstalled.onAir, di.onAir);
        }
        lame += LameSeconds(work, o.seconds) * 60.0 / o.seconds / o.rounds;
    }
    // Measured alone, after the broadcasters, so that the CPU figures stay
    // theirs.
    printf("  the sound server's delivery to a recorder: %d s...\n", o.idleSeconds);
    fflush(stdout);
    int recorderMissed = 0;
    const std::vector<double> recorder =
        onair::ServerToRecorder(world.feeder, std::max(o.idleSeconds, 10), 25000, &recorderMissed);
    const std::vector<double> encoderShare = onair::EncoderLookAhead(TSBDJ_BIN_DIR, 20);

    printf("\nsound server with no client: %.3f s/min\n", serverBase);
    if (console.ok) {
        printf("console (build/bin/tsbdj)\n");
        printf("  started, not on air: %.3f s/min; sound server for it %.3f s/min\n",
               PerMinute(console.idle.cpu, console.idle), PerMinute(console.idle.server, console.idle) - serverBase);
        PrintThreads(console.idle);
        PrintThreads(console.idle, true);
        printf("  started, not on air, steady tone (the meter at rest): %.3f s/min; sound server for it %.3f s/min\n",
               PerMinute(console.steady.cpu, console.steady),
               PerMinute(console.steady.server, console.steady) - serverBase);
        PrintThreads(console.steady);
        printf("  on air: %.3f s/min; sound server for it %.3f s/min; %.1f kbit/s reached the listener\n",
               PerMinute(console.onAir.cpu, console.onAir),
               PerMinute(console.onAir.server, console.onAir) - serverBase,
               double(console.onAir.bytes) * 8 / 1000 / console.onAir.seconds);
        PrintThreads(console.onAir);
        PrintThreads(console.onAir, true);
        PrintLatency("console", console.onAir);
    }
    auto printDarkice = [&](const Broadcaster& b, const char* title) {
        if (!b.ok) return;
        printf("%s\n", title);
        printf("  on air: %.3f s/min; sound server for it %.3f s/min; %.1f kbit/s reached the listener\n",
               PerMinute(b.onAir.cpu, b.onAir), PerMinute(b.onAir.server, b.onAir) - serverBase,
               double(b.onAir.bytes) * 8 / 1000 / b.onAir.seconds);
        PrintThreads(b.onAir);
        PrintThreads(b.onAir, true);
        PrintLatency("DarkIce", b.onAir);
    };
    printDarkice(darkice, "DarkIce, encoding as the console does (quality = 0.5: LAME quality 5)");
    printDarkice(darkiceAsInstalled, "DarkIce as installed (no quality given: LAME quality 9)");
    printf("LAME's command line on the same audio: %.3f s/min\n", lame);
    PrintCommonStages(console.onAir, darkice.onAir, recorder, recorderMissed, encoderShare);
    if (console.ok && darkice.ok) {
        const double c = PerMinute(console.onAir.cpu, console.onAir), d = PerMinute(darkice.onAir.cpu, darkice.onAir);
        const double cs = PerMinute(console.onAir.server, console.onAir) - serverBase;
        const double ds = PerMinute(darkice.onAir.server, darkice.onAir) - serverBase;
        printf("\nratios (goal in brackets)\n");
        const double di = PerMinute(darkiceAsInstalled.onAir.cpu, darkiceAsInstalled.onAir);
        printf("  console CPU on air / DarkIce:              %.2f  (<= 1)\n", d > 0 ? c / d : 0);
        printf("    / DarkIce as installed (LAME quality 9): %.2f\n", di > 0 ? c / di : 0);
        printf("  console CPU on air / LAME alone:           %.2f\n", lame > 0 ? c / lame : 0);
        printf("  DarkIce CPU on air / LAME alone:           %.2f\n", lame > 0 ? d / lame : 0);
        printf("  sound server for console / for DarkIce:    %.2f  (<= 1)\n", ds > 0 ? cs / ds : 0);
        printf("  console before going on air:               %.3f s/min  (< 0.1)\n",
               PerMinute(console.idle.cpu, console.idle));
        printf("    the same with a steady tone:             %.3f s/min  (< 0.1)\n",
               PerMinute(console.steady.cpu, console.steady));
        printf("  latency to the server, console / DarkIce:  %.2f  (console median < 90 ms: %.0f ms)\n",
               Median(darkice.onAir.latencies) > 0 ? Median(console.onAir.latencies) / Median(darkice.onAir.latencies)
                                                   : 0,
               Median(console.onAir.latencies) * 1000);
    }
    if (o.keep) {
        const std::string kept = work.Path() + ".kept";
        (void)!system(("cp -r " + Quote(work.Path()) + " " + Quote(kept)).c_str());
        printf("logs and the on-air screenshot kept in %s\n", kept.c_str());
    }
    return console.ok && darkice.ok && darkiceAsInstalled.ok ? 0 : 1;
}
