// Template 102: the console window.
#include <iterator>

#include "ConsoleControls.h"
#include "Templates.h"

namespace {

using plat::Kind;

// One-shot buttons in two rows of seven and bed buttons in two rows of four,
// 21 x 23 dialog units each, centred in their group boxes.
constexpr int kRowTop = 144;
// Distance between the two button rows: the 23-unit button height plus one unit of gap.
constexpr int kRowStep = 24;
constexpr int kShotLeft = 8;
constexpr int kBedLeft = 200;
// Distance between columns: the 21-unit button width plus one unit of gap. The seven shots span x
// 8 to 8 + 6*22 + 21 = 161, inside the ONE SHOT box (2 to 167), and the four beds span 200 to 287,
// inside the BGM box (196 to 292).
constexpr int kStep = 22;

// Lists the fixed controls first, then appends the 14 shot buttons and the 8 bed buttons at
// positions computed from the constants above. Labels and group boxes that have no ID of their own
// use -1.
plat::DialogTemplate Make() {
    using enum ConsoleControls::Id;
    plat::DialogTemplate t{ConsoleControls::kDialog, "Tsubame DJ", "MS UI Gothic", 9, 295, 197,
                           plat::kDsSysMenu | plat::kDsMinimizeBox | plat::kDsAppWindow, {}};
    auto& c = t.controls;
    // Assigning the braced list replaces the empty control vector, so the push_backs below must
    // come after it.
    c = {
        {-1, Kind::Static, "番組名", 4, 6, 21, 10},
        {kProgramName, Kind::Edit, "", 26, 4, 102, 14, plat::kAutoScroll},
        {kDetails, Kind::Button, "詳細", 130, 4, 21, 14},
        {-1, Kind::Static, "ID", 4, 22, 8, 10},
        {kServerId, Kind::Edit, "", 13, 20, 37, 14, plat::kAutoScroll},
        {-1, Kind::Static, "Pass", 53, 22, 16, 10},
        {kServerPass, Kind::Edit, "", 70, 20, 29, 14, plat::kAutoScroll | plat::kPassword},
        {kBroadcast, Kind::PushCheck, "放送する", 100, 20, 32, 14},
        {kTime, Kind::Static, "00:00:00", 2, 36, 130, 16, plat::kCenter},
        {-1, Kind::Static, "リスナー数", 2, 54, 46, 10},
        {kListeners, Kind::Static, "--", 50, 54, 82, 10},
        {kNoBehaviourStatic, Kind::Static, "--", 2, 66, 46, 36},
        {kNoBehaviourList, Kind::ListView, "", 50, 66, 82, 36},
        {-1, Kind::Static, "備考", 2, 104, 46, 10},
        {kNotes, Kind::Static, "--", 50, 104, 82, 10},
        {kSettings, Kind::Button, "設定", 2, 116, 22, 16},
        {kHelp, Kind::Button, "?", 26, 116, 10, 16},
        {kTalk, Kind::PushCheck, "話す", 40, 116, 26, 16},
        {kEcho, Kind::Button, "エコー", 69, 116, 21, 16},
        {kVoiceDown, Kind::Button, "犯人", 91, 116, 21, 16},
        {kTanuki, Kind::Button, "たぬき", 112, 116, 21, 16},
        {kGreyBox, Kind::Static, "", 135, 36, 16, 16, plat::kGrayRect},
        {kMonitor, Kind::PushCheck, "", 135, 19, 16, 15, plat::kImage},
        {kMeter, Kind::Custom, "", 135, 54, 16, 66, plat::kOwnerDraw},
        {-1, Kind::Static, "L", 136, 121, 7, 8},
        {-1, Kind::Static, "R", 144, 121, 7, 8},
        {-1, Kind::Static, "紹介曲", 154, 4, 68, 8},
        {-1, Kind::Static, "(↓にドラッグ&&ドロップ)", 154, 12, 68, 8},
        {-1, Kind::Static, "BGM", 226, 4, 66, 8},
        {-1, Kind::Static, "(↓にドラッグ&&ドロップ)", 226, 12, 66, 8},
        {kSongList, Kind::ListView, "", 153, 20, 68, 88},
        {kBgmList, Kind::ListView, "", 224, 20, 68, 88},
        {kSongStatus, Kind::Static, "STANDBY", 153, 108, 68, 8},
        {kSongPlay, Kind::PushCheck, "再生", 153, 116, 68, 16},
        {kBgmStatus, Kind::Static, "STANDBY", 224, 108, 67, 8},
        {kBgmPlay, Kind::PushCheck, "再生", 224, 116, 68, 16},
        {-1, Kind::GroupBox, "ONE SHOT", 2, 134, 165, 61},
        {-1, Kind::GroupBox, "BGM", 196, 134, 96, 61},
    };
    const auto& shots = ConsoleControls::kShotButtons;
    // Index k goes to column k % 7 and row k / 7. For k = 9 that is column 2, row 1, so x = 8 +
    // 2*22 = 52 and y = 144 + 24 = 168, and the button ends at 191, inside the box that ends at
    // 195.
    for (int k = 0; k < int(std::size(shots)); ++k)
        c.push_back({shots[k], Kind::Button, "", kShotLeft + (k % 7) * kStep, kRowTop + (k / 7) * kRowStep, 21, 23,
                     plat::kImage});
    const auto& beds = ConsoleControls::kBedButtons;
    // Beds use four columns: for b = 5 that is column 1, row 1, giving x = 200 + 22 = 222 and y =
    // 168. They are of PushCheck kind, where the shots are plain buttons.
    for (int b = 0; b < int(std::size(beds)); ++b)
        c.push_back({beds[b], Kind::PushCheck, "", kBedLeft + (b % 4) * kStep, kRowTop + (b / 4) * kRowStep, 21, 23,
                     plat::kImage});
    return t;
}

}  // namespace

const plat::DialogTemplate& ConsoleTemplate() {
    // Function-local static: Make runs only on the first call, and later calls return the same
    // object.
    static const plat::DialogTemplate t = Make();
    return t;
}
