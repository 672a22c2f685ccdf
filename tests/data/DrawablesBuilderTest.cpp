// The drawables builder as the node cache runs it: a layer without elements
// still loads, the elements live in the node's arena and go with the node,
// and web-search links go through the HTTP layer's encoder with the settings
// the main thread published.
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

#include <cstring>
#include <string>

namespace {

namespace dw = drawables_writer;

TEST(DrawablesBuilderTest, LayersLoadIntoTheNodesArenaEvenWithoutElements)
{
    registerNodeTypes();
    registerPacketBuilders();
    DrawablesDecodeSettings settings;
    settings.webSearchHost = u"search.example";
    setDrawablesDecodeSettings(settings);

    dw::Element site;
    site.name = "\xe4\xb8\x96 & Caf\xc3\xa9";
    site.points = { { 0.1, 0.2, 0 } };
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
        CacheNode* node = cache.getNode(makeCacheNodeId(3, 1, 4, 3, digits, 12));
        ASSERT_NE(node, nullptr);
        MemoryBlock* data = node->type->allocateData(cache, *node, c.packet.size(), 8);
        ASSERT_NE(data, nullptr);
        std::memcpy(data->data, c.packet.data(), c.packet.size());
        const Status status = cache.populateNode(node, data);
        data->release();
        if (!c.decodes) {
            EXPECT_NE(status, kStatusSuccess);
            EXPECT_EQ(node->referent, nullptr);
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
            ASSERT_EQ(list->head->getTypeCode(), mwSite::kTypeCode);
            const auto* made = static_cast<const mwSite*>(list->head);
            EXPECT_EQ(std::u16string(made->url1.c_str()),
                u"http://search.example/search?q=%22%E4%B8%96%20%26%20Caf%C3%A9%22");
        }
        NodeResult loaded { node, kStatusSuccess, false };
        cache.completeRequests(&loaded, 1);
        EXPECT_FALSE(node->has(kNodeFailed));
        EXPECT_TRUE(node->has(kNodeLoaded));
        cache.releaseNode(node);
        cache.updateFrame(); // unloads through the builder
        EXPECT_EQ(cache.listCount(NodeCache::kLoadedList), 0u);
    }
    setDrawablesDecodeSettings(DrawablesDecodeSettings {});
    setReferentBuilder(0x0103, nullptr);
}

} // namespace
