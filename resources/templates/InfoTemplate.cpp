// Template 166: the information window (notices and hints).
#include "Templates.h"

namespace templates {

const plat::DialogTemplate& InfoWindow() {
    static const plat::DialogTemplate t{
        166, "インフォメーション", "MS Shell Dlg", 8, 185, 92,
        plat::kDsToolWindow | plat::kDsTopMost | plat::kDsCentered | plat::kDsNoCloseBox,
        {
            {1044, plat::Kind::Static, "スタティック", 7, 7, 171, 60, plat::kMultiline},
            {1045, plat::Kind::CheckBox, "今後表示しない", 7, 73, 80, 12},
            {1, plat::Kind::DefButton, "OK", 128, 71, 50, 14},
        }};
    return t;
}

}  // namespace templates
