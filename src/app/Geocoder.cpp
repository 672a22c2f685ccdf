/*
 * Turns the address the user typed into a place on the globe. requestGeocode either reads a
 * "latlon" entry itself or sends a query to the address server; onGeocodeReply queues the answer
 * under the shared lock and posts the finish and pending settings, and showGeocodeResult then
 * takes one reply from the queue. Both ways end in placeGeocodeResult, which flies the camera and
 * adds a site to the search tree. installGeocoder has to run first, since the settings are found
 * through the root it stores. The pending setting keeps a second lookup from starting while one is
 * under way.
 */
#include "app/Geocoder.h"

#include "app/AutopilotTarget.h"
#include "app/UiFacade.h"
#include "common/base/BoxQuery.h"
#include "common/base/Log.h"
#include "common/base/MemoryBlock.h"
#include "common/base/Utf8.h"
#include "common/dbase/Drawable.h"
#include "common/dbase/MapElem.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "net/SearchConnection.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>

namespace {

// A field whose text equals its hint was left empty by the user.
constexpr std::u16string_view kStreetHint = u"street or address";
constexpr std::u16string_view kCityStateZipHint = u"city, state, zip/postal";
constexpr std::u16string_view kCountryHint = u"country";
constexpr std::u16string_view kDefaultCountry = u"US";
constexpr std::u16string_view kLatLon = u"latlon";

constexpr int kMessageBadLatLon = 40077;
constexpr int kMessageNoServer = 40078; // %1: the geocoder host
constexpr int kMessageEmptyReply = 40079;
constexpr int kMessageFieldLeftOut = 40089;
// A text of 1024 characters or more is cut to 1023, which leaves room for the terminator.
constexpr size_t kShortMessage = 1024; // characters, the terminator included
constexpr size_t kLongMessage = 2048;

// The result's site: a square of half-side 1e-7 globe units (about two
// metres), drawn with the search result's icon, placed at level 6 of the
// "Search" tree.
constexpr double kSiteHalfSide = 1e-7;
constexpr int32_t kResultTexture = 772;
constexpr float kResultLevel = 6.0f;
// Longitudes of -180 to 180 degrees become x from -1 to 1, and latitudes of -90 to 90 become y
// from -0.5 to 0.5.
constexpr double kDegreesPerUnit = 180.0;

// What the server found when it did not find the whole address: the text
// after "Okay - " in its status, compared exactly.
struct StatusDetail {
    std::u16string_view detail;
    int message;
    // Handed to loadResourceString together with the message number, as the text to fall back on.
    std::u16string_view fallback;
};
// Details that tell the user the same thing share a message number, so 40081 stands for a missing
// city as well as a missing address.
constexpr StatusDetail kStatusDetails[] = {
    { u"City Found/Address Not Found", 40080, u"The city was found, but not the address." },
    { u"State Found/Address Not Found", 40081, u"The state was found, but not the city or address." },
    { u"State Found/City Not Found", 40081, u"The state was found, but not the city or address." },
    { u"Country Found/Address Not Found", 40082, u"The country was found, but not the state, city or address." },
    { u"Country Found/City Not Found", 40082, u"The country was found, but not the state, city or address." },
    { u"Country Found/State Not Found", 40082, u"The country was found, but not the state, city or address." },
    { u"Zip Code Found/Address Not Found", 40083, u"The zip code was found, but not the address." },
    { u"Zip Code Found/City Not Found", 40084, u"The zip code was found, but not the city." },
    { u"Zip Code Found/State Not Found", 40085, u"The zip code was found, but not the state." },
};

struct GeocodeReply {
    Status status = 0;
    // Whoever takes the reply off the queue owes the release: showGeocodeResult for a reply it
    // shows, stopGeocoder for those left over.
    MemoryBlock* body = nullptr; // one reference, or null
};

// What the completion shares with the main thread, under `lock`. The
// registry values are only named here for postSet: the completion never
// reads or writes them.
struct Shared {
    std::mutex lock;
    std::deque<GeocodeReply> replies; // oldest first
    SearchConnection* connection = nullptr;
    mwChangeQueue* queue = nullptr;
    // Found once by installGeocoder, so that the completion needs no lookup in the settings tree.
    mwValue* pending = nullptr;
    mwValue* finish = nullptr;
};

Shared& shared()
{
    // Never deleted, so static destruction at exit cannot take the lock away from a completion
    // that is still running.
    static Shared* state = new Shared; // completions may run until the connection is gone
    return *state;
}

// The fields as the user left them: the query is built from them, and they are read again when a
// reply without a place name needs one.
GeocodeAddress gAddress;
mwValue* gGeocoderRoot = nullptr;

mwValue* geocoderSetting(const char16_t* path)
{
    return gGeocoderRoot != nullptr ? gGeocoderRoot->find(path) : nullptr;
}

void setGeocodeMessage(std::u16string text, size_t capacity)
{
    if (text.size() >= capacity)
        text.resize(capacity - 1);
    if (mwValue* message = geocoderSetting(u"addressControl.errorMsg"))
        message->storeString(text);
}

void setGeocodePending(bool on)
{
    if (mwValue* pending = geocoderSetting(u"addressControl.pending"))
        pending->setBool(on);
}

// A copy of the setting's text; a missing setting, another kind of value or a null string all give
// an empty one.
std::u16string geocoderString(const char16_t* path)
{
    mwValue* value = geocoderSetting(path);
    const char16_t* text = value != nullptr && value->kind() == mwKind::String ? value->getString() : nullptr;
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// The field's text unless it is missing, empty or its hint.
std::optional<std::u16string> typed(const std::optional<std::u16string>& field, std::u16string_view hint)
{
    if (!field || field->empty() || *field == hint)
        return std::nullopt;
    return field;
}

std::u16string_view skipBlanks(std::u16string_view text)
{
    while (!text.empty()
        && (text.front() == u' ' || text.front() == u'\t' || text.front() == u'\r' || text.front() == u'\n'
            || text.front() == u'\v' || text.front() == u'\f'))
        text.remove_prefix(1);
    return text;
}

// One number at the start of text (after blanks), in the C locale; text is
// moved past it.
bool readNumber(std::u16string_view& text, double& out)
{
    text = skipBlanks(text);
    std::string narrow;
    // Copies ASCII characters only, so one char in narrow matches one char16_t in text and the
    // parsed length can be taken off both alike.
    for (char16_t c : text) {
        if (c > 0x7F || c == u' ' || c == u'\t')
            break;
        narrow.push_back(static_cast<char>(c));
    }
    const char* first = narrow.data();
    // std::from_chars accepts a minus sign but no plus sign, so "+47.5" is parsed from the 4.
    if (!narrow.empty() && narrow.front() == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, narrow.data() + narrow.size(), out);
    if (error != std::errc())
        return false;
    // Measured from the start of narrow, so a skipped plus sign is removed too. For " 47.5 -122.3"
    // the blank and 4 characters go, leaving " -122.3" for the next call.
    text.remove_prefix(static_cast<size_t>(end - narrow.data()));
    return true;
}

// Six decimals with a point whatever the locale: 47.5 gives "47.500000". A number too long for the
// buffer gives "?".
std::u16string fixedSix(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return error == std::errc() ? fromUtf8(std::string_view(buffer, static_cast<size_t>(end - buffer))) : u"?";
}

SearchConnection* connectionFor(std::u16string_view host, int port)
{
    Shared& state = shared();
    std::lock_guard guard(state.lock);
    // Host and port count only when the connection is made. Later lookups share it, whatever they
    // pass, until stopGeocoder removes it.
    if (state.connection == nullptr)
        state.connection = new SearchConnection(host, static_cast<uint16_t>(port));
    return state.connection;
}

} // namespace

GeocodeAddress& geocodeAddress()
{
    return gAddress;
}

// The root is stored before the two settings are looked up, because geocoderSetting searches from
// it.
void installGeocoder(mwValue* root, mwChangeQueue* queue)
{
    gGeocoderRoot = root;
    Shared& state = shared();
    std::lock_guard guard(state.lock);
    state.queue = queue;
    state.pending = geocoderSetting(u"addressControl.pending");
    state.finish = geocoderSetting(u"addressControl.finish");
}

void stopGeocoder()
{
    Shared& state = shared();
    SearchConnection* connection = nullptr;
    {
        std::lock_guard guard(state.lock);
        // Taking the pointer out under the lock leaves null behind, so the next lookup makes a new
        // connection.
        std::swap(connection, state.connection);
    }
    // Outside the lock: a completion still running takes it.
    delete connection;
    // Replies are dropped only after the connection is gone; cleared earlier, the queue could
    // still receive one from a last completion, and its body would stay unreleased.
    std::lock_guard guard(state.lock);
    for (GeocodeReply& reply : state.replies) {
        if (reply.body != nullptr)
            reply.body->release();
    }
    state.replies.clear();
}

// Looks at the prefix alone, in lower case and after any blanks. An entry with bad numbers
// therefore still counts, and gets an error message instead of being sent to the server as a
// street.
bool isLatLonEntry(std::u16string_view street)
{
    return skipBlanks(street).substr(0, kLatLon.size()) == kLatLon;
}

// Expects the latitude first, then the longitude, as in "latlon 47.5 -122.3". Both outputs stay
// untouched unless the whole entry is valid.
bool parseLatLon(std::u16string_view street, double& latitude, double& longitude)
{
    std::u16string_view rest = skipBlanks(street);
    if (rest.substr(0, kLatLon.size()) != kLatLon)
        return false;
    rest.remove_prefix(kLatLon.size());
    double a = 0, b = 0;
    if (!readNumber(rest, a) || !readNumber(rest, b))
        return false;
    // The limits themselves are allowed: 90 and 180 pass. The finite test is needed because
    // std::from_chars also reads "inf" and "nan", and a NaN would slip through the comparisons.
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a) > 90.0 || std::fabs(b) > 180.0)
        return false;
    latitude = a;
    longitude = b;
    return true;
}

// Builds the query from the fields the user really filled in. With only "Boston" typed as the
// city, the path ends in "&ADR=&CSZ=Boston&CNT=US". refused is reset here and set when at least
// one field could not be encoded.
std::u16string geocodeQueryPath(const GeocodeAddress& address, bool& refused)
{
    refused = false;
    auto encoded = [&refused](const std::optional<std::u16string>& text) -> std::optional<std::u16string> {
        // An empty field is no refusal: it is left out without a message to the user.
        if (!text)
            return std::nullopt;
        std::optional<std::u16string> out = percentEncode(*text, false);
        if (!out)
            refused = true;
        return out;
    };
    const std::optional<std::u16string> street = encoded(typed(address.street, kStreetHint));
    const std::optional<std::u16string> cityStateZip = encoded(typed(address.cityStateZip, kCityStateZipHint));
    // A country that is missing, still shows its hint or cannot be encoded is sent as the default.
    const std::optional<std::u16string> country = encoded(typed(address.country, kCountryHint));
    return u"/geocoder/geocoder.dll?lookup&ADR=" + street.value_or(u"") + u"&CSZ=" + cityStateZip.value_or(u"")
        + u"&CNT=" + country.value_or(std::u16string(kDefaultCountry));
}

// The comparison is exact, and 0 means the detail is not in the table.
int geocodeStatusDetailMessage(std::u16string_view detail)
{
    for (const StatusDetail& entry : kStatusDetails) {
        if (entry.detail == detail)
            return entry.message;
    }
    return 0;
}

// Returns 1 when a position was read from the entry or a request was sent, and 0 when nothing was
// started.
int requestGeocode(const mwValue*, void*)
{
    mwValue* pending = geocoderSetting(u"addressControl.pending");
    // One lookup at a time: while pending is set, another start is ignored.
    if (pending == nullptr || pending->getBool())
        return 0;
    pending->setBool(true);

    const std::u16string street = gAddress.street.value_or(u"");
    if (isLatLonEntry(street)) {
        double latitude = 0, longitude = 0;
        // No server is asked for a typed position, so pending is cleared at once, before either
        // outcome.
        setGeocodePending(false);
        if (!parseLatLon(street, latitude, longitude)) {
            setGeocodeMessage(loadResourceString(kMessageBadLatLon,
                                  u"Error - the latitude and longitude in the address field are not valid"),
                kShortMessage);
            return 0;
        }
        const std::u16string name = u"Lat/Long=" + fixedSix(latitude) + u"/" + fixedSix(longitude);
        placeGeocodeResult(
            latitude, longitude, settingNumber(geocoderSetting(u"vectors.targetAltitude"), 0.00025), name);
        return 1;
    }

    bool refused = false;
    const std::u16string path = geocodeQueryPath(gAddress, refused);
    // The lookup still goes out with the remaining fields; the message only tells the user that
    // one is missing from it.
    if (refused)
        setGeocodeMessage(loadResourceString(kMessageFieldLeftOut,
                              u"Some characters of the address cannot be sent to the address server; the field that "
                              u"holds them was left out."),
            kShortMessage);
    const std::u16string host = geocoderString(u"geoServer.host");
    double port = settingNumber(geocoderSetting(u"geoServer.port"), 80);
    // Written as a negated range so that a NaN, which fails both comparisons, also ends up as port
    // 80.
    if (!(port >= 1 && port <= 65535))
        port = 80;
    SearchConnection* connection = connectionFor(host, static_cast<int>(port));
    const Status sent = connection->get(path, onGeocodeReply, 0);
    if (sent != kStatusSuccess) {
        // Nothing will answer: a pending flag left set would refuse every later lookup.
        logPrintf(gErrorChannel, u"address lookup not sent to %s: status 0x%08X\n", host.c_str(), unsigned(sent));
        setGeocodePending(false);
        setGeocodeMessage(formatResourceMessageWithFallback(
                              kMessageNoServer, u"Error - could not contact server %1 for address lookup", { host }),
            kLongMessage);
        return 0;
    }
    return 1;
}

// Turns the outcome into one queued reply, success or not, so that the main thread learns of a
// failure the same way as of an answer.
void onGeocodeReply(SearchConnection* connection, HttpRequest* request, uintptr_t)
{
    GeocodeReply reply;
    reply.status = request->getStatus();
    if (reply.status != kStatusSuccess) {
        mwHttpServer* server = connection != nullptr ? connection->getServer() : nullptr;
        // The host comes from the connection's server object, because the settings may not be read
        // here.
        const std::string text
            = "Error - could not contact server " + (server ? toUtf8(server->getHost()) : "") + " for address lookup";
        if (MemoryBlock* block = getSearchArena()->allocate(request, text.size()); block != nullptr) {
            if (block->data != nullptr) {
                std::memcpy(block->data, text.data(), text.size());
                block->size = text.size();
                reply.body = block;
            } else {
                block->release();
            }
        }
    } else if (MemoryBlock* body = request->getResponseBody(); body != nullptr) {
        // The extra reference keeps the body alive in the queue after the request lets go of its
        // own.
        body->addRef();
        reply.body = body;
    }

    Shared& state = shared();
    mwChangeQueue* queue = nullptr;
    mwValue* pending = nullptr;
    mwValue* finish = nullptr;
    {
        std::lock_guard guard(state.lock);
        // The reply is queued before finish is posted, so the watcher finds it there. The pointers
        // are copied out under the same lock and used after it is released.
        state.replies.push_back(reply);
        queue = state.queue;
        pending = state.pending;
        finish = state.finish;
    }
    // The main thread sets both when it dispatches, finish first: once
    // pending reads false, the reply's watcher is on its way.
    if (queue != nullptr && finish != nullptr)
        queue->postSet(*finish, true);
    if (queue != nullptr && pending != nullptr)
        queue->postSet(*pending, false);
}

int showGeocodeResult(const mwValue*, void*)
{
    GeocodeReply reply;
    {
        Shared& state = shared();
        std::lock_guard guard(state.lock);
        // An empty queue is normal here, for instance after stopGeocoder has dropped the replies.
        if (state.replies.empty())
            return 0;
        reply = state.replies.front();
        state.replies.pop_front();
    }
    const std::string_view bytes = reply.body != nullptr && reply.body->data != nullptr
        ? std::string_view(static_cast<const char*>(reply.body->data), reply.body->size)
        : std::string_view();

    if (reply.status != kStatusSuccess) {
        // The body of a failed request is the message onGeocodeReply composed. Without one, the
        // text is made here from the host setting.
        if (reply.body != nullptr)
            setGeocodeMessage(fromUtf8(bytes), kLongMessage);
        else
            setGeocodeMessage(
                formatResourceMessageWithFallback(kMessageNoServer,
                    u"Error - could not contact server %1 for address lookup", { geocoderString(u"geoServer.host") }),
                kLongMessage);
    } else if (bytes.empty()) {
        setGeocodeMessage(
            loadResourceString(kMessageEmptyReply, u"Error - the address server sent an empty reply"), kShortMessage);
    } else if (mwValue* response = geocoderSetting(u"geocodeResponse"); response != nullptr) {
        // The server's text is read with the untrusted policy, which is given the geocodeResponse
        // subtree alone.
        gGeocoderRoot->readText(bytes, mwReadPolicy::untrusted({ response }));
        const std::u16string status = geocoderString(u"geocodeResponse.status");
        if (status.compare(0, 4, u"Okay") == 0) {
            std::u16string name = geocoderString(u"geocodeResponse.placeName");
            for (const auto& [field, hint] :
                { std::pair { &gAddress.street, kStreetHint }, std::pair { &gAddress.cityStateZip, kCityStateZipHint },
                    std::pair { &gAddress.country, kCountryHint } }) {
                // Keeps the server's place name when there is one; otherwise the first filled
                // field wins, in the order street, city, country.
                if (name.empty())
                    name = typed(*field, hint).value_or(u"");
            }
            if (name.empty())
                name = u"Unknown";
            placeGeocodeResult(settingNumber(geocoderSetting(u"geocodeResponse.latitude"), 0),
                settingNumber(geocoderSetting(u"geocodeResponse.longitude"), 0),
                settingNumber(geocoderSetting(u"geocodeResponse.altitude"), 0), name);
            constexpr size_t kOkayPrefix = 7; // "Okay - "
            // "Okay - City Found/Address Not Found" leaves "City Found/Address Not Found" after 7
            // characters. A bare "Okay" has no detail, and a detail outside the table shows no
            // message; the place is shown in either case.
            if (status.size() > kOkayPrefix) {
                const std::u16string_view detail = std::u16string_view(status).substr(kOkayPrefix);
                for (const StatusDetail& entry : kStatusDetails) {
                    if (entry.detail == detail) {
                        setGeocodeMessage(loadResourceString(entry.message, entry.fallback), kShortMessage);
                        break;
                    }
                }
            }
        } else {
            // Any other status is itself the text for the user, and no place is shown.
            setGeocodeMessage(status, kLongMessage);
        }
    }
    if (reply.body != nullptr)
        reply.body->release();
    return 0;
}

// The camera moves before the tree is touched, so false can also mean that the view flies there
// but no site was added.
bool placeGeocodeResult(double latitude, double longitude, double altitude, const std::u16string& name)
{
    // The reply is the server's: a position that is none, or off the globe,
    // reaches neither the camera nor the tree.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(altitude) || std::fabs(latitude) > 90.0
        || std::fabs(longitude) > 180.0) {
        logPrintf(gErrorChannel, u"address lookup: the position %f %f is not on the globe\n", latitude, longitude);
        return false;
    }
    flyAutopilotToTarget(gGeocoderRoot, { longitude, latitude, altitude, 0, 0 });

    LocalQuadTree* tree = sceneRoots().search;
    if (tree == nullptr)
        return false;
    // Longitude -90 and latitude 45 give x = -0.5 and y = 0.25.
    const double x = longitude / kDegreesPerUnit;
    const double y = latitude / kDegreesPerUnit;
    constexpr double s = kSiteHalfSide;
    auto* site = new mwSite();
    site->pos.set(x, y, 0);
    site->size.set(s, s, s);
    site->name = name;
    site->texId = kResultTexture;
    if (site->setNumPt(4, kVertexTexture, nullptr) != 4) {
        delete site;
        return false;
    }
    // The left edge comes first, then the right, each from bottom to top.
    const Vec3d corners[4] = { { x - s, y - s, 0 }, { x - s, y + s, 0 }, { x + s, y - s, 0 }, { x + s, y + s, 0 } };
    for (int i = 0; i < 4; ++i)
        site->localPt.points[i] = corners[i];
    // The bounds are taken after the corners are set, and the insertion into the tree is given
    // them.
    BoxQuery bounds;
    site->getBounds(&bounds);
    // A site that was not inserted still belongs to this function and is deleted; after a
    // successful insertion it is left to the tree.
    if (!insertDrawable(tree->getRoot(), site, bounds, kResultLevel, 0.0f, -1, -1, 1, 1)) {
        delete site;
        return false;
    }
    return true;
}
