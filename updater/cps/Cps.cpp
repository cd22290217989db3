// cps.kyl: the updater's decompression library. Its one export makes a new
// decompressor object.
#include "XzDecompressor.h"

extern "C" __attribute__((visibility("default"))) Decompressor* CCmps_GetNewOne() { return NewXzDecompressor(); }
