// Hand-over points of the business-listings search and the geocoders, and
// the search parameters kept with the user's state.
// Each row: K(member, name, key) or G(member, name) ... E(member) for a
// struct; the order is the order of definition (SettingsTables.h).
#pragma once

#include "common/registry/SettingsKey.h"

namespace settings_keys {

} // namespace settings_keys

// ypsearch
#define SETTINGS_YPSEARCH(G, K, E)                                                                                     \
    G(ypsearch, u"ypsearch")                                                                                           \
    K(fullSearch, u"fullSearch", Bool(true))                                                                           \
    E(ypsearch)

// searchControl
#define SETTINGS_SEARCH_CONTROL(G, K, E)                                                                               \
    G(searchControl, u"searchControl")                                                                                 \
    K(start, u"start", Bool(false))                                                                                    \
    K(finish, u"finish", Bool(false))                                                                                  \
    K(clear, u"clear", Bool(false))                                                                                    \
    K(errorMsg, u"errorMsg", String())                                                                                 \
    K(resultsChanged, u"resultsChanged", Int(0))                                                                       \
    K(pending, u"pending", Bool(false))                                                                                \
    G(results, u"results")                                                                                             \
    E(results)                                                                                                         \
    E(searchControl)

// The request flags of a geocoder control: a pane sets start, the request
// runs while pending, finish or errorMsg report its end.
#define SETTINGS_GEOCODE_REQUEST(K)                                                                                    \
    K(start, u"start", Bool(false))                                                                                    \
    K(finish, u"finish", Bool(false))                                                                                  \
    K(clear, u"clear", Bool(false))                                                                                    \
    K(errorMsg, u"errorMsg", String())                                                                                 \
    K(pending, u"pending", Bool(false))

// addressControl
#define SETTINGS_ADDRESS_CONTROL(G, K, E)                                                                              \
    G(addressControl, u"addressControl")                                                                               \
    SETTINGS_GEOCODE_REQUEST(K)                                                                                        \
    E(addressControl)

// geocodeResponse
#define SETTINGS_GEOCODE_RESPONSE(G, K, E)                                                                             \
    G(geocodeResponse, u"geocodeResponse")                                                                             \
    K(latitude, u"latitude", Double(0))                                                                                \
    K(longitude, u"longitude", Double(0))                                                                              \
    K(altitude, u"altitude", Double(0))                                                                                \
    K(status, u"status", String())                                                                                     \
    K(placeName, u"placeName", String())                                                                               \
    E(geocodeResponse)

// revaddressControl
#define SETTINGS_REVADDRESS_CONTROL(G, K, E)                                                                           \
    G(revaddressControl, u"revaddressControl")                                                                         \
    SETTINGS_GEOCODE_REQUEST(K)                                                                                        \
    E(revaddressControl)

// revgeocodeResponse
#define SETTINGS_REVGEOCODE_RESPONSE(G, K, E)                                                                          \
    G(revgeocodeResponse, u"revgeocodeResponse")                                                                       \
    K(address, u"address", String())                                                                                   \
    K(city, u"city", String())                                                                                         \
    K(state, u"state", String())                                                                                       \
    K(zip, u"zip", String())                                                                                           \
    K(distance, u"distance", Float(0))                                                                                 \
    K(status, u"status", String())                                                                                     \
    E(revgeocodeResponse)

// export.search
#define SETTINGS_EXPORT_SEARCH(G, K, E)                                                                                \
    G(search, u"search")                                                                                               \
    K(centerX, u"centerX", Double(0).operation(u"+<d> .model.longitude"))                                              \
    K(centerY, u"centerY", Double(0).operation(u"+<d> .model.latitude"))                                               \
    K(radius, u"radius", Double(0))                                                                                    \
    K(categories, u"categories", String())                                                                             \
    K(siccode, u"siccode", Int(0))                                                                                     \
    K(name, u"name", String())                                                                                         \
    K(object, u"object", Pointer(InitialObject::None))                                                                 \
    K(fullSearch, u"fullSearch", Bool(false))                                                                          \
    E(search)
