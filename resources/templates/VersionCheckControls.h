// Control IDs of the start-up version check (template 162), shared by its
// template, CWinVersionCheck (through `using enum`) and the tests.
#pragma once

struct VersionCheckControls {
    static constexpr int kDialog = 162;
    enum Id : int {
        kProgress = 1041,  // attempts made
        kLabel = 1044,     // "checking the version"
    };
};
