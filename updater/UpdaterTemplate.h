// Dialog template 102 of the updater (its own; the console's 102 is another
// window): the product name, the fixed label, the progress bar and the
// cancel button, no caption.
#pragma once
#include "DialogTemplate.h"

namespace templates {

inline constexpr int kUpdaterDialog = 102;
inline constexpr int kUpdaterProgress = 1000;
inline constexpr int kUpdaterIcon = 128;

const plat::DialogTemplate& UpdaterWindow();  // 102

}  // namespace templates
