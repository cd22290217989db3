// The known signal the measured broadcasters capture: a quiet 440 Hz tone
// with a loud 1 kHz burst every 1.5 s, 44.1 kHz stereo. A feeder writes it in
// real time into the sound server's pipe source and notes when each burst
// went in.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace onair {

constexpr uint32_t kRate = 44100;
constexpr int kChannels = 2;
// Pieces of 10 ms; a burst starts on a piece boundary.
constexpr uint32_t kPieceFrames = kRate / 100;
constexpr uint32_t kBurstPeriodFrames = kPieceFrames * 150;  // 1.5 s
constexpr uint32_t kBurstFrames = kPieceFrames * 6;          // 60 ms
constexpr int kQuietAmplitude = 600;
constexpr int kBurstAmplitude = 20000;

// `frames` frames of the signal from frame `first` on, interleaved.
std::vector<int16_t> RenderSignal(uint64_t first, size_t frames);

// Seconds on the monotonic clock (the clock both the feeder and the
// listeners stamp with).
double Now();

class SignalFeeder {
public:
    ~SignalFeeder() { Stop(); }
    // Opens the pipe (the sound server holds its other end) and starts
    // writing in real time.
    bool Start(const std::string& fifo);
    void Stop();
    // When each burst so far had been written into the pipe.
    std::vector<double> BurstTimes() const;

private:
    void Run();
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<double> bursts_;
};

}  // namespace onair
