/*
 * Embeds each listed MP3 file into read-only data between a start and an end assembler label, and
 * serves the files as a table of resource entries. Each TSBDJ_SOUND id emits the bytes and
 * declares both labels as C arrays, and TSBDJ_ENTRY turns the distance between them into the
 * entry's size. SoundResourceTable hands out the raw array, and ProgramResources wraps the same
 * array in a module built on first use.
 */
#include "SoundResources.h"

#include <cstdint>

// Each sound's bytes go into the program's read-only data as they are, by
// the assembler's .incbin, between a start and an end label.
#define TSBDJ_SOUND(id)                                                       \
    asm(".pushsection .rodata\n"                                              \
        ".balign 16\n"                                                        \
        ".global tsbdj_sound_" #id "\n"                                       \
        ".hidden tsbdj_sound_" #id "\n"                                       \
        ".type tsbdj_sound_" #id ", @object\n"                                \
        "tsbdj_sound_" #id ":\n"                                              \
        ".incbin \"" TSBDJ_SOUNDS_DIR "/" #id ".mp3\"\n"                      \
        ".global tsbdj_sound_" #id "_end\n"                                   \
        ".hidden tsbdj_sound_" #id "_end\n"                                   \
        "tsbdj_sound_" #id "_end:\n"                                          \
        ".popsection\n");                                                     \
    extern "C" const uint8_t tsbdj_sound_##id[];                              \
    extern "C" const uint8_t tsbdj_sound_##id##_end[];

// kSounds may name only identifiers declared here, because an entry for an undeclared one refers
// to labels that do not exist and fails to compile.
TSBDJ_SOUND(144)
TSBDJ_SOUND(145)
TSBDJ_SOUND(146)
TSBDJ_SOUND(147)
TSBDJ_SOUND(149)
TSBDJ_SOUND(150)
TSBDJ_SOUND(151)
TSBDJ_SOUND(160)
TSBDJ_SOUND(184)
TSBDJ_SOUND(185)
TSBDJ_SOUND(186)
TSBDJ_SOUND(189)
TSBDJ_SOUND(190)
TSBDJ_SOUND(193)
TSBDJ_SOUND(195)
TSBDJ_SOUND(198)
TSBDJ_SOUND(200)
TSBDJ_SOUND(201)
TSBDJ_SOUND(205)
TSBDJ_SOUND(206)
TSBDJ_SOUND(207)
TSBDJ_SOUND(208)

namespace {

// The end label follows the included bytes directly, so for a 4096-byte file the two labels are
// 4096 apart and the size is 4096.
#define TSBDJ_ENTRY(id) \
    {id, "ZIRIVIVA", tsbdj_sound_##id, uint32_t(tsbdj_sound_##id##_end - tsbdj_sound_##id)}

const plat::ResourceEntry kSounds[] = {
    TSBDJ_ENTRY(144), TSBDJ_ENTRY(145), TSBDJ_ENTRY(146), TSBDJ_ENTRY(147), TSBDJ_ENTRY(149), TSBDJ_ENTRY(150),
    TSBDJ_ENTRY(151), TSBDJ_ENTRY(160), TSBDJ_ENTRY(184), TSBDJ_ENTRY(185), TSBDJ_ENTRY(186), TSBDJ_ENTRY(189),
    TSBDJ_ENTRY(190), TSBDJ_ENTRY(193), TSBDJ_ENTRY(195), TSBDJ_ENTRY(198), TSBDJ_ENTRY(200), TSBDJ_ENTRY(201),
    TSBDJ_ENTRY(205), TSBDJ_ENTRY(206), TSBDJ_ENTRY(207), TSBDJ_ENTRY(208),
};

}  // namespace

const plat::ResourceEntry* SoundResourceTable(size_t* count) {
    // A null count is accepted, and the table is returned either way.
    if (count) *count = sizeof kSounds / sizeof kSounds[0];
    return kSounds;
}

const plat::IResourceModule& ProgramResources() {
    // The module is built on the first call from the same array, so both accessors see identical
    // entries.
    static const plat::TableResourceModule module(kSounds, sizeof kSounds / sizeof kSounds[0]);
    return module;
}
