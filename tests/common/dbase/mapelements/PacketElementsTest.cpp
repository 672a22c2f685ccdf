// Elements as the drawables packet reader makes them: their labels come
// unlisted from the scene manager, the tile level becomes the street's road
// class, and a decode that fails part-way gives the labels back.
#include "MapElementFixture.h"

#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/packets/DrawablesPacketWriter.h"
#include "common/shell/CacheNodeId.h"
#include "kit/graphics/igVertexArray.h"

#include <vector>

namespace {

namespace dw = drawables_writer;

// Writes a small drawables packet, decodes it for a tile of a chosen level and checks the
// resulting elements. Each test calls decode, then prepareDrawablesGeometry, and only then reads
// or draws the linked list from its head. Decoded lists are kept in lists and destroyed in
// TearDown ahead of the fixture's label manager, unless a test has destroyed its list and emptied
// lists itself.
class PacketElementsTest : public MapElementFixture {
protected:
    static CacheNodeId tileId(uint32_t level)
    {
        // One digit per level, all of them 1, so the ids differ in nothing but their level.
        std::vector<uint8_t> digits(level, 1);
        return makeCacheNodeId(3, 1, 3, level, digits.data(), 2);
    }

    static dw::Bytes packet()
    {
        dw::Element street;
        street.name = "Main St";
        street.points = { { 0.1, 0.1, 0 }, { 0.1005, 0.1, 0 }, { 0.101, 0.1002, 0 } };
        dw::Element site;
        site.name = "Cafe";
        site.texId = 0x20A05;
        site.points = { { 0.1002, 0.1001, 0 } };
        dw::Element line;
        line.name = "coast";
        line.points = { { 0.1, 0.1, 0 }, { 0.11, 0.11, 0 } };
        dw::Element landmark;
        landmark.name = "Tower";
        landmark.iconName = "../../tower.png";
        landmark.points = { { 0.1003, 0.1003, 0 } };
        // Street, site, line and landmark are written in this order, and the tests rely on finding
        // them in the same order in the list.
        return dw::write({ { 2, { street } }, { 3, { site } }, { 5, { line } }, { 9, { landmark } } }).bytes;
    }

    DrawableList* decode(uint32_t level)
    {
        const dw::Bytes bytes = packet();
        // The bytes die when this function returns, so nothing in the list may point into them.
        DrawableList* list = createDrawablesReferent(tileId(level), bytes.data(), bytes.size(), nullptr, nullptr, {});
        lists.push_back(list);
        return list;
    }

    void TearDown() override
    {
        // Comes before the base TearDown, which destroys the label manager these elements' labels
        // belong to.
        for (DrawableList* list : lists)
            destroyDrawablesReferent(list);
        MapElementFixture::TearDown();
    }

    std::vector<DrawableList*> lists;
};

TEST_F(PacketElementsTest, TheTileLevelIsTheRoadClass)
{
    for (uint32_t level : { 12u, 16u, 5u }) {
        DrawableList* list = decode(level);
        ASSERT_NE(list, nullptr);
        prepareDrawablesGeometry(list);
        auto* street = dynamic_cast<mwStreet*>(list->head);
        ASSERT_NE(street, nullptr);
        EXPECT_EQ(street->roadClass, int32_t(level));
        EXPECT_EQ(street->drawKind, mwStreet::kRibbon);
        // Three points with two ribbon vertices each make 6.
        EXPECT_EQ(street->vertexCount, 6);
        ASSERT_NE(street->label, nullptr);
        EXPECT_EQ(street->label->text, u"Main St");
        // The label refers to the street's own vertex array, not to a copy.
        EXPECT_EQ(street->label->streetStrip, street->vertexArray);
        // The priority falls as the level rises: levels 12, 16 and 5 give 12, 8 and 19.
        EXPECT_EQ(street->label->priority, float(24 - int(level)));
    }
}

TEST_F(PacketElementsTest, ElementsFromAPacketDrawWithTheirLabels)
{
    DrawableList* list = decode(14);
    ASSERT_NE(list, nullptr);
    prepareDrawablesGeometry(list);
    std::vector<uint32_t> types;
    for (mwDrawable* e = list->head; e != nullptr; e = e->nextElement) {
        types.push_back(e->getTypeCode());
        e->draw(context, 1, 0);
    }
    EXPECT_EQ(types,
        (std::vector<uint32_t> {
            mwStreet::kTypeCode, mwSite::kTypeCode, mwPolyLine::kTypeCode, mwLandmark::kTypeCode }));
    EXPECT_EQ(boundGids, std::vector<uint32_t> { 0xA05 });
    EXPECT_TRUE(boundNames.empty()) << "a landmark icon name with a path is no icon";
    // Ends the frame while the elements still exist, so the manager has seen their labels before
    // the list is destroyed.
    endFrame();
    destroyDrawablesReferent(list);
    // Keeps TearDown from destroying the list a second time. The frame after it lets the manager
    // let go of labels whose elements are gone.
    lists.clear();
    endFrame();
    EXPECT_EQ(labels->listedCount(), 0u);
}

} // namespace
