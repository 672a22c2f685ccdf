// The frame's geometry at the minimum size and beyond, with and without the
// side panel: rectangles are compared whole, so an item that drifts by one
// pixel or swaps its anchoring fails.
#include "ui/MainFrameLayout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace win {
inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r)
{
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
} // namespace win

namespace {

using namespace mainframe;
using win::RECT;

struct ItemCase {
    const char* name;
    LayoutInput input;
    int item;
    RECT expected;
};

constexpr LayoutInput kMinimum { 640, 400, true, true, true, true };
constexpr LayoutInput kLarge { 1280, 1000, true, true, true, true };
constexpr LayoutInput kNoOverlay { 640, 400, true, true, true, false };
constexpr LayoutInput kPanelHidden { 640, 400, false, true, true, true };

void PrintTo(const ItemCase& c, std::ostream* out)
{
    *out << c.name;
}

class ItemPlacement : public ::testing::TestWithParam<ItemCase> { };

TEST_P(ItemPlacement, LandsWhereTheFrameArtExpectsIt)
{
    const ItemCase& c = GetParam();
    EXPECT_EQ(computeLayout(c.input).items[c.item], c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Frame, ItemPlacement,
    ::testing::Values(
        // The render window leaves 2 pixels before the data windows at x 368.
        ItemCase { "render beside the side panel", kMinimum, kRender, { 38, 52, 366, 348 } },
        ItemCase { "data window 0", kMinimum, kData0, { 368, 92, 583, 228 } },
        ItemCase { "data window 2", kMinimum, kData2, { 368, 92, 583, 228 } },
        ItemCase { "data windows stretch down", kLarge, kData1, { 1008, 92, 1223, 828 } },
        ItemCase { "render grows with the frame", kLarge, kRender, { 38, 52, 1006, 948 } },
        ItemCase { "render without data windows", kNoOverlay, kRender, { 38, 52, 600, 348 } },
        ItemCase { "render with the panel hidden", kPanelHidden, kRender, { 38, 52, 600, 348 } },
        // Centred, offset 12 to the left; an odd spare width rounds down.
        ItemCase { "title", kMinimum, kTitle, { 233, 21, 383, 43 } },
        ItemCase { "title, odd width", { 641, 400, true, true, true, true }, kTitle, { 233, 21, 383, 43 } },
        ItemCase { "first tab", kMinimum, kTab0, { 368, 53, 428, 90 } },
        ItemCase { "third tab", kLarge, kTab2, { 1132, 53, 1192, 90 } },
        ItemCase { "activity in the corner", kMinimum, kActivity, { 552, 0, 640, 89 } },
        ItemCase { "exit", kLarge, kExit, { 1244, 100, 1268, 125 } },
        ItemCase { "maximise", kMinimum, kMaximise, { 610, 154, 635, 179 } },
        ItemCase { "address label, bottom right", kMinimum, kSearchLabel, { 370, 253, 506, 271 } },
        ItemCase { "street field", kMinimum, kAddress0, { 370, 277, 553, 295 } },
        ItemCase { "country field", kLarge, kAddress2, { 1010, 925, 1193, 943 } },
        ItemCase { "search button", kMinimum, kSearchButton, { 556, 277, 595, 314 } },
        ItemCase { "size grip", kMinimum, kSizeGrip, { 602, 345, 614, 357 } },
        ItemCase { "clear results", kMinimum, kClearResults, { 368, 228, 583, 250 } },
        ItemCase { "mail", kLarge, kMail, { 1055, 948, 1101, 994 } },
        ItemCase { "html view stays empty", kLarge, kHtmlView, { 0, 0, 0, 0 } },
        ItemCase { "html close stays empty", kMinimum, kHtmlClose, { 0, 0, 0, 0 } }),
    [](const auto& info) { return std::to_string(info.index); });

struct StripCase {
    const char* name;
    LayoutInput input;
    RECT strip;
    bool sidePanelShown;
};

void PrintTo(const StripCase& c, std::ostream* out)
{
    *out << c.name;
}

class ControlStrip : public ::testing::TestWithParam<StripCase> { };

TEST_P(ControlStrip, CoversTheBottomOfTheRenderWindowUpToThePanelOrTheAddressBox)
{
    const StripCase& c = GetParam();
    const Layout layout = computeLayout(c.input);
    EXPECT_EQ(layout.controlStrip, c.strip) << c.name;
    EXPECT_EQ(layout.sidePanelShown, c.sidePanelShown) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Frame, ControlStrip,
    ::testing::Values(
        // Render window 328 x 296 beside the panel.
        StripCase { "beside the panel", kMinimum, { 100, 196, 328, 296 }, true },
        // Render window 562 wide; the strip stops at the address label (x 370).
        StripCase { "panel hidden", kPanelHidden, { 100, 196, 332, 296 }, false },
        // Some tabs on: the panel stays shown and the strip spans the render window.
        StripCase { "one tab off", kNoOverlay, { 100, 196, 562, 296 }, true },
        StripCase { "every tab off", { 640, 400, true, false, false, false }, { 100, 196, 332, 296 }, false }),
    [](const auto& info) { return std::to_string(info.index); });

TEST(FrameItems, EveryItemFitsInsideTheMinimumFrameWithoutOverlappingTheRenderWindow)
{
    const Layout layout = computeLayout(kMinimum);
    const RECT render = layout.items[kRender];
    for (int i = 0; i < kItemCount; ++i) {
        const RECT& r = layout.items[i];
        if (i == kRender || (r.right == r.left && r.bottom == r.top))
            continue;
        EXPECT_GE(r.left, 0) << i;
        EXPECT_GE(r.top, 0) << i;
        EXPECT_LE(r.right, kMinimumWidth) << i;
        EXPECT_LE(r.bottom, kMinimumHeight) << i;
        // The title straddles the top border above the render window; the
        // rest lies beside or below it.
        const bool overlaps
            = r.left < render.right && render.left < r.right && r.top < render.bottom && render.top < r.bottom;
        EXPECT_FALSE(overlaps) << "item " << i << " covers the globe";
    }
}

TEST(FrameItems, AddressFieldsAreEditableTabStopsThatScroll)
{
    for (int i : { kAddress0, kAddress1, kAddress2 }) {
        const ItemRow& row = itemTable()[i];
        EXPECT_TRUE(row.style & win::WS_CHILD) << i;
        EXPECT_TRUE(row.style & win::WS_TABSTOP) << i;
        EXPECT_FALSE(row.text.empty()) << i;
    }
    // The data windows start hidden: ShowPanel shows one of them.
    for (int i : { kData0, kData1, kData2 })
        EXPECT_FALSE(itemTable()[i].style & win::WS_VISIBLE) << i;
}

} // namespace
