// CupdaterDlg: the updater's only window. It shows the product name, a
// fixed label, a progress bar (attempts, then unpacking) and the cancel
// button, and runs one update check per tick of its 300 ms timer. A check
// that ends the window leaves the tick guard taken, so no later tick runs
// another; one that wrote an update without a self-update releases it and
// the next tick checks again from the version text.
// User-interface thread only.
#pragma once
#include <cstdint>
#include <functional>

#include "Dialog.h"
#include "UpdateCheck.h"
#include "UpdaterControls.h"

class CupdaterDlg : public plat::Dialog, public upd::IProgress {
public:
    using enum UpdaterControls::Id;
    static constexpr int kTimerId = 777;
    static constexpr int kTimerMs = 300;

    explicit CupdaterDlg(upd::CUpdateCheck& check, QWidget* parent = nullptr);

    // The progress bar; a range beyond the widget's reach is scaled down.
    void SetRange(uint32_t low, uint32_t high) override;
    void SetPosition(uint32_t position) override;
    uint32_t RangeHigh() const { return high_; }
    uint32_t Position() const { return position_; }

    // Called after every check with its result (tests watch the ticks).
    std::function<void(int result)> afterCheck;
    int Checks() const { return checks_; }

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;

private:
    upd::CUpdateCheck& check_;
    // Taken while a check runs; ticks that find it taken do nothing.
    int guard_ = 0;
    int checks_ = 0;
    uint32_t high_ = 0;
    uint32_t position_ = 0;
    int shift_ = 0;
};
