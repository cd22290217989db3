// Template 102: the console window.
#include "Templates.h"

namespace templates {
namespace {

using plat::Kind;

// One-shot buttons in two rows of seven and bed buttons in two rows of four,
// 21 x 23 dialog units each, centred in their group boxes.
constexpr int kRowTop = 144;
constexpr int kRowStep = 24;
constexpr int kShotLeft = 8;
constexpr int kBedLeft = 200;
constexpr int kStep = 22;

plat::DialogTemplate Make() {
    plat::DialogTemplate t{102, "Tsubame DJ", "MS UI Gothic", 9, 295, 197,
                           plat::kDsSysMenu | plat::kDsMinimizeBox | plat::kDsAppWindow, {}};
    auto& c = t.controls;
    c = {
        {-1, Kind::Static, "番組名", 4, 6, 21, 10},
        {1009, Kind::Edit, "", 26, 4, 102, 14, plat::kAutoScroll},
        {1038, Kind::Button, "詳細", 130, 4, 21, 14},
        {-1, Kind::Static, "ID", 4, 22, 8, 10},
        {1010, Kind::Edit, "", 13, 20, 37, 14, plat::kAutoScroll},
        {-1, Kind::Static, "Pass", 53, 22, 16, 10},
        {1011, Kind::Edit, "", 70, 20, 29, 14, plat::kAutoScroll | plat::kPassword},
        {1012, Kind::PushCheck, "放送する", 100, 20, 32, 14},
        {1013, Kind::Static, "00:00:00", 2, 36, 130, 16, plat::kCenter},
        {-1, Kind::Static, "リスナー数", 2, 54, 46, 10},
        {1022, Kind::Static, "--", 50, 54, 82, 10},
        {1046, Kind::Static, "--", 2, 66, 46, 36},
        {1020, Kind::ListView, "", 50, 66, 82, 36},
        {-1, Kind::Static, "備考", 2, 104, 46, 10},
        {1021, Kind::Static, "--", 50, 104, 82, 10},
        {1019, Kind::Button, "設定", 2, 116, 22, 16},
        {1023, Kind::Button, "?", 26, 116, 10, 16},
        {1000, Kind::PushCheck, "話す", 40, 116, 26, 16},
        {1024, Kind::Button, "エコー", 69, 116, 21, 16},
        {1026, Kind::Button, "犯人", 91, 116, 21, 16},
        {1027, Kind::Button, "たぬき", 112, 116, 21, 16},
        {1014, Kind::Static, "", 135, 36, 16, 16, plat::kGrayRect},
        {1044, Kind::PushCheck, "", 135, 19, 16, 15, plat::kImage},
        {1025, Kind::Custom, "", 135, 54, 16, 66, plat::kOwnerDraw},
        {-1, Kind::Static, "L", 136, 121, 7, 8},
        {-1, Kind::Static, "R", 144, 121, 7, 8},
        {-1, Kind::Static, "紹介曲", 154, 4, 68, 8},
        {-1, Kind::Static, "(↓にドラッグ&&ドロップ)", 154, 12, 68, 8},
        {-1, Kind::Static, "BGM", 226, 4, 66, 8},
        {-1, Kind::Static, "(↓にドラッグ&&ドロップ)", 226, 12, 66, 8},
        {1003, Kind::ListView, "", 153, 20, 68, 88},
        {1001, Kind::ListView, "", 224, 20, 68, 88},
        {1015, Kind::Static, "STANDBY", 153, 108, 68, 8},
        {1004, Kind::PushCheck, "再生", 153, 116, 68, 16},
        {1016, Kind::Static, "STANDBY", 224, 108, 67, 8},
        {1002, Kind::PushCheck, "再生", 224, 116, 68, 16},
        {-1, Kind::GroupBox, "ONE SHOT", 2, 134, 165, 61},
        {-1, Kind::GroupBox, "BGM", 196, 134, 96, 61},
    };
    const int shots[14] = {1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1045, 1047, 1048, 1049, 1050};
    for (int k = 0; k < 14; ++k)
        c.push_back({shots[k], Kind::Button, "", kShotLeft + (k % 7) * kStep, kRowTop + (k / 7) * kRowStep, 21, 23,
                     plat::kImage});
    const int beds[8] = {1039, 1040, 1041, 1042, 1043, 1051, 1052, 1053};
    for (int b = 0; b < 8; ++b)
        c.push_back({beds[b], Kind::PushCheck, "", kBedLeft + (b % 4) * kStep, kRowTop + (b / 4) * kRowStep, 21, 23,
                     plat::kImage});
    return t;
}

}  // namespace

const plat::DialogTemplate& ConsoleWindow() {
    static const plat::DialogTemplate t = Make();
    return t;
}

}  // namespace templates
