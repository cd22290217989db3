// CWinConfig: the settings dialog (template 130): stream quality, recording
// and sound input. It reads and writes the settings directly; OK checks the
// choices, applies them in order and writes all settings at once.
// User-interface thread only.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "Dialog.h"
#include "MessageBox.h"
#include "Settings.h"
#include "SettingsControls.h"
#include "Shell.h"

class CSoundInput;

class CWinConfig : public plat::Dialog {
    Q_OBJECT
public:
    using enum SettingsControls::Id;
    static constexpr const char* kBrowseTitle = "保存先のフォルダを指定してください。";

    // `applyQuality` applies the quality row (and shows it in the main
    // window); `saveSettings` writes every setting to the profile.
    CWinConfig(Settings& settings, CSoundInput& input, plat::IMessageBox& messages, plat::IShell& shell,
               std::function<void()> applyQuality, std::function<void()> saveSettings, QWidget* parent = nullptr);

    // The folder browser: returns nullopt when cancelled, an empty text for
    // a choice that has no path. Replaceable for tests.
    std::function<std::optional<std::string>(const std::string& title)> browseFolder;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void FillQualityList();
    void OnChannel(int clicked, int other);
    void OnRecord();
    void OnBrowse();
    void OnInputType(int clicked, int other);
    void OnDeviceChange();

    Settings& settings_;
    CSoundInput& input_;
    plat::IMessageBox& messages_;
    plat::IShell& shell_;
    std::function<void()> applyQuality_;
    std::function<void()> saveSettings_;
    int browsing_ = 0;
};
