// Template 130: the settings dialog (sound quality, recording, sound input).
#include "SettingsControls.h"
#include "Templates.h"

// Every call returns the same static template object.
const plat::DialogTemplate& SettingsTemplate() {
    using enum SettingsControls::Id;
    using plat::Kind;
    // Built once on the first call. The quality box (x 7 to 122) and the recording box (x 128 to
    // 240) share the top row. The sound-input box spans x 7 to 185 below them, which leaves room
    // for OK and Cancel at x 190. Stereo/mono and microphone/desktop form two radio pairs, and the
    // device combo box and its label sit under the input pair.
    static const plat::DialogTemplate t{
        SettingsControls::kDialog, "設定", "MS Shell Dlg", 8, 247, 126, plat::kDsSysMenu | plat::kDsCentered,
        {
            {-1, Kind::GroupBox, "音質", 7, 4, 115, 78},
            {kStereo, Kind::Radio, "ステレオ", 14, 15, 45, 10, plat::kOwnGroup},
            {kMono, Kind::Radio, "モノラル", 62, 15, 45, 10, plat::kOwnGroup},
            {kQuality, Kind::ListBox, "", 14, 27, 100, 34},
            {-1, Kind::Static, "音質を高く設定すると、回線速度が遅いリスナーは聞くことができなくなります。", 14, 62,
             104, 18, plat::kMultiline},
            {-1, Kind::GroupBox, "放送内容の録音", 128, 4, 112, 78},
            {kRecord, Kind::CheckBox, "放送を録音する", 135, 15, 100, 10},
            {-1, Kind::Static, "保存先", 135, 29, 30, 8},
            {kFolder, Kind::Edit, "", 135, 39, 74, 13, plat::kAutoScroll},
            {kBrowse, Kind::Button, "参照", 211, 39, 24, 13},
            {-1, Kind::Static, "ファイル名は 年月日時分秒.mp3 になります。", 135, 56, 102, 18, plat::kMultiline},
            {-1, Kind::GroupBox, "サウンド入力の選択", 7, 84, 178, 38},
            {kMicOnly, Kind::Radio, "マイクのみ", 14, 94, 50, 10, plat::kOwnGroup},
            {kDesktop, Kind::Radio, "デスクトップ音 (Skypeなど)", 66, 94, 115, 10, plat::kOwnGroup},
            {kDeviceLabel, Kind::Static, "デバイス", 14, 107, 30, 8},
            {kDevice, Kind::ComboBox, "", 46, 105, 134, 13},
            {plat::kOkButton, Kind::DefButton, "OK", 190, 90, 50, 14},
            {plat::kCancelButton, Kind::Button, "キャンセル", 190, 107, 50, 14},
        }};
    return t;
}
