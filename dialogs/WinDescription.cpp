/*
 * Copies the five programme texts from the settings into the dialog's fields when it opens, and
 * writes the fields back exactly as they stand when OK is pressed.
 */
#include "WinDescription.h"

#include "Templates.h"

CWinDescription::CWinDescription(Settings& settings, QWidget* parent)
    : plat::Dialog(DetailsTemplate(), parent), settings_(settings) {}

bool CWinDescription::OnInitDialog() {
    SetItemText(kName, settings_.programName);
    SetItemText(kDesc, settings_.programDesc);
    SetItemText(kUrl, settings_.programUrl);
    SetItemText(kUrl4bbs, settings_.programUrl4bbs);
    SetItemText(kGenre, settings_.programGenre);
    return true;
}

// Nothing is validated here, so empty texts are stored as they are.
void CWinDescription::OnOK() {
    settings_.programName = ItemText(kName);
    settings_.programDesc = ItemText(kDesc);
    settings_.programUrl = ItemText(kUrl);
    settings_.programUrl4bbs = ItemText(kUrl4bbs);
    settings_.programGenre = ItemText(kGenre);
    EndDialog(kOk);
}
