/*
 * Registers the compiled-in images resource so Qt can find its icon files.
 */
#include "Resources.h"

#include <QtCore/qglobal.h>

void InitImageResources() { Q_INIT_RESOURCE(images); }
