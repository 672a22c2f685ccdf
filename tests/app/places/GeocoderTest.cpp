// The geocoder over the program's settings: direct "latlon" jumps, the query
// it sends, replies handed over from another thread, an untrusted reply that
// reaches beyond root.geocodeResponse, and a loopback nginx as the server.
#include "app/Geocoder.h"
#include "app/spine/AppFixture.h"
#include "common/base/MemoryBlock.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/QuadTreePacket.h"
#include "common/registry/ChangeQueue.h"
#include "common/shell/CacheNodeId.h"
#include "data/e2e/NginxPeer.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "net/HttpRequest.h"
#include "net/NetSettings.h"
#include "net/SearchConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

// A finished request as the HTTP client hands it to the completion.
class FinishedRequest {
public:
    FinishedRequest(Status status, std::string_view body)
        : request_(new HttpRequest(HttpRequest::kVerbGet, u"/geocoder/geocoder.dll", 0))
    {
        request_->setStatus(status);
        // An empty body leaves the request without any response block. EmptyAndFailedRepliesSaySo
        // uses that for a reply that succeeded but carried nothing.
        if (!body.empty()) {
            MemoryBlock* block = getSearchArena()->allocate(request_, body.size());
            std::memcpy(block->data, body.data(), body.size());
            block->size = body.size();
            request_->setResponseBody(block);
            // The request holds the block from here on, so the local reference is given up. The
            // body is reached through the request afterwards.
            block->release();
        }
    }
    // Each test keeps this object as a local, so the request outlives both the hand-over in
    // onGeocodeReply and the showGeocodeResult call that follows.
    ~FinishedRequest() { request_->release(); }
    HttpRequest* get() const { return request_; }

private:
    HttpRequest* request_;
};

// Runs the geocoder against a fresh settings tree and search tree. Tests type into
// geocodeAddress(), start a lookup with lookUp() or feed a FinishedRequest to onGeocodeReply, then
// read the outcome from addressControl, export.autopilot and the sites in the search tree. Replies
// arrive through queue, so their effects show only after a dispatch or a direct call of
// showGeocodeResult.
class Geocoder : public AppTest {
protected:
    Geocoder()
    {
        // The settings tree has to exist before the geocoder is installed on its root, and the
        // scene roots before a result can place a site in the search tree.
        build();
        createSceneRoots(CacheNodeId {});
        installGeocoder(arena->root, &queue);
        // The address lives outside the fixture, so whatever an earlier test typed would otherwise
        // still be there.
        geocodeAddress() = {};
        HttpSettings settings;
        settings.httpLibrary = u"internal";
        setHttpSettings(settings);
    }
    ~Geocoder() override
    {
        // The geocoder stops first so that it queues nothing more. What is already queued is
        // dispatched while the search tree still stands, and only then do the scene roots go. The
        // HTTP settings are global and return to their defaults for the next test.
        stopGeocoder();
        queue.dispatch();
        destroySceneRoots();
        setHttpSettings(HttpSettings());
    }
    std::u16string text(const char16_t* path)
    {
        const char16_t* s = value(path)->getString();
        // A string value may hold null; it reads as empty here so that it can be compared
        // directly.
        return s != nullptr ? s : u"";
    }
    bool pending() { return value(u"addressControl.pending")->getBool(); }
    // The sites in the "Search" tree's root node and below.
    std::vector<mwSite*> sites()
    {
        std::vector<mwSite*> found;
        collect(sceneRoots().search->getRoot(), found);
        return found;
    }
    // Touches start as the address box does and lets its watcher run.
    int lookUp()
    {
        // requestGeocode is also called by hand because its result is what the tests check: 1 when
        // the lookup flew at once or was sent, 0 when it was refused or could not be sent.
        value(u"addressControl.start")->setBool(true);
        return requestGeocode(nullptr, nullptr);
    }

    mwChangeQueue queue;

private:
    // Walks the quadtree in preorder: the node's own list of elements first, then its four
    // children. A missing child ends that branch.
    static void collect(QuadTreeNode* node, std::vector<mwSite*>& out)
    {
        if (node == nullptr)
            return;
        for (auto* element = static_cast<mwDrawable*>(node->elementHead); element != nullptr;
             element = element->nextElement) {
            // The list holds drawables of several kinds; those that are not sites give null here
            // and are passed over.
            if (auto* site = dynamic_cast<mwSite*>(element))
                out.push_back(site);
        }
        for (int i = 0; i < 4; ++i)
            collect(node->child(i), out);
    }
};

TEST_F(Geocoder, LatLonFliesThereWithoutAskingTheServer)
{
    // Nothing listens on the server's port: a request would fail and say so.
    value(u"geoServer.host")->setString(u"127.0.0.1");
    value(u"geoServer.port")->setInt(e2etest::freeLoopbackPort());
    // The leading blanks are part of the case: the keyword must still be recognised after them.
    geocodeAddress().street = u"   latlon 37.5 -122.25";
    EXPECT_EQ(lookUp(), 1);
    // A direct jump is complete when the call returns, so there is no reply to wait for.
    EXPECT_FALSE(pending());
    EXPECT_EQ(number(u"export.autopilot.latitude"), 37.5);
    EXPECT_EQ(number(u"export.autopilot.longitude"), -122.25);
    // The typed text gives no altitude, so the flight takes the one set in vectors.targetAltitude.
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.altitude"), number(u"vectors.targetAltitude"));
    const std::vector<mwSite*> found = sites();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name, u"Lat/Long=37.500000/-122.250000");
    EXPECT_EQ(found[0]->texId, 772);
    // Site positions are degrees divided by 180 on both axes: -122.25 becomes about -0.679 and
    // 37.5 about 0.208. Latitude therefore spans only -0.5 to 0.5.
    EXPECT_DOUBLE_EQ(found[0]->pos.x, -122.25 / 180);
    EXPECT_DOUBLE_EQ(found[0]->pos.y, 37.5 / 180);
    EXPECT_EQ(text(u"addressControl.errorMsg"), u"");
    // Zero dispatched changes shows that no reply was queued behind the jump.
    EXPECT_EQ(queue.dispatch(), 0);
}

TEST_F(Geocoder, LatLonWithoutTwoNumbersOnTheGlobeIsRefused)
{
    // The cases cover a missing number, values just past 90 and 180 degrees, NaN, infinity, text
    // that is no number, and 1e400, which is beyond the largest double of about 1.8e308.
    for (const char16_t* street : { u"latlon 37.5", u"latlon", u"latlon 91 0", u"latlon -90.5 0", u"latlon 0 180.01",
             u"latlon nan 0", u"latlon 0 inf", u"latlon 1e400 0", u"latlon x 3" }) {
        SCOPED_TRACE(toUtf8(street));
        // Message and latitude are reset in each round, so a result left by the previous street
        // cannot satisfy the checks. The -1 must survive the refusal.
        value(u"addressControl.errorMsg")->storeString(u"");
        value(u"export.autopilot.latitude")->setDouble(-1);
        geocodeAddress().street = street;
        EXPECT_EQ(lookUp(), 0);
        EXPECT_FALSE(pending());
        EXPECT_EQ(
            text(u"addressControl.errorMsg"), u"Error - the latitude and longitude in the address field are not valid");
        EXPECT_EQ(number(u"export.autopilot.latitude"), -1);
    }
    EXPECT_TRUE(sites().empty());
}

TEST_F(Geocoder, QueryCarriesTheTypedFieldsAndLeavesOutWhatCannotBeSent)
{
    struct Case {
        GeocodeAddress address;
        const char16_t* path;
        bool refused;
    };
    // Blank fields and the box's own prompt texts both count as not typed, and a country not typed
    // becomes US. Reserved characters are percent-encoded, such as the comma as %2C and the
    // ampersand as %26. A field with a character that cannot be sent is emptied alone: the street
    // with the sharp s goes, Berlin stays, and the Japanese country falls back to US.
    const Case cases[] = {
        { {}, u"/geocoder/geocoder.dll?lookup&ADR=&CSZ=&CNT=US", false },
        { { u"street or address", u"city, state, zip/postal", u"country" },
            u"/geocoder/geocoder.dll?lookup&ADR=&CSZ=&CNT=US", false },
        { { u"1 Main St", u"Springfield, IL 62701", u"US & A" },
            u"/geocoder/geocoder.dll?lookup&ADR=1%20Main%20St&CSZ=Springfield%2C%20IL%2062701&CNT=US%20%26%20A",
            false },
        { { u"Stra\u00dfe 1", u"Berlin", u"Germany" }, u"/geocoder/geocoder.dll?lookup&ADR=&CSZ=Berlin&CNT=Germany",
            true },
        { { u"1 Main St", u"Springfield", u"\u65e5\u672c" },
            u"/geocoder/geocoder.dll?lookup&ADR=1%20Main%20St&CSZ=Springfield&CNT=US", true },
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the function has to write the flag in
        // both directions to pass.
        bool refused = !c.refused;
        EXPECT_EQ(geocodeQueryPath(c.address, refused), c.path);
        EXPECT_EQ(refused, c.refused) << toUtf8(c.path);
    }
}

TEST_F(Geocoder, StatusDetailsNameTheirMessages)
{
    // The match is exact: other letter case or a trailing blank gives 0, meaning no message. For a
    // state or a country one message serves whichever part was not found, while a zip code has a
    // separate message for each.
    const std::pair<const char16_t*, int> cases[] = {
        { u"City Found/Address Not Found", 40080 },
        { u"State Found/Address Not Found", 40081 },
        { u"State Found/City Not Found", 40081 },
        { u"Country Found/Address Not Found", 40082 },
        { u"Country Found/City Not Found", 40082 },
        { u"Country Found/State Not Found", 40082 },
        { u"Zip Code Found/Address Not Found", 40083 },
        { u"Zip Code Found/City Not Found", 40084 },
        { u"Zip Code Found/State Not Found", 40085 },
        { u"zip code found/city not found", 0 },
        { u"Zip Code Found/City Not Found ", 0 },
        { u"", 0 },
    };
    for (const auto& [detail, message] : cases)
        EXPECT_EQ(geocodeStatusDetailMessage(detail), message) << toUtf8(detail);
}

TEST_F(Geocoder, ReplyFromAnotherThreadIsSetByTheMainThread)
{
    // No lookup was sent here, so the test sets the pending state that the reply is to clear.
    value(u"addressControl.pending")->setBool(true);
    geocodeAddress().street = u"1 Main St";
    const FinishedRequest request(kStatusSuccess,
        "[geocodeResponse] { [latitude] 40.5 [longitude] -73.25 [altitude] 0.001 "
        "[status] \"Okay - Zip Code Found/City Not Found\" }");
    std::thread http([&] { onGeocodeReply(nullptr, request.get(), 0); });
    // Joining first means that the hand-over is over when the checks below run, so an unchanged
    // tree is a result and not just a matter of timing.
    http.join();
    // Nothing of the tree was touched on the client's thread.
    EXPECT_TRUE(pending());
    EXPECT_EQ(number(u"export.autopilot.latitude"), 0);

    // With this watch the queued change of finish leads to showGeocodeResult on the dispatching
    // thread, which is the test's own.
    value(u"addressControl.finish")->addWatch(&queue, showGeocodeResult, nullptr);
    EXPECT_GE(queue.dispatch(), 2);
    queue.dispatch();
    EXPECT_FALSE(pending());
    EXPECT_EQ(number(u"export.autopilot.latitude"), 40.5);
    EXPECT_EQ(number(u"export.autopilot.longitude"), -73.25);
    EXPECT_EQ(number(u"export.autopilot.altitude"), 0.001);
    // The text after "Okay - " selects message 40084. Such a partial match still counts as Okay,
    // so the flight above takes place as well.
    EXPECT_EQ(text(u"addressControl.errorMsg"), u"The zip code was found, but not the city.");
    // No place name: the site is named after the typed street.
    const std::vector<mwSite*> found = sites();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name, u"1 Main St");
    EXPECT_EQ(found[0]->texId, 772);
}

TEST_F(Geocoder, ReplyNameFallsBackThroughTheFields)
{
    struct Case {
        GeocodeAddress address;
        const char* placeName;
        const char16_t* site;
    };
    // The name is the first one present of place name, street, city line and country, and
    // "Unknown" when none is. Prompt texts are skipped: in the second case the street is still its
    // prompt, so the site is called Springfield.
    const Case cases[] = {
        { { u"1 Main St", u"Springfield", u"US" }, "Town Hall", u"Town Hall" },
        { { u"street or address", u"Springfield", u"US" }, "", u"Springfield" },
        { { u"street or address", u"city, state, zip/postal", u"Canada" }, "", u"Canada" },
        { { u"street or address", u"city, state, zip/postal", u"country" }, "", u"Unknown" },
    };
    for (const Case& c : cases) {
        value(u"geocodeResponse.placeName")->storeString(u"");
        geocodeAddress() = c.address;
        const FinishedRequest request(kStatusSuccess,
            std::string("[geocodeResponse] { [latitude] 1 [longitude] 2 [status] \"Okay\" [placeName] \"") + c.placeName
                + "\" }");
        onGeocodeReply(nullptr, request.get(), 0);
        showGeocodeResult(nullptr, nullptr);
    }
    const std::vector<mwSite*> found = sites();
    ASSERT_EQ(found.size(), std::size(cases));
    // The order in which the tree returns its sites is not part of the check, so names are looked
    // up rather than compared by position.
    std::vector<std::u16string> names;
    for (mwSite* site : found)
        names.push_back(site->name);
    for (const Case& c : cases)
        EXPECT_NE(std::find(names.begin(), names.end(), c.site), names.end()) << toUtf8(c.site);
}

TEST_F(Geocoder, HostileReplyWritesOnlyTheResponse)
{
    value(u"geoServer.host")->setString(u"geo.example");
    const std::u16string host = text(u"geoServer.host");
    // The reply tries three things: a new server host, a new target altitude, and a latitude given
    // as an expression over another setting. The checks below expect the first two settings
    // unchanged and no operands attached to the latitude.
    const FinishedRequest request(kStatusSuccess,
        "[geoServer] { [host] \"evil.example\" } [vectors] { [targetAltitude] 9 } "
        "[geocodeResponse] { [status] \"No match\" [latitude] (+<d> .vectors.targetAltitude) }");
    onGeocodeReply(nullptr, request.get(), 0);
    showGeocodeResult(nullptr, nullptr);
    EXPECT_EQ(text(u"geoServer.host"), host);
    EXPECT_FLOAT_EQ(number(u"vectors.targetAltitude"), 0.00025f);
    EXPECT_EQ(value(u"geocodeResponse.latitude")->operands.count, 0);
    // A status that is not "Okay" is shown as it stands, and nothing flies.
    EXPECT_EQ(text(u"addressControl.errorMsg"), u"No match");
    EXPECT_TRUE(sites().empty());
}

TEST_F(Geocoder, ReplyOffTheGlobeFliesNowhere)
{
    // Each position is one degree past a limit although its status is Okay. The second one sends
    // latitude 0, the same as the untouched value, so for it the check for sites after the loop is
    // the one that tells.
    for (const char* position : { "[latitude] 91 [longitude] 0", "[latitude] 0 [longitude] -181" }) {
        const FinishedRequest request(
            kStatusSuccess, std::string("[geocodeResponse] { [status] \"Okay\" ") + position + " }");
        onGeocodeReply(nullptr, request.get(), 0);
        showGeocodeResult(nullptr, nullptr);
        EXPECT_EQ(number(u"export.autopilot.latitude"), 0) << position;
    }
    EXPECT_TRUE(sites().empty());
}

TEST_F(Geocoder, EmptyAndFailedRepliesSaySo)
{
    const FinishedRequest empty(kStatusSuccess, "");
    onGeocodeReply(nullptr, empty.get(), 0);
    showGeocodeResult(nullptr, nullptr);
    EXPECT_EQ(text(u"addressControl.errorMsg"), u"Error - the address server sent an empty reply");

    value(u"geoServer.host")->setString(u"geo.example");
    const FinishedRequest failed(kErrConnectFailed, "");
    SearchConnection connection(u"geo.example", 80);
    onGeocodeReply(&connection, failed.get(), 0);
    showGeocodeResult(nullptr, nullptr);
    EXPECT_EQ(text(u"addressControl.errorMsg"), u"Error - could not contact server geo.example for address lookup");
    // Nothing more queued: a further touch shows nothing new.
    value(u"addressControl.errorMsg")->storeString(u"kept");
    // Showing a result uses it up, which is why this extra call must leave the message alone.
    showGeocodeResult(nullptr, nullptr);
    EXPECT_EQ(text(u"addressControl.errorMsg"), u"kept");
}

TEST_F(Geocoder, UnsentLookupClearsPendingAndSaysWhy)
{
    // No host: the request cannot even be made.
    value(u"geoServer.host")->storeString(u"");
    geocodeAddress().street = u"1 Main St";
    EXPECT_EQ(lookUp(), 0);
    EXPECT_FALSE(pending());
    EXPECT_EQ(text(u"addressControl.errorMsg"), u"Error - could not contact server  for address lookup");
    // The next lookup is not refused as pending.
    geocodeAddress().street = u"latlon 1 2";
    EXPECT_EQ(lookUp(), 1);
}

TEST_F(Geocoder, UnencodableFieldIsLeftOutAndTheUserTold)
{
    value(u"geoServer.host")->setString(u"127.0.0.1");
    value(u"geoServer.port")->setInt(e2etest::freeLoopbackPort());
    geocodeAddress() = { u"\u00c5sgatan 1", u"Stockholm", u"Sweden" };
    EXPECT_EQ(lookUp(), 1);
    // The other fields are still sent, so the lookup counts as started. Nothing is dispatched in
    // this test, so it stays pending.
    EXPECT_TRUE(pending());
    EXPECT_EQ(text(u"addressControl.errorMsg"),
        u"Some characters of the address cannot be sent to the address server; the field that holds them was left "
        u"out.");
}

// nginx as the geocoder: its reply flies the autopilot; stopped, the lookup
// fails with the server's name and the next one may start.
TEST_F(Geocoder, RealServerRepliesAndGoesAway)
{
    std::filesystem::create_directories(top / "www" / "geocoder");
    // nginx serves this as a plain file and ignores the query string, so any lookup gets this one
    // answer.
    std::ofstream(top / "www" / "geocoder" / "geocoder.dll")
        << "[geocodeResponse] { [latitude] 48.8584 [longitude] 2.2945 [altitude] 0.0002 [status] \"Okay\" }";
    e2etest::NginxPeer nginx((top / "www").string());
    ASSERT_TRUE(nginx.start());
    value(u"geoServer.host")->setString(u"127.0.0.1");
    value(u"geoServer.port")->setInt(nginx.port());
    value(u"addressControl.finish")->addWatch(&queue, showGeocodeResult, nullptr);
    geocodeAddress().street = u"Champ de Mars";

    // The reply comes in on the client's thread and takes effect only when this thread dispatches,
    // so waiting means dispatching in a loop. After 30 seconds the loop gives up and the checks on
    // pending() fail instead of the test hanging.
    auto waitForReply = [this] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pending() && std::chrono::steady_clock::now() < deadline) {
            queue.dispatch();
            std::this_thread::yield();
        }
        // Handles changes that were queued by the dispatch that cleared pending.
        queue.dispatch();
    };
    ASSERT_EQ(lookUp(), 1);
    EXPECT_TRUE(pending());
    waitForReply();
    ASSERT_FALSE(pending());
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.latitude"), 48.8584);
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.longitude"), 2.2945);
    const std::vector<mwSite*> found = sites();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->texId, 772);
    EXPECT_EQ(found[0]->name, u"Champ de Mars");

    // The same address is looked up again with the server gone, so only the connection differs.
    // The failure also arrives as a queued reply, which is why lookUp still returns 1.
    nginx.stop();
    ASSERT_EQ(lookUp(), 1);
    waitForReply();
    EXPECT_FALSE(pending());
    EXPECT_EQ(text(u"addressControl.errorMsg"), u"Error - could not contact server 127.0.0.1 for address lookup");
}

} // namespace
