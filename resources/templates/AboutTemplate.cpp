// Template 100: the about box.
#include "Templates.h"

namespace templates {

const plat::DialogTemplate& AboutBox() {
    static const plat::DialogTemplate t{
        100, "バージョン情報 tsbdj", "MS UI Gothic", 9, 190, 70,
        plat::kDsSysMenu | plat::kDsCentered,
        {
            {1041, plat::Kind::Custom, "", 10, 10, 21, 20},  // application icon
            {1042, plat::Kind::Static, "Tsubame DJ Version 2.00", 40, 10, 140, 8},
            {1043, plat::Kind::Static, "Copyright (C) Kumoyama", 40, 22, 140, 8},
            {1040, plat::Kind::Static, "", 40, 34, 140, 8},  // web-site link
            {1, plat::Kind::DefButton, "OK", 133, 50, 50, 14},
        }};
    return t;
}

}  // namespace templates
