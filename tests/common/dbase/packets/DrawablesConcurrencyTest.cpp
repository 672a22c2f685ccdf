// Drawables packets decoded on several workers at once from one shared arena:
// the per-kind tables are first used by the workers themselves, refused
// packets write their notice meanwhile, and every decode gives what it gives
// alone. Run under ThreadSanitizer.
#include "DrawablesPacketWriter.h"
#include "PacketsTestSupport.h"

#include "common/base/Log.h"
#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/MapElem.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace dw = drawables_writer;

// Four threads decode a good and a shortened packet in turn from one arena, and what they get is
// compared with a single decode made once they have finished. Lists are reduced to strings, so
// each thread can destroy its list at once and leave only text to compare. The log is captured
// around the whole run, to show that refusals were reported.
std::optional<std::string> passThrough(std::string_view text, bool)
{
    return std::string(text);
}

// Gives type code, point count, name length and last x for each element, plus the link length for
// sites. A refused packet gives "null", which an empty list cannot, since that gives an empty
// string. Every element must have at least one point, as numPt - 1 is used as an index.
std::string summary(const DrawableList* list)
{
    if (list == nullptr)
        return "null";
    std::string out;
    for (const mwDrawable* e = list->head; e != nullptr; e = e->nextElement) {
        out += std::to_string(e->getTypeCode()) + ":" + std::to_string(e->numPt) + ":" + std::to_string(e->name.size())
            + ":" + std::to_string(e->localPt.points[e->numPt - 1].x);
        if (e->getTypeCode() == mwSite::kTypeCode)
            out += ":" + std::to_string(static_cast<const mwSite*>(e)->url1.length());
        out += ";";
    }
    return out;
}

dw::Bytes everyType()
{
    std::vector<dw::Group> groups;
    // Element i of each group has i + 1 points, i + 1 letters before the two-byte character and i
    // data bytes, so the sizes differ from one element to the next.
    for (uint32_t type : { 2u, 3u, 5u, 6u, 7u, 8u, 9u, 11u }) {
        dw::Group g { type, {} };
        for (int i = 0; i < 5; ++i) {
            dw::Element e;
            e.name = std::string(size_t(i + 1), char('a' + i)) + "\xc3\xa9";
            for (int p = 0; p <= i; ++p)
                e.points.push_back({ 0.01 * p, 0.02 * i, 0 });
            e.data = dw::Bytes(size_t(i), 7);
            g.elements.push_back(e);
        }
        groups.push_back(g);
    }
    return dw::write(groups).bytes;
}

TEST(DrawablesPacketConcurrency, WorkersDecodeAsAlone)
{
    const dw::Bytes packet = everyType();
    dw::Bytes broken = packet;
    broken.resize(broken.size() - 1);
    const uint8_t digits[] = { 3, 1 };
    const CacheNodeId id = makeCacheNodeId(3, 1, 2, 2, digits, 6);
    DrawablesDecodeSettings settings;
    settings.webSearchHost = u"search.example";
    settings.encodeQuery = &passThrough;

    testing::internal::CaptureStdout();
    openLogChannels(u"stderr", true, u"stderr", true);
    (void)testing::internal::GetCapturedStdout();
    // Capturing starts before the workers and ends after the channels are closed, so every notice
    // they write falls inside it.
    testing::internal::CaptureStderr();

    HostileAllocator arena;
    constexpr int kWorkers = 4;
    std::string results[kWorkers];
    std::string refused[kWorkers];
    std::latch start(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            // Holds each worker until all four are ready, so that their first decodes overlap.
            start.arrive_and_wait();
            for (int round = 0; round < 5; ++round) {
                // Even workers take the good packet in rounds 0, 2 and 4 and the broken one in 1
                // and 3; odd workers do the opposite. Each worker writes only its own two result
                // slots, so they need no lock.
                const dw::Bytes& input = (w + round) % 2 ? broken : packet;
                DrawableList* list = createDrawablesReferent(id, input.data(), input.size(), &arena, nullptr, settings);
                ((w + round) % 2 ? refused[w] : results[w]) = summary(list);
                destroyDrawablesReferent(list);
            }
        });
    }
    for (std::thread& t : workers)
        t.join();
    closeLogChannels();
    const std::string log = testing::internal::GetCapturedStderr();

    // The reference decode comes last on purpose: run first, it would set up the per-kind tables
    // before the workers could compete for them.
    DrawableList* list = createDrawablesReferent(id, packet.data(), packet.size(), &arena, nullptr, settings);
    const std::string alone = summary(list);
    destroyDrawablesReferent(list);
    ASSERT_NE(alone, "null");
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(results[w], alone);
        EXPECT_EQ(refused[w], "null");
    }
    EXPECT_EQ(arena.outstanding(), 0u);
    EXPECT_NE(log.find("mwDrawableCacheNodeType::createReferent(): Found an invalid packet"), std::string::npos);
}

} // namespace
