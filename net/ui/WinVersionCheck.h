// CWinVersionCheck: the small window the console shows before its main
// window. It fetches the version text from the service's web site and ends
// with 1 (our version is current), 6 (another version: start the updater)
// or 2 (no valid answer after its message, or cancelled). The check runs
// inside the first timer tick and blocks the window while it runs.
// User-interface thread only.
#pragma once
#include <cstdint>
#include <string>

#include "Clock.h"
#include "Dialog.h"
#include "MessageBox.h"
#include "VersionCheckControls.h"

class CWinVersionCheck : public plat::Dialog {
public:
    using enum VersionCheckControls::Id;
    static constexpr int kTimerId = 777;
    static constexpr int kTimerMs = 300;

    // `host` and `port` name the web site; sleeps between attempts go
    // through `clock`, messages through `messages`.
    CWinVersionCheck(plat::IClock& clock, plat::IMessageBox& messages, std::string host, uint16_t port,
                     QWidget* parent = nullptr);

    // Attempts made by the last check (for tests).
    int Attempts() const { return attempts_; }

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;

private:
    void RunCheck();
    void SetProgress(int position);

    plat::IClock& clock_;
    plat::IMessageBox& messages_;
    std::string host_;
    uint16_t port_;
    // Counts ticks that reached the check: only the first one runs it; any
    // tick arriving while it runs (inside a message box) or after does
    // nothing.
    int entered_ = 0;
    int attempts_ = 0;
};

// Runs the version check window modally against http://host:port and
// returns its end code: 1 current, 6 another version, 2 failed or cancelled.
int RunVersionCheckDialog(plat::IClock& clock, plat::IMessageBox& messages, const std::string& host,
                          uint16_t port = 80);
