#pragma once
#include "MessageBox.h"

namespace plat {

// Message boxes as Qt dialogs, captioned with the program's title and parented
// to the active window.
class QtMessageBox final : public IMessageBox {
public:
    explicit QtMessageBox(std::string caption) : caption_(std::move(caption)) {}
    int Show(const std::string& text, Buttons buttons, Icon icon) override;

private:
    std::string caption_;
};

}  // namespace plat
