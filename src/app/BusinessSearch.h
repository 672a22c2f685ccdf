// The business-listings search: points of interest (shops, banks, schools)
// around the focus point, asked of the listings server (root.ypServer) by
// category and name, shown as sites in the "Search" tree and in
// root.export.results, or, for a full search, written to a CSV file the user
// picks. The search pane drives it through settings: it writes
// root.export.search.* and touches root.searchControl.start; the answer comes
// back through root.searchControl.finish, messages for the user through
// root.searchControl.errorMsg.
//
// Threads: the request, the display, the export and the clearing run on the
// main thread (change callbacks). The reply completes on an HTTP client
// thread, which only queues it under the reply list's lock and posts
// "pending off, finish on" to the main change queue; the main thread applies
// them, so the settings tree is never written from the HTTP thread.
//
// Replies come from a server: at most kMaxListingResults records are shown or
// written (the rest is logged as dropped), exported texts lose their line
// breaks, and the reply's temporary file is deleted on every path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class SiteRecordReader;
class mwValue;
class mwChangeQueue;
struct QuadTreeNode;
struct ViewControllerHooks;

// The most results one reply gives, shown or exported.
inline constexpr int kMaxListingResults = 5000;
// The server's own limits, which the notes to the user tell of.
inline constexpr int kShownResultsNote = 50;
inline constexpr int kExportedResultsNote = 500;

// The category code of a name of the pane's category list (exact,
// case-sensitive); 0 when the name is none of them.
int categoryCode(std::u16string_view name);

// What one request asks.
struct ListingQuery {
    double longitude = 0; // degrees
    double latitude = 0;
    double halfHeight = 0; // half the view's extent, degrees
    double halfWidth = 0;
    int categoryCode = 0;
    std::u16string name; // empty: no name part
    bool fullSearch = false;
};

struct ListingPath {
    std::u16string path;
    // The name could not be put into a URL (control or non-ASCII
    // characters): the path leaves it out.
    bool nameLeftOut = false;
};

// The request path: position, the half extents (each at most 1 degree; left
// out when not above 0), the category when above 0, the percent-encoded
// name, and the unlimited flag of a full search.
ListingPath listingPath(const ListingQuery& query);

// One CSV line "name, phone, address, latitude, longitude\r\n" (UTF-8, ten
// decimals) of the site record the reader stands in, just past its tag.
// Line breaks inside texts become blanks; a trailing postal code of the
// address is set off by a comma.
std::string csvLineOfSiteRecord(SiteRecordReader& in);
// The address with its trailing postal code set off by a comma (see above).
std::u16string commaBeforePostalCode(std::u16string address);

// Every record of a reply as CSV lines, at most kMaxListingResults of them;
// count gets their number, truncated whether records were left out.
std::string csvOfListingReply(std::string_view utf8Reply, int& count, bool& truncated);

// Reads a reply's records as sites into the local tree under root (null:
// none is kept), each also as an object reference appended to results (null:
// none), at most kMaxListingResults of them; returns how many, truncated
// whether records were left out. Refused records are skipped.
int addListingSites(std::string_view utf8Reply, QuadTreeNode* root, mwValue* results, bool& truncated);

// The notes to the user after a reply that gave count results (empty: none).
std::u16string resultsNote(int count, bool fullSearch);

// Change callbacks (main thread): root.searchControl.start, .finish, .clear.
int requestBusinessListings(const mwValue* snapshot, void* context);
int showBusinessResults(const mwValue* snapshot, void* context);
int clearBusinessResults(const mwValue* snapshot, void* context);

// Fills the search's hooks and the "Search" tree's insertion of the search
// area; replies are posted to queue. Start-up, once the scene's trees exist.
void installBusinessSearch(ViewControllerHooks& hooks, mwChangeQueue* queue);
// Ends the connection (a request still under way completes as failed, its
// client thread joined) and drops every queued reply: shutdown, and tests
// that change servers. The next request makes a new connection from
// root.ypServer.
void resetBusinessSearch();
