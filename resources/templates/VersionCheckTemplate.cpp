#include "VersionCheckTemplate.h"

namespace templates {

const plat::DialogTemplate& VersionCheck() {
    using plat::Kind;
    static const plat::DialogTemplate tmpl{
        kVersionCheckDialog,
        "",  // no caption: a modal frame only
        "MS UI Gothic",
        9,
        186,
        62,
        plat::kDsCentered | plat::kDsNoCloseBox,
        {
            {kVersionCheckLabel, Kind::Static, "バージョンの確認をしています。", 7, 8, 172, 10, plat::kCenter},
            {kVersionCheckProgress, Kind::Progress, "", 7, 22, 172, 11},
            {2, Kind::Button, "キャンセル", 68, 40, 50, 14},
        },
    };
    return tmpl;
}

}  // namespace templates
