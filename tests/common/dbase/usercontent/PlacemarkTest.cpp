// Placemarks made from place values and put into a layer that behaves as the
// quad tree does (it builds the geometry on insert and finds an element again
// only by the centre of the bounds it was inserted with): the position in
// globe units, the strip of four points, icon, link and description, the
// values and layers that give no placemark, and a removal the layer refuses.
#include "common/dbase/drawables/DrawableFixture.h"

#include "common/dbase/Placemark.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Makes placemarks from registry values and checks what arrives in a layer that the fixture keeps
// as a plain vector. The fixture installs the hooks through which placemarks are inserted and
// removed, and the tests then look at entries and errors. The hooks find the running test through
// the static pointer layer, so it is set before they are installed and cleared after they are
// taken out. Degrees are divided by 180 on both axes, so the globe spans -1 to 1 in x and -0.5 to
// 0.5 in y.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class PlacemarkTest : public DrawableFixture {
protected:
    void SetUp() override
    {
        DrawableFixture::SetUp();
        setRegistryLogSink(&PlacemarkTest::captureErrors, this);
        placeType = findType(u"<mwPlace>");
        // A type already registered under this name is used, and one is made only if there is
        // none.
        if (placeType == nullptr)
            placeType = makeTemplateType(u"<mwPlace>", gStructType);
        folder = makeValue(u"export.places.myPlaces", gStructType);
        // The hooks capture nothing and reach entries and present through this pointer, so it has
        // to be set before one of them runs.
        layer = this;
        PlacemarkLayerHooks hooks;
        hooks.present = [] { return layer->present; };
        hooks.insert = [](mwDrawable* element, const BoxQuery& bounds, float targetDepth, float startDepth) {
            // The points are built here, during the insert; MadeFromAPlace reads them from localPt
            // afterwards.
            element->updateGeometry(Vec3d {}, 6);
            layer->entries.push_back({ element, centre(bounds), targetDepth, startDepth, bounds });
            return true;
        };
        // The centre has to be exactly equal, so a placemark moved since its insert is not found.
        // The hook drops the entry but does not delete the element: that is left to
        // removePlacemark once this has returned true.
        hooks.remove = [](mwDrawable* element, const BoxQuery& bounds, float, float) {
            for (auto at = layer->entries.begin(); at != layer->entries.end(); ++at)
                if (at->element == element && at->centre.x == centre(bounds).x && at->centre.y == centre(bounds).y) {
                    layer->entries.erase(at);
                    return true;
                }
            return false;
        };
        setPlacemarkLayerHooks(hooks);
    }

    void TearDown() override
    {
        // The elements are deleted while the base fixture is still up, and the hooks are taken out
        // before layer becomes null, because they dereference it.
        forgetPlacemarks();
        setPlacemarkLayerHooks(PlacemarkLayerHooks {});
        layer = nullptr;
        DrawableFixture::TearDown();
    }

    // A place as the template "<mwPlace>" makes it.
    mwValue* place(const char16_t* name, double longitude, double latitude, int icon = 0,
        const char16_t* description = u"", const char16_t* url = u"")
    {
        mwValue* value = mwValue::create(placeType, name, folder, nullptr);
        mwValue::create(gDoubleType, u"longitude", value, nullptr)->setDouble(longitude);
        mwValue::create(gDoubleType, u"latitude", value, nullptr)->setDouble(latitude);
        // The altitude is not carried over: MadeFromAPlace expects pos.z to be 0 in spite of this
        // 3.
        mwValue::create(gDoubleType, u"altitude", value, nullptr)->setDouble(3);
        mwValue::create(gStringType, u"description", value, nullptr)->storeString(description);
        mwValue::create(gStringType, u"url", value, nullptr)->storeString(url);
        mwValue::create(gIntType, u"iconID", value, nullptr)->setInt(icon);
        return value;
    }

    // Deletes what the layer holds, as the tree does when it goes.
    void forgetPlacemarks()
    {
        // An inserted placemark belongs to the layer, so tests that leave one behind need not
        // delete it.
        for (const Entry& entry : entries)
            delete entry.element;
        entries.clear();
    }

    static Vec3d centre(const BoxQuery& bounds)
    {
        // z stays 0, as the remove hook compares only x and y.
        return { (bounds.min.x + bounds.max.x) / 2, (bounds.min.y + bounds.max.y) / 2, 0 };
    }

    struct Entry {
        mwDrawable* element;
        Vec3d centre;
        float targetDepth;
        float startDepth;
        BoxQuery bounds;
    };
    std::vector<Entry> entries;
    // The answer of the present hook; a test sets it to false to have no layer.
    bool present = true;
    std::vector<std::u16string> errors;
    mwType* placeType = nullptr;
    mwValue* folder = nullptr;
    static inline PlacemarkTest* layer = nullptr;

private:
    // Static, with the test handed back as context. Lines of other channels are dropped, so the
    // size of errors counts errors alone.
    static void captureErrors(RegistryChannel channel, std::u16string_view text, void* context)
    {
        if (channel == RegistryChannel::Error)
            static_cast<PlacemarkTest*>(context)->errors.emplace_back(text);
    }
};

TEST_F(PlacemarkTest, MadeFromAPlace)
{
    // pos is the place in degrees over 180: -45 gives -0.25 and 9 gives 0.05. An icon of 0 means
    // the place has none of its own, and the placemark then gets texture 520.
    const struct Case {
        const char* name;
        double longitude, latitude;
        int icon;
        const char16_t* description;
        const char16_t* url;
        Vec3d pos;
        int32_t texId;
    } cases[] = {
        { "the south pole at the date line", 180, -90, 0, u"", u"", { 1, -0.5, 0 }, 520 },
        { "an icon of its own", -45, 30, 771, u"", u"", { -0.25, 30.0 / 180, 0 }, 771 },
        { "a description and a link", 9, 45, 0, u"Home | garden", u"http://home.example/", { 0.05, 0.25, 0 }, 520 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the layer, so that entries[0] below is the placemark of this case.
        forgetPlacemarks();
        mwPlacemark* mark = createPlacemark(place(u"Home", c.longitude, c.latitude, c.icon, c.description, c.url));
        ASSERT_NE(mark, nullptr);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].element, mark);
        EXPECT_EQ(mark->getTypeCode(), 0x21000005u);
        EXPECT_EQ(std::u16string(mark->getClassName()), u"mwPlacemark");
        EXPECT_EQ(mark->name, u"Home");
        EXPECT_DOUBLE_EQ(mark->pos.x, c.pos.x);
        EXPECT_DOUBLE_EQ(mark->pos.y, c.pos.y);
        EXPECT_EQ(mark->pos.z, 0);
        EXPECT_EQ(mark->texId, c.texId);
        // This holds for a null text too: c_str() has to give an empty string then.
        EXPECT_EQ(std::u16string(mark->description.c_str()), c.description);
        EXPECT_EQ(mark->description.isNull(), c.description[0] == 0) << "an empty text is no text";
        EXPECT_EQ(std::u16string(mark->url1.c_str()), c.url);
        // Four points around the position in triangle-strip order.
        ASSERT_EQ(mark->numPt, 4);
        // s is half the side of the strip. 1e-7 of a globe unit is 180 * 1e-7 = 1.8e-5 degrees.
        const double s = 1e-7, x = c.pos.x, y = c.pos.y;
        const Vec3d strip[4] = { { x - s, y - s, 0 }, { x - s, y + s, 0 }, { x + s, y - s, 0 }, { x + s, y + s, 0 } };
        for (int i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(mark->localPt.points[i].x, strip[i].x) << i;
            EXPECT_DOUBLE_EQ(mark->localPt.points[i].y, strip[i].y) << i;
            EXPECT_EQ(mark->localPt.points[i].z, 0) << i;
        }
        // Inserted with its bounds, pos +- 1e-7 on every axis, aiming at level 6 from the root.
        EXPECT_EQ(entries[0].targetDepth, 6.0f);
        EXPECT_EQ(entries[0].startDepth, 0.0f);
        EXPECT_DOUBLE_EQ(entries[0].bounds.min.x, x - s);
        EXPECT_DOUBLE_EQ(entries[0].bounds.max.y, y + s);
        EXPECT_DOUBLE_EQ(entries[0].bounds.max.z, s);
    }
}

TEST_F(PlacemarkTest, ValuesAndLayersThatGiveNone)
{
    // Its coordinates are good, so only its type can be the reason for the refusal.
    mwValue* folderValue = mwValue::create(gStructType, u"Folder", folder, nullptr);
    mwValue::create(gDoubleType, u"longitude", folderValue, nullptr)->setDouble(1);
    mwValue::create(gDoubleType, u"latitude", folderValue, nullptr)->setDouble(1);
    const struct Case {
        const char* name;
        mwValue* value;
        bool present;
        // Bad coordinates log one error each; the other refusals are silent.
        bool refusedAsOffTheGlobe;
    } cases[] = {
        { "no value", nullptr, true, false },
        { "a value of another type", folderValue, true, false },
        { "no layer", place(u"p", 1, 1), false, false },
        { "a longitude that is no number", place(u"p", kNan, 1), true, true },
        { "an infinite latitude", place(u"p", 1, -kInf), true, true },
        { "a latitude beyond the pole", place(u"p", 1, 90.5), true, true },
        { "a longitude past the date line", place(u"p", -181, 1), true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        present = c.present;
        errors.clear();
        EXPECT_EQ(createPlacemark(c.value), nullptr);
        EXPECT_TRUE(entries.empty());
        EXPECT_EQ(errors.size(), c.refusedAsOffTheGlobe ? 1u : 0u);
    }
    // present is true again after the last case, so only the missing hooks can explain the null
    // below.
    setPlacemarkLayerHooks(PlacemarkLayerHooks {});
    EXPECT_EQ(createPlacemark(place(u"p", 1, 1)), nullptr) << "no hooks";
}

TEST_F(PlacemarkTest, ANameWithoutItsRecordReadsUndef)
{
    mwValue* value = place(u"p", 1, 1);
    // Type and coordinates stay good: a missing name does not refuse the place, it only changes
    // the text of the placemark.
    value->name = nullptr;
    mwPlacemark* mark = createPlacemark(value);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->name, u"<undef>");
}

TEST_F(PlacemarkTest, RemovedFromTheLayerAndDeleted)
{
    mwPlacemark* mark = createPlacemark(place(u"Home", 10, 20, 0, u"text", u"http://a.example/"));
    ASSERT_NE(mark, nullptr);
    removePlacemark(mark); // a leak or a second delete shows under the sanitizers
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(errors.empty());
    // Null is a permitted argument.
    removePlacemark(nullptr);
}

TEST_F(PlacemarkTest, ABadRemoveLeavesThePlacemarkAlive)
{
    mwPlacemark* mark = createPlacemark(place(u"Home", 10, 20));
    ASSERT_NE(mark, nullptr);
    // A copy of the position, because adding 0.25 and taking it off again need not round back to
    // the same double, and the remove hook compares exactly.
    const Vec3d where = mark->pos;
    mark->pos.x += 0.25; // the layer looks for it elsewhere
    // The hook returns false, so the placemark must not be deleted: the layer still points to it
    // and would be left with a dangling pointer.
    removePlacemark(mark);
    EXPECT_EQ(errors, std::vector<std::u16string> { u"bad remove\n" });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(mark->name, u"Home") << "still alive";
    mark->pos = where;
    removePlacemark(mark);
    EXPECT_TRUE(entries.empty());
}

} // namespace
