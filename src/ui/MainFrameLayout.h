// The main frame's child items and where they go. The frame is a panel of 29
// child items with control ids 100 + index; this file holds the table of
// their texts and styles and the pure layout computation, so the frame's
// geometry can be checked without a window. Any thread; no state.
//
// Layout: the render window fills the middle, the side panel (tabs and data
// windows) hugs the right edge, the window buttons sit on the right border,
// and the address box and the e-mail, print, preferences, help and size-grip
// buttons are anchored to the bottom-right corner. Every rectangle is
// measured from the client edges, so a resize moves the anchored items and
// stretches the render window and the data windows.
#pragma once

#include "platform/win/WinTypes.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace mainframe {

// Child item indices; control id = kIdBase + index.
enum Item : int {
    kTitle = 0,
    kUnused1 = 1, // no window
    kRender = 2,
    kTab0 = 3,
    kTab1 = 4,
    kTab2 = 5,
    kData0 = 6,
    kData1 = 7,
    kData2 = 8,
    kUnused9 = 9, // no window
    kFindPanelButton = 10, // shows panel 1
    kGoToPanelButton = 11, // shows panel 0
    kSearchLabel = 12,
    kAddress0 = 13,
    kAddress1 = 14,
    kAddress2 = 15,
    kSearchButton = 16,
    kHtmlView = 17,
    kHtmlClose = 18,
    kMail = 19,
    kPrint = 20,
    kPreferences = 21,
    kHelp = 22,
    kSizeGrip = 23,
    kExit = 24,
    kMinimise = 25,
    kMaximise = 26,
    kActivity = 27,
    kClearResults = 28,
    kItemCount = 29,
};

constexpr int kIdBase = 100;
// The frame never gets smaller than this (tracking size and size grip).
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 400;

// Text, style and extended style of one child item. The text is the item's
// window text (the EDIT fields' initial content, the HTML host's document);
// for the buttons it is only a name.
struct ItemRow {
    std::u16string_view text;
    win::DWORD style = 0;
    win::DWORD exStyle = 0;
};

// The 29 rows, in index order.
const std::array<ItemRow, kItemCount>& itemTable();

// What the layout depends on besides the client size.
struct LayoutInput {
    int width = 0; // client width
    int height = 0; // client height
    bool sidePanelShown = true;
    // root.tabs.enableMyPlaces, enableMeasuring and enableOverlay: the data
    // windows exist only when all three are on.
    bool myPlacesTab = true;
    bool measuringTab = true;
    bool overlayTab = true;
};

struct Layout {
    std::array<win::RECT, kItemCount> items {}; // client coordinates
    // The render window's strip of on-screen controls, in render-window
    // coordinates (its left, top is the render window's own origin).
    win::RECT controlStrip {};
    // The side panel flag after layout: cleared when no tab setting is on.
    bool sidePanelShown = true;
};

bool allTabsEnabled(const LayoutInput& input);
Layout computeLayout(const LayoutInput& input);

} // namespace mainframe
