// CWinDescription: the programme details dialog (template 159). It edits the
// five texts sent with every source login straight in the settings; nothing
// is checked or trimmed here. User-interface thread only.
#pragma once
#include "Dialog.h"
#include "Settings.h"

class CWinDescription : public plat::Dialog {
    Q_OBJECT
public:
    enum { kName = 1009, kDesc = 1010, kUrl = 1011, kGenre = 1012, kUrl4bbs = 1013 };

    explicit CWinDescription(Settings& settings, QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    Settings& settings_;
};
