// Template 100: the about box.
#include "AboutControls.h"
#include "Templates.h"

const plat::DialogTemplate& AboutTemplate() {
    using enum AboutControls::Id;
    // The template is built once, on the first call, and every caller gets the same object. The
    // icon and link controls carry no text of their own, and positions are in dialog units within
    // the 190 x 70 box.
    static const plat::DialogTemplate t{
        AboutControls::kDialog, "バージョン情報 tsbdj", "MS UI Gothic", 9, 190, 70,
        plat::kDsSysMenu | plat::kDsCentered,
        {
            {kIcon, plat::Kind::Custom, "", 10, 10, 21, 20},
            {kVersion, plat::Kind::Static, "Tsubame DJ Version 2.00", 40, 10, 140, 8},
            {kCopyright, plat::Kind::Static, "Copyright (C) Kumoyama", 40, 22, 140, 8},
            {kLink, plat::Kind::Static, "", 40, 34, 140, 8},
            {plat::kOkButton, plat::Kind::DefButton, "OK", 133, 50, 50, 14},
        }};
    return t;
}
