// A PulseAudio context on its own threaded main loop. Callers lock the loop
// around every call into the client library (Lock); Wait releases the lock
// until a callback signals. Every wait for the server is bounded: a server
// that stops answering makes the call fail, never hang.
#pragma once
#include <pulse/pulseaudio.h>

#include <functional>
#include <string>

namespace snd {

class PulseConnection {
public:
    PulseConnection() = default;
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects to `server` (empty: default). False when the server does not
    // answer within timeoutMs.
    bool Connect(const std::string& server, const char* clientName, int timeoutMs);

    pa_threaded_mainloop* Loop() const { return loop_; }
    pa_context* Context() const { return context_; }
    bool Alive();  // takes the lock
    void Lock() { pa_threaded_mainloop_lock(loop_); }
    void Unlock() { pa_threaded_mainloop_unlock(loop_); }
    void Wait() { pa_threaded_mainloop_wait(loop_); }
    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }
    // How long any one reply of the server is waited for.
    static constexpr int kReplyTimeoutMs = 2000;

    // With the lock held: waits until `op` is done, then unrefs it. False
    // when the operation was cancelled, the context failed or no reply came
    // within timeoutMs (the operation is then cancelled: its callback never
    // runs, so it may refer to the caller's stack).
    bool Await(pa_operation* op, int timeoutMs = kReplyTimeoutMs);
    // With the lock held: waits, releasing the lock, until `done` holds or
    // timeoutMs have passed. False on time-out. `done` is asked with the
    // lock held, after each signal of the loop.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kReplyTimeoutMs);

private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

class PulseLock {
public:
    explicit PulseLock(PulseConnection& c) : c_(c) { c_.Lock(); }
    ~PulseLock() { c_.Unlock(); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    PulseConnection& c_;
};

}  // namespace snd
