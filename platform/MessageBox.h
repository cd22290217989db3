// Modal message boxes. Every user-facing message of both programs goes
// through this one interface so that tests can read what was said and answer.
#pragma once
#include <string>

namespace plat {

enum EndCode : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Information, Warning, Question, Error };

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Shows `text` (UTF-8, "\n" breaks lines) modally and returns the end
    // code of the button pressed. User-interface thread only.
    virtual int Show(const std::string& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None) = 0;
};

}  // namespace plat
