// Measures the local service as a gateway, with the real program:
//  - added latency: from a frame's last byte leaving the console's socket to
//    the frame's last byte reaching the server, over loopback, at real-time
//    pace (the server is a small one of our own that timestamps each frame;
//    every frame carries its number);
//  - CPU per second of audio: the service's CPU time while it relays a long
//    stream sent as fast as it takes it, over the seconds of audio relayed;
//  - the reconnect gap: a real Icecast killed under a broadcast and started
//    again; the time from it accepting connections to the mount being back,
//    and the whole gap in what reaches the server.
//   build/bench/gateway_measure [seconds of audio for the CPU figure]
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IcecastProcess.h"
#include "Loopback.h"
#include "Peers.h"
#include "RemoteStats.h"
#include "TempDir.h"
#include "UplinkUrl.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFrame = 417;  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
constexpr double kFrameSeconds = 1152.0 / 44100.0;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Frame `n`: a valid header, then its number, then filler.
std::string Frame(uint32_t n) {
    std::string frame(kFrame, char(0x55));
    frame[0] = char(0xff);
    frame[1] = char(0xfb);
    frame[2] = char(0x90);
    frame[3] = char(0x44);
    memcpy(&frame[4], &n, sizeof n);
    return frame;
}

// CPU seconds (user + system) of a process so far.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    if (fields.size() < 13) return 0;
    return double(atoll(fields[11].c_str()) + atoll(fields[12].c_str())) / double(sysconf(_SC_CLK_TCK));
}

// A source-side server just sufficient for libshout: answers every request
// head with 200, and after PUT or SOURCE timestamps each whole frame.
class FrameSink {
public:
    FrameSink() {
        port_ = peers::FreePort();
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port_);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(listener_, 16) != 0)
            port_ = 0;
        thread_ = std::thread(&FrameSink::Loop, this);
    }
    ~FrameSink() {
        stopping_ = true;
        thread_.join();
        for (auto& w : workers_) w.join();
        close(listener_);
    }
    uint16_t Port() const { return port_; }
    // When frame n arrived whole; a zero time point when it did not.
    Clock::time_point Arrived(uint32_t n) {
        std::lock_guard<std::mutex> hold(mutex_);
        return n < arrived_.size() ? arrived_[n] : Clock::time_point{};
    }
    uint64_t Frames() const { return frames_.load(); }

private:
    void Loop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) workers_.emplace_back(&FrameSink::Serve, this, fd);
        }
    }
    void Serve(int fd) {
        std::string buffer;
        bool streaming = false;
        char chunk[65536];
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            auto now = Clock::now();
            buffer.append(chunk, size_t(n));
            while (!streaming) {
                size_t end = buffer.find("\r\n\r\n");
                if (end == std::string::npos) break;
                std::string method = buffer.substr(0, buffer.find(' '));
                buffer.erase(0, end + 4);
                std::string answer = "HTTP/1.1 200 OK\r\nAllow: GET, PUT, SOURCE, OPTIONS\r\nContent-Length: 0\r\n\r\n";
                service::SendAll(fd, answer.data(), answer.size());
                streaming = method == "PUT" || method == "SOURCE";
            }
            if (!streaming) continue;
            size_t at = 0;
            while (buffer.size() - at >= kFrame) {
                uint32_t number;
                memcpy(&number, buffer.data() + at + 4, sizeof number);
                {
                    std::lock_guard<std::mutex> hold(mutex_);
                    if (arrived_.size() <= number) arrived_.resize(number + 1);
                    arrived_[number] = now;
                }
                ++frames_;
                at += kFrame;
            }
            buffer.erase(0, at);
        }
        close(fd);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> frames_{0};
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::vector<Clock::time_point> arrived_;
};

// The console's side: the probe, then the source login on a connection
// that then carries frames. -1 when the login failed.
int Login(uint16_t port, const std::string& id) {
    const std::string auth = "Authorization: Basic c291cmNlOnB3\r\n";  // source:pw
    int probe = service::ConnectLoopback(port);
    std::string head = "SOURCE /" + id + ".rnx ICE/1.0\r\n" + auth + "\r\n";
    service::SendAll(probe, head.data(), head.size());
    std::string answer;
    char buffer[256];
    ssize_t n;
    while ((n = recv(probe, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, size_t(n));
    close(probe);
    if (answer.compare(0, 12, "HTTP/1.0 200") != 0) return -1;
    int fd = service::ConnectLoopback(port);
    head = "SOURCE /" + id + ".mp3 ICE/1.0\r\ncontent-type: audio/mpeg\r\n" + auth +
           "ice-name: measure\r\nice-bitrate: 128\r\n\r\n";
    service::SendAll(fd, head.data(), head.size());
    return fd;
}

void Latency(TempDir& dir) {
    FrameSink sink;
    peers::LocalService gateway(dir.Path(),
                                {"--uplink", "icecast://source:pw@127.0.0.1:" + std::to_string(sink.Port()) + "/m.mp3",
                                 "--settings", dir.File("latency.conf")});
    int fd = Login(gateway.Port(), "latency");
    if (fd < 0) {
        fprintf(stderr, "login failed:\n%s\n", gateway.Output().c_str());
        return;
    }
    // Real-time pace: one frame every 26 ms for 10 s.
    const uint32_t count = 380;
    std::vector<Clock::time_point> sent(count);
    double cpuBefore = CpuSeconds(gateway.Pid());
    auto start = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i * kFrameSeconds * 1e6)));
        std::string frame = Frame(i);
        service::SendAll(fd, frame.data(), frame.size());
        sent[i] = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double cpu = CpuSeconds(gateway.Pid()) - cpuBefore;
    std::vector<double> latency;
    for (uint32_t i = 0; i < count; ++i) {
        auto arrived = sink.Arrived(i);
        if (arrived != Clock::time_point{}) latency.push_back(Ms(arrived - sent[i]));
    }
    close(fd);
    if (latency.empty()) {
        printf("added latency: no frame arrived\n");
        return;
    }
    std::sort(latency.begin(), latency.end());
    printf("added latency, console socket to server socket, %zu of %u frames at real-time pace:\n", latency.size(),
           count);
    printf("  median %.3f ms, 99th percentile %.3f ms, worst %.3f ms  (goal < 5 ms)\n", latency[latency.size() / 2],
           latency[latency.size() * 99 / 100], latency.back());
    printf("  CPU at real-time pace: %.3f s for %.1f s of audio (%.4f s per second of audio; clock ticks of %.0f ms)\n",
           cpu, count * kFrameSeconds, cpu / (count * kFrameSeconds), 1000.0 / double(sysconf(_SC_CLK_TCK)));
}

void Cpu(TempDir& dir, int seconds) {
    FrameSink sink;
    peers::LocalService gateway(dir.Path(),
                                {"--uplink", "icecast://source:pw@127.0.0.1:" + std::to_string(sink.Port()) + "/m.mp3",
                                 "--settings", dir.File("cpu.conf")});
    int fd = Login(gateway.Port(), "cpu");
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint32_t count = uint32_t(seconds / kFrameSeconds);
    std::string block;
    double before = CpuSeconds(gateway.Pid());
    auto start = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
        block += Frame(i);
        if (block.size() >= 16 * kFrame || i + 1 == count) {
            service::SendAll(fd, block.data(), block.size());
            block.clear();
            // At most 64 KB ahead of the server: what the gateway would drop
            // beyond that is not relayed and would flatter the figure.
            while ((uint64_t(i) + 1 - sink.Frames()) * kFrame > 48 * 1024)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    for (int i = 0; i < 200 && sink.Frames() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double cpu = CpuSeconds(gateway.Pid()) - before;
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    double audio = double(sink.Frames()) * kFrameSeconds;
    printf("CPU: %.3f s for %.0f s of audio relayed in %.2f s: %.5f s per second of audio (%.3f %% of a core)\n", cpu,
           audio, wall, cpu / audio, 100 * cpu / audio);
}

void Reconnect(TempDir& dir) {
    service::IcecastOptions options;
    options.port = peers::FreePort();
    options.sourcePassword = "pw";
    service::IcecastProcess icecast;
    if (!icecast.Start(options)) return;
    peers::LocalService gateway(dir.Path(),
                                {"--uplink", "icecast://source:pw@127.0.0.1:" + std::to_string(options.port),
                                 "--settings", dir.File("reconnect.conf")});
    int fd = Login(gateway.Port(), "gap");
    if (fd < 0) return;
    service::UplinkUrl url;
    std::string why;
    service::ParseUplinkUrl("icecast://127.0.0.1:" + std::to_string(options.port), url, why);
    auto onServer = [&] { return service::RemoteStats::ReadOnce(url, "", "/gap.mp3", 1000) >= 0; };
    // Frames at real-time pace on a thread of their own, as the console's.
    std::atomic<bool> stop{false};
    std::thread console([&] {
        auto start = Clock::now();
        for (uint32_t i = 0; !stop; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i * kFrameSeconds * 1e6)));
            std::string frame = Frame(i);
            if (!service::SendAll(fd, frame.data(), frame.size())) break;
        }
    });
    for (int i = 0; i < 100 && !onServer(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<double> gaps, wholeGaps;
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto killed = Clock::now();
        kill(icecast.Pid(), SIGKILL);
        icecast.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(500 * (round % 3)));
        if (!icecast.Start(options)) break;
        auto accepting = Clock::now();
        while (!onServer() && Ms(Clock::now() - accepting) < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gaps.push_back(Ms(Clock::now() - accepting));
        wholeGaps.push_back(Ms(Clock::now() - killed));
    }
    stop = true;
    console.join();
    close(fd);
    printf("reconnect gap, Icecast killed and started again (%zu rounds):\n", gaps.size());
    for (size_t i = 0; i < gaps.size(); ++i)
        printf("  round %zu: back on the server %.0f ms after it accepted; %.0f ms from the kill\n", i + 1, gaps[i],
               wholeGaps[i]);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    int seconds = argc > 1 ? atoi(argv[1]) : 7200;
    TempDir dir;
    Latency(dir);
    Cpu(dir, seconds);
    Reconnect(dir);
    return 0;
}
