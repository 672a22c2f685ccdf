// Places made, copied, flown to and remembered, on the program's settings
// tree: what lands in the place, the autopilot's request and the recent
// places, and what must stay untouched.
#include "PaneFixture.h"

#include "common/base/GlobeMath.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"
#include "ui/PlaceValues.h"

#include <cmath>
#include <vector>

namespace {

using namespace ui;

// Stands in for the shell so a test can count how often a flight reports the user as active. It is
// registered by address, so it must outlive the registration.
class ActivityCounter : public ShellServices {
public:
    // Adds 1 for the expected flags and 100 for any other mix, so one number checks both count and
    // arguments: two right calls give 2, one right and one wrong give 101.
    void notifyUserActivity(bool active, bool keepTour) override { calls += active && !keepTour ? 1 : 100; }
    int calls = 0;
};

// Answers every pick with `hit` (or no hit) and keeps the segment asked about.
class FakeGround : public PlaceGround {
public:
    bool pick(const Vec3d& from, const Vec3d& to, Vec3d& out) override
    {
        // Recorded before the hit is decided, so a miss still leaves its segment behind. On a miss
        // `out` is not written, as the caller must then rely on its own position.
        asked.push_back({ from, to });
        if (hits)
            out = hit;
        return hits;
    }
    bool hits = true;
    Vec3d hit {};
    std::vector<std::pair<Vec3d, Vec3d>> asked;
};

// Fixture for the place tests: a fresh settings tree plus the counting shell. The fixture owns
// neither the places nor the folders a test makes, so each test destroys them itself.
class PlaceValues : public PaneTest {
protected:
    void SetUp() override
    {
        build();
        setShellServices(&activity);
    }
    // The shell services point at a member of this fixture, so the pointer is cleared before that
    // member is destroyed.
    void TearDown() override { setShellServices(nullptr); }

    // Reads a number by field name without crashing on a null place or a missing field: either
    // records a failure and yields NaN, which equals nothing, so the comparison at the call fails
    // too.
    double field(mwValue* place, const char16_t* name)
    {
        mwValue* value = place ? place->find(name) : nullptr;
        EXPECT_NE(value, nullptr) << toUtf8(name);
        return value ? value->getDouble() : std::nan("");
    }
    // Heading and attitude are fixed at -30 and 45, two distinct values, so a place made from the
    // view shows if they were swapped or dropped.
    void setView(double longitude, double latitude, double altitude)
    {
        at(u"model.longitude").setDouble(longitude);
        at(u"model.latitude").setDouble(latitude);
        at(u"model.altitude").setDouble(altitude);
        at(u"model.heading").setDouble(-30.0);
        at(u"model.attitude").setDouble(45.0);
    }
    // The setting holds a pointer to the vector, so assigning through this reference moves the eye
    // in place, without a setter call.
    Vec3d& eye() { return *static_cast<Vec3d*>(at(u"view.position").getPtr()); }

    ActivityCounter activity;
};

TEST_F(PlaceValues, APlaceFromTheViewWithoutTerrainLooksWhereItStands)
{
    setView(2.35, 48.85, 0.5);
    FakeGround ground;
    mwValue* list = folder(u"list", nullptr);
    mwValue* place = makePlace(u"Paris", u"capital", u"https://example.org/", 17, list, true, ground);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->parent, list);
    EXPECT_EQ(place->nameText(), u"Paris");
    EXPECT_DOUBLE_EQ(field(place, u"longitude"), 2.35);
    EXPECT_DOUBLE_EQ(field(place, u"latitude"), 48.85);
    EXPECT_DOUBLE_EQ(field(place, u"viewLongitude"), 2.35);
    EXPECT_DOUBLE_EQ(field(place, u"viewLatitude"), 48.85);
    EXPECT_DOUBLE_EQ(field(place, u"altitude"), 0.5);
    EXPECT_DOUBLE_EQ(field(place, u"rotatude"), -30.0);
    EXPECT_DOUBLE_EQ(field(place, u"attitude"), 45.0);
    EXPECT_EQ(std::u16string(place->find(u"description")->getString()), u"capital");
    EXPECT_EQ(std::u16string(place->find(u"url")->getString()), u"https://example.org/");
    EXPECT_EQ(place->find(u"iconID")->getInt(), 17);
    EXPECT_TRUE(ground.asked.empty()) << "terrain streaming is off: nothing is picked";

    // A parent that is no struct is ignored; not from the view, the template's values stay.
    mwValue* loose = makePlace(u"Loose", nullptr, nullptr, 0, place->find(u"longitude"), false, ground);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->parent, nullptr);
    // 360 is no real latitude and the view stands at 48.85, so this value can have come only from
    // the template.
    EXPECT_DOUBLE_EQ(field(loose, u"viewLatitude"), 360.0);
    // The rejected parent must not have gained a child either.
    EXPECT_EQ(place->find(u"longitude")->childCount(), 0);
    // Without a parent this place is not reached by destroying the list, so it is released on its
    // own.
    loose->destroy();
    list->destroy();
}

TEST_F(PlaceValues, WithTerrainThePlacemarkDropsWhereTheSightLineMeetsTheGround)
{
    setView(10.0, 20.0, 0.5);
    at(u"export.legend.terrainStreaming").setBool(true);
    eye() = { 0.5, 1.0, -2.0 };
    // geoToCartesian converts in place and takes angles as fractions of 180 degrees, so 10 degrees
    // goes in as about 0.056 and 20 as about 0.111.
    Vec3d under { 10.0 / 180.0, 20.0 / 180.0, 0.0 };
    geoToCartesian(under);
    // Straight-line distance from the eye to the ground point under the view. The place's altitude
    // should become this, not the model altitude of 0.5 set above.
    const double distance
        = std::sqrt(std::pow(0.5 - under.x, 2) + std::pow(1.0 - under.y, 2) + std::pow(-2.0 - under.z, 2));

    FakeGround ground;
    // Two degrees east and one north of the view, so the placemark's position and the view's
    // position can be told apart.
    ground.hit = { 12.0 / 180.0, 21.0 / 180.0, 0.0 };
    geoToCartesian(ground.hit);
    mwValue* place = makePlace(u"Summit", nullptr, nullptr, 0, nullptr, true, ground);
    ASSERT_NE(place, nullptr);
    ASSERT_EQ(ground.asked.size(), 1u);
    // The sight line starts at the eye and runs to the ground point under the view.
    EXPECT_NEAR(ground.asked[0].first.z, -2.0, 1e-6);
    EXPECT_NEAR(ground.asked[0].second.x, under.x, 1e-6);
    EXPECT_NEAR(ground.asked[0].second.y, under.y, 1e-6);
    // The hit went to Cartesian coordinates and back, hence the tolerance; the view's own angles
    // below are compared as exact doubles.
    EXPECT_NEAR(field(place, u"longitude"), 12.0, 1e-3);
    EXPECT_NEAR(field(place, u"latitude"), 21.0, 1e-3);
    EXPECT_DOUBLE_EQ(field(place, u"viewLongitude"), 10.0);
    EXPECT_DOUBLE_EQ(field(place, u"viewLatitude"), 20.0);
    // Measured to the point under the view, not to the hit, so the miss further down expects the
    // same distance.
    EXPECT_NEAR(field(place, u"altitude"), distance, 1e-5);
    place->destroy();

    // A miss keeps the view's position but still measures the eye's distance.
    ground.hits = false;
    mwValue* missed = makePlace(u"Sea", nullptr, nullptr, 0, nullptr, true, ground);
    EXPECT_DOUBLE_EQ(field(missed, u"longitude"), 10.0);
    EXPECT_DOUBLE_EQ(field(missed, u"latitude"), 20.0);
    EXPECT_NEAR(field(missed, u"altitude"), distance, 1e-5);
    missed->destroy();
}

TEST_F(PlaceValues, CopyValueKeepsThePlacesFieldsButNoParentAndNoSubFolders)
{
    mwValue* list = folder(u"list", nullptr);
    mwValue* place = makePlace(u"Quito", u"equator", nullptr, 4, list, false);
    place->find(u"longitude")->setDouble(-78.5);
    folder(u"inner", place); // a struct child is no field

    mwValue* copy = copyValue(*place, u"Quito copy");
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->type, place->type);
    EXPECT_EQ(copy->nameText(), u"Quito copy");
    // One fewer, because the folder added above is left out while the fields are kept.
    EXPECT_EQ(copy->childCount(), place->childCount() - 1);
    EXPECT_EQ(copy->find(u"inner"), nullptr);
    EXPECT_DOUBLE_EQ(copy->find(u"longitude")->getDouble(), -78.5);
    EXPECT_EQ(std::u16string(copy->find(u"description")->getString()), u"equator");
    EXPECT_EQ(copy->find(u"iconID")->getInt(), 4);
    // The copy has nodes of its own, so editing or destroying one place leaves the other intact.
    EXPECT_NE(copy->find(u"longitude"), place->find(u"longitude"));

    // A plain number can be copied as well as a struct, and it keeps its kind.
    mwValue* number = copyValue(*place->find(u"latitude"), u"lat");
    EXPECT_EQ(number->kind(), mwKind::Double);
    EXPECT_EQ(number->parent, nullptr);
    number->destroy();
    copy->destroy();
    list->destroy();
}

TEST_F(PlaceValues, AFlightToAFolderIsRefusedButCountsAsActivity)
{
    at(u"export.autopilot.longitude").setDouble(0.25);
    mwValue* trips = makeFolder(u"Trips", nullptr);
    const uint32_t stamp = at(u"export.autopilot.longitude").changeStamp;
    // Writes are stamped with the current counter. Moving it on after taking the stamp makes a
    // later write visible; otherwise it could carry the same stamp and pass unnoticed.
    ++changeCounter;
    EXPECT_FALSE(flyToPlace(trips, true));
    EXPECT_FALSE(flyToPlace(nullptr, true));
    // Both refusals, the folder and the null place, still report activity once each.
    EXPECT_EQ(activity.calls, 2);
    EXPECT_EQ(at(u"export.autopilot.longitude").changeStamp, stamp);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.longitude").getDouble(), 0.25);
    EXPECT_EQ(at(u"export.places.recentPlaces").childCount(), 0);
    trips->destroy();
}

TEST_F(PlaceValues, AFlightWritesTheAutopilotRequestFromThePlacesView)
{
    at(u"velocities.autoPilot").setFloat(0.25f);
    // Preset so that the request for the field removed below can be seen to survive the flight.
    at(u"export.autopilot.attitude").setDouble(0.5);
    // Switched off first, so the check after the flight proves that flying turns drawing on.
    at(u"model.draw").setBool(false);
    mwValue* place = makePlace(u"Cairo", nullptr, nullptr, 0, nullptr, false);
    place->find(u"viewLongitude")->setDouble(0.1);
    place->find(u"viewLatitude")->setDouble(0.2);
    place->find(u"altitude")->setDouble(0.3);
    place->find(u"rotatude")->setDouble(0.4);
    place->find(u"attitude")->destroy(); // a missing field leaves its request alone
    place->find(u"velocitude")->destroy(); // and the speed is the settings' own

    EXPECT_TRUE(flyToPlace(place, true));
    EXPECT_EQ(activity.calls, 1);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.longitude").getDouble(), 0.1);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.latitude").getDouble(), 0.2);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.altitude").getDouble(), 0.3);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.rotatude").getDouble(), 0.4);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.attitude").getDouble(), 0.5);
    // Taken from the autopilot speed setting; 0.25 is exact as a float, so comparing it as a
    // double is sound.
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.velocitude").getDouble(), 0.25);
    EXPECT_TRUE(at(u"model.draw").getBool());
    ASSERT_EQ(at(u"export.places.recentPlaces").childCount(), 1);
    EXPECT_EQ(at(u"export.places.recentPlaces").childAt(0)->nameText(), u"Cairo");

    mwValue* own = makePlace(u"Fast", nullptr, nullptr, 0, nullptr, false);
    own->find(u"velocitude")->setDouble(2.0);
    EXPECT_TRUE(flyToPlace(own, false));
    // A place's own speed wins over the setting, which is still 0.25.
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.velocitude").getDouble(), 2.0);
    // The second argument was false, so this flight is not remembered and the earlier entry stands
    // alone.
    EXPECT_EQ(at(u"export.places.recentPlaces").childCount(), 1);
    own->destroy();
    place->destroy();
}

TEST_F(PlaceValues, TheEleventhRecentPlaceDropsTheOldest)
{
    mwValue& recent = at(u"export.places.recentPlaces");
    std::vector<mwValue*> places;
    // One more than the list holds: the eleventh addition pushes out "place 1", leaving "place 2"
    // at index 0 and the newest at index 9.
    for (int i = 1; i <= 11; ++i) {
        const std::u16string name = u"place " + fromUtf8(std::to_string(i));
        places.push_back(makePlace(name.c_str(), nullptr, nullptr, 0, nullptr, false));
        EXPECT_TRUE(addRecentPlace(places.back()));
    }
    ASSERT_EQ(recent.childCount(), 10);
    EXPECT_EQ(recent.childAt(0)->nameText(), u"place 2");
    EXPECT_EQ(recent.childAt(9)->nameText(), u"place 11");
    EXPECT_NE(recent.childAt(9), places.back()); // a copy
    EXPECT_FALSE(addRecentPlace(nullptr));
    for (mwValue* place : places)
        place->destroy();
}

TEST_F(PlaceValues, APendingSaveOfTheRecentPlacesIsNotSetAgain)
{
    mwValue& save = at(u"saveRecentPlaces");
    mwValue& recent = at(u"export.places.recentPlaces");
    // Reading the setting stands for the watcher taking up a change, so the test starts with no
    // save waiting.
    save.getBool(); // nothing pending
    mwValue* place = makePlace(u"Lagos", nullptr, nullptr, 0, nullptr, false);

    ++changeCounter;
    addRecentPlace(place);
    // The first addition stamps both the save request and the list with the current count.
    EXPECT_EQ(save.changeStamp, changeCounter.load());
    EXPECT_EQ(recent.changeStamp, changeCounter.load());
    const uint32_t asked = save.changeStamp;

    // A new count separates the two outcomes: the list must take it, while the unread save request
    // keeps its old stamp.
    ++changeCounter;
    addRecentPlace(place);
    EXPECT_EQ(save.changeStamp, asked) << "the save still pending is not asked for again";
    EXPECT_EQ(recent.changeStamp, changeCounter.load());

    EXPECT_TRUE(save.getBool()); // its watcher takes it up
    // Resetting the flag is itself a change, so it is read once more; left unread, it could pass
    // for a save still pending and hold back the next request.
    save.setBool(false);
    save.getBool();
    ++changeCounter;
    addRecentPlace(place);
    EXPECT_EQ(save.changeStamp, changeCounter.load());
    EXPECT_TRUE(save.getBool());
    place->destroy();
}

} // namespace
