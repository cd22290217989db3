// Control IDs of the information window (template 166), shared by its
// template, CWinInfo (through `using enum`), the console and the tests.
#pragma once
#include "DialogTemplate.h"

struct InfoControls {
    static constexpr int kDialog = 166;
    enum Id : int {
        kOkButton = plat::kOkButton,  // hidden under the start-up notice
        kText = 1044,                 // the notice
        kNoMoreBox = 1045,            // check box: do not show again
    };
};
