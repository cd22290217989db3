// MeterWatch: the input peaks on their way from the capture side to the
// level meter, and the meter's keeper while the console's tick sleeps.
//
// While the tick runs, deliveries raise two peaks that each tick takes (and
// clears) for the meter. When nothing on screen moves, the tick hands the
// meter's model over (Rest) and sleeps: each delivery is then fed to that
// model exactly as a tick would feed it, and as long as the lit rows stay
// those on screen nothing else happens. The first delivery that would
// change them (or lift a hold mark to another row) is left unapplied to the
// screen, the model stops taking deliveries and the caller wakes the
// user-interface thread, which takes the model back (Resume) and ticks on.
// Falls of a hold mark inside its bar show nothing and are done here; a
// fall that would show is left to the tick.
//
// Threads: Offer on the capture side; Rest, Resume and TakePeaks on the
// user-interface thread. One short lock; Offer never waits on the tick.
#pragma once
#include <cstdint>
#include <mutex>

#include "MeterModel.h"

class MeterWatch {
public:
    enum class Offered {
        Raised,  // the peaks wait for the next tick
        Kept,    // the resting meter took them; its picture is unchanged
        Wake,    // the resting meter took them and must be shown: wake the tick
    };

    // Capture side: the peaks of one delivery, at `now` (milliseconds).
    Offered Offer(uint16_t left, uint16_t right, uint32_t now);

    // User-interface thread. The two peaks since the last call; both cleared.
    void TakePeaks(uint16_t& left, uint16_t& right);
    uint16_t Peak(int channel) const;
    // The tick would sleep: `model` (as painted, or about to be) is kept
    // here and fed by every delivery. Refused (false) while peaks wait that
    // the model has not had: the tick must take them first.
    bool Rest(const MeterModel& model);
    // The tick runs again: a kept model is copied into `model` (true); the
    // peaks rise for the tick again.
    bool Resume(MeterModel& model);
    bool Resting() const;
    // Drops the peaks (a new capture starts).
    void ClearPeaks();

private:
    enum class State { Ticking, Resting, Woken };

    mutable std::mutex mutex_;
    State state_ = State::Ticking;
    uint16_t peaks_[2] = {0, 0};
    MeterModel model_{0};
    uint32_t shown_[2] = {0, 0};
};
