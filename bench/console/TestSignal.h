// The known signal the measured broadcasters capture: a quiet 440 Hz tone
// with a loud 1 kHz burst every 1.5 s, 44.1 kHz stereo. A feeder writes it in
// real time into the sound server's pipe source and notes when each burst
// went in and when the sound server took its first byte out of the pipe.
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
// 10 ms; the feeder writes pieces of whole multiples of it, and a burst
// starts on a piece boundary.
constexpr uint32_t kPieceFrames = kRate / 100;
constexpr uint32_t kBurstPeriodFrames = kPieceFrames * 150;  // 1.5 s
constexpr uint32_t kBurstFrames = kPieceFrames * 6;          // 60 ms
constexpr int kQuietAmplitude = 600;
constexpr int kBurstAmplitude = 20000;

// `frames` frames of the signal from frame `first` on, interleaved; without
// `bursts`, the quiet tone alone.
std::vector<int16_t> RenderSignal(uint64_t first, size_t frames, bool bursts = true);

// Seconds on the monotonic clock (the clock both the feeder and the
// listeners stamp with).
double Now();

// One burst: when its piece was written into the pipe and when the pipe
// source began to read it (-1 when that was not seen: the pipe was full, or
// nobody read within half a second).
struct Burst {
    double written = 0;
    double read = -1;
    // The moment the sound server had it: `read` when seen, else `written`.
    double Source() const { return read >= 0 ? read : written; }
};

class SignalFeeder {
public:
    ~SignalFeeder() { Stop(); }
    // Opens the pipe (the sound server holds its other end) and starts
    // writing in real time, in pieces of `pieceMs` (a multiple of 10 that
    // divides the burst period: 10, 20, 30, 50...). A real microphone's
    // source hands its sound on in lumps of its own period; the pipe source
    // hands on each piece as it comes.
    bool Start(const std::string& fifo, int pieceMs = 10);
    void Stop();
    // Every burst so far.
    std::vector<Burst> Bursts() const;
    // Off: the quiet tone goes on where the bursts would come (a steady
    // input, whose meter does not move), and no burst is noted.
    void SetBursts(bool on) { bursts_on_ = on; }

private:
    void Run();
    // Waits until fewer than `pieceBytes` wait in the pipe, i.e. the reader
    // has taken the first byte of the piece written last; Now() then, or -1
    // once `limit` passes.
    double WaitUntilRead(size_t pieceBytes, double limit) const;
    int fd_ = -1;
    uint32_t pieceFrames_ = kPieceFrames;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> bursts_on_{true};
    mutable std::mutex mutex_;
    std::vector<Burst> bursts_;
};

}  // namespace onair
