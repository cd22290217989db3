// The decompressor of cps.kyl over liblzma: .xz streams with a check.
// Kept apart from the library's export so that the fuzz targets and the
// tests can link it directly.
#pragma once
#include "Decompressor.h"

// Returns a new decompressor, or null when memory runs out.
Decompressor* NewXzDecompressor();
