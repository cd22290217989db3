// What a song entry and its queue need from the list control that shows
// them: the engine computes the texts, the control only stores and paints
// them. CSongList (media/ui) is the real one. User-interface thread only.
#pragma once
#include <cstdint>
#include <string>

class ISongListView {
public:
    virtual ~ISongListView() = default;
    // Writes `text` into column `column` of row `item`; nothing for a row
    // that does not exist.
    virtual void SetItemText(int32_t item, int column, const std::string& text) = 0;
    // Deletes row `item`; the rows after it move up one place.
    virtual void DeleteItem(int32_t item) = 0;
    // Sets the list's status label ("STANDBY", "PREPAREING", "READY").
    virtual void SetStatusText(const std::string& text) = 0;
};
