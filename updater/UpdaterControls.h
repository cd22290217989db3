// Control IDs of the updater's window (its own template 102; the console's
// 102 is another window), shared by its template, CupdaterDlg (through
// `using enum`) and the tests.
#pragma once

struct UpdaterControls {
    static constexpr int kDialog = 102;
    static constexpr int kIcon = 128;  // the window's icon, icons/128.png
    enum Id : int {
        kProgress = 1000,  // attempts, then unpacking
    };
};
