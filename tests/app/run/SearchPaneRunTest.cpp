// The business-search pane as a user meets it, in the program itself on the
// X display of the test run, with its listings server on loopback (nginx
// serving a canned listing reply): the "find && display" button shows the
// second data window, its second page tab the search pane, and a click on
// the pane's search button asks the server; the pane counts the two results
// that come back and, after a click on its show-results button, lists them;
// the frame's clear-results button empties them and brings the form back.
// A screenshot of the listed results is written to the test's folder
// (search-pane-results.png).
#include "FrameScreen.h"

#include <fstream>

namespace {

using namespace programrun;

// Where the frame's layout puts the controls in a frame of the tests' size:
// the "find && display" button 40 x 41 at 135 from the right edge and y 7,
// the second page tab 60 x 37 at 150 from the right edge and y 53.
constexpr int kFindX = kFrameWidth - 135 - 20, kFindY = 7 + 20;
constexpr int kSecondTabX = kFrameWidth - 150 - 30, kSecondTabY = 53 + 18;
// The search pane fills the data window below its band of action buttons;
// its layout measures from the pane's bottom: the search button 68 x 22 at
// (w - 72, h - 85), the show-results button 215 x 18 at (-2, h - 38), the
// results count 20 high along the bottom, and in the results view the
// results tree from y 138 down.
constexpr int kPaneWidth = kDataRight - kDataLeft, kPaneHeight = kDataBottom - kPaneTop;
constexpr int kSearchX = kDataLeft + kPaneWidth - 72 + 34, kSearchY = kPaneTop + kPaneHeight - 85 + 11;
constexpr int kShowResultsX = kDataLeft + 100, kShowResultsY = kPaneTop + kPaneHeight - 38 + 9;
constexpr int kCountTop = kDataBottom - 20;
constexpr int kResultsTop = kPaneTop + 138;
// The faces of the "find && display" button and of a page tab that is not
// chosen, in the bundle's art, as the screen's 0xRRGGBB pixels.
constexpr unsigned long kFindFace = 0xE67E22, kTabFace = 0x4A6F6F;
// The search button's face in the bundle's art, as the screen's 0xRRGGBB pixel.
constexpr unsigned long kSearchFace = 0x2E8B57;
// The frame's clear-results button, 215 x 22 at 57 from the right and 150
// from the bottom edge, and its face.
constexpr int kClearX = kFrameWidth - 57 - 215 + 107, kClearY = kFrameHeight - 150 - 22 + 11;
constexpr unsigned long kClearFace = 0x66CCCB;

constexpr char kListingReply[] = "<mwSite> [Harbour Books]\n[minLevel] 3\n[pos] { 0.0005 0.0005 } "
                                 "[size] { 0.0001 0.0001 }\n[phone] 555-0100\n[address] 1 Quay St\n}\n"
                                 "<mwSite> [Lighthouse Bakery]\n[minLevel] 3\n[pos] { 0.0006 0.0005 } "
                                 "[size] { 0.0001 0.0001 }\n[phone] 555-0101\n}\n";

// Pixels darker than mid-grey (text) in a band of the frame, every second column.
int darkPixels(FrameScreen& screen, int left, int top, int right, int bottom)
{
    int dark = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; x += 2) {
            const unsigned long p = screen.pixel(x, y);
            dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 96;
        }
    return dark;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class SearchPaneRun : public ProgramRun { };

TEST_F(SearchPaneRun, ASearchFromThePaneListsTheServersResults)
{
    const fs::path served = top / "www";
    fs::create_directories(served / "cgi-bin");
    std::ofstream(served / "cgi-bin" / "ypsearch_beta") << kListingReply;
    e2etest::NginxPeer nginx(served.string());
    ASSERT_TRUE(nginx.start());

    FrameScreen screen;
    ASSERT_TRUE(screen.open()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top,
        { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight), "-ypServer.host",
            "127.0.0.1", "-ypServer.port", std::to_string(nginx.port()) });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();

    // Each button is clicked once the program shows it lit under the
    // pointer, which comes to it in small steps as a user's hand does: a
    // button that is lit keeps the pointer until it has seen it leave.
    int step = 0;
    auto pointAndClick = [&](int x, int y, int probeX, int probeY, unsigned long unlit) {
        EXPECT_TRUE(waitUntil(top / "frames",
            [&] {
                screen.move(x + step++ % 3, y);
                return !near(screen.pixel(probeX, probeY), unlit) || !program.running();
            }))
            << "the button at " << x << ", " << y << " does not light up under the pointer";
        screen.click(x, y);
    };
    pointAndClick(kFindX, kFindY, kFindX, kFindY - 12, kFindFace);
    // The second page tab is dark until it is lit or chosen.
    pointAndClick(kSecondTabX, kSecondTabY, kSecondTabX - 20, kSecondTabY, kTabFace);
    // The form shows: its search button's green face is drawn where the
    // layout puts it (above the darker bar across the button's middle).
    const bool shown
        = waitUntil(top / "frames", [&] { return near(screen.pixel(kSearchX, kSearchY - 6), kSearchFace); });
    if (!shown)
        screen.save("search-pane-not-shown.png", kFrameWidth, kFrameHeight);
    ASSERT_TRUE(shown) << "the search pane does not show: " << std::hex << screen.pixel(kSearchX, kSearchY - 6) << "\n"
                       << program.errors();
    const int countBefore = darkPixels(screen, kDataLeft, kCountTop, kDataRight, kDataBottom);

    pointAndClick(kSearchX, kSearchY, kSearchX, kSearchY - 6, kSearchFace);
    const bool counted = waitUntil(top / "frames", [&] {
        return darkPixels(screen, kDataLeft, kCountTop, kDataRight, kDataBottom) > countBefore + 10
            || !program.running();
    });
    if (!counted)
        screen.save("search-pane-searched.png", kFrameWidth, kFrameHeight);
    ASSERT_TRUE(counted) << "no results count after the search\n" << program.errors();

    // The pointer leaves the search button for the show-results button: the
    // search button goes dark again, and the user clicks.
    ASSERT_TRUE(waitUntil(top / "frames", [&] {
        screen.move(kShowResultsX + step++ % 3, kShowResultsY);
        return near(screen.pixel(kSearchX, kSearchY - 6), kSearchFace);
    })) << "the search button stays lit";
    screen.click(kShowResultsX, kShowResultsY);
    const bool listed = waitUntil(top / "frames", [&] {
        return darkPixels(screen, kDataLeft, kResultsTop, kDataRight, kResultsTop + 36) > 40 || !program.running();
    });
    EXPECT_TRUE(screen.save("search-pane-results.png", kFrameWidth, kFrameHeight));
    ASSERT_TRUE(listed) << "the results view lists nothing\n" << program.errors();

    // The frame's clear-results button: the search lets its results go and
    // the pane shows its empty form again.
    const size_t clearedBefore = occurrences(program.log(), "business search results cleared");
    pointAndClick(kClearX, kClearY, kClearX, kClearY - 7, kClearFace);
    EXPECT_TRUE(waitUntil(top / "frames",
        [&] {
            return (occurrences(program.log(), "business search results cleared") > clearedBefore
                       && near(screen.pixel(kSearchX, kSearchY - 6), kSearchFace)
                       && darkPixels(screen, kDataLeft, kCountTop, kDataRight, kDataBottom) <= countBefore)
                || !program.running();
        }))
        << "the results are not cleared\n"
        << program.log();
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

} // namespace
