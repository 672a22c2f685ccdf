// The business-listings search: its request paths and CSV lines as tables,
// then whole searches against nginx on a loopback port serving listing
// replies, with the program's settings tree, the "Search" tree and a change
// queue that the test dispatches as the main loop would. The HTTP thread's
// reply reaches the settings only through that queue.
#include "app/BusinessSearch.h"
#include "app/ResultsClearHook.h"
#include "app/UiFacade.h"
#include "app/spine/AppFixture.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/SiteRecords.h"
#include "common/registry/ChangeQueue.h"
#include "data/e2e/NginxPeer.h"
#include "globe/QuadTree.h"
#include "globe/QuadTreeNodes.h"
#include "globe/SceneRoots.h"
#include "kit/core/igCore.h"
#include "navigation/InputSettings.h"
#include "navigation/PlaceCycling.h"
#include "platform/win/ResourceBundle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// --- Tables ---

TEST(BusinessCategories, LookUpIsExactAndCaseSensitive)
{
    // Code 0 stands for no category, and listingPath() adds no "sic" part for it, so an unknown
    // name searches all categories. The misses differ from real names by case, a trailing space or
    // a missing letter, so nothing is trimmed or matched by prefix.
    const std::pair<std::u16string_view, int> cases[] = {
        { u"Post Offices", 43 },
        { u"Banks", 602101 },
        { u"Schools", 821103 },
        { u"Colleges and Universities", 8221 },
        { u"post offices", 0 },
        { u"Post Offices ", 0 },
        { u"Bank", 0 },
        { u"Zoos", 0 },
        { u"", 0 },
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(categoryCode(name), code) << toUtf8(name);
}

TEST(BusinessListingPath, PartsFollowTheQuery)
{
    struct Case {
        const char* what;
        // The initialisers run in this order: longitude, latitude, latitude extent, longitude
        // extent, category code, name, full search.
        ListingQuery query;
        std::u16string path;
        bool nameLeftOut;
    };
    const std::u16string base = u"/cgi-bin/ypsearch_beta?long=-122.250000&lat=37.500000";
    // The parts follow a fixed order: extents, category, name, no_limit. An extent above 1 is cut
    // to 1 (3.0 becomes dlong=1.000000) while 0 or less leaves it out. A refused name does not
    // stop the request: the other parts stay as they are and nameLeftOut reports it.
    const Case cases[] = {
        { "extents clamped to a degree", { -122.25, 37.5, 0.25, 3.0, 0, u"", false },
            base + u"&dlat=0.250000&dlong=1.000000", false },
        { "no extent, no category", { -122.25, 37.5, 0, -1, 0, u"", false }, base, false },
        { "negative code sends none", { -122.25, 37.5, 0, 0, -7, u"", false }, base, false },
        { "category above 0", { -122.25, 37.5, 0, 0, 43, u"", false }, base + u"&sic=43", false },
        { "name encoded, reserved characters too", { -122.25, 37.5, 0, 0, 0, u"A&B Bar/Grill", false },
            base + u"&name=A%26B%20Bar%2FGrill", false },
        { "name the encoder refuses is left out", { -122.25, 37.5, 0, 0, 8211, u"Caf\u00e9", true },
            base + u"&sic=8211&no_limit=1", true },
        { "full search last", { -122.25, 37.5, 2, 0.5, 602101, u"Joe", true },
            base + u"&dlat=1.000000&dlong=0.500000&sic=602101&name=Joe&no_limit=1", false },
    };
    for (const Case& c : cases) {
        const ListingPath path = listingPath(c.query);
        EXPECT_EQ(toUtf8(path.path), toUtf8(c.path)) << c.what;
        EXPECT_EQ(path.nameLeftOut, c.nameLeftOut) << c.what;
    }
}

TEST(BusinessCsv, PostalCodeIsSetOffByAComma)
{
    // The space before a closing group of digits, with or without a hyphenated part, is replaced
    // by the comma, so the length does not change. Spaces after the code stay where they are.
    // "Route66" has no space before its digits and "62701" has nothing in front of it, so both
    // stay untouched.
    const std::pair<std::u16string, std::u16string> cases[] = {
        { u"12 Oak St Springfield IL 62701", u"12 Oak St Springfield IL,62701" },
        { u"12 Oak St Springfield IL 62701-1234", u"12 Oak St Springfield IL,62701-1234" },
        { u"Springfield IL 62701  ", u"Springfield IL,62701  " },
        { u"12 Oak Street", u"12 Oak Street" },
        { u"Route66", u"Route66" },
        { u"62701", u"62701" },
        { u"7", u"7" },
        { u"", u"" },
    };
    for (const auto& [address, written] : cases)
        EXPECT_EQ(toUtf8(commaBeforePostalCode(address)), toUtf8(written)) << toUtf8(address);
}

TEST(BusinessCsv, OneUtf8LinePerRecordWithItsColumns)
{
    // The first record has all the columns, the second has line breaks inside its values, and the
    // third has just a name. The last is of another type and must not be counted.
    const std::string reply = "<mwSite> [Caf\xC3\xA9 Zo\xC3\xAB]\n"
                              "[minLevel] 5 [maxLevel] 20 [style] 3 [texId] 520 [mode] 0\n"
                              "[color] { 1 0 0 }\n"
                              "[pos] { 0.5 0.25 } [size] { 0.001 0.001 }\n"
                              "[phone] 555-0100\n"
                              "[address] 12 Oak St Springfield IL 62701\n"
                              "[url1] http://example.invalid/\n"
                              "}\n"
                              "<mwSite> [Two\nLines]\n"
                              "[phone] 555\r0101\r\n"
                              "}\n"
                              "<mwSite> [Bare]\n"
                              "}\n"
                              "<mwOther> [Not read]\n}\n";
    // Both outputs start with values the call must not leave behind, so the checks below prove
    // that it sets them itself.
    int count = -1;
    bool truncated = true;
    const std::string csv = csvOfListingReply(reply, count, truncated);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(truncated);
    // Positions come as longitude and latitude in half turns and are written as degrees, latitude
    // first: 0.25 * 180 = 45, then 0.5 * 180 = 90. The second space before the phone number is the
    // one after its tag, which is kept. A line break inside a value becomes a space, so each
    // record stays on one line, and a missing value leaves its column empty.
    EXPECT_EQ(csv,
        "Caf\xC3\xA9 Zo\xC3\xAB,  555-0100,  12 Oak St Springfield IL,62701, 45.0000000000, 90.0000000000\r\n"
        "Two Lines,  555 0101, , 0.0000000000, 0.0000000000\r\n"
        "Bare, , , 0.0000000000, 0.0000000000\r\n");
}

TEST(BusinessCsv, AnAbsurdPositionIsWrittenInFull)
{
    // Fifty digits times 180 take more room than a degree ever needs: written
    // whole, the line holds no byte the number did not put there.
    const std::string digits(50, '7');
    int count = 0;
    bool truncated = false;
    const std::string csv
        = csvOfListingReply("<mwSite> [Far]\n[pos] { -" + digits + " " + digits + " }\n}\n", count, truncated);
    // Converting the same digits gives the same rounded double as the reply should, so the two
    // texts can be compared exactly.
    const double far = std::strtod(digits.c_str(), nullptr);
    // The product is about 1.4e52: 53 digits, a point and ten decimals make 64 characters, plus a
    // sign for the longitude. Two of them fit here with plenty of room.
    char expected[800];
    std::snprintf(expected, sizeof expected, "Far, , , %.10f, %.10f\r\n", far * 180, -far * 180);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(csv, expected);
}

// Makes numbered sites in a row, all at latitude 0.208, with longitudes from -0.68 in steps of
// 1e-6. std::to_string writes six decimals, so a smaller step would put neighbours on the same
// spot. They start inside the box that the BusinessSearch fixture sets as the view.
std::string records(int count, const char* prefix = "Shop")
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "<mwSite> [" + std::string(prefix) + " " + std::to_string(i) + "]\n[minLevel] 3\n[pos] { "
            + std::to_string(-0.68 + i * 1e-6) + " 0.208 } [size] { 0.0001 0.0001 }\n[phone] 555-" + std::to_string(i)
            + "\n}\n";
    return out;
}

TEST(BusinessCsv, ARepliesRecordsAreBounded)
{
    int count = 0;
    bool truncated = false;
    // One record more than the limit: the extra one is dropped and truncated tells of it, while
    // the count is that of the lines written.
    const std::string csv = csvOfListingReply(records(kMaxListingResults + 1), count, truncated);
    EXPECT_EQ(count, kMaxListingResults);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), kMaxListingResults);
}

// --- Whole searches ---

int countSites(QuadTreeNode* node)
{
    // Children may be null, so the recursion ends here and callers need not check.
    if (node == nullptr)
        return 0;
    int count = 0;
    for (auto* element = static_cast<mwDrawable*>(node->elementHead); element != nullptr;
         element = element->nextElement)
        count += dynamic_cast<mwSite*>(element) != nullptr ? 1 : 0;
    // Children are followed just where the node does not continue in a packet; the cast below
    // relies on them being QuadTreeNode objects.
    if (!node->continuesInPacket())
        for (auto* child : node->children)
            count += countSites(static_cast<QuadTreeNode*>(child));
    return count;
}

// A search runs through here in a circle: touching "start" queues a change, the dispatch calls the
// hook that sends the request, and the reply comes back as changes in the same queue. Nothing
// moves unless the test dispatches, so each state between two steps can be checked.
class BusinessSearch : public AppTest {
protected:
    BusinessSearch()
    {
        // nginx was already started by the member initialisers; this folder has to exist before
        // serve() writes the reply into it.
        std::filesystem::create_directories(served / "cgi-bin");
        std::filesystem::create_directories(top / "tmp");
        build();
        setInputSettingsRoot(arena->root);
        setUiResourceModule(win::openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", "en"));
        createSceneRoots(StreamedQuadTree::defaultRootId());
        ViewControllerHooks hooks;
        // Fills the hooks first; the three watches below then tie them to the controls, with the
        // queue between the setting and the call.
        installBusinessSearch(hooks, &queue);
        value(u"searchControl.start")->addWatch(&queue, hooks.requestBusinessListings, nullptr);
        value(u"searchControl.finish")->addWatch(&queue, hooks.showBusinessResults, nullptr);
        value(u"searchControl.clear")->addWatch(&queue, hooks.clearBusinessResults, nullptr);
        // The setting holds a bare pointer to a member of this fixture. The settings belong to the
        // base class and outlive that member, so the destructor sets the pointer back to null.
        value(u"view.cullingBox")->data.p = &box;
        // In half turns, as the focus below: longitude -0.69 to -0.67 is -124.2 to -120.6 degrees,
        // latitude 0.2 to 0.21 is 36 to 37.8.
        box.set(-0.69, 0.2, 0, -0.67, 0.21, 0);
        value(u"view.altFocusLon")->setDouble(-122.25 / 180);
        value(u"view.altFocusLat")->setDouble(37.5 / 180);
        value(u"ypServer.host")->storeString(u"127.0.0.1");
        value(u"ypServer.port")->setInt(nginx.port());
        // Runs whatever the setup has queued, so a test starts with an empty queue.
        queue.dispatch();
    }
    ~BusinessSearch() override
    {
        // The search is reset first, while the scene trees and the settings it works with still
        // exist.
        resetBusinessSearch();
        setFileDialogHook({});
        destroySceneRoots();
        setUiResourceModule(nullptr);
        setInputSettingsRoot(nullptr);
        value(u"view.cullingBox")->data.p = nullptr;
    }

    // The reply is a plain file at the request's path, so the query string does not change what is
    // served. Opening it for writing empties it, so each call replaces the reply before it.
    void serve(const std::string& reply) { std::ofstream(served / "cgi-bin" / "ypsearch_beta") << reply; }
    // Touches a control as the pane does (sets it), and runs what that
    // queued; a reply arriving meanwhile waits for the next dispatch.
    void touch(const char16_t* path)
    {
        value(path)->setBool(true);
        queue.dispatch();
    }
    // The main loop's part of a request: dispatch until the reply's
    // "finish" arrived, then what it queued.
    void untilFinished()
    {
        // A steady clock, so that setting the system time cannot shorten or stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!value(u"searchControl.finish")->getBool()) {
            // This leaves the helper, not the test; checks after the call still run.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no reply";
            // Yields just when nothing was waiting; after handled changes the flag is looked at
            // again at once.
            if (queue.dispatch() == 0)
                std::this_thread::yield();
        }
        // The flag can be on before its own watch has run, and a handler may queue further
        // changes, so this goes on until a dispatch finds nothing.
        while (queue.dispatch() > 0) { }
    }
    // One search: finish off, start touched, the reply handled.
    void search()
    {
        // A flag left on by the search before would end the wait in untilFinished() at once,
        // before the new reply is in.
        value(u"searchControl.finish")->setBool(false);
        touch(u"searchControl.start");
        // The start's handler has set this within the dispatch of touch(). The reply cannot have
        // cleared it yet, because its changes wait for the next dispatch.
        ASSERT_TRUE(value(u"searchControl.pending")->getBool());
        untilFinished();
        EXPECT_FALSE(value(u"searchControl.pending")->getBool());
    }
    std::u16string errorMessage()
    {
        // A setting without text gives null, which a string must not be built from.
        const char16_t* text = value(u"searchControl.errorMsg")->getString();
        return text ? text : u"";
    }
    int shownSites() { return countSites(sceneRoots().search->getRoot()); }
    int resultValues() { return value(u"export.results")->childCount(); }
    // Reply files left in the temporary folder.
    int replyFilesLeft()
    {
        int left = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top / "tmp"))
            left += entry.path().filename().string().rfind("ypmwa", 0) == 0 ? 1 : 0;
        return left;
    }

    testsupport::ScopedEnv tmp_ { "TMPDIR", (top / "tmp").string() };
    CoreStartupRef core;
    std::filesystem::path served = top / "www";
    e2etest::NginxPeer nginx { served.string() };
    // A constructor cannot use ASSERT_TRUE, so the outcome is kept and the tests that need the
    // server check it first.
    bool started = nginx.start();
    mwChangeQueue queue;
    BoxQuery box;
};

TEST_F(BusinessSearch, RepliedSitesAreShownAsResultsAndInTheSearchTree)
{
    ASSERT_TRUE(started);
    serve(records(3));
    search();
    EXPECT_EQ(shownSites(), 3);
    ASSERT_EQ(resultValues(), 3);
    mwValue* first = value(u"export.results")->childAt(0);
    // The value refers to the site in the tree and does not hold its fields, which is why clearing
    // has to treat the two together.
    ASSERT_EQ(first->kind(), mwKind::ObjectRef);
    EXPECT_EQ(first->nameText(), u"Shop 0");
    auto* site = dynamic_cast<mwSite*>(first->getObject());
    ASSERT_NE(site, nullptr);
    // The space between the tag and the number belongs to the value.
    EXPECT_EQ(site->phone.c_str(), std::u16string_view(u" 555-0"));
    EXPECT_EQ(errorMessage(), u"");
    EXPECT_EQ(replyFilesLeft(), 0);
    // The search area was made and put into the same tree.
    EXPECT_NE(value(u"export.search.object")->getPtr(), nullptr);
}

TEST_F(BusinessSearch, NotesTellOfTheServersLimits)
{
    ASSERT_TRUE(started);
    struct Case {
        int count;
        bool fullSearch;
        std::u16string note;
    };
    const std::u16string shown = u"The yellow pages query found more than 50 results. Only the first 50 are shown.";
    const std::u16string written
        = u"The yellow pages query returned more than 500 results. Only the first 500 were written.";
    // The note appears as soon as the count reaches the limit: 49 gives none and 50 does, although
    // just 50 records came. With a full search the limit is 500 instead, and 499 gives no note.
    const Case cases[] = {
        { 49, false, u"" },
        { 50, false, shown },
        { 499, true, u"" },
        { 500, true, written },
        { 0, false, u"No results were returned from the yellow pages query." },
    };
    const std::filesystem::path exported = top / "results.csv";
    // Stands in for the save dialog: it checks what was asked for and answers with a path, so no
    // window opens.
    setFileDialogHook([&](const FileDialogRequest& request) -> std::optional<std::u16string> {
        EXPECT_TRUE(request.save);
        EXPECT_EQ(request.defaultExtension, u".csv");
        return fromUtf8(exported.string());
    });
    for (const Case& c : cases) {
        // Each row starts without a note, so one left by the row before cannot pass for its own or
        // spoil a row that expects none.
        value(u"searchControl.errorMsg")->storeString(u"");
        value(u"export.search.fullSearch")->setBool(c.fullSearch);
        serve(records(c.count));
        // Results of several searches add up, so a row is judged by what it added.
        const int before = resultValues();
        search();
        EXPECT_EQ(toUtf8(errorMessage()), toUtf8(c.note)) << c.count;
        if (c.fullSearch) {
            // Written, not shown.
            EXPECT_EQ(resultValues(), before) << c.count;
            const std::string csv = read(exported);
            EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), c.count);
            // The first record has no address, so its column is empty. Its position is 0.208 * 180
            // = 37.44 and -0.68 * 180 = -122.4 degrees.
            EXPECT_EQ(csv.rfind("Shop 0,  555-0, , 37.4400000000, -122.4000000000\r\n", 0), 0u) << csv.substr(0, 80);
        } else {
            EXPECT_EQ(resultValues(), before + c.count) << c.count;
        }
    }
    EXPECT_EQ(replyFilesLeft(), 0);
}

TEST_F(BusinessSearch, CancelledExportWritesNothingAndSaysSo)
{
    ASSERT_TRUE(started);
    // An empty optional is what a cancelled dialog returns.
    setFileDialogHook([](const FileDialogRequest&) { return std::optional<std::u16string>(); });
    value(u"export.search.fullSearch")->setBool(true);
    serve(records(4));
    search();
    // Four records did arrive, but none was written, so the user gets the same note as for an
    // empty reply.
    EXPECT_EQ(errorMessage(), u"No results were returned from the yellow pages query.");
    EXPECT_EQ(resultValues(), 0);
    EXPECT_EQ(shownSites(), 0);
    EXPECT_EQ(replyFilesLeft(), 0);
}

TEST_F(BusinessSearch, ARepliesResultsAreCapped)
{
    ASSERT_TRUE(started);
    serve(records(kMaxListingResults + 2));
    search();
    // Two records too many are served; the limit holds for the list of results and for the tree
    // alike, so neither has an entry without its partner.
    EXPECT_EQ(resultValues(), kMaxListingResults);
    EXPECT_EQ(shownSites(), kMaxListingResults);
}

// Clearing frees the sites and their values: the panes showing them let go
// first, while both still exist.
class ResultsPane final : public ResultsClearHook {
public:
    // The action is passed in by the test, so it can look at the results at the very moment of
    // clearing.
    explicit ResultsPane(std::function<void()> onClear)
        : onClear_(std::move(onClear))
    {
    }
    void clearResultViews() override { onClear_(); }

private:
    std::function<void()> onClear_;
};

TEST_F(BusinessSearch, ClearingLetsThePanesGoFirstAndNeverWhilePending)
{
    ASSERT_TRUE(started);
    serve(records(2));
    search();
    ASSERT_EQ(resultValues(), 2);

    // Names are copied out, because the sites they belong to are freed once the hook returns.
    std::vector<std::u16string> seen;
    // Stays at -1 as long as the pane has not been called, which 0 could not tell apart from a
    // call that saw no sites.
    int sitesSeen = -1;
    // The pane is handed to nobody: existing is enough for it to be called, so it has to live
    // until the last clear.
    ResultsPane pane([&] {
        sitesSeen = shownSites();
        for (int i = 0; i < resultValues(); ++i)
            seen.push_back(static_cast<mwSite*>(value(u"export.results")->childAt(i)->getObject())->name);
    });

    // A request under way (its reply held back): clearing waits for it.
    value(u"searchControl.pending")->setBool(true);
    touch(u"searchControl.clear");
    EXPECT_EQ(sitesSeen, -1);
    EXPECT_EQ(resultValues(), 2);
    // Taken back by hand, as no real request is there to end it; the next search then runs as
    // usual.
    value(u"searchControl.pending")->setBool(false);
    search();
    // The refused clear left the first two results in place, and the new search adds two more.
    EXPECT_EQ(resultValues(), 4);

    touch(u"searchControl.clear");
    EXPECT_EQ(sitesSeen, 4);
    // The pane sees the results in the order they arrived, the older search first, all of them
    // still whole.
    EXPECT_EQ(seen, (std::vector<std::u16string> { u"Shop 0", u"Shop 1", u"Shop 0", u"Shop 1" }));
    EXPECT_EQ(resultValues(), 0);
    EXPECT_EQ(shownSites(), 0);
    // A new search area in the new tree.
    EXPECT_NE(value(u"export.search.object")->getPtr(), nullptr);
}

TEST_F(BusinessSearch, ServerGoneSaysWhoAndEndsTheRequest)
{
    ASSERT_TRUE(started);
    nginx.stop();
    // The same steps as for a good reply: a failed connection also has to turn "finish" on and
    // "pending" off, or the wait would run into its deadline.
    search();
    EXPECT_EQ(errorMessage(), u"Quorvex could not contact the search server 127.0.0.1.");
    EXPECT_EQ(resultValues(), 0);
    // The next request is not refused.
    ASSERT_TRUE(nginx.start());
    serve(records(1));
    search();
    EXPECT_EQ(resultValues(), 1);
}

TEST_F(BusinessSearch, RequestThatCannotBeSentEndsTheRequest)
{
    // A name with a space cannot be a host, so the request fails before it is under way.
    value(u"ypServer.host")->storeString(u"bad host");
    value(u"searchControl.finish")->setBool(false);
    // search() is not used here, since it expects the request to be pending after the touch. This
    // failure is handled inside the start itself, so one dispatch is enough to see the end state.
    touch(u"searchControl.start");
    EXPECT_FALSE(value(u"searchControl.pending")->getBool());
    EXPECT_TRUE(value(u"searchControl.finish")->getBool());
    EXPECT_EQ(errorMessage(), u"Quorvex could not contact the search server bad host.");
}

TEST_F(BusinessSearch, NameTheServerCannotBeAskedForIsLeftOutAndToldOf)
{
    ASSERT_TRUE(started);
    value(u"export.search.name")->storeString(u"Caf\u00e9");
    serve(records(1));
    search();
    // The search goes on without the name and its result is shown; the message is a remark beside
    // a success, not an error that ends the search.
    EXPECT_EQ(resultValues(), 1);
    EXPECT_EQ(errorMessage(),
        u"The business name holds characters the listings server cannot be asked for; it was left out of the search.");
}

} // namespace
