// A listener of one Icecast mount that decodes what arrives, MP3 frame by
// MP3 frame, and notes when the first frame carrying each burst of the test
// signal arrived.
#pragma once
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace onair {

class AirListener {
public:
    ~AirListener() { Stop(); }
    // Tunes in to http://127.0.0.1:port/mount, trying again until the mount
    // answers or `timeoutMs` passes.
    // What arrives is also written to `copy` when one is named.
    bool Start(uint16_t port, const std::string& mount, int timeoutMs, const std::string& copy = "");
    void Stop();
    // Arrival times (Now()) of the frames in which a burst begins.
    std::vector<double> Onsets() const;
    uint64_t Bytes() const { return bytes_.load(); }
    // MP3 frames decoded so far.
    uint64_t Frames() const { return frames_.load(); }

private:
    void Run(int fd, FILE* copy);
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> bytes_{0};
    std::atomic<uint64_t> frames_{0};
    mutable std::mutex mutex_;
    std::vector<double> onsets_;
};

// The latency of each burst written at `written` within [from, to): the
// first onset after it (or at most 2 ms before it: stamps of two threads),
// if one arrives within a second. `missed` counts the
// bursts no onset followed.
std::vector<double> MatchBursts(const std::vector<double>& written, const std::vector<double>& onsets, double from,
                                double to, int* missed);

}  // namespace onair
