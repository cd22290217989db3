/*
 * Shows a heap-allocated modeless notice that frees itself on OK. Closing it clears the opener's
 * slot and, when the box is ticked, sets the suppress flag and saves the settings.
 */
#include "WinInfo.h"

#include "Templates.h"

CWinInfo::CWinInfo(std::function<void()> saveSettings)
    : plat::Dialog(InfoTemplate()), saveSettings_(std::move(saveSettings)) {}

CWinInfo* CWinInfo::OpenHint(QWidget* parent, const std::string& text, uint32_t* flag, CWinInfo** slot,
                             std::function<void()> saveSettings) {
    if ((slot && *slot) || (flag && *flag)) return nullptr;
    auto* info = new CWinInfo(std::move(saveSettings));
    info->suppressFlag = flag;
    info->ownerSlot = slot;
    info->Create(parent);
    info->SetText(text);
    info->show();
    if (slot) *slot = info;
    return info;
}

void CWinInfo::OnOK() {
    if (IsItemChecked(kNoMoreBox) && suppressFlag) {
        *suppressFlag = 1;
        if (saveSettings_) saveSettings_();
    }
    EndDialog(kOk);
    if (ownerSlot) *ownerSlot = nullptr;
    // deleteLater waits for the event loop, so the window is only freed after this handler has
    // returned.
    deleteLater();
}
