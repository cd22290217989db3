// Control IDs of the console window (template 102). Its template, CTsbdjDlg
// (through `using enum`) and the tests name the controls from here only, so a
// control renumbered here moves everywhere and a stale name fails to compile.
#pragma once

struct ConsoleControls {
    static constexpr int kDialog = 102;
    enum Id : int {
        kTalk = 1000,               // 話す: the microphone on air
        kBgmList = 1001,            // background music list
        kBgmPlay = 1002,            // plays the background music list
        kSongList = 1003,           // featured song list
        kSongPlay = 1004,           // plays the featured song list
        kProgramName = 1009,        // edit: the programme's name
        kServerId = 1010,           // edit: the programme's ID (mount)
        kServerPass = 1011,         // edit: its password
        kBroadcast = 1012,          // 放送する: on air while checked
        kTime = 1013,               // the air-time display
        kGreyBox = 1014,            // frame beside the time display
        kSongStatus = 1015,         // the featured list's status line
        kBgmStatus = 1016,          // the background list's status line
        kSettings = 1019,           // opens the settings window
        kNoBehaviourList = 1020,    // a list without behaviour
        kNotes = 1021,              // the quality text
        kListeners = 1022,          // the listener display
        kHelp = 1023,               // opens the help page
        kEcho = 1024,               // voice effect, held
        kMeter = 1025,              // the level meter
        kVoiceDown = 1026,          // voice effect, held
        kTanuki = 1027,             // voice effect, held
        kDetails = 1038,            // opens the programme details
        kMonitor = 1044,            // the headphones switch
        kNoBehaviourStatic = 1046,  // a label without behaviour
    };
    // The one-shot buttons 0-13 and the bed buttons 0-7, in the order of the
    // sounds they play.
    static constexpr int kShotButtons[14] = {1029, 1030, 1031, 1032, 1033, 1034, 1035,
                                             1036, 1037, 1045, 1047, 1048, 1049, 1050};
    static constexpr int kBedButtons[8] = {1039, 1040, 1041, 1042, 1043, 1051, 1052, 1053};
};
