// CWinInfo: a small modeless notice window that stays on top, with an OK
// button and a "今後表示しない" box. Used for the start-up notice while
// the sound effects load, the talk hint and the headphone warning.
// User-interface thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "Dialog.h"
#include "InfoControls.h"

inline constexpr const char* kStartupNotice =
    "注意事項：\r\n[放送する]ボタンを連打すると、放送できなくなる場合があります。\r\n"
    "この場合、カウンターが表示されず、放送もできません。\r\n"
    "このような場合は、一度 TsubameDJ を立ち上げ直してください。\r\n～\r\n"
    "[設定]ボタンでサウンド入力を切り替えることができます。\r\n(Vista / Skype対応)\r\n\r\n";
inline constexpr const char* kTalkHint =
    "「話す」ボタンを押してマイクに話してください。\r\n\r\n"
    "「話す」ボタンが押されていない時は、マイクの音は放送されません。\r\n";
inline constexpr const char* kHeadphoneWarning =
    "放送中の内容をモニターする時は、必ず、ヘッドフォンを使用してください。\n"
    "ヘッドフォンを使用しないままモニターすると、スピーカーから出た音をマイクが拾い、"
    "ハウリング（キーンという音等）が発生する場合があります。\n"
    "モニターの内容は、実際の音よりも、若干遅れて聞こえます。\n";

class CWinInfo : public plat::Dialog {
    Q_OBJECT
public:
    using enum InfoControls::Id;

    // `saveSettings` writes all settings at once; it runs when the window is
    // closed with the box ticked and a flag to set.
    explicit CWinInfo(std::function<void()> saveSettings = {});

    // Set to 1 when the window is closed with the box ticked.
    uint32_t* suppressFlag = nullptr;
    // The opener's pointer to this window; set to null when it closes.
    CWinInfo** ownerSlot = nullptr;

    void SetText(const std::string& text) { SetItemText(kText, text); }

    // Opens a hint unless one is already open in `slot` or `flag` is set;
    // returns the window (also stored in *slot) or null.
    static CWinInfo* OpenHint(QWidget* parent, const std::string& text, uint32_t* flag, CWinInfo** slot,
                              std::function<void()> saveSettings);

protected:
    void OnOK() override;
    void OnCancel() override {}  // Esc leaves the notice up

private:
    std::function<void()> saveSettings_;
};
