// Control IDs of the about box (template 100), shared by its template,
// CAboutDlg (through `using enum`) and the tests.
#pragma once

struct AboutControls {
    static constexpr int kDialog = 100;
    enum Id : int {
        kLink = 1040,       // the service's web site, opened by a click
        kIcon = 1041,       // the application icon, made by the window
        kVersion = 1042,    // product name and version
        kCopyright = 1043,  // copyright line
    };
};
