// The updater's dialog template: the product name, the fixed label, the
// progress bar and the cancel button, no caption.
#pragma once
#include "DialogTemplate.h"

const plat::DialogTemplate& UpdaterTemplate();
