// Drawables packets decoded per second, as the fetcher's worker decodes them:
// a busy map tile of streets (some with repeated points), sites with and
// without links (the latter get a web-search link), polylines, areas and
// landmarks, flat and zlib-wrapped, written by the tests' packet writer.
#include "common/base/TaggedMemory.h"
#include "common/dbase/DrawablesPacket.h"

// The writer is the tests' own, built in here rather than written twice.
#include "../../tests/common/dbase/packets/DrawablesPacketWriter.cpp"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace dw = drawables_writer;

// Blocks come straight from the heap, so the cost of malloc and free is part of the decode figure.
class HeapArena : public Allocator {
public:
    void* allocate(size_t size) override { return std::malloc(size); }
    void free(void* block) override { std::free(block); }
};

// Percent-encodes byte by byte: ASCII letters and digits pass, the rest become %XX, so "Café 0" in
// UTF-8 gives "Caf%C3%A9%200". The uint8_t casts matter because a negative char is not valid for
// isalnum and would index kHex below zero. It does not return an empty optional.
std::optional<std::string> asciiEncoder(std::string_view text, bool)
{
    std::string out;
    for (const char c : text) {
        if (std::isalnum(uint8_t(c))) {
            out += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += { '%', kHex[uint8_t(c) >> 4], kHex[uint8_t(c) & 15] };
        }
    }
    return out;
}

// Returns more than n points once n reaches 3, since i = 2, 7, 12 and so on are doubled: n = 8
// gives 10 points, n = 20 gives 24. With n = 8, the last point of one seed is the first of the
// next, as 7 * seed + 7 = 7 * (seed + 1), so streets join end to end.
std::vector<dw::Point> polyline(int n, int seed)
{
    std::vector<dw::Point> points;
    for (int i = 0; i < n; ++i) {
        const double t = 0.0001 * (seed * 7 + i);
        points.push_back({ 0.3 + t, 0.2 + 0.5 * t, 0.0 });
        if (i % 5 == 2)
            points.push_back(points.back()); // a repeated point, as packers leave them
    }
    return points;
}

dw::Bytes busyTile()
{
    std::vector<dw::Group> groups(5);
    groups[0].type = 2;
    for (int i = 0; i < 200; ++i) {
        dw::Element e;
        e.name = "Street " + std::to_string(i);
        e.points = polyline(8, i);
        e.texId = i % 3;
        groups[0].elements.push_back(e);
    }
    groups[1].type = 8;
    for (int i = 0; i < 60; ++i) {
        dw::Element e;
        // The name holds a two-byte UTF-8 character, so text conversion and query encoding meet
        // more than plain ASCII.
        e.name = "Caf\xc3\xa9 " + std::to_string(i);
        e.points = polyline(1, i);
        e.address = std::to_string(i) + " Main Street";
        e.phone = "555 01" + std::to_string(i);
        // Odd sites carry their own link; the other 30 of the 60 go without.
        if (i % 2)
            e.link = "http://example.org/" + std::to_string(i);
        groups[1].elements.push_back(e);
    }
    groups[2].type = 5;
    groups[3].type = 6;
    for (int i = 0; i < 30; ++i) {
        dw::Element e;
        e.name = "Boundary " + std::to_string(i);
        e.points = polyline(20, i);
        // The same element goes into both groups, so types 5 and 6 are decoded from equal
        // geometry.
        groups[2].elements.push_back(e);
        groups[3].elements.push_back(e);
    }
    groups[4].type = 9;
    for (int i = 0; i < 10; ++i) {
        dw::Element e;
        e.name = "Tower " + std::to_string(i);
        e.points = polyline(1, i);
        e.iconName = "tower.png";
        e.text = "A landmark";
        e.data = dw::Bytes(64, uint8_t(i));
        groups[4].elements.push_back(e);
    }
    return dw::write(groups).bytes;
}

void decode(benchmark::State& state, const dw::Bytes& packet)
{
    HeapArena arena;
    DrawablesDecodeSettings settings;
    settings.webSearchHost = u"search.example";
    settings.encodeQuery = &asciiEncoder;
    // The path has 13 digits, matching the 13 passed to makeCacheNodeId.
    const uint8_t digits[] = { 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1 };
    const CacheNodeId id = makeCacheNodeId(3, 1, 1, 13, digits, 4);
    uint32_t elements = 0;
    for (auto _ : state) {
        DrawableList* list = createDrawablesReferent(id, packet.data(), packet.size(), &arena, nullptr, settings);
        // A null list ends the run before list->count is read, and no counters are reported.
        if (list == nullptr) {
            state.SkipWithError("the packet did not decode");
            return;
        }
        elements = list->count;
        // Destroying the list inside the loop keeps memory from growing with the iterations, and
        // its cost is timed with the decode.
        destroyDrawablesReferent(list);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["elements"] = elements;
    state.counters["packet bytes"] = double(packet.size());
}

void BM_DrawablesPacketFlat(benchmark::State& state)
{
    decode(state, busyTile());
}
BENCHMARK(BM_DrawablesPacketFlat);

void BM_DrawablesPacketWrapped(benchmark::State& state)
{
    // The packet is built and compressed before the timed loop starts, so the extra time over the
    // flat run comes from unwrapping.
    decode(state, dw::wrap(busyTile()));
}
BENCHMARK(BM_DrawablesPacketWrapped);

} // namespace
