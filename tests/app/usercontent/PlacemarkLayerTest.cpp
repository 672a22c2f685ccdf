// The program's placemark seams over the scene's own "Placemarks" tree: a
// placemark lands in the tile its bounds name and is found there again, on
// the tiles' edges too; a moved one is a bad remove and stays; without the
// scene's trees there is no layer; and the context menu reads a placemark's
// name, description, link and position.
#include "app/AppServices.h"
#include "common/base/BoxQuery.h"
#include "common/dbase/Placemark.h"
#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "kit/core/igCore.h"
#include "navigation/ContextMenu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class PlacemarkLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        setRegistryLogSink(&PlacemarkLayerTest::capture, this);
        arena = std::make_unique<mwArena>();
        arena->initTables();
        root = arena->makeBareRoot();
        placeType = findType(u"<mwPlace>");
        if (placeType == nullptr)
            placeType = makeTemplateType(u"<mwPlace>", gStructType);
        createSceneRoots(StreamedQuadTree::defaultRootId());
        installPlacemarkSeams();
    }

    void TearDown() override
    {
        removePlacemarkSeams();
        destroySceneRoots(); // deletes what the trees still hold
        arena.reset();
        setRegistryLogSink(nullptr, nullptr);
        coreShutdown();
    }

    mwValue* place(double longitude, double latitude, const char16_t* description = u"", const char16_t* url = u"")
    {
        mwValue* value = mwValue::create(placeType, u"Home", root, nullptr);
        mwValue::create(gDoubleType, u"longitude", value, nullptr)->setDouble(longitude);
        mwValue::create(gDoubleType, u"latitude", value, nullptr)->setDouble(latitude);
        mwValue::create(gStringType, u"description", value, nullptr)->storeString(description);
        mwValue::create(gStringType, u"url", value, nullptr)->storeString(url);
        mwValue::create(gIntType, u"iconID", value, nullptr)->setInt(0);
        return value;
    }

    static QuadTreeNode* treeRoot() { return sceneRoots().placemarks->getRoot(); }

    std::unique_ptr<mwArena> arena;
    mwValue* root = nullptr;
    mwType* placeType = nullptr;
    std::vector<std::u16string> errors;

private:
    static void capture(RegistryChannel channel, std::u16string_view text, void* context)
    {
        if (channel == RegistryChannel::Error)
            static_cast<PlacemarkLayerTest*>(context)->errors.emplace_back(text);
    }
};

TEST_F(PlacemarkLayerTest, FoundAgainWhereItsBoundsSayOnTheTilesEdgesToo)
{
    const struct {
        double longitude, latitude;
    } places[] = { { 0, 0 }, { 90, 45 }, { -180, 90 }, { 180, -90 }, { 45, -45 }, { 11.25, 5.625 }, { -135.5, 60.1 } };
    for (const auto& p : places) {
        SCOPED_TRACE(testing::Message() << p.longitude << ", " << p.latitude);
        mwPlacemark* mark = createPlacemark(place(p.longitude, p.latitude));
        ASSERT_NE(mark, nullptr);
        BoxQuery bounds;
        mark->getBounds(&bounds);
        // In the tree at the depth the placemarks aim at, from the whole globe's tile.
        ASSERT_TRUE(removeDrawable(treeRoot(), mark, bounds, 6.0f, 0.0f, -1, -1, 1, 1));
        ASSERT_TRUE(insertDrawable(treeRoot(), mark, bounds, 6.0f, 0.0f, -1, -1, 1, 1));
        removePlacemark(mark); // deleted: a leak shows under the sanitizers
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(PlacemarkLayerTest, AMovedPlacemarkIsABadRemoveAndStays)
{
    mwPlacemark* mark = createPlacemark(place(10, 20));
    ASSERT_NE(mark, nullptr);
    const Vec3d where = mark->pos;
    mark->pos.set(-0.5, -0.25, 0);
    removePlacemark(mark);
    EXPECT_EQ(errors, std::vector<std::u16string> { u"bad remove\n" });
    mark->pos = where;
    BoxQuery bounds;
    mark->getBounds(&bounds);
    EXPECT_TRUE(removeDrawable(treeRoot(), mark, bounds, 6.0f, 0.0f, -1, -1, 1, 1)) << "still in the tree, alive";
    delete mark;
}

TEST_F(PlacemarkLayerTest, NoSceneTreesNoPlacemark)
{
    destroySceneRoots();
    EXPECT_EQ(createPlacemark(place(10, 20)), nullptr);
}

TEST_F(PlacemarkLayerTest, TheContextMenuReadsAPlacemark)
{
    PlacemarkTextSource source = currentPlacemarkTextSource();
    ASSERT_NE(source, nullptr);
    mwPlacemark* mark = createPlacemark(place(-90, 45, u"The house", u"http://home.example/"));
    ASSERT_NE(mark, nullptr);
    MapObjectMenuText texts;
    Vec3d position;
    ASSERT_TRUE(source(mark, texts, position));
    EXPECT_EQ(texts.name, u"Home");
    EXPECT_EQ(texts.description, u"The house");
    EXPECT_EQ(texts.url, u"http://home.example/");
    EXPECT_DOUBLE_EQ(position.x, -0.5);
    EXPECT_DOUBLE_EQ(position.y, 0.25);

    mwSite site; // a site is no placemark
    EXPECT_FALSE(source(&site, texts, position));
    removePlacemarkSeams();
    EXPECT_EQ(currentPlacemarkTextSource(), nullptr);
    EXPECT_EQ(createPlacemark(place(1, 1)), nullptr);
}

} // namespace
