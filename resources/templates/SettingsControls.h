// Control IDs of the settings window (template 130). Its template, CWinConfig
// (through `using enum`) and the tests name the controls from here only, so a
// control renumbered here moves everywhere and a stale name fails to compile.
#pragma once

struct SettingsControls {
    static constexpr int kDialog = 130;
    enum Id : int {
        kStereo = 1026,       // radio button
        kMono = 1027,         // radio button
        kQuality = 1028,      // list of bit rates and sample rates
        kBrowse = 1029,       // opens the folder browser
        kRecord = 1042,       // check box: record the broadcast
        kFolder = 1043,       // edit: the recording folder
        kMicOnly = 1048,      // radio button: microphone input
        kDesktop = 1049,      // radio button: desktop sound input
        kDevice = 1050,       // combo box of input devices
        kDeviceLabel = 1051,  // its label
    };
};
