/*
 * The version check window runs the whole fetch inside its first timer tick, on the user-interface
 * thread. The progress bar moves one step per failed attempt. The dialog then ends with the
 * verdict, after a message when nothing was fetched or the text was too short.
 */
#include "WinVersionCheck.h"

#include <QProgressBar>

#include "HttpClient.h"
#include "Templates.h"
#include "VersionCheck.h"

CWinVersionCheck::CWinVersionCheck(plat::IClock& clock, plat::IMessageBox& messages, std::string host, uint16_t port,
                                   QWidget* parent)
    : plat::Dialog(VersionCheckTemplate(), parent),
      clock_(clock),
      messages_(messages),
      host_(std::move(host)),
      port_(port) {}

bool CWinVersionCheck::OnInitDialog() {
    SetTimer(kTimerId, kTimerMs);
    return true;
}

void CWinVersionCheck::OnTimer(int id) {
    if (id != kTimerId) return;
    if (entered_++ != 0) return;
    RunCheck();
}

void CWinVersionCheck::SetProgress(int position) {
    // Nothing happens when no progress bar item is found.
    if (auto* bar = ItemAs<QProgressBar>(kProgress)) bar->setValue(position);
}

void CWinVersionCheck::RunCheck() {
    if (auto* bar = ItemAs<QProgressBar>(kProgress)) bar->setRange(0, net::kFetchAttempts);
    SetProgress(0);
    net::CHttpClient client;
    std::string url = net::WebUrl(host_, port_, net::kVersionTextPath);
    attempts_ = 0;
    bool fetched = net::FetchWithRetries(client, url.c_str(), clock_, [this](int attempts) {
        attempts_ = attempts;
        SetProgress(attempts);
    });
    // The callback runs only after failed attempts. A success on the third attempt leaves
    // attempts_ at 2, and this makes it 3.
    if (fetched) ++attempts_;
    // Fills the bar whether or not the fetch succeeded.
    SetProgress(net::kFetchAttempts);
    if (!fetched) {
        messages_.Show(net::kCommunicationFailedText);
        EndDialog(net::kVersionFailed);
        return;
    }
    net::VersionCheckResult result = net::CompareVersionText(client.body, client.bodyLength);
    if (result == net::kVersionFailed) {
        messages_.Show(net::kMaintenanceText);
        EndDialog(net::kVersionFailed);
        return;
    }
    if (result == net::kVersionCurrent) KillTimer(kTimerId);
    EndDialog(result);
}

int RunVersionCheckDialog(plat::IClock& clock, plat::IMessageBox& messages, const std::string& host, uint16_t port) {
    CWinVersionCheck dialog(clock, messages, host, port);
    return dialog.DoModal();
}
