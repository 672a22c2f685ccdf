// Place cycling over the user's places: N, P and F1-F12, folders, places
// edited between requests, and trees a file can make.
#include "common/registry/Type.h"
#include "navigation/input/InputWorld.h"

namespace {

using namespace inputkey;

class PlaceCyclingTest : public InputWorld {
protected:
    void SetUp() override
    {
        InputWorld::SetUp();
        myPlaces = at(u"export.places.myPlaces");
        ASSERT_NE(myPlaces, nullptr);
        placeType = findType(u"<mwPlace>");
        if (placeType == nullptr)
            placeType = makeTemplateType(u"<mwPlace>", gStructType);
    }
    // A place whose latitude is its number, so each fly-to says which it was.
    mwValue* addPlace(mwValue* folder, int number)
    {
        mwValue* place = mwValue::create(placeType, u"place", folder, nullptr);
        mwValue::create(gDoubleType, u"latitude", place, nullptr)->setDouble(number);
        mwValue::create(gDoubleType, u"longitude", place, nullptr)->setDouble(number + 100);
        mwValue::create(gDoubleType, u"altitude", place, nullptr)->setDouble(0.5);
        mwValue::create(gDoubleType, u"rotatude", place, nullptr)->setDouble(77);
        return place;
    }
    mwValue* addFolder(mwValue* parent) { return mwValue::create(gStructType, u"folder", parent, nullptr); }
    void key(uint32_t code) { getInputHandler().OnKey(code, true); }
    // The latitudes of the places flown to, in order.
    std::vector<int> visited()
    {
        std::vector<int> out;
        for (const RecordingAutopilot::Flight& flight : autopilot->flights)
            out.push_back(static_cast<int>(flight.target.latitude));
        return out;
    }

    mwValue* myPlaces = nullptr;
    mwType* placeType = nullptr;
};

TEST_F(PlaceCyclingTest, NextAndPreviousWrapAround)
{
    for (int i = 0; i < 3; ++i)
        addPlace(myPlaces, i);
    struct Case {
        const char* name;
        std::vector<uint32_t> keys;
        std::vector<int> places;
    };
    const Case cases[] = {
        { "N from the start", { 'N', 'N', 'N', 'N' }, { 0, 1, 2, 0 } },
        { "P from the start", { 'P', 'P', 'P', 'P', 'P' }, { 0, 2, 1, 0, 2 } },
        { "F1 and F3, index unchanged", { kF1 + 2, 'N', kF1, 'N' }, { 2, 0, 0, 1 } },
        { "F5 with 3 places does nothing", { kF1 + 4 }, {} },
        { "joystick buttons 11 and 10", { 1011, 1011, 1010 }, { 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetPlaceCycling();
        autopilot->flights.clear();
        for (uint32_t code : c.keys) {
            if (code > 1000) // a joystick button
                getInputHandler().OnJoystickButtonDown(static_cast<int>(code - 1000));
            else
                key(code);
        }
        EXPECT_EQ(visited(), c.places);
    }
    for (const RecordingAutopilot::Flight& flight : autopilot->flights) {
        EXPECT_EQ(flight.target.heading, 20) << "every place is reached with heading 20";
        EXPECT_EQ(flight.speed, double(0.1f));
    }
}

TEST_F(PlaceCyclingTest, OnlyTheFirstFiftyAreCycled)
{
    for (int i = 0; i < 70; ++i)
        addPlace(myPlaces, i);
    key(kF12);
    EXPECT_EQ(visited(), (std::vector<int> { 11 }));
    autopilot->flights.clear();
    key('P');
    EXPECT_EQ(visited(), (std::vector<int> { 0 }));
    key('P');
    EXPECT_EQ(visited(), (std::vector<int> { 0, 49 }));
    key('N');
    EXPECT_EQ(visited(), (std::vector<int> { 0, 49, 0 }));
}

TEST_F(PlaceCyclingTest, FoldersAndEditsBetweenRequests)
{
    // One top-level folder with three places: places are counted, not entries.
    mwValue* folder = addFolder(myPlaces);
    addPlace(folder, 0);
    mwValue* doomed = addPlace(folder, 1);
    addPlace(addFolder(folder), 2);
    mwValue* nameless = mwValue::create(placeType, u"noLatitude", myPlaces, nullptr);
    (void)nameless;
    key('N');
    key('N');
    EXPECT_EQ(visited(), (std::vector<int> { 0, 1 }));

    // The place just flown to is deleted; the next request reads the tree anew.
    doomed->destroy();
    key('N');
    key('N');
    EXPECT_EQ(visited(), (std::vector<int> { 0, 1, 0, 2 }));
    // A place added later joins the cycle once the count of the last request
    // lets the index reach it.
    addPlace(myPlaces, 3);
    key('N');
    key('N');
    key('N');
    EXPECT_EQ(visited(), (std::vector<int> { 0, 1, 0, 2, 0, 2, 3 }));
}

TEST_F(PlaceCyclingTest, EmptyAndDeepTrees)
{
    for (uint32_t code : { uint32_t('N'), uint32_t('P'), kF1 })
        key(code);
    EXPECT_TRUE(autopilot->flights.empty());

    // Folders nested far deeper than anyone makes by hand: the walk stops.
    mwValue* folder = myPlaces;
    for (int depth = 0; depth < 100000; ++depth)
        folder = addFolder(folder);
    addPlace(folder, 5);
    addPlace(myPlaces, 6);
    key('N');
    EXPECT_EQ(visited(), (std::vector<int> { 6 }));
    std::vector<mwValue*> found;
    EXPECT_EQ(collectPlaces(myPlaces, 50, found), 1);
    EXPECT_EQ(collectPlaces(myPlaces, 0, found), 0);
}

int hookCalls = 0;
int countCall(const mwValue*, void*)
{
    ++hookCalls;
    return 1;
}

TEST_F(PlaceCyclingTest, WiringRegistersTheShellHooks)
{
    ViewControllerHooks hooks;
    hooks.saveMyPlaces = countCall;
    hooks.onDiskUsageChanged = countCall;
    hooks.requestGeocode = countCall;
    wireViewControllerCallbacks(&queue, hooks);
    hookCalls = 0;
    writeBool(u"saveMyPlaces", true);
    writeInt(u"addressControl.start", 1);
    mwValue* options = at(u"export.options");
    ASSERT_NE(options, nullptr);
    ASSERT_GE(options->indexOfChild(u"Disk Usage"), 0);
    options->childAt(options->indexOfChild(u"Disk Usage"))->setInt(300);
    writeBool(u"searchControl.start", true); // no hook given: not watched
    queue.dispatch();
    EXPECT_EQ(hookCalls, 3);
}

} // namespace
