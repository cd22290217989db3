// Dialog templates: a window described as a table of controls, each with its
// numeric ID, kind, caption, position in dialog units and style, the way the
// programs' windows are specified. Kept free of Qt so that the tables read
// like resource scripts.
#pragma once
#include <cstdint>
#include <vector>

namespace plat {

enum class Kind {
    Static,
    Edit,
    Button,
    DefButton,   // default push button
    PushCheck,   // check box drawn as a push button that stays in while checked
    CheckBox,
    Radio,
    GroupBox,
    ListView,    // report-style list
    ListBox,     // single-selection list of text lines
    ComboBox,    // drop-down list
    Progress,
    Custom,      // made by the window's own factory for the ID
};

// Control styles (bit flags).
enum : uint32_t {
    kCenter = 1u << 0,     // centred text
    kAutoScroll = 1u << 1, // edit: scrolls horizontally
    kPassword = 1u << 2,   // edit: shows bullets
    kMultiline = 1u << 3,  // static: wraps; edit: several lines
    kDisabled = 1u << 4,
    kGrayRect = 1u << 5,   // static: a filled grey rectangle
    kImage = 1u << 6,      // button: shows an icon or bitmap, no text
    kHidden = 1u << 7,
    kGroup = 1u << 8,      // radio: first button of a new group
    kReadOnly = 1u << 9,
    kSunken = 1u << 10,
    kOwnerDraw = 1u << 11,
    kRight = 1u << 12,     // right-aligned text
    kOwnGroup = 1u << 13,  // radio: a group of its own; the window keeps pairs exclusive
};

// Window styles (bit flags).
enum : uint32_t {
    kDsSysMenu = 1u << 0,
    kDsMinimizeBox = 1u << 1,
    kDsToolWindow = 1u << 2,
    kDsTopMost = 1u << 3,
    kDsCentered = 1u << 4,
    kDsNoCloseBox = 1u << 5,
    kDsAppWindow = 1u << 6,  // shown in the taskbar
};

// The buttons every window answers alike: Enter presses the OK button, Esc
// the cancel button, and a window ends with the ID of the one pressed.
enum : int { kOkButton = 1, kCancelButton = 2 };

struct ControlTemplate {
    int id;  // -1 for labels and frames that nothing addresses
    Kind kind;
    const char* caption;
    int x, y, width, height;  // dialog units
    uint32_t style = 0;
};

struct DialogTemplate {
    int id;
    const char* caption;
    const char* font;
    int pointSize;
    int width, height;  // dialog units
    uint32_t style;
    std::vector<ControlTemplate> controls;
};

}  // namespace plat
