// CWinDescription: the programme details dialog (template 159). It edits the
// five texts sent with every source login straight in the settings; nothing
// is checked or trimmed here. User-interface thread only.
#pragma once
#include "DetailsControls.h"
#include "Dialog.h"
#include "Settings.h"

class CWinDescription : public plat::Dialog {
    Q_OBJECT
public:
    using enum DetailsControls::Id;

    explicit CWinDescription(Settings& settings, QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    Settings& settings_;
};
