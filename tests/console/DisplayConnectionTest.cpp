/*
 * Tests two things. GtkIntegrationExpected is a pure decision made from a desktop name and a
 * platform theme, and it is checked against a table of cases. DisplayConnectionChoice sets
 * QT_XCB_NO_MITSHM and QT_NO_GLIB while it lives, and Forget removes what it set while leaving any
 * value the user already had. KeptVariable records each variable the second test touches and
 * restores it afterwards, so the process environment ends as it began.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <optional>

#include "DisplayConnection.h"

namespace {

// The table pins down the rules. In a colon-separated desktop list, one entry matching a GTK
// desktop by its whole name is enough: "GNOMEX" does not match, but "ubuntu:GNOME" does. A "gtk3"
// theme turns integration on even under KDE. Other themes, such as "qt5ct" or "xdgdesktopportal",
// do not.
TEST(DisplayConnection, GtkIntegrationIsExpectedOnGtkDesktopsOrWhenAskedFor) {
    struct Case {
        const char* desktop;
        const char* theme;
        bool expected;
    } cases[] = {
        {"", "", false},
        {"KDE", "", false},
        {"GNOME", "", true},
        {"ubuntu:GNOME", "", true},
        {"X-Cinnamon", "", true},  // Qt compares the names in capitals
        {"xfce", "", true},
        {"XFCE", "", true},
        {"KDE", "gtk3", true},
        {"", "xdgdesktopportal", false},
        {"GNOME-Flashback:GNOME", "", true},
        {"GNOMEX", "", false},
        {"sway", "qt5ct", false},
    };
    // The streamed desktop / theme pair names the failing row in the output.
    for (const Case& c : cases)
        EXPECT_EQ(GtkIntegrationExpected(c.desktop, c.theme), c.expected) << c.desktop << " / " << c.theme;
}

// Restores an environment variable when it goes.
class KeptVariable {
public:
    explicit KeptVariable(const char* name) : name_(name) {
        // An unset variable leaves value_ empty, which the destructor reads as "unset it again". A
        // variable that is set but empty is still stored and put back.
        if (qEnvironmentVariableIsSet(name)) value_ = qgetenv(name);
    }
    ~KeptVariable() {
        if (value_)
            qputenv(name_, *value_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> value_;
};

TEST(DisplayConnection, TheChoiceLastsUntilQtHasReadItAndKeepsTheUsersOwn) {
    KeptVariable shm("QT_XCB_NO_MITSHM"), glib("QT_NO_GLIB"), desktop("XDG_CURRENT_DESKTOP"),
        theme("QT_QPA_PLATFORMTHEME");
    // Start from a known state: both managed variables unset, no theme, and KDE, a desktop that
    // expects no GTK integration, so the choice must set both.
    qunsetenv("QT_XCB_NO_MITSHM");
    qunsetenv("QT_NO_GLIB");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    {
        DisplayConnectionChoice choice;
        EXPECT_TRUE(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
        EXPECT_TRUE(qEnvironmentVariableIsSet("QT_NO_GLIB"));
        choice.Forget();
        // Programs started from the console inherit none of it.
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_NO_GLIB"));
    }
    // On a GTK desktop GLib's loop stays; what the user set stays as set.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    // An empty value still counts as set. It is the user's own setting and must survive Forget.
    qputenv("QT_XCB_NO_MITSHM", "");
    {
        DisplayConnectionChoice choice;
        // GNOME expects GTK integration, so the choice leaves QT_NO_GLIB unset.
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_NO_GLIB"));
        choice.Forget();
        EXPECT_TRUE(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
    }
}

}  // namespace
