// Dialog templates of the console, by resource ID. Each template is defined
// in its own file beside this one.
#pragma once
#include "DialogTemplate.h"

const plat::DialogTemplate& ConsoleTemplate();       // 102
const plat::DialogTemplate& AboutTemplate();         // 100
const plat::DialogTemplate& InfoTemplate();          // 166
const plat::DialogTemplate& SettingsTemplate();      // 130
const plat::DialogTemplate& DetailsTemplate();       // 159
const plat::DialogTemplate& VersionCheckTemplate();  // 162
