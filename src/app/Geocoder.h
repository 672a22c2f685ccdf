// Geocoding: the address typed in the main frame's three fields becomes a
// position. A lookup asks the geocoder server (root.geoServer) through one
// SearchConnection; "latlon A B" in the street field flies there directly.
// The result flies the autopilot and marks the place with a site in the
// "Search" tree.
//
// Threads: requestGeocode, showGeocodeResult and placeGeocodeResult run on
// the main thread (watchers of root.addressControl.start and .finish). The
// completion runs on an HTTP thread: it touches no registry value, only its
// reply list under the list's lock, and hands pending := false and
// finish := true to the main thread through the change queue (postSet),
// which never blocks the client's receive loop for long.
//
// The reply is server text: it is read with the untrusted policy and may
// write nothing but root.geocodeResponse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class HttpRequest;
class SearchConnection;
class mwChangeQueue;
class mwValue;

// The three address fields as the main frame last wrote them; none (or the
// field's hint) counts as empty. Main thread.
struct GeocodeAddress {
    std::optional<std::u16string> street;
    std::optional<std::u16string> cityStateZip;
    std::optional<std::u16string> country;
};
GeocodeAddress& geocodeAddress();

// Binds the geocoder to the settings root and the change queue the
// completion posts to (start-up, main thread, before the watches fire).
void installGeocoder(mwValue* root, mwChangeQueue* queue);
// Closes the connection (waiting for its threads) and drops unread replies.
void stopGeocoder();

// Watch of root.addressControl.start: 1 when a lookup was sent or a direct
// jump made, else 0.
int requestGeocode(const mwValue* snapshot, void* context);
// Completion of the lookup (an HTTP thread).
void onGeocodeReply(SearchConnection* connection, HttpRequest* request, uintptr_t userValue);
// Watch of root.addressControl.finish: shows the oldest queued reply; 0.
int showGeocodeResult(const mwValue* snapshot, void* context);
// Flies the autopilot to the place and adds its site (texture 772) to the
// "Search" tree; the tree's insertion result (false without a tree).
bool placeGeocodeResult(double latitude, double longitude, double altitude, const std::u16string& name);

// The query path for the three fields (hints count as empty). refused is set
// when a field holds text the encoder cannot send: that field is left out.
std::u16string geocodeQueryPath(const GeocodeAddress& address, bool& refused);
// The message id for the text after "Okay - " in a reply's status, or 0.
int geocodeStatusDetailMessage(std::u16string_view detail);
// Reads "latlon A B" (after leading blanks): true with a finite latitude
// within +-90 and longitude within +-180 in A and B.
bool parseLatLon(std::u16string_view street, double& latitude, double& longitude);
// True when the street begins (after leading blanks) with "latlon".
bool isLatLonEntry(std::u16string_view street);
