// Template 166: the information window (notices and hints).
#include "InfoControls.h"
#include "Templates.h"

const plat::DialogTemplate& InfoTemplate() {
    using enum InfoControls::Id;
    // Built once on the first call. kOkButton carries plat::kOkButton's value through
    // InfoControls, and the 60-unit multiline notice fills the space above the check box and OK.
    static const plat::DialogTemplate t{
        InfoControls::kDialog, "インフォメーション", "MS Shell Dlg", 8, 185, 92,
        plat::kDsToolWindow | plat::kDsTopMost | plat::kDsCentered | plat::kDsNoCloseBox,
        {
            {kText, plat::Kind::Static, "スタティック", 7, 7, 171, 60, plat::kMultiline},
            {kNoMoreBox, plat::Kind::CheckBox, "今後表示しない", 7, 73, 80, 12},
            {kOkButton, plat::Kind::DefButton, "OK", 128, 71, 50, 14},
        }};
    return t;
}
