// Packet and place strings through the map-object menus: the five texts of
// an object (UTF-16 units taken two bytes at a time, split at 0xFFFF) become
// site, placemark and landmark menus. Lines must stay within their widths,
// no shown line may hold a line break, and a link handed to the browser must
// pass the allow-list as it is handed over.
#include "common/shell/ShellServices.h"
#include "navigation/ContextMenu.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkLines(const std::vector<std::u16string>& lines, size_t width, size_t total, bool lastUnbounded)
{
    size_t characters = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::u16string& line = lines[i];
        require(line.find(u'\n') == std::u16string::npos);
        if (!(lastUnbounded && i + 1 == lines.size()))
            require(line.size() <= width);
        characters += line.size();
    }
    require(characters <= total);
}

// Every item the objects' menus fill, as the resource menus hold them.
const std::vector<ShellMenuItem> kObjectMenu { { kMenuName, u"Name", true }, { kMenuAddress, u"Address", true },
    { kMenuPhone, u"Phone", true }, { kMenuLink, u"Link", true }, { kMenuAddToMyPlaces, u"Add", true } };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::u16string fields[5];
    int field = 0;
    for (size_t i = 0; i + 1 < size && field < 5; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0xFFFF)
            ++field;
        else
            fields[field].push_back(unit);
    }
    const MapObjectMenuText texts { fields[0], fields[1], fields[2], fields[3], fields[4] };

    const std::vector<std::u16string> placemarkLines = wrapPlacemarkDescription(texts.description);
    checkLines(placemarkLines, 60, texts.description.size(), true);
    for (const std::u16string& line : placemarkLines)
        require(line.find(u'|') == std::u16string::npos || &line == &placemarkLines.back());
    checkLines(wrapLandmarkDescription(texts.description), 50, texts.description.size(), false);

    const std::u16string link = linkToOpen(texts.url);
    require(link.empty() || isOpenableWebUrl(link));
    for (const auto& items : { buildSiteMenu(kObjectMenu, texts), buildPlacemarkMenu(kObjectMenu, texts),
             buildLandmarkMenu(kObjectMenu, texts) }) {
        for (const ShellMenuItem& item : items) {
            if (item.command == kMenuLink) {
                require(item.text.size() <= 103);
                require(!item.enabled || !link.empty());
            }
        }
    }
    const std::u16string cut = cutLink(texts.url, 64);
    require(cut.size() <= 67);
    return 0;
}
