// A worker decodes drawables packets, as the fetcher does, while the main
// thread publishes road settings and shows and draws the labels of the
// elements already handed over. Elements make their labels on the worker
// from the scene's manager, so whatever the two threads share (the manager,
// the road settings snapshot, the style table) shows here under
// ThreadSanitizer.
#include "../MapElementFixture.h"

#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/StreetRibbon.h"
#include "common/dbase/packets/DrawablesPacketWriter.h"
#include "common/shell/CacheNodeId.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace dw = drawables_writer;

constexpr int kPackets = 40;
constexpr int kFrames = 60;

dw::Bytes packetNumber(int n)
{
    std::vector<dw::Group> groups;
    dw::Group streets { 7, {} };
    dw::Group sites { 8, {} };
    for (int i = 0; i < 6; ++i) {
        dw::Element street;
        street.name = "Road " + std::to_string(n) + "-" + std::to_string(i);
        for (int p = 0; p < 5 + i; ++p)
            street.points.push_back({ 0.001 * p, 0.0005 * i + 0.0001 * (p % 2), 0 });
        streets.elements.push_back(street);
        dw::Element site;
        site.name = "Place " + std::to_string(n) + "-" + std::to_string(i);
        site.texId = 0x100 + i;
        site.points = { { 0.0004 * i, 0.0003 * (n % 5), 0 } };
        sites.elements.push_back(site);
    }
    groups.push_back(streets);
    groups.push_back(sites);
    return dw::write(groups).bytes;
}

class PacketDecodeThreadsTest : public MapElementFixture { };

TEST_F(PacketDecodeThreadsTest, WorkerDecodesWhileTheMainThreadShowsAndDrawsLabels)
{
    std::vector<dw::Bytes> packets;
    for (int n = 0; n < kPackets; ++n)
        packets.push_back(packetNumber(n));
    std::vector<uint8_t> digits(14, 2);
    const CacheNodeId id = makeCacheNodeId(3, 1, 3, uint32_t(digits.size()), digits.data(), 2);

    std::mutex lock;
    std::deque<DrawableList*> handedOver; // under lock
    std::condition_variable room;
    std::atomic<bool> stop { false };
    std::atomic<int> decoded { 0 };
    std::atomic<int> widthsSeen { 0 };
    std::thread worker([&] {
        for (int n = 0; !stop.load(); n = (n + 1) % kPackets) {
            const dw::Bytes& bytes = packets[size_t(n)];
            DrawableList* list = createDrawablesReferent(id, bytes.data(), bytes.size(), nullptr, nullptr, {});
            // What a geometry build on the worker would read of the settings.
            if (streetHalfWidth(list ? list->level : 0, roadInfo()) > 0)
                widthsSeen.fetch_add(1);
            decoded.fetch_add(1);
            std::unique_lock hold(lock);
            handedOver.push_back(list);
            // A few packets ahead of the main thread, as the fetcher's queue.
            room.wait(hold, [&] { return handedOver.size() < 4 || stop.load(); });
        }
    });

    // Zoomed in a hundredfold on the sites, whose labels are then large
    // enough on screen to be listed.
    double zoom[16] = { 100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    const double up[3] = { 0, 1, 0 }, right[3] = { -1, 0, 0 };
    labels->setView(zoom, 1, up, right, 0);
    modelScale->setDouble(0.02);
    uint32_t mostListed = 0;

    std::vector<DrawableList*> shown;
    int frames = 0;
    // A glyph page large enough for every character the labels use.
    labels->setGlyphCache(&makeCache(1024, 1024, 1));
    for (;;) {
        const bool finished = frames >= kFrames;
        if (finished) {
            {
                std::lock_guard hold(lock);
                stop.store(true);
            }
            room.notify_all();
            worker.join();
        }
        std::deque<DrawableList*> arrived;
        {
            std::lock_guard hold(lock);
            arrived.swap(handedOver);
        }
        room.notify_all();
        for (DrawableList* list : arrived) {
            ASSERT_NE(list, nullptr);
            prepareDrawablesGeometry(list);
            shown.push_back(list);
        }
        RoadInfo info;
        info.scale = 1 + float(frames % 4);
        publishRoadInfo(info);
        cache->beginFrame();
        for (DrawableList* list : shown) {
            // As the layer draw enters a tile: its corner anchors the labels.
            labels->setPosition(list->tileCorner.x, list->tileCorner.y, list->tileCorner.z);
            for (mwDrawable* e = list->head; e != nullptr; e = e->nextElement)
                e->draw(context, 1, 0);
        }
        cache->endFrame();
        mostListed = std::max(mostListed, labels->listedCount());
        endFrame();
        // The oldest lists go while their labels may still be listed.
        while (shown.size() > 8) {
            destroyDrawablesReferent(shown.front());
            shown.erase(shown.begin());
        }
        ++frames;
        if (finished)
            break;
    }
    EXPECT_EQ(widthsSeen.load(), decoded.load());
    EXPECT_GT(mostListed, 0u) << "no label was ever listed: the manager's lists were never busy";
    for (DrawableList* list : shown)
        destroyDrawablesReferent(list);
    endFrame();
    EXPECT_EQ(labels->listedCount(), 0u);
}

} // namespace
