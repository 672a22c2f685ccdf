/*
 * Turns a clicked drawable into a popup menu: openMenu copies the object's strings, loads the menu
 * resource for its class, has a build function merge the two, shows the result and acts on the
 * returned command. A link is judged by linkToOpen twice, once to enable its item and again before
 * the browser gets it. Separately, updateSearchArea keeps a ring of points in an mwArea in step
 * with the search settings. The placemark source, provider table and tree insert are file-scope
 * pointers set from outside, and a null one switches its feature off.
 */
#include "navigation/ContextMenu.h"

#include "common/base/Log.h"
#include "common/base/ScalarMath.h"
#include "common/base/Utf8.h"
#include "common/dbase/DrawableStyleTable.h"
#include "common/dbase/MapElem.h"
#include "common/registry/Value.h"
#include "data/ProviderTable.h"
#include "navigation/InputSettings.h"
#include "net/HttpRequest.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kSiteType = 0x21000001;
constexpr uint32_t kPlacemarkType = 0x21000005;
constexpr uint32_t kLandmarkType = 0x21000006;
// Shown link lengths before "...".
constexpr size_t kLinkCut = 64;
constexpr size_t kLandmarkLinkCut = 100;
// Placemark lines stay below this length; longer words are cut to it.
constexpr size_t kPlacemarkLine = 60;
constexpr size_t kLandmarkLine = 50;
// A landmark description handed to My Places is cut to this many characters.
constexpr size_t kLandmarkDescriptionLimit = 225;
// One search radius unit: a radius of 28000 spans 1 globe unit (180 degrees).
constexpr double kSearchRadiusScale = 1.0 / 28000.0;
constexpr int kSearchAreaPoints = 32;
// cos(latitude) is kept at least this far from zero, so the circle around a
// pole is very wide rather than infinite.
constexpr double kMinLatitudeCosine = 1e-6;

PlacemarkTextSource placemarkSource = nullptr;
SearchTreeInsert searchTreeInsert = nullptr;
ProviderTable* menuProviders = nullptr;

bool isPlacemarkSeparator(char16_t c)
{
    return c == u' ' || c == u';' || c == u'-' || c == u'\r' || c == u'\n' || c == u'|';
}

// The text may be cut, but whether the item is enabled is judged on the full url, so a long link
// stays usable.
void showLink(ShellMenuItem& item, std::u16string_view url, size_t cut)
{
    item.text = cutLink(url, cut);
    item.enabled = !linkToOpen(url).empty();
}

// Counts a pick of the provider the drawable's style credits.
void countProviderPick(mwDrawable* drawable)
{
    // The style is resolved before styleRecord is read, and the record can still be null
    // afterwards. The lookup's result is dropped because the call itself does the counting.
    drawable->resolveStyle();
    if (menuProviders != nullptr && drawable->styleRecord != nullptr)
        menuProviders->findProvider(drawable->styleRecord->providerId);
}

// A null string becomes an empty one, which buildSiteMenu takes as the sign to leave an address or
// phone item out.
std::u16string text(const RefString& s)
{
    return s.isNull() ? std::u16string() : std::u16string(s.c_str(), s.length());
}

} // namespace

void setPlacemarkTextSource(PlacemarkTextSource source)
{
    placemarkSource = source;
}

void setMenuProviderTable(ProviderTable* table)
{
    menuProviders = table;
}

void setSearchTreeInsert(SearchTreeInsert insert)
{
    searchTreeInsert = insert;
}

SearchTreeInsert currentSearchTreeInsert()
{
    return searchTreeInsert;
}

PlacemarkTextSource currentPlacemarkTextSource()
{
    return placemarkSource;
}

ProviderTable* currentMenuProviderTable()
{
    return menuProviders;
}

// With a limit of 64, a url of 63 characters passes whole, while one of 64 keeps all its
// characters and still gets the dots, 67 in total.
std::u16string cutLink(std::u16string_view url, size_t limit)
{
    if (url.size() < limit)
        return std::u16string(url);
    return std::u16string(url.substr(0, limit)) + u"...";
}

std::vector<std::u16string> wrapPlacemarkDescription(std::u16string_view text)
{
    std::vector<std::u16string> lines;
    const size_t n = text.size();
    size_t start = 0;
    while (start < n) {
        // start is the first character of the line being built, and at is the first one not yet
        // accepted into it. Each inner pass tries to add one word with its separator, so either at
        // advances or a line is emitted and start advances, which is what ends the loops.
        size_t at = start;
        for (;;) {
            size_t end = at;
            while (end < n && !isPlacemarkSeparator(text[end]))
                ++end;
            // No length test applies to the tail. A word of 80 characters that ends the text stays
            // one line of 80, while the same word followed by a space and more text is cut at 60.
            if (end == n) {
                // The scan reached the end: the rest is the last line.
                lines.emplace_back(text.substr(start));
                return lines;
            }
            const char16_t separator = text[end];
            if (separator == u'\n' || separator == u'|') {
                // A break that lies 60 or more characters into the line is not taken yet: the code
                // below ends the line earlier, and the break is met again when a later line is
                // scanned.
                if (end - start < kPlacemarkLine) {
                    lines.emplace_back(text.substr(start, end - start));
                    start = end + 1;
                    if (separator == u'|' && start < n && text[start] == u'|')
                        ++start;
                    break;
                }
            } else if (end + 1 - start < kPlacemarkLine) {
                // Counted from the start of the line, separator included, a length of 59 is
                // accepted here and 60 is left to the code below.
                at = end + 1;
                if (at == n) {
                    lines.emplace_back(text.substr(start));
                    return lines;
                }
                continue;
            }
            // The word would reach the limit: end the line before it, or cut
            // a word that alone is too long.
            if (at == start) {
                // This word and its separator span at least the limit, so adding the limit to
                // start cannot take it past the end of the text.
                lines.emplace_back(text.substr(start, kPlacemarkLine));
                start += kPlacemarkLine;
            } else {
                lines.emplace_back(text.substr(start, at - start));
                start = at;
            }
            break;
        }
    }
    return lines;
}

std::vector<std::u16string> wrapLandmarkDescription(std::u16string_view text)
{
    std::vector<std::u16string> lines;
    std::u16string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n') {
            lines.push_back(line);
            line.clear();
            continue;
        }
        // Only a CR directly before a newline is dropped; a lone one stays in the line and counts
        // towards its length.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        line.push_back(c);
        // The cut ignores word boundaries: 120 characters without a newline give lines of 50, 50
        // and 20.
        if (line.size() == kLandmarkLine) {
            lines.push_back(line);
            line.clear();
        }
    }
    // A final newline therefore adds no empty line at the end, while blank lines inside the text
    // are kept.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::vector<ShellMenuItem> buildSiteMenu(std::vector<ShellMenuItem> menu, const MapObjectMenuText& site)
{
    std::vector<ShellMenuItem> items;
    for (ShellMenuItem& item : menu) {
        // Name, address and phone break out of the switch to reach the empty-text test below. The
        // link and unknown commands are pushed here and skip that test, so a site without a url
        // still has its link item.
        switch (item.command) {
        case kMenuName:
            item.text = site.name;
            break;
        case kMenuAddress:
            item.text = site.address;
            break;
        case kMenuPhone:
            item.text = site.phone;
            break;
        case kMenuLink:
            showLink(item, site.url, kLinkCut);
            items.push_back(std::move(item));
            continue;
        default:
            items.push_back(std::move(item));
            continue;
        }
        if (!item.text.empty())
            items.push_back(std::move(item));
    }
    return items;
}

std::vector<ShellMenuItem> buildPlacemarkMenu(std::vector<ShellMenuItem> menu, const MapObjectMenuText& placemark)
{
    std::vector<ShellMenuItem> items = std::move(menu);
    // The first item becomes the name whatever the resource had there, so an empty menu needs one
    // to overwrite, and the removal below starts after it.
    if (items.empty())
        items.push_back({});
    // The link and the description lines are the object's own, appended below.
    items.erase(
        std::remove_if(items.begin() + 1, items.end(),
            [](const ShellMenuItem& item) { return item.command == kMenuLink || item.command == kMenuDescription; }),
        items.end());
    items.front().command = kMenuName;
    items.front().text = placemark.name;
    for (std::u16string& line : wrapPlacemarkDescription(placemark.description))
        items.push_back({ kMenuDescription, std::move(line), false });
    ShellMenuItem link { kMenuLink, std::u16string(), false };
    if (!placemark.url.empty())
        showLink(link, placemark.url, kLinkCut);
    items.push_back(std::move(link));
    return items;
}

std::vector<ShellMenuItem> buildLandmarkMenu(std::vector<ShellMenuItem> menu, const MapObjectMenuText& landmark)
{
    std::vector<ShellMenuItem> items;
    for (ShellMenuItem& item : menu) {
        if (item.command == kMenuLink) {
            if (landmark.url.empty())
                continue;
            showLink(item, landmark.url, kLandmarkLinkCut);
        }
        items.push_back(std::move(item));
    }
    // Keeps front() valid when the resource was empty or held nothing but a link that was dropped
    // above. Unlike in the placemark menu, an existing first item keeps its own command.
    if (items.empty())
        items.push_back({ kMenuName, std::u16string(), true });
    items.front().text = landmark.name;
    // Description lines are shown enabled but carry no command.
    for (std::u16string& line : wrapLandmarkDescription(landmark.description))
        items.push_back({ 0, std::move(line), true });
    return items;
}

std::u16string linkToOpen(std::u16string_view url)
{
    // The query may hold what a browser takes encoded (spaces); the whole
    // link must then pass the allow-list as it will be handed over.
    std::u16string candidate(url);
    const size_t query = url.find(u'?');
    if (query != std::u16string_view::npos) {
        // Only the query is encoded: "?q=a b" becomes "?q=a%20b", while a space in the path stays
        // and is judged as it is. If encoding fails, the link counts as not openable and the raw
        // text is not tried.
        std::optional<std::u16string> encoded = percentEncode(url.substr(query), true);
        if (!encoded)
            return {};
        candidate = std::u16string(url.substr(0, query)) + *encoded;
    }
    return isOpenableWebUrl(candidate) ? candidate : std::u16string();
}

// A null drawable has type 0, which matches no branch. In that case, as for an unknown type, no
// menu appears, but the closing steps still run: the main window is shown and mouse.right is
// cleared.
void openMenu(mwDrawable* drawable)
{
    MapObjectMenuText texts;
    Vec3d position;
    int icon = 0;
    std::vector<ShellMenuItem> items;
    const uint32_t type = drawable != nullptr ? drawable->getTypeCode() : 0;
    bool landmark = false;
    // The class decides, not the type code alone: any drawable may report a
    // map element's code.
    auto* site = dynamic_cast<mwSite*>(drawable);
    auto* mark = dynamic_cast<mwLandmark*>(drawable);
    if (type == kSiteType && site != nullptr) {
        texts.name = site->name;
        texts.address = text(site->address);
        texts.phone = text(site->phone);
        texts.url = text(site->url1);
        position = site->pos;
        icon = site->texId;
        // Counted before the menu is loaded, so the pick stands even if loading fails or the user
        // chooses nothing.
        countProviderPick(site);
        if (shellServices().loadMenu(kSiteMenuId, items))
            items = buildSiteMenu(std::move(items), texts);
    } else if (type == kLandmarkType && mark != nullptr) {
        texts.name = mark->name;
        texts.description = text(mark->text);
        position = mark->pos;
        landmark = true;
        countProviderPick(mark);
        if (shellServices().loadMenu(kLandmarkMenuId, items))
            items = buildLandmarkMenu(std::move(items), texts);
    } else if (type == kPlacemarkType && placemarkSource != nullptr && placemarkSource(drawable, texts, position)) {
        if (shellServices().loadMenu(kPlacemarkMenuId, items))
            items = buildPlacemarkMenu(std::move(items), texts);
    } else {
        logPrintf(gNoticeChannel, u"openMenu: Invalid object type selected\n");
    }
    // From here on only the copied texts are used: the drawable may go away
    // while the menu is up.
    if (!items.empty()) {
        const int command = shellServices().trackPopupMenu(items);
        if (command == kMenuLink) {
            // Starts from the full copied url, because the menu item may carry only the shortened
            // text.
            const std::u16string url = linkToOpen(texts.url);
            if (!url.empty())
                shellServices().openUrl(url);
        } else if (command == kMenuAddToMyPlaces && type != kPlacemarkType) {
            // Placemarks never get here. A landmark hands over its own text, a site its address
            // and phone, each ended by CR LF and left out when empty.
            std::u16string description;
            if (landmark) {
                description = texts.description;
                // A description of 225 characters passes silently; one of 226 brings up the notice
                // and loses its last character.
                if (description.size() > kLandmarkDescriptionLimit) {
                    shellServices().showNoticeBox(u"Description is too long and will be truncated", u"NOTICE");
                    description.resize(kLandmarkDescriptionLimit);
                }
            } else {
                for (const std::u16string* line : { &texts.address, &texts.phone }) {
                    if (!line->empty())
                        description += *line + u"\r\n";
                }
            }
            // Positions are in globe units, where 1 stands for 180 degrees, so an x of 0.25 is
            // passed as longitude 45.
            shellServices().addPlacemark(
                position.x * 180.0, position.y * 180.0, texts.name, description, texts.url, icon);
            writeBool(u"mouse.release", true);
            writeBool(u"mouse.trigger", false);
        }
    }
    shellServices().showMainWindow();
    writeBool(u"mouse.right", false);
}

std::vector<Vec3d> searchCircle(double lon, double lat, double radius, int n)
{
    std::vector<Vec3d> points;
    if (n < 2)
        return points;
    points.resize(static_cast<size_t>(n));
    // Latitude times pi is the angle in radians. At a latitude of 1/3, or 60 degrees, the cosine
    // is 0.5 and the ring spans twice as much longitude as latitude.
    double cosine = std::cos(lat * kPi);
    if (std::fabs(cosine) < kMinLatitudeCosine)
        cosine = std::copysign(kMinLatitudeCosine, cosine);
    // A radius of 280 gives 0.01 globe units, which is 1.8 degrees of latitude.
    const double k = kSearchRadiusScale * radius;
    for (int i = 0; i < n - 1; ++i) {
        // Dividing by n - 1 leaves the last point to coincide with the first; it is copied after
        // the loop, not computed, so the ring closes exactly. With 32 points there are 31 steps of
        // about 11.6 degrees.
        const double a = 2.0 * kPi * i / (n - 1);
        points[i] = { lon + std::cos(a) * k / cosine, lat + std::sin(a) * k, 0.0 };
    }
    points[n - 1] = points[0];
    return points;
}

int updateSearchArea(const mwValue*, void*)
{
    // Both parameters are ignored and the settings are read afresh, so a direct call works like
    // the callback. Without a pointer setting to keep the area in, only a redraw is requested.
    mwValue* objectValue = inputSetting(u"export.search.object");
    if (objectValue == nullptr || objectValue->kind() != mwKind::Ptr) {
        writeBool(u"model.draw", true);
        return 1;
    }
    auto* area = static_cast<mwArea*>(objectValue->getPtr());
    if (area == nullptr) {
        logPrintf(gNoticeChannel, u"allocating new mwArea search\n");
        area = new mwArea();
        // The setting keeps the area between calls, so one is made on first use and refilled
        // later. The pointer is written straight into the value, so the change is announced by
        // hand.
        objectValue->data.p = area;
        objectValue->notifyChanged();
        // The area is offered to the tree only when it is made. An insert function set later does
        // not receive an area that already exists.
        if (searchTreeInsert != nullptr)
            searchTreeInsert(area);
    }
    const std::vector<Vec3d> ring = searchCircle(readDouble(u"view.altFocusLon"), readDouble(u"view.altFocusLat"),
        readDouble(u"export.search.radius"), kSearchAreaPoints);
    area->localPt.assign(ring.data(), static_cast<uint32_t>(ring.size()), nullptr);
    area->numPt = static_cast<uint16_t>(area->localPt.count);
    // The ring's points already include the centre's longitude and latitude, so the area's own
    // position is zero.
    area->pos = { 0.0, 0.0, 0.0 };
    writeBool(u"model.draw", true);
    return 1;
}
