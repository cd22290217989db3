// Dialog template 162: the start-up version check (a label, a progress bar
// and the cancel button, no caption).
#pragma once
#include "DialogTemplate.h"

namespace templates {

inline constexpr int kVersionCheckDialog = 162;
inline constexpr int kVersionCheckProgress = 1041;
inline constexpr int kVersionCheckLabel = 1044;

const plat::DialogTemplate& VersionCheck();  // 162

}  // namespace templates
