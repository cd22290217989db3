// The program's own resources: the 22 sound effects and beds, MP3 data of
// type "ZIRIVIVA" under their numeric identifiers, built into the program
// and used in place.
#pragma once
#include <cstddef>

#include "ResourceModule.h"

// The module that EffectBank looks its sounds up in.
const plat::IResourceModule& ProgramResources();

// The table behind it (identifier, type, data, size), for tests and tools.
const plat::ResourceEntry* SoundResourceTable(size_t* count);
