#include "TestSignal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace onair {

std::vector<int16_t> RenderSignal(uint64_t first, size_t frames, bool bursts) {
    std::vector<int16_t> out(frames * kChannels);
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t n = first + i;
        const double t = double(n) / kRate;
        const bool burst = bursts && n % kBurstPeriodFrames < kBurstFrames;
        const double v = burst ? kBurstAmplitude * std::sin(2 * M_PI * 1000.0 * t)
                               : kQuietAmplitude * std::sin(2 * M_PI * 440.0 * t);
        for (int c = 0; c < kChannels; ++c) out[i * kChannels + c] = int16_t(std::lround(v));
    }
    return out;
}

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool SignalFeeder::Start(const std::string& fifo, int pieceMs) {
    pieceFrames_ = kPieceFrames * uint32_t(pieceMs / 10);
    if (pieceMs < 10 || pieceMs % 10 || kBurstPeriodFrames % pieceFrames_) return false;
    // Non-blocking: the pipe source reads only while something records, and
    // the signal must keep real time (and the feeder stay stoppable) when
    // nothing does.
    fd_ = open(fifo.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    stopping_ = false;
    thread_ = std::thread(&SignalFeeder::Run, this);
    return true;
}

void SignalFeeder::Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::vector<Burst> SignalFeeder::Bursts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return bursts_;
}

double SignalFeeder::WaitUntilRead(size_t pieceBytes, double limit) const {
    for (;;) {
        int waiting = 0;
        if (ioctl(fd_, FIONREAD, &waiting) != 0) return -1;
        const double now = Now();
        if (size_t(waiting) < pieceBytes) return now;
        if (now > limit) return -1;
        const timespec pause{0, 200'000};
        nanosleep(&pause, nullptr);
    }
}

void SignalFeeder::Run() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Absolute deadlines: a late piece is followed at once by the next, so
    // the signal keeps real time on a loaded machine.
    int64_t next = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    auto sleepUntil = [](int64_t at) {
        const timespec t{time_t(at / 1'000'000'000), long(at % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
    };
    uint64_t frame = 0;
    uint64_t burstCount = 0;
    int64_t shift = 0;
    while (!stopping_) {
        const bool bursts = bursts_on_;
        const bool burstPiece = bursts && frame % kBurstPeriodFrames == 0;
        if (burstPiece) {
            // The burst period is a whole number of 10 ms and of 30 ms: left
            // alone, every burst would meet a broadcaster's 10, 25 or 30 ms
            // cycles at the same point, and the figures would show one
            // arbitrary phase. Each burst moves the pieces from it on by a
            // different share of 30 ms instead: the burst's piece comes
            // later, or sooner after the one before it, and the sound after
            // the burst keeps its pace.
            const auto moved = int64_t(std::fmod(double(burstCount++) * 0.6180339887, 1.0) * 30e6);
            next += moved - shift;
            shift = moved;
            sleepUntil(next);
        }
        std::vector<int16_t> piece = RenderSignal(frame, pieceFrames_, bursts);
        const uint8_t* at = reinterpret_cast<const uint8_t*>(piece.data());
        size_t left = piece.size() * sizeof(int16_t);
        // A full pipe drops the rest of the piece: nobody is listening.
        while (left > 0) {
            ssize_t n = write(fd_, at, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) break;
            if (n <= 0) return;
            at += n;
            left -= size_t(n);
        }
        if (burstPiece) {
            Burst burst;
            burst.written = Now();
            // The pipe source reads when it is woken, in lumps of its own:
            // what waits in the pipe is delay of the rig, not of the
            // broadcaster that records. Watched closely for this one piece;
            // a late next piece follows at once (absolute deadlines).
            if (left == 0) burst.read = WaitUntilRead(piece.size() * sizeof(int16_t), burst.written + 0.5);
            std::lock_guard<std::mutex> hold(mutex_);
            bursts_.push_back(burst);
        }
        frame += pieceFrames_;
        next += int64_t(pieceFrames_ / kPieceFrames) * 10'000'000;
        sleepUntil(next);
    }
}

}  // namespace onair
