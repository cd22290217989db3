/*
 * Builds the window's layout once, in a function-local static, and hands out the same object by
 * reference on every call.
 */
#include "UpdaterTemplate.h"

#include "UpdaterControls.h"

const plat::DialogTemplate& UpdaterTemplate() {
    using enum UpdaterControls::Id;
    using plat::Kind;
    static const plat::DialogTemplate tmpl{
        UpdaterControls::kDialog,
        "",  // no caption
        "MS UI Gothic",
        9,
        200,
        78,
        plat::kDsCentered | plat::kDsSysMenu | plat::kDsMinimizeBox | plat::kDsAppWindow,
        {
            {-1, Kind::Static, "Tsubame DJ", 7, 7, 186, 10, plat::kCenter},
            {-1, Kind::Static, "プログラムのバージョンを新しくしています。", 7, 21, 186, 10, plat::kCenter},
            {kProgress, Kind::Progress, "", 7, 36, 186, 11},
            {plat::kCancelButton, Kind::Button, "キャンセル", 75, 55, 50, 14},
        },
    };
    return tmpl;
}
