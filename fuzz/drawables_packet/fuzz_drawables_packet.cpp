// Decodes arbitrary bytes as a drawables packet the way the node cache does,
// with an arena that fails after a chosen number of requests and the HTTP
// layer's encoder for web-search links, then walks every element it made.
// Input:
//   byte  0     digit count of the packet's id (may be past 32)
//   bytes 1-8   words 2 and 3 of the id (its digits), little-endian
//   byte  9     arena requests before failures start (0: never fail)
//   byte 10...  the packet, wrapped or flat
// Whatever the bytes, nothing may be read outside them, every element has the
// points it claims, streets keep two distinct points, texts fit their
// strings, and once the list is destroyed no allocation may be left.
#include "../PacketFuzzSupport.h"
#include "common/base/RefString.h"
#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/MapElem.h"
#include "net/HttpRequest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using fuzz_support::FailingArena;
using fuzz_support::readWord;

namespace {

constexpr size_t kPrefixBytes = 10;

void checkText(const RefString& text)
{
    if (text.length() >= RefString::kMaxRefStringLength || text.c_str()[text.length()] != 0)
        std::abort();
}

void check(const mwDrawable& e)
{
    if (e.numPt == 0 || e.localPt.points == nullptr || e.localPt.count != e.numPt)
        std::abort();
    if (e.name.size() >= RefString::kMaxRefStringLength)
        std::abort();
    const Vec3d* p = e.localPt.points;
    double sum = 0;
    for (uint32_t i = 0; i < e.numPt; ++i)
        sum += p[i].x + p[i].y + p[i].z; // every point is read
    if (sum != sum)
        std::abort(); // points that are not numbers make no element
    switch (e.getTypeCode()) {
    case mwStreet::kTypeCode:
        for (uint32_t i = 1; i < e.numPt; ++i) {
            if (p[i].x == p[i - 1].x && p[i].y == p[i - 1].y && p[i].z == p[i - 1].z)
                std::abort();
        }
        if (e.numPt < 2)
            std::abort();
        break;
    case mwSite::kTypeCode: {
        const auto& site = static_cast<const mwSite&>(e);
        checkText(site.phone);
        checkText(site.address);
        checkText(site.url1);
        break;
    }
    case mwLandmark::kTypeCode: {
        const auto& landmark = static_cast<const mwLandmark&>(e);
        checkText(landmark.text);
        checkText(landmark.iconName);
        if ((landmark.dataSize == 0) != (landmark.dataBlock == nullptr))
            std::abort();
        volatile uint8_t last
            = landmark.dataSize ? static_cast<const uint8_t*>(landmark.dataBlock)[landmark.dataSize - 1] : 0;
        (void)last;
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPrefixBytes)
        return 0;
    CacheNodeId id = makeCacheNodeId(3, 1, 0, 0, nullptr, 0);
    id.words[1] = data[0];
    id.words[2] = readWord(data + 1);
    id.words[3] = readWord(data + 5);
    FailingArena arena(data[9]);
    DrawablesDecodeSettings settings;
    settings.webSearchHost = u"search.example";
    settings.encodeQuery = &percentEncodeNarrow;
    DrawableList* list
        = createDrawablesReferent(id, data + kPrefixBytes, size - kPrefixBytes, &arena, nullptr, settings);
    if (list) {
        uint32_t count = 0;
        const mwDrawable* last = nullptr;
        for (const mwDrawable* e = list->head; e != nullptr; e = e->nextElement) {
            check(*e);
            last = e;
            ++count;
        }
        if (count != list->count || last != list->tail)
            std::abort();
    }
    destroyDrawablesReferent(list);
    if (!arena.empty())
        std::abort();
    return 0;
}
