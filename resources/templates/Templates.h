// Dialog templates of the console, by resource ID. Each template is defined
// in its own file beside this one.
#pragma once
#include "DialogTemplate.h"

namespace templates {
const plat::DialogTemplate& ConsoleWindow();   // 102
const plat::DialogTemplate& AboutBox();        // 100
const plat::DialogTemplate& InfoWindow();      // 166
const plat::DialogTemplate& SettingsWindow();  // 130
const plat::DialogTemplate& DetailsWindow();   // 159
const plat::DialogTemplate& VersionCheck();    // 162
}  // namespace templates
