// Template 162: the start-up version check, with no caption.
#include "Templates.h"
#include "VersionCheckControls.h"

const plat::DialogTemplate& VersionCheckTemplate() {
    using enum VersionCheckControls::Id;
    using plat::Kind;
    static const plat::DialogTemplate tmpl{
        VersionCheckControls::kDialog,
        "",  // no caption: a modal frame only
        "MS UI Gothic",
        9,
        186,
        62,
        plat::kDsCentered | plat::kDsNoCloseBox,
        {
            {kLabel, Kind::Static, "バージョンの確認をしています。", 7, 8, 172, 10, plat::kCenter},
            {kProgress, Kind::Progress, "", 7, 22, 172, 11},
            {plat::kCancelButton, Kind::Button, "キャンセル", 68, 40, 50, 14},
        },
    };
    return tmpl;
}
