/*
 * Runs a PulseAudio context on a threaded main loop and bounds every wait on it. Connect polls the
 * context's state until it is ready, has failed or the deadline passes; the three static callbacks
 * only signal the loop, so a thread parked in Wait wakes and checks again. WaitUntil and Await
 * expect the caller to hold the loop lock, and Await builds on WaitUntil. The destructor stops the
 * loop thread before it disconnects and frees the context.
 */
#include "PulseConnection.h"

#include <pulse/rtclock.h>

#include <chrono>
#include <thread>

namespace snd {

namespace {
void SignalLoop(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}
void SignalOperation(pa_operation*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}
void SignalTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}
}  // namespace

PulseConnection::~PulseConnection() {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::Connect(const std::string& server, const char* clientName, int timeoutMs) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName);
    if (!context_) return false;
    pa_context_set_state_callback(context_, SignalLoop, loop_);
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    // The state is polled every 5 ms with the lock released between checks, so a timeoutMs of 1000
    // gives about 200 checks.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Lock();
        pa_context_state_t state = pa_context_get_state(context_);
        Unlock();
        if (state == PA_CONTEXT_READY) return true;
        // A failed or terminated context ends the wait at once instead of at the deadline.
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool PulseConnection::Alive() {
    PulseLock lock(*this);
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    const pa_usec_t deadline = pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC;
    // A timer on the loop wakes the wait at the deadline when no callback does.
    pa_time_event* timer = pa_context_rttime_new(context_, deadline, SignalTimer, loop_);
    bool ok = false;
    // Any signal of the loop, not only this timer's, wakes Wait, so both `done` and the deadline
    // are checked again after each wake-up.
    while (!(ok = done()) && pa_rtclock_now() < deadline) {
        if (timer) {
            Wait();
        } else {
            // Without a timer this polls, releasing the lock so the loop thread can run callbacks
            // meanwhile.
            Unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Lock();
        }
    }
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return ok;
}

bool PulseConnection::Await(pa_operation* op, int timeoutMs) {
    if (!op) return false;
    pa_operation_set_state_callback(op, SignalOperation, loop_);
    if (!WaitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs))
        pa_operation_cancel(op);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    // The callback is cleared before the unref, so a later state change of the operation signals
    // nobody.
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    return done;
}

}  // namespace snd
