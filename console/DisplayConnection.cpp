/*
 * Chooses Qt's display and event-loop settings through the environment before the application
 * object exists. QT_XCB_NO_MITSHM is set unless the user set it already, and QT_NO_GLIB is set
 * unless GtkIntegrationExpected finds a GTK desktop or a GTK platform theme. Only the names this
 * object set are kept, so Forget removes those and leaves the user's own.
 */
#include "DisplayConnection.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>

bool GtkIntegrationExpected(std::string_view currentDesktop, std::string_view platformTheme) {
    // A substring match, so any theme name containing "gtk" counts.
    if (platformTheme.find("gtk") != std::string_view::npos) return true;
    // The desktops for which Qt prefers its GTK theme; it compares their
    // names in capitals.
    constexpr std::string_view kGtkDesktops[] = {"GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE", "LXDE"};
    // Only the desktop name is upper-cased (ASCII letters), so "gnome" and "Gnome" both match
    // "GNOME".
    auto same = [](std::string_view name, std::string_view capitals) {
        return name.size() == capitals.size() &&
               std::equal(name.begin(), name.end(), capitals.begin(),
                          [](char a, char b) { return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b; });
    };
    // Walks the colon-separated list: "ubuntu:GNOME" fails on "ubuntu", then matches "GNOME".
    while (!currentDesktop.empty()) {
        const size_t colon = currentDesktop.find(':');
        const std::string_view name = currentDesktop.substr(0, colon);
        for (std::string_view gtk : kGtkDesktops)
            if (same(name, gtk)) return true;
        if (colon == std::string_view::npos) break;
        currentDesktop.remove_prefix(colon + 1);
    }
    return false;
}

DisplayConnectionChoice::DisplayConnectionChoice() {
    auto choose = [this](const char* name) {
        // A variable the user set, whatever its value, is left alone and not recorded.
        if (qEnvironmentVariableIsSet(name)) return;
        qputenv(name, "1");
        set_.push_back(name);
    };
    choose("QT_XCB_NO_MITSHM");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP"), theme = qgetenv("QT_QPA_PLATFORMTHEME");
    if (!GtkIntegrationExpected(std::string_view(desktop.constData(), size_t(desktop.size())),
                                std::string_view(theme.constData(), size_t(theme.size()))))
        choose("QT_NO_GLIB");
}

void DisplayConnectionChoice::Forget() {
    for (const char* name : set_) qunsetenv(name);
    set_.clear();
}
