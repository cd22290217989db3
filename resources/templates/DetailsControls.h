// Control IDs of the programme details window (template 159), shared by its
// template, CWinDescription (through `using enum`) and the tests.
#pragma once

struct DetailsControls {
    static constexpr int kDialog = 159;
    enum Id : int {
        kName = 1009,     // edit: programme name
        kDesc = 1010,     // edit: description
        kUrl = 1011,      // edit: home page
        kGenre = 1012,    // edit: genre (below the bulletin board)
        kUrl4bbs = 1013,  // edit: bulletin board
    };
};
