// The message box the tests read and answer.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "MessageBox.h"

namespace plat {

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
