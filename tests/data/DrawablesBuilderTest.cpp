// The drawables builder as the node cache runs it: a layer without elements
// still loads, the elements live in the node's arena and go with the node,
// and web-search links go through the HTTP layer's encoder with the settings
// the main thread published, also while it publishes new ones during decodes
// on other threads (run under ThreadSanitizer as well).
#include "../common/dbase/packets/DrawablesPacketWriter.h"

#include "common/base/MemoryBlock.h"
#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/MapElem.h"
#include "common/shell/CacheNodeId.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"
#include "data/NodeCacheSettings.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace dw = drawables_writer;

// Runs one packet at a time through a node's whole life: allocate, populate, complete, release,
// unload.
TEST(DrawablesBuilderTest, LayersLoadIntoTheNodesArenaEvenWithoutElements)
{
    registerNodeTypes();
    registerPacketBuilders();
    DrawablesDecodeSettings settings;
    settings.webSearchHost = u"search.example";
    // Must be published before populateNode(), because the link is made while the packet is
    // decoded.
    setDrawablesDecodeSettings(settings);

    dw::Element site;
    // UTF-8 text with an ampersand, a space and two non-ASCII characters, all of which the link
    // has to encode.
    site.name = "\xe4\xb8\x96 & Caf\xc3\xa9";
    site.points = { { 0.1, 0.2, 0 } };
    // A packet without elements, or with only an unknown group, still decodes to a list, with
    // count 0. Forty zero bytes are no drawables packet and must fail.
    struct Case {
        const char* what;
        dw::Bytes packet;
        bool decodes;
        size_t elements;
    } const cases[] = {
        { "no groups", dw::write({}).bytes, true, 0 },
        { "only an unknown group", dw::write({ { 77, { site } } }).bytes, true, 0 },
        { "a site without a link", dw::wrap(dw::write({ { 8, { site } } }).bytes), true, 1 },
        { "not a drawables packet", dw::Bytes(40, 0), false, 0 },
    };
    const uint8_t digits[] = { 2, 0, 1 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeCache cache(NodeCacheSettings {});
        // Type 3, type version 1, data version 4, three digits, channel 12. The three digits are
        // what list->level is checked against.
        CacheNode* node = cache.getNode(makeCacheNodeId(3, 1, 4, 3, digits, 12));
        ASSERT_NE(node, nullptr);
        MemoryBlock* data = node->type->allocateData(cache, *node, c.packet.size(), 8);
        ASSERT_NE(data, nullptr);
        std::memcpy(data->data, c.packet.data(), c.packet.size());
        const Status status = cache.populateNode(node, data);
        // The caller gives up its block whether or not decoding worked. The list is read only
        // after this, so it must not depend on the packet's memory.
        data->release();
        if (!c.decodes) {
            EXPECT_NE(status, kStatusSuccess);
            EXPECT_EQ(node->referent, nullptr);
            // A failed node has no list to check or unload, so the case ends here.
            cache.releaseNode(node);
            continue;
        }
        ASSERT_EQ(status, kStatusSuccess);
        auto* list = static_cast<DrawableList*>(node->referent);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, c.elements);
        EXPECT_EQ(list->level, 3);
        if (c.elements > 0) {
            ASSERT_NE(list->head, nullptr);
            // The type code is checked before the cast below relies on it.
            ASSERT_EQ(list->head->getTypeCode(), mwSite::kTypeCode);
            const auto* made = static_cast<const mwSite*>(list->head);
            // The name is searched as a quoted phrase: %22 around it, %20 for the space, %26 for
            // the ampersand, and one escape per UTF-8 byte of the other characters.
            EXPECT_EQ(std::u16string(made->url1.c_str()),
                u"http://search.example/search?q=%22%E4%B8%96%20%26%20Caf%C3%A9%22");
        }
        // Populating alone does not mark the node as loaded; completing the request does.
        NodeResult loaded { node, kStatusSuccess, false };
        cache.completeRequests(&loaded, 1);
        EXPECT_FALSE(node->has(kNodeFailed));
        EXPECT_TRUE(node->has(kNodeLoaded));
        // The node has to be released before updateFrame() can unload it.
        cache.releaseNode(node);
        cache.updateFrame(); // unloads through the builder
        EXPECT_EQ(cache.listCount(NodeCache::kLoadedList), 0u);
    }
    setDrawablesDecodeSettings(DrawablesDecodeSettings {});
    // Takes the builder for type 3, version 1 out again, since the registration outlives this
    // test.
    setReferentBuilder(0x0103, nullptr);
}

TEST(DrawablesBuilderTest, WorkersDecodeWhileTheMainThreadPublishesSettings)
{
    registerNodeTypes();
    registerPacketBuilders();
    dw::Element site;
    site.name = "Bar";
    site.points = { { 0.1, 0.2, 0 } };
    const dw::Bytes packet = dw::write({ { 3, { site } } }).bytes;
    // Two hosts of equal length in the same form, so a link mixed from both would match neither
    // expected text.
    const std::u16string hosts[] = { u"one.example", u"two.example" };

    NodeCache cache(NodeCacheSettings {});
    constexpr int kWorkers = 3;
    constexpr int kNodesEach = 8;
    std::vector<CacheNode*> nodes;
    for (int i = 0; i < kWorkers * kNodesEach; ++i) {
        // The digits are i in base 4, lowest first: 23 gives 3, 1, 1. All 24 nodes therefore get
        // different ids.
        const uint8_t digits[] = { uint8_t(i & 3), uint8_t(i >> 2 & 3), uint8_t(i >> 4 & 3) };
        nodes.push_back(cache.getNode(makeCacheNodeId(3, 1, 1, 3, digits, 2)));
        ASSERT_NE(nodes.back(), nullptr);
    }
    std::atomic<int> done { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            // Each worker owns eight consecutive nodes, worker 1 taking 8 to 15, so the settings
            // are what the threads contend for, not the nodes.
            for (int i = w * kNodesEach; i < (w + 1) * kNodesEach; ++i) {
                MemoryBlock* data = nodes[i]->type->allocateData(cache, *nodes[i], packet.size(), 8);
                // The worker only skips the node; the check of its list after the join reports the
                // missing result.
                if (data == nullptr)
                    continue;
                std::memcpy(data->data, packet.data(), packet.size());
                cache.populateNode(nodes[i], data);
                data->release();
            }
            // Counted after the worker's last decode, so the main thread keeps publishing until
            // all decoding is over.
            ++done;
        });
    }
    // Swaps the host on every round, so decodes can meet a change at any moment.
    for (int round = 0; done.load() < kWorkers; ++round) {
        DrawablesDecodeSettings settings;
        settings.webSearchHost = hosts[round % 2];
        setDrawablesDecodeSettings(settings);
    }
    // Joining comes before the lists are read, so no worker is still writing to a node.
    for (std::thread& t : workers)
        t.join();
    for (CacheNode* node : nodes) {
        const auto* list = static_cast<const DrawableList*>(node->referent);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, 1u);
        // Empty is allowed because a worker can decode before the first host is published.
        const std::u16string link = static_cast<const mwSite*>(list->head)->url1.c_str();
        // Whichever copy a decode took, it took it whole.
        EXPECT_TRUE(link.empty() || link == u"http://one.example/search?q=%22Bar%22"
            || link == u"http://two.example/search?q=%22Bar%22")
            << std::string(link.begin(), link.end());
        // Completion and release stay on the main thread, after the workers are gone;
        // updateFrame() then unloads all nodes at once.
        NodeResult loaded { node, kStatusSuccess, false };
        cache.completeRequests(&loaded, 1);
        cache.releaseNode(node);
    }
    cache.updateFrame();
    EXPECT_EQ(cache.listCount(NodeCache::kLoadedList), 0u);
    setDrawablesDecodeSettings(DrawablesDecodeSettings {});
    setReferentBuilder(0x0103, nullptr);
}

} // namespace
