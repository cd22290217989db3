// Template 159: the programme details dialog.
#include "DetailsControls.h"
#include "Templates.h"

// Built once on the first call. The five edits form one 170-unit column at x 70, stepping 15 units
// down from y 6, each with a 60-unit label at x 7; OK and Cancel stand to their right at x 246.
const plat::DialogTemplate& DetailsTemplate() {
    using enum DetailsControls::Id;
    using plat::Kind;
    // The bulletin-board URL lies above the genre, out of ID order.
    static const plat::DialogTemplate t{
        DetailsControls::kDialog, "放送内容の詳細設定", "MS Shell Dlg", 8, 302, 87, plat::kDsSysMenu | plat::kDsCentered,
        {
            {-1, Kind::Static, "番組名", 7, 8, 60, 8},
            {kName, Kind::Edit, "", 70, 6, 170, 12, plat::kAutoScroll},
            {-1, Kind::Static, "説明", 7, 23, 60, 8},
            {kDesc, Kind::Edit, "", 70, 21, 170, 12, plat::kAutoScroll},
            {-1, Kind::Static, "ホームページURL", 7, 38, 60, 8},
            {kUrl, Kind::Edit, "", 70, 36, 170, 12, plat::kAutoScroll},
            {-1, Kind::Static, "掲示板URL", 7, 53, 60, 8},
            {kUrl4bbs, Kind::Edit, "", 70, 51, 170, 12, plat::kAutoScroll},
            {-1, Kind::Static, "ジャンル", 7, 68, 60, 8},
            {kGenre, Kind::Edit, "", 70, 66, 170, 12, plat::kAutoScroll},
            {plat::kOkButton, Kind::DefButton, "OK", 246, 6, 50, 14},
            {plat::kCancelButton, Kind::Button, "キャンセル", 246, 23, 50, 14},
        }};
    // The object is static, so the returned reference stays valid for the rest of the program.
    return t;
}
