// Modal message boxes. Every user-facing message of both programs goes
// through this one interface so that tests can read what was said and answer.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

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

// Test message box: records each text and answers from a script; with the
// script empty it answers OK or Yes.
class ScriptedMessageBox final : public IMessageBox {
public:
    int Show(const std::string& text, Buttons buttons, Icon icon) override {
        shown.push_back(text);
        icons.push_back(icon);
        if (onShow) onShow(text);
        if (!answers.empty()) {
            int a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == Buttons::YesNo ? kIdYes : kIdOk;
    }
    std::vector<std::string> shown;
    std::vector<Icon> icons;
    std::deque<int> answers;
    // Runs while the box is "up", as a nested message loop would.
    std::function<void(const std::string&)> onShow;
};

}  // namespace plat
