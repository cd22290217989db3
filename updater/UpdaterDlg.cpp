/*
 * Runs update checks from the window's timer and shows their progress. Each tick runs one blocking
 * check, guarded so that ticks cannot overlap. SetRange picks a shift that fits the range into the
 * int of the progress bar, and SetPosition reuses that shift, so a range must be set before any
 * position.
 */
#include "UpdaterDlg.h"

#include <QIcon>
#include <QProgressBar>

#include <climits>

#include "UpdaterTemplate.h"

CupdaterDlg::CupdaterDlg(upd::CUpdateCheck& check, QWidget* parent)
    : plat::Dialog(UpdaterTemplate(), parent), check_(check) {}

bool CupdaterDlg::OnInitDialog() {
    setWindowIcon(QIcon(QString(":/icons/%1.png").arg(UpdaterControls::kIcon)));
    SetTimer(kTimerId, kTimerMs);
    return true;
}

void CupdaterDlg::OnTimer(int id) {
    if (id != kTimerId) return;
    // A tick that arrives while a check is still running returns here instead of starting a second
    // check.
    if (guard_ != 0) return;
    guard_ = 1;
    int result = check_.Run(*this);
    ++checks_;
    if (afterCheck) afterCheck(result);
    if (result != upd::kCheckAgain) {
        if (!IsEnded()) EndDialog(result);
        return;  // the guard stays taken
    }
    guard_ = 0;
}

void CupdaterDlg::SetRange(uint32_t low, uint32_t high) {
    high_ = high;
    shift_ = 0;
    while ((high >> shift_) > uint32_t(INT_MAX)) ++shift_;
    if (auto* bar = ItemAs<QProgressBar>(kProgress)) bar->setRange(int(low >> shift_), int(high >> shift_));
}

void CupdaterDlg::SetPosition(uint32_t position) {
    position_ = position;
    if (auto* bar = ItemAs<QProgressBar>(kProgress)) bar->setValue(int(position >> shift_));
}
