// The context menu of a map object (site, placemark or landmark) that the
// user right-clicked in the 3D view, and the search-radius circle. The menu
// texts are built from the object's strings, which come from packets or
// shared place files: lengths are bounded, and a link opens only when it is
// a well-formed http or https URL; any other link shows disabled. Main
// thread only.
#pragma once

#include "common/base/Vec3d.h"
#include "common/shell/ShellServices.h"

#include <string>
#include <string_view>
#include <vector>

class ProviderTable;
class mwDrawable;

// The menus of the UI resources the map objects use (through their first
// submenu): sites and landmarks share a slot, placemarks have their own.
enum MapObjectMenuId {
    kSiteMenuId = 111,
    kPlacemarkMenuId = 112,
    kLandmarkMenuId = 252,
};

// Command ids of the menu items.
enum MenuCommand {
    kMenuName = 40009,
    kMenuAddress = 40010,
    kMenuPhone = 40011,
    kMenuLink = 40012,
    kMenuDescription = 40013,
    kMenuAddToMyPlaces = 40023,
};

// What a menu shows of one map object.
struct MapObjectMenuText {
    std::u16string name;
    std::u16string address;
    std::u16string phone;
    std::u16string description;
    std::u16string url;
};

// The link as shown: cut to limit characters and "..." when it had limit or more.
std::u16string cutLink(std::u16string_view url, size_t limit);
// A placemark description in menu lines: whole words with their trailing
// separator (" ;-\r\n|") while a line stays below 60 characters, a word over
// 60 cut at 60, LF or '|' ending a line early (dropped, and a second '|'
// right after it too); once a line's scan reaches the end, the rest of the
// text is the last line.
std::vector<std::u16string> wrapPlacemarkDescription(std::u16string_view text);
// A landmark description in lines ending at a newline (not shown) or after
// 50 characters.
std::vector<std::u16string> wrapLandmarkDescription(std::u16string_view text);

// Fill a loaded menu (its first submenu's items) with an object's texts.
// Site: 40009 name, 40010 address, 40011 phone (each removed when its text
// is empty), 40012 the link cut at 64. Placemark: the first item shows the
// name as 40009; the resource's own link and description items are dropped;
// then come the description lines (disabled, 40013) and the link (disabled
// with empty text when there is none). Landmark: the first item shows the
// name, 40012 the link cut at 100 (removed when there is none), then the
// description lines, enabled and with no command. A link that may not be
// opened is shown disabled. Other items keep their resource texts.
std::vector<ShellMenuItem> buildSiteMenu(std::vector<ShellMenuItem> menu, const MapObjectMenuText& site);
std::vector<ShellMenuItem> buildPlacemarkMenu(std::vector<ShellMenuItem> menu, const MapObjectMenuText& placemark);
std::vector<ShellMenuItem> buildLandmarkMenu(std::vector<ShellMenuItem> menu, const MapObjectMenuText& landmark);

// The URL handed to the browser for the link command: for an http(s) URL the
// part from the first '?' on is percent-encoded keeping reserved characters.
// Empty when the link must not be opened.
std::u16string linkToOpen(std::u16string_view url);

// Shows the menu of drawable and carries out the chosen command. Opening a
// site's or landmark's menu counts a pick of the provider its style credits.
void openMenu(mwDrawable* drawable);
// The table whose providers openMenu counts (null: none counted). Not owned.
void setMenuProviderTable(ProviderTable* table);
ProviderTable* currentMenuProviderTable();

// Keeps the search circle around the alternative focus point (change
// callback of root.export.search.radius, also called by the search).
int updateSearchArea(const class mwValue* snapshot, void* context);
// The ring of n points (n >= 2, the last equal to the first) of radius
// (1/28000 units per unit of radius) around (lon, lat) in globe units; the
// east-west extent is divided by cos(lat x pi), clamped away from zero at
// the poles.
std::vector<Vec3d> searchCircle(double lon, double lat, double radius, int n);

// Placemarks are drawables of the features layer: it fills the menu texts,
// position (longitude/180, latitude/180) of a placemark, or returns false
// for a drawable that is none. Null: no placemark menus.
using PlacemarkTextSource = bool (*)(mwDrawable* drawable, MapObjectMenuText& out, Vec3d& position);
void setPlacemarkTextSource(PlacemarkTextSource source);
PlacemarkTextSource currentPlacemarkTextSource();
// Puts the search area into the "Search" quad tree (null: kept out of any tree).
using SearchTreeInsert = void (*)(mwDrawable* area);
void setSearchTreeInsert(SearchTreeInsert insert);
SearchTreeInsert currentSearchTreeInsert();
