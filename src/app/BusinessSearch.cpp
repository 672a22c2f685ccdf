/*
 * Runs a business search from the settings to the map or to a CSV file. requestBusinessListings
 * builds a path from the search settings and the view and sends it; the completion on the HTTP
 * thread queues the reply and posts the pending and finish settings to the main thread.
 * showBusinessResults then takes one reply and either exports it or places its sites, while
 * clearBusinessResults empties the tree and the result list. The reply list is shared by the two
 * threads and guarded by its lock. installBusinessSearch has to supply the change queue first,
 * since no request is sent without one.
 */
#include "app/BusinessSearch.h"

#include "app/ResultsClearHook.h"
#include "app/UiFacade.h"
#include "common/base/Format.h"
#include "common/base/Lock.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/SiteRecords.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "navigation/ContextMenu.h"
#include "navigation/InputSettings.h"
#include "navigation/PlaceCycling.h"
#include "net/SearchConnection.h"
#include "platform/registry/AtomicFile.h"
#include "platform/win/MessageBox.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <unistd.h>

namespace {

// A lookup row. The name has to equal the category setting's text exactly, case included.
struct Category {
    std::u16string_view name;
    int code;
};

// Sorted by name for the binary search.
constexpr std::array<Category, 16> kCategories { {
    { u"Banks", 602101 },
    { u"Bars/Clubs", 581301 },
    { u"Cleaners", 721201 },
    { u"Clinics", 801104 },
    { u"Colleges and Universities", 8221 },
    { u"Convenience Stores", 541103 },
    { u"Dining", 581208 },
    { u"Elementary and Secondary Schools", 8211 },
    { u"Florists", 599201 },
    { u"Grocery Stores", 541105 },
    { u"Laundromats", 721501 },
    { u"Libraries", 8231 },
    { u"Lodging", 701101 },
    { u"Parks", 799951 },
    { u"Post Offices", 43 },
    { u"Schools", 821103 },
} };

constexpr char16_t kNoResults[] = u"No results were returned from the yellow pages query.";
constexpr char16_t kNoContact[] = u"Quorvex could not contact the business listings server.";
constexpr char16_t kNameLeftOut[]
    = u"The business name holds characters the listings server cannot be asked for; it was left out of the search.";
constexpr int kNoContactMessageId = 40074;
constexpr int kExportNotOpenedMessageId = 40088;
constexpr int kErrorCaptionId = 40045;
constexpr size_t kMaxLineText = 511;
constexpr uint16_t kDefaultPort = 80;

// What the HTTP thread hands to the main thread.
struct ListingReply {
    Status status = 0;
    // Filled only for a successful request, and can be empty even then.
    std::string body;
    bool fullSearch = false;
};

// The HTTP thread appends and the main thread takes from the front, so replies are handled in
// arrival order.
struct ReplyList {
    Lock lock { 0 };
    std::deque<ListingReply> replies;
};

// What one request carries to its completion; the completion frees it.
struct RequestRecord {
    // Points into SearchState, so the state has to outlive the completion that uses it.
    ReplyList* list;
    mwChangeQueue* queue;
    // This and finish are looked up on the main thread when the request is made, which spares the
    // completion a walk through the settings tree.
    mwValue* pending;
    mwValue* finish;
    bool fullSearch;
};

struct SearchState {
    mwChangeQueue* queue = nullptr;
    SearchConnection* connection = nullptr; // made on the first request
    ReplyList list;
};

// Never destroyed by the program: a completion may still run during exit.
SearchState* gState = nullptr;

// Creates the state on first use without a lock, so calls belong on the main thread; the
// completion reaches the list and the queue through its record instead.
SearchState& state()
{
    if (gState == nullptr)
        gState = new SearchState();
    return *gState;
}

std::u16string settingText(const char16_t* path)
{
    // A missing setting, another kind and a null string all read as empty text.
    mwValue* value = inputSetting(path);
    const char16_t* text = value != nullptr && value->kind() == mwKind::String ? value->getString() : nullptr;
    return text != nullptr ? std::u16string(text) : std::u16string();
}

void setErrorMessage(std::u16string_view text)
{
    if (mwValue* value = inputSetting(u"searchControl.errorMsg"))
        value->storeString(text);
}

// Sets a pointer setting to none and tells its watchers.
void clearPointer(const char16_t* path)
{
    mwValue* value = inputSetting(path);
    if (value == nullptr || value->kind() != mwKind::Ptr)
        return;
    // The pointer is written straight into the value's data, past any setter, so the watchers have
    // to be notified by hand.
    value->data.p = nullptr;
    value->notifyChanged();
}

// Counts the control characters below 0x20, tabs included, and the Unicode next-line, line and
// paragraph separators. One left in a field could split its CSV row.
bool isLineBreak(char16_t c)
{
    return c < 0x20 || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Replaces character for character, so a carriage return and line feed pair becomes two blanks.
std::u16string oneLine(std::u16string text)
{
    std::replace_if(text.begin(), text.end(), isLineBreak, u' ');
    return text;
}

// Writes ten decimals with std::to_chars, which ignores the locale; a decimal comma would add a
// column to the CSV line. Infinity and NaN are written as zero.
std::string fixed10(double value)
{
    if (!std::isfinite(value))
        value = 0;
    // Room for the largest double written out in full (309 digits), so a
    // server's absurd position is written as it came, never cut short.
    char buffer[400];
    // The longest result is a sign, 309 digits, the point and 10 decimals, 321 characters in all,
    // so it fits the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 10);
    if (result.ec != std::errc())
        return "0.0000000000";
    return std::string(buffer, result.ptr);
}

// The HTTP thread's part: queue the reply, then let the main thread set the
// controls; nothing here reads or writes the settings tree.
void onBusinessListingsReply(SearchConnection*, HttpRequest* request, uintptr_t userValue)
{
    // Takes ownership at once, so the record is freed however this function is left.
    std::unique_ptr<RequestRecord> record(reinterpret_cast<RequestRecord*>(userValue));
    ListingReply reply;
    reply.status = request->getStatus();
    reply.fullSearch = record->fullSearch;
    if (reply.status == kStatusSuccess) {
        // A success without a body leaves the reply empty, which showReply reports as no results.
        if (const MemoryBlock* body = request->getResponseBody(); body != nullptr && body->data != nullptr)
            reply.body.assign(static_cast<const char*>(body->data), body->size);
    }
    {
        // The reply is queued before the posts below, so it is already there when the main thread
        // acts on finish. The lock covers just the append.
        ScopedLock guard(record->list->lock);
        record->list->replies.push_back(std::move(reply));
    }
    // Posted for failed requests too: while pending stays true, requestBusinessListings refuses to
    // start another search.
    record->queue->postSet(*record->pending, false);
    record->queue->postSet(*record->finish, true);
}

// Host, port and timeout are read once, when the connection is made. Later changes to these
// settings have no effect until resetBusinessSearch has dropped the connection.
SearchConnection* connection()
{
    SearchState& search = state();
    if (search.connection == nullptr) {
        // A port outside 1 to 65535 falls back to the default, so 70000 becomes 80 instead of
        // being cut to 16 bits.
        const int port = readInt(u"ypServer.port", kDefaultPort);
        search.connection = new SearchConnection(
            settingText(u"ypServer.host"), port > 0 && port <= 0xFFFF ? static_cast<uint16_t>(port) : kDefaultPort);
        const double timeout = readDouble(u"ypServer.timeout", 0);
        // Zero, negative or non-finite timeouts are ignored and the server object keeps the
        // timeout it has.
        if (search.connection->getServer() != nullptr && std::isfinite(timeout) && timeout > 0)
            search.connection->getServer()->setTimeout(timeout);
    }
    return search.connection;
}

// The message of a failed request: the server's name in the resource text.
std::u16string noContactMessage()
{
    // The host of the existing connection comes first, because the setting may have changed since
    // it was made. The setting serves when there is no connection or its host is empty.
    std::u16string host;
    if (gState != nullptr && gState->connection != nullptr && gState->connection->getServer() != nullptr)
        host = gState->connection->getServer()->getHost();
    if (host.empty())
        host = settingText(u"ypServer.host");
    std::u16string text = formatResourceMessageWithFallback(kNoContactMessageId, kNoContact, { host });
    return text.empty() ? std::u16string(kNoContact) : text;
}

// Writes the reply's records to a file the user picks; returns how many.
int exportResults(std::string_view reply)
{
    std::u16string fileName;
    if (showSaveFileDialog({ { u"CSV File", u"*.csv" }, { u"Text File ", u"*.txt" } }, u".csv", fileName) != 0
        || fileName.empty())
        return 0;
    std::FILE* file = std::fopen(toUtf8(fileName).c_str(), "wb");
    if (file == nullptr) {
        showErrorBox(kExportNotOpenedMessageId, kErrorCaptionId, win::MB_ICONERROR, { fileName });
        return 0;
    }
    int count = 0;
    bool truncated = false;
    const std::string lines = csvOfListingReply(reply, count, truncated);
    const bool written = std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
    // fclose is checked as well as fwrite, since buffered data may reach the disk only there and a
    // full disk would otherwise go unnoticed. It runs first in the condition, so the file is
    // closed even after a short write.
    if (std::fclose(file) != 0 || !written) {
        showErrorBox(kExportNotOpenedMessageId, kErrorCaptionId, win::MB_ICONERROR, { fileName });
        return 0;
    }
    if (truncated)
        logPrintf(gNoticeChannel, u"business search: only the first %d results were written\n", kMaxListingResults);
    return count;
}

QuadTreeNode* searchRoot()
{
    LocalQuadTree* tree = sceneRoots().search;
    return tree != nullptr ? tree->getRoot() : nullptr;
}

// Puts the reply's sites into the "Search" tree and root.export.results;
// returns how many.
int displayResults(std::string_view reply)
{
    mwValue* results = inputSetting(u"export.results");
    bool truncated = false;
    const int count = addListingSites(reply, searchRoot(), results, truncated);
    if (truncated)
        logPrintf(gNoticeChannel, u"business search: only the first %d results are shown\n", kMaxListingResults);
    // With nothing placed the list has not changed, so its watchers are left alone.
    if (results != nullptr && count > 0)
        results->notifyChanged();
    return count;
}

// The reply through its temporary file; the file is gone when this returns.
// Returns false (with the message set) when the file could not be used.
bool readBackReply(const std::string& body, std::string& out)
{
    std::string path;
    if (!makeTempFileName(path, "ypmwa")) {
        setErrorMessage(u"Could not create temporary file for results from the yellow pages query.");
        return false;
    }
    // Declared before the file is opened, so each return below removes it. The reference is valid
    // because path is declared earlier and therefore destroyed later.
    struct Remove {
        const std::string& path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove { path };
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        setErrorMessage(u"Could not create temporary file for results from the yellow pages query.");
        return false;
    }
    const bool written = std::fwrite(body.data(), 1, body.size(), file) == body.size();
    if (std::fclose(file) != 0 || !written) {
        setErrorMessage(u"Could not write temporary file for results from yellow pages query.");
        return false;
    }
    // Comparing sizes catches a read that succeeded but brought back more or less than was
    // written.
    if (platform::readWholeFile(path, out, body.size() + 1) != 0 || out.size() != body.size()) {
        setErrorMessage(u"Could not write temporary file for results from yellow pages query.");
        return false;
    }
    return true;
}

// Checks run from the outside in: a failed request, an empty body, an unusable temporary file, and
// last the number of results. Each of the first three ends with its own message.
void showReply(const ListingReply& reply)
{
    if (reply.status != kStatusSuccess) {
        const std::u16string text = noContactMessage();
        logPrintf(gNoticeChannel, u"business search failed (0x%08X): %s\n", reply.status, text.c_str());
        setErrorMessage(text);
        return;
    }
    if (reply.body.empty()) {
        setErrorMessage(kNoResults);
        return;
    }
    std::string text;
    if (!readBackReply(reply.body, text))
        return;
    // The flag was copied when the request was sent, so changing the setting while waiting cannot
    // turn a map search into an export.
    const int count = reply.fullSearch ? exportResults(text) : displayResults(text);
    if (const std::u16string note = resultsNote(count, reply.fullSearch); !note.empty())
        setErrorMessage(note);
    if (!reply.fullSearch)
        // The search area follows the focus point the results were asked around.
        updateSearchArea(nullptr, nullptr);
}

// Puts the search area into the "Search" tree's root.
void insertSearchArea(mwDrawable* area)
{
    BoxQuery bounds;
    insertDrawable(searchRoot(), area, bounds, 0, 0, -1, -1, 1, 1);
}

} // namespace

int categoryCode(std::u16string_view name)
{
    // lower_bound gives the first name not less than the key, so equality still has to be tested.
    // "Dinner" lands on "Elementary and Secondary Schools" and yields 0, as does a name past the
    // last entry.
    const auto at = std::lower_bound(kCategories.begin(), kCategories.end(), name,
        [](const Category& category, std::u16string_view key) { return category.name < key; });
    return at != kCategories.end() && at->name == name ? at->code : 0;
}

ListingPath listingPath(const ListingQuery& query)
{
    ListingPath out;
    out.path = formatText(u"/cgi-bin/ypsearch_beta?long=%f&lat=%f", query.longitude, query.latitude);
    // Half sizes are in degrees and capped at 1, so a half width of 3 is sent as 1 and 0.25 stays
    // as it is. Zero, negative and NaN sizes fail the tests below and leave their parameter out.
    const double halfHeight = std::min(query.halfHeight, 1.0);
    const double halfWidth = std::min(query.halfWidth, 1.0);
    if (halfHeight > 0)
        out.path += formatText(u"&dlat=%f", halfHeight);
    if (halfWidth > 0)
        out.path += formatText(u"&dlong=%f", halfWidth);
    if (query.categoryCode > 0)
        out.path += formatText(u"&sic=%d", query.categoryCode);
    if (!query.name.empty()) {
        // A name that cannot be encoded does not stop the search; the flag lets the caller tell
        // the user that it was dropped.
        if (const std::optional<std::u16string> encoded = percentEncode(query.name, false))
            out.path += u"&name=" + *encoded;
        else
            out.nameLeftOut = true;
    }
    if (query.fullSearch)
        out.path += u"&no_limit=1";
    return out;
}

// Scans backwards over blanks, then over digits and hyphens, and turns the blank before them into
// a comma. "Elm St 12345" becomes "Elm St,12345", with the length unchanged.
std::u16string commaBeforePostalCode(std::u16string address)
{
    if (address.size() < 2)
        return address;
    size_t at = address.size() - 1; // the last character is not looked at
    while (at > 0 && address[at - 1] == u' ')
        --at;
    const size_t end = at;
    while (at > 0 && ((address[at - 1] >= u'0' && address[at - 1] <= u'9') || address[at - 1] == u'-'))
        --at;
    // Needs at least one digit or hyphen in the scanned part. "Elm St 5" stays as it is, because
    // its only digit is the last character, which the scan skips.
    if (at < end && at > 0 && address[at - 1] == u' ')
        address[at - 1] = u',';
    return address;
}

std::string csvLineOfSiteRecord(SiteRecordReader& in)
{
    // " [Name]": the blank and the bracket go.
    std::u16string name = in.takeUntil(u']', SiteRecordReader::kMaxNameLength);
    name.erase(0, std::min<size_t>(2, name.size()));
    std::u16string phone, address;
    double a = 0, b = 0;
    // Ends at the closing brace, at the end of the input, or when the reader has stopped, so a
    // cut-off record still gives a line with the fields read so far.
    while (!in.stopped() && !in.atEnd()) {
        const std::u16string key = in.token();
        if (!key.empty() && key[0] == u'}')
            break;
        // A known key must consume exactly its own values, or the next token read as a key would
        // be one of them. The values of an unknown key are not skipped; they pass through this
        // loop as keys that match nothing.
        if (key == u"[minLevel]" || key == u"[maxLevel]" || key == u"[style]" || key == u"[texId]"
            || key == u"[mode]") {
            in.integer();
        } else if (key == u"[color]") {
            in.token();
            in.number();
            in.number();
            in.number();
            in.token();
        } else if (key == u"[pos]" || key == u"[size]") {
            // Position and size share one layout, two numbers between two tokens, so both are read
            // alike and only the position is kept.
            in.token();
            const double x = in.number();
            const double y = in.number();
            in.token();
            if (key == u"[pos]")
                a = x, b = y;
        } else if (key == u"[phone]") {
            phone = in.restOfLine(kMaxLineText);
        } else if (key == u"[address]") {
            address = commaBeforePostalCode(in.restOfLine(kMaxLineText));
        } else if (key == u"[url1]") {
            in.restOfLine(kMaxLineText);
        }
    }
    // The second coordinate is written first, and both are scaled by 180 to degrees. A position of
    // -0.5 and 0.25 ends the line with 45.0000000000, -90.0000000000.
    return formatText("%S, %S, %S, ", oneLine(std::move(name)).c_str(), oneLine(std::move(phone)).c_str(),
               oneLine(std::move(address)).c_str())
        + fixed10(b * 180) + ", " + fixed10(a * 180) + "\r\n";
}

std::string csvOfListingReply(std::string_view utf8Reply, int& count, bool& truncated)
{
    std::string out;
    count = 0;
    truncated = false;
    SiteRecordReader in(utf8Reply);
    while (in.nextRecord()) {
        // Tested only once a further record has been found, so a reply holding exactly the maximum
        // is not called truncated.
        if (count == kMaxListingResults) {
            truncated = true;
            break;
        }
        out += csvLineOfSiteRecord(in);
        ++count;
    }
    return out;
}

int addListingSites(std::string_view utf8Reply, QuadTreeNode* root, mwValue* results, bool& truncated)
{
    truncated = false;
    SiteRecordReader in(utf8Reply);
    int count = 0;
    while (in.nextRecord()) {
        // count holds placed sites only, so refused records and failed insertions do not use up
        // the limit.
        if (count == kMaxListingResults) {
            truncated = true;
            break;
        }
        auto site = std::make_unique<mwSite>();
        const int level = site->readFrom(in);
        if (level == kSiteRecordRefused)
            continue;
        BoxQuery bounds;
        site->getBounds(&bounds);
        // Ownership leaves the unique_ptr before the insertion because the tree keeps the site
        // when it accepts it. When it refuses, the site is still ours and is deleted here.
        mwSite* placed = site.release();
        if (!insertDrawable(root, placed, bounds, static_cast<float>(level), 0, -1, -1, 1, 1)) {
            delete placed;
            continue;
        }
        // Without a struct to list it in, the site is still on the map and still counted.
        if (results != nullptr && results->isStruct()) {
            mwValue* entry = mwValue::create(gObjectRefType, placed->name.c_str(), nullptr, nullptr);
            entry->data.object = placed;
            results->appendChild(entry);
        }
        ++count;
    }
    return count;
}

// An empty text means there is nothing to tell. Zero results are reported alike for both kinds of
// search, while the upper notes have a threshold each.
std::u16string resultsNote(int count, bool fullSearch)
{
    if (count == 0)
        return kNoResults;
    if (!fullSearch && count >= kShownResultsNote)
        return u"The yellow pages query found more than 50 results. Only the first 50 are shown.";
    if (fullSearch && count >= kExportedResultsNote)
        return u"The yellow pages query returned more than 500 results. Only the first 500 were written.";
    return {};
}

int requestBusinessListings(const mwValue*, void*)
{
    mwValue* pending = inputSetting(u"searchControl.pending");
    mwValue* finish = inputSetting(u"searchControl.finish");
    // pending allows one search at a time; a trigger during a running one is ignored.
    if (pending == nullptr || finish == nullptr || pending->getBool())
        return 0;
    pending->setBool(true);

    ListingQuery query;
    // An explicit code counts only while a category is chosen, and then wins over the table. A
    // category missing from the table gives 0, and listingPath then sends no category filter.
    if (!settingText(u"export.search.categories").empty()) {
        const int explicitCode = readInt(u"export.search.siccode");
        query.categoryCode = explicitCode != 0 ? explicitCode : categoryCode(settingText(u"export.search.categories"));
    }
    mwValue* boxValue = inputSetting(u"view.cullingBox");
    if (const auto* box = boxValue != nullptr && boxValue->kind() == mwKind::Ptr
            ? static_cast<const BoxQuery*>(boxValue->getPtr())
            : nullptr) {
        // The box is in units of 180 degrees, so a height of 0.01 is 1.8 degrees and gives a half
        // height of 0.9.
        query.halfHeight = (box->max.y - box->min.y) * 180 / 2;
        query.halfWidth = (box->max.x - box->min.x) * 180 / 2;
    }
    query.longitude = readDouble(u"view.altFocusLon") * 180;
    query.latitude = readDouble(u"view.altFocusLat") * 180;
    query.name = settingText(u"export.search.name");
    query.fullSearch = readBool(u"export.search.fullSearch");
    const ListingPath path = listingPath(query);
    // The search goes ahead without the name; this only tells the user.
    if (path.nameLeftOut)
        setErrorMessage(kNameLeftOut);

    SearchState& search = state();
    auto* record = new RequestRecord { &search.list, search.queue, pending, finish, query.fullSearch };
    // Without a queue the completion could not reach the main thread, so the request is refused
    // before a connection is made.
    const Status status = search.queue != nullptr
        ? connection()->get(path.path, onBusinessListingsReply, reinterpret_cast<uintptr_t>(record))
        : kErrNotConnected;
    // From here the record belongs to the completion, which may already have freed it on the HTTP
    // thread, so it must not be touched again.
    if (status == kStatusSuccess)
        return 1;
    // Nothing will answer: the request is over, and the user hears why.
    delete record;
    logPrintf(gNoticeChannel, u"business search: the request could not be sent (0x%08X)\n", status);
    // Does by hand what the completion would have done, again with pending cleared before finish
    // is raised. No reply was queued, so showBusinessResults finds an empty list and leaves the
    // message standing.
    pending->setBool(false);
    setErrorMessage(noContactMessage());
    finish->setBool(true);
    return 0;
}

int showBusinessResults(const mwValue*, void*)
{
    if (gState == nullptr)
        return 0;
    ListingReply reply;
    {
        // The lock is held only while one reply is moved out. showReply can wait on a save dialog,
        // and the HTTP thread must be able to queue meanwhile.
        ScopedLock guard(gState->list.lock);
        if (gState->list.replies.empty())
            return 0;
        reply = std::move(gState->list.replies.front());
        gState->list.replies.pop_front();
    }
    showReply(reply);
    return 0;
}

// Runs only when clearing was asked for and no request is pending; otherwise it returns 0 and
// changes nothing.
int clearBusinessResults(const mwValue*, void*)
{
    if (readBool(u"searchControl.pending") || !readBool(u"searchControl.clear"))
        return 0;
    // The panes let go of the results while they still exist.
    runResultsClearHooks();
    if (LocalQuadTree* tree = sceneRoots().search)
        tree->clear();
    // The tree's release took the search area with it.
    clearPointer(u"export.search.object");
    if (mwValue* results = inputSetting(u"export.results"); results != nullptr && results->isStruct()) {
        // Relies on destroy() taking the child out of its parent, since the loop ends only when
        // the count reaches zero.
        while (results->childCount() > 0)
            results->childAt(results->childCount() - 1)->destroy();
        results->notifyChanged();
    }
    // Comes after the tree was cleared and the old pointer dropped, so a search area inserted now
    // is not swept away with the results.
    updateSearchArea(nullptr, nullptr);
    if (mwValue* results = inputSetting(u"export.results"); results != nullptr && gNoticeChannel != nullptr) {
        std::u16string text;
        results->writeText(text, true, 0);
        logPrintf(gNoticeChannel, u"business search results cleared:\n%s\n", text.c_str());
    }
    return 1;
}

void installBusinessSearch(ViewControllerHooks& hooks, mwChangeQueue* queue)
{
    // Requests fail with kErrNotConnected until this is set.
    state().queue = queue;
    hooks.requestBusinessListings = requestBusinessListings;
    hooks.showBusinessResults = showBusinessResults;
    hooks.clearBusinessResults = clearBusinessResults;
    setSearchTreeInsert(insertSearchArea);
}

// A later call to state() makes a fresh object with no queue, so installBusinessSearch has to run
// again before another search can be sent.
void resetBusinessSearch()
{
    if (gState == nullptr)
        return;
    // SearchState has no destructor that would free the connection, so it is deleted here while
    // the pointer can still be read.
    delete gState->connection;
    delete gState;
    gState = nullptr;
}
