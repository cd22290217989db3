// How Qt on the console's user-interface thread talks to the display and
// waits for events, chosen before the application object exists (Qt reads
// it from the environment then). The console repaints its air time 33 times
// a second, so what each repaint and each wake-up costs beside the drawing
// itself adds up:
//  - pixels go to the X server through the socket, not shared memory: with
//    shared memory each repaint of a place the server may still be reading
//    first waits for a round trip to the server;
//  - the thread waits in Qt's own event loop rather than GLib's, which
//    prepares, checks and polls its sources on every wake-up. GLib's loop is
//    kept wherever Qt may load its GTK integration (native dialogs, GTK
//    theme), which runs on it.
#pragma once
#include <string_view>
#include <vector>

// True when Qt may load its GTK integration: on a GTK-based desktop (as
// XDG_CURRENT_DESKTOP names them, colon-separated), or when the platform
// theme asked for (QT_QPA_PLATFORMTHEME) is a GTK one.
bool GtkIntegrationExpected(std::string_view currentDesktop, std::string_view platformTheme);

class DisplayConnectionChoice {
public:
    // Sets the choice in the environment where the user has not set it.
    DisplayConnectionChoice();
    // Takes what it set out of the environment again once Qt has read it,
    // so that the programs the console starts (the browser, the updater)
    // do not inherit it.
    void Forget();

private:
    std::vector<const char*> set_;
};
