// The input handler: the key table (repeat rows, Shift pans, release rules),
// the joystick's dead zone and buttons, the 3D mouse and the window layout.
#include "navigation/EvilCamera.h"
#include "navigation/RateCameras.h"
#include "navigation/input/InputWorld.h"

#include <cmath>

namespace {

using namespace inputkey;

// A field's path and its value as a number. Switches are written and compared as 0 and 1, so one
// type serves rates and flags alike.
struct Setting {
    const char16_t* path;
    double value;
};

// One key event. The code carries the key together with its modifier and repeat bits, such as
// kCtrl | kLeft.
struct Key {
    uint32_t code;
    bool down;
};

// A case writes the fields in "before", sends the keys in order and then compares only the fields
// named in "after"; other fields may change unnoticed.
struct KeyCase {
    const char* name;
    std::vector<Setting> before;
    std::vector<Key> keys;
    std::vector<Setting> after;
};

class InputHandlerTest : public InputWorld { };

// The pan releases are not symmetric. Right then left gives dx 0.5 and then -0.5, and letting go
// of right leaves -0.5, because it ends only a pan to the right. Letting go of left sets dx to 0
// even from 0.5. A released arrow also ends a Ctrl turn when its code no longer carries kCtrl,
// since Ctrl may have been let go first.
TEST_F(InputHandlerTest, KeyTable)
{
    // Shift with left or right looks at the sign of dy: with dy -0.5, Shift and left pans by 0.5
    // instead of -0.5. Repeats are accepted per row, so a held A keeps toggling while a held space
    // or S does not. Toggles treat a value other than 0 as on, which is why borders at 0.5 go to
    // 0. With the terrain locked, T leaves texturing at 1 where it would otherwise switch it off.
    const KeyCase cases[] = {
        { "minus and its repeat zoom out", {}, { { kMinus, true } }, { { u"gui.dzoom", -0.5 } } },
        { "repeat of keypad plus", {}, { { kRepeat | kPadPlus, true } }, { { u"gui.dzoom", 0.5 } } },
        { "zoom release", { { u"gui.dzoom", 0.5 } }, { { kEquals, false } }, { { u"gui.dzoom", 0 } } },
        { "left pans", { { u"gui.alternateJoystick", 1 } }, { { kLeft, true } },
            { { u"gui.dx", -0.5 }, { u"gui.alternateJoystick", 0 } } },
        { "extended left pans like left", {}, { { kRepeat | kLeft, true } }, { { u"gui.dx", -0.5 } } },
        { "up and down", {}, { { kUp, true } }, { { u"gui.dy", 0.5 } } },
        { "down", {}, { { kRepeat | kDown, true } }, { { u"gui.dy", -0.5 } } },
        { "shift left with dy >= 0", {}, { { kShift | kLeft, true } },
            { { u"gui.dx", -0.5 }, { u"gui.alternateJoystick", 1 }, { u"gui.shift", 1 } } },
        { "shift left with dy < 0 pans right", { { u"gui.dy", -0.5 } }, { { kShift | kLeft, true } },
            { { u"gui.dx", 0.5 } } },
        { "shift right with dy < 0 pans left", { { u"gui.dy", -0.5 } }, { { kRepeat | kShift | kRight, true } },
            { { u"gui.dx", -0.5 } } },
        { "shift up", {}, { { kShift | kUp, true } }, { { u"gui.dy", 0.5 }, { u"gui.alternateJoystick", 1 } } },
        { "page up and ctrl up tilt", {}, { { kCtrl | kRepeat | kUp, true } }, { { u"gui.datt", -1 } } },
        { "page down", {}, { { kPageDown, true } }, { { u"gui.datt", 1 } } },
        { "ctrl left turns", {}, { { kCtrl | kLeft, true } }, { { u"gui.drot", -30 }, { u"gui.dx", 0 } } },
        { "ctrl right turns", {}, { { kCtrl | kRepeat | kRight, true } }, { { u"gui.drot", 30 } } },
        { "left held, right tapped: dx ends at 0", {}, { { kLeft, true }, { kRight, true }, { kRight, false } },
            { { u"gui.dx", 0 } } },
        { "right released while left pans: left pan stays", {},
            { { kRight, true }, { kLeft, true }, { kRight, false } }, { { u"gui.dx", -0.5 } } },
        { "left released ends any pan", { { u"gui.dx", 0.5 } }, { { kLeft, false } }, { { u"gui.dx", 0 } } },
        { "releasing the arrow ends the ctrl turn", {}, { { kCtrl | kLeft, true }, { kLeft, false } },
            { { u"gui.drot", 0 } } },
        { "releasing ctrl+up ends the tilt", {}, { { kCtrl | kUp, true }, { kCtrl | kUp, false } },
            { { u"gui.datt", 0 }, { u"gui.dy", 0 } } },
        { "page up release", { { u"gui.datt", -1 } }, { { kPageUp, false } }, { { u"gui.datt", 0 } } },
        { "release clears shift", { { u"gui.shift", 1 } }, { { 'Q', false } }, { { u"gui.shift", 0 } } },
        { "space toggles stop", {}, { { kSpace, true } }, { { u"state.stop", 1 } } },
        { "repeated space is ignored", {}, { { kRepeat | kSpace, true } }, { { u"state.stop", 0 } } },
        { "A toggles the atmosphere, also repeated", { { u"export.options.Atmosphere", 1 } },
            { { kRepeat | 'A', true } }, { { u"export.options.Atmosphere", 0 } } },
        { "S toggles the demo", {}, { { 'S', true } }, { { u"demoMode.enable", 1 } } },
        { "T toggles texturing", { { u"state.texturing", 1 } }, { { 'T', true } }, { { u"state.texturing", 0 } } },
        { "T with terrain locked sets texturing", { { u"state.texturing", 1 }, { u"gui.lockEarthAndTerrain", 1 } },
            { { 'T', true } }, { { u"state.texturing", 1 } } },
        { "ctrl B toggles borders", { { u"export.legend.borders", 0.5 } }, { { kCtrl | 'B', true } },
            { { u"export.legend.borders", 0 } } },
        { "ctrl R toggles roads", { { u"export.legend.roads", 0 } }, { { kCtrl | 'R', true } },
            { { u"export.legend.roads", 1 } } },
        { "ctrl T toggles streaming", {}, { { kCtrl | 'T', true } }, { { u"export.legend.terrainStreaming", 1 } } },
        { "ctrl C asks the user request", {}, { { kCtrl | 'C', true } }, { { u"userRequest", 1 } } },
        { "shift escape exits", {}, { { kShift | kEscape, true } }, { { u"state.exit", 1 } } },
        { "escape alone does nothing", {}, { { kEscape, true } }, { { u"state.exit", 0 } } },
        { "ctrl shift keypad star exits unlocked", { { u"gui.lockExit", 1 } }, { { kCtrl | kShift | kPadStar, true } },
            { { u"state.exit", 1 }, { u"gui.lockExit", 0 } } },
        { "unknown codes change nothing", {},
            { { 'Z', true }, { kRepeat | 'S', true }, { kCtrl | kShift | 'B', true }, { 0xFFFFFFFF, true },
                { kRepeat | kF1, true } },
            { { u"demoMode.enable", 0 }, { u"export.legend.borders", 0 }, { u"gui.dx", 0 } } },
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one set of fields, so those the table touches are set to 0 first;
        // otherwise a pan or toggle left by one row would decide the next.
        for (const char16_t* path : { u"gui.dx", u"gui.dy", u"gui.dzoom", u"gui.datt", u"gui.drot", u"gui.shift",
                 u"gui.alternateJoystick", u"state.stop", u"state.exit", u"state.texturing", u"demoMode.enable",
                 u"export.legend.borders", u"export.legend.roads", u"export.legend.terrainStreaming",
                 u"gui.lockEarthAndTerrain", u"userRequest", u"export.options.Atmosphere", u"gui.lockExit" })
            writeDouble(path, 0);
        for (const Setting& s : c.before)
            writeDouble(s.path, s.value);
        // The events go to the handler one after another without a reset, so a row can test what a
        // release does while another key is still held.
        for (const Key& key : c.keys)
            getInputHandler().OnKey(key.code, key.down);
        for (const Setting& s : c.after) {
            // A mistyped or missing path stops the test here with its name, before its value is
            // read.
            ASSERT_NE(at(s.path), nullptr) << toUtf8(s.path);
            // Exact comparison works because the expected rates, such as 0.5 and 30, have exact
            // binary forms.
            EXPECT_EQ(number(s.path), s.value) << toUtf8(s.path);
        }
    }
}

TEST_F(InputHandlerTest, PreferencesDialogIsMadeOnce)
{
    // The first Ctrl+H creates the dialog and the two after it only show it again, hence one
    // creation and two shows.
    for (int i = 0; i < 3; ++i)
        getInputHandler().OnKey(kCtrl | 'H', true);
    EXPECT_EQ(shell.preferencesCreated, 1);
    EXPECT_EQ(shell.preferencesShown, 2);
}

TEST_F(InputHandlerTest, JoystickAxesAndButtons)
{
    struct Case {
        const char* name;
        std::vector<Setting> before;
        int pair;
        float x, y;
        std::vector<Setting> after;
    };
    // Each axis has its own dead zone of 0.3, measured in float: 0.3f is slightly above the double
    // 0.3, so comparing in double would let it through. Stick 0 pans and ends a zoom. Stick 1
    // zooms by its y alone and stops panning, but at rest it ends just the zoom and leaves dx at
    // 0.5. Expected values are written as double(-0.8f) because the field holds the widened float,
    // which differs from -0.8. A NaN must count as rest, or it would stay in dx.
    const Case cases[] = {
        { "stick 0 outside on y only", { { u"gui.dzoom", 0.7 }, { u"gui.dx", 0.4 } }, 0, 0.2f, -0.8f,
            { { u"gui.dx", 0 }, { u"gui.dy", double(-0.8f) }, { u"gui.dzoom", 0 } } },
        { "0.3 as a float stays dead", { { u"gui.dx", 0.9 }, { u"gui.dy", 0.9 } }, 0, 0.3f, -0.3f,
            { { u"gui.dx", 0 }, { u"gui.dy", 0 } } },
        { "just past the dead zone", {}, 0, 0.30001f, 0, { { u"gui.dx", double(0.30001f) } } },
        { "stick 1 zooms and stops panning", { { u"gui.dx", 0.5 }, { u"gui.dy", 0.5 } }, 1, 0.9f, 0.31f,
            { { u"gui.dzoom", double(0.31f) }, { u"gui.dx", 0 }, { u"gui.dy", 0 } } },
        { "stick 1 at rest ends the zoom", { { u"gui.dzoom", 0.5 }, { u"gui.dx", 0.5 } }, 1, 0, 0.1f,
            { { u"gui.dzoom", 0 }, { u"gui.dx", 0.5 } } },
        { "other pairs are ignored", { { u"gui.dx", 0.5 } }, 2, 0.9f, 0.9f, { { u"gui.dx", 0.5 } } },
        { "a NaN axis is at rest", { { u"gui.dx", 0.5 } }, 0, NAN, 0, { { u"gui.dx", 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without a "before" list rely on these fields being at rest.
        for (const char16_t* path : { u"gui.dx", u"gui.dy", u"gui.dzoom" })
            writeDouble(path, 0);
        for (const Setting& s : c.before)
            writeDouble(s.path, s.value);
        getInputHandler().OnJoystickAxes(c.pair, c.x, c.y);
        for (const Setting& s : c.after)
            EXPECT_EQ(number(s.path), s.value) << toUtf8(s.path);
    }

    // The value of one field while the button is down and after it is released.
    struct Button {
        int button;
        const char16_t* path;
        double down, up;
    };
    // Buttons 4 to 15 in the first six rows act while held, so their field returns to 0 on
    // release. Buttons 8 and 9 are toggles: the press takes the field from 0 to 1 and the release
    // must leave it there.
    const Button buttons[] = {
        { 4, u"gui.dzoom", 1, 0 },
        { 6, u"gui.dzoom", -1, 0 },
        { 12, u"gui.datt", -1, 0 },
        { 13, u"gui.drot", 30, 0 },
        { 14, u"gui.datt", 1, 0 },
        { 15, u"gui.drot", -30, 0 },
        { 8, u"export.legend.roads", 1, 1 },
        { 9, u"export.legend.terrainStreaming", 1, 1 },
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.button);
        // A toggle's result depends on the value before it, so the field has to start at 0 for the
        // press to give 1.
        writeDouble(b.path, 0);
        getInputHandler().OnJoystickButtonDown(b.button);
        EXPECT_EQ(number(b.path), b.down);
        getInputHandler().OnJoystickButtonUp(b.button);
        EXPECT_EQ(number(b.path), b.up);
    }
    // Releasing a zoom button also ends a tilt.
    writeDouble(u"gui.datt", 1);
    getInputHandler().OnJoystickButtonUp(4);
    EXPECT_EQ(number(u"gui.datt"), 0);
}

TEST_F(InputHandlerTest, SpaceMouseRates)
{
    // The altitude is read before the motion is sent, as the expected translation rates are
    // multiples of it.
    const float altitude = static_cast<float>(view->altitude);
    // The six inputs are positive, so the minus signs expected for ty and rx show that these two
    // axes are reversed. The translation rates grow with the altitude, which keeps the motion in
    // proportion to the view; the rotation rates don't depend on it.
    getInputHandler().OnSpaceMouseMotion(36, 72, 18, 36, 72, 72);
    mwSpaceballCamera* camera = cameras().spaceballCamera;
    // Moving the device is enough to make its camera the current one.
    EXPECT_EQ(view->current, camera);
    EXPECT_FLOAT_EQ(camera->tx, 0.1f * altitude);
    EXPECT_FLOAT_EQ(camera->ty, -0.2f * altitude);
    EXPECT_FLOAT_EQ(camera->tz, 0.1f * altitude);
    EXPECT_FLOAT_EQ(camera->rx, -0.1f);
    EXPECT_FLOAT_EQ(camera->ry, 0.2f);
    EXPECT_FLOAT_EQ(camera->rz, 0.1f);

    // Another camera is made current first, so that a switch back to the spaceball camera would
    // show.
    cameras().evilCamera->activate();
    writeBool(u"enableSpaceMouse", false);
    getInputHandler().OnSpaceMouseMotion(360, 0, 0, 0, 0, 0);
    EXPECT_EQ(view->current, cameras().evilCamera);
    // The ignored motion was ten times the first one on that axis, so an unchanged tx proves that
    // the rates were not updated either.
    EXPECT_FLOAT_EQ(camera->tx, 0.1f * altitude);
}

// Keeps what the handler sets so that the test can read it back. The positions of the children are
// both input and result: the handler asks for one, moves it and stores it again.
class RecordingLayout : public GuiLayout {
public:
    void setPosition(double x, double y, double z) override { position = { x, y, z }; }
    void setScale(double x, double y, double z) override { scale = { x, y, z }; }
    // Returns false for an unknown name and leaves x, y and z as they were, so a caller must check
    // the result or set them beforehand.
    bool childPosition(const char16_t* name, double& x, double& y, double& z) override
    {
        for (auto& child : children) {
            if (child.name == name) {
                x = child.p.x, y = child.p.y, z = child.p.z;
                return true;
            }
        }
        return false;
    }
    // An unknown name is ignored without a message, so a layout may have fewer children than the
    // handler tries to move.
    void setChildPosition(const char16_t* name, double x, double y, double z) override
    {
        for (auto& child : children) {
            if (child.name == name)
                child.p = { x, y, z };
        }
    }
    void updateGeometry() override { ++geometryUpdates; }
    Vec3d child(const char16_t* name)
    {
        // The values start as NaN because NaN equals nothing: asking for a child that doesn't
        // exist then fails the comparison instead of passing with a zero.
        double x = NAN, y = NAN, z = NAN;
        childPosition(name, x, y, z);
        return { x, y, z };
    }
    struct Child {
        std::u16string name;
        Vec3d p;
    };
    std::vector<Child> children;
    Vec3d position, scale;
    int geometryUpdates = 0;
};

TEST_F(InputHandlerTest, EmbeddedLayout)
{
    // This is the view's size before the change. The children are moved by the difference between
    // old and new size, so it must be written before OnSize.
    writeDouble(u"view.sizex", 1000);
    writeDouble(u"view.sizey", 700);
    writeDouble(u"view.fovx", 60);
    RecordingLayout layout;
    // Five children start at the same point, so their different final places come only from the
    // edge each one is tied to. Their z of 5 shows that it is reset to 0.
    layout.children = { { u"cobrand", { 10, 20, 5 } }, { u"nip", { 10, 20, 5 } }, { u"modes", { 10, 20, 5 } },
        { u"legend", { 10, 20, 5 } }, { u"demoMode", { 10, 20, 5 } }, { u"console", { 0, 7, 3 } } };
    getInputHandler().guiLayout = &layout;
    // The window is 800 by 600 and the bottom 100 rows belong to the panel, so the view gets 800
    // by 500 starting at row 100.
    getInputHandler().OnSize(800, 600, 0, 0, 640, 0);

    EXPECT_EQ(number(u"view.orgx"), 0);
    EXPECT_EQ(number(u"view.orgy"), 100);
    EXPECT_EQ(number(u"view.sizex"), 800);
    EXPECT_EQ(number(u"view.sizey"), 500);
    // The ratio is that of the view without the panel, 800 / 500, not of the whole window.
    EXPECT_NEAR(number(u"view.ratio"), 1.6, 1e-6);
    // The horizontal angle of 60 degrees is kept and the vertical one follows from the ratio: half
    // of 60 is pi / 6, its tangent is divided by 1.6, and twice the resulting angle is about 39.7
    // degrees.
    EXPECT_NEAR(number(u"view.fovy"), 2 * std::atan(std::tan(M_PI / 6) / 1.6) * 180 / M_PI, 1e-4);
    // This is the distance at which one unit covers one pixel: 400 pixels of half width divided by
    // tan 30 degrees, about 692.8.
    EXPECT_NEAR(number(u"view.pixelperunitX"), 800 / (2 * std::tan(M_PI / 6)), 1e-3);
    EXPECT_EQ(number(u"gui.sizex"), 640);
    EXPECT_EQ(number(u"gui.sizey"), 100);
    EXPECT_EQ(view->width, 800);
    EXPECT_EQ(view->height, 500);

    // The panel's 100 rows are turned into the range from -1 to 1 that spans the window height:
    // 100 / 600 - 1 is about -0.83. The scales of 2 / 800 and 2 / 600 do the same for lengths.
    EXPECT_NEAR(layout.position.y, 100.0 / 600 - 1, 1e-12);
    EXPECT_NEAR(layout.scale.x, 2.0 / 800, 1e-12);
    EXPECT_NEAR(layout.scale.y, 2.0 / 600, 1e-12);
    // dX = (1000 - 800) / 2 = 100, dY = 700 - 500 = 200.
    struct Moved {
        const char16_t* name;
        double x, y;
    };
    // From x 10 and y 20, cobrand and legend go right by dX to 110, while nip and modes go left to
    // -90. Cobrand, nip and demoMode go down by dY to -180, while modes and legend keep 20.
    // DemoMode keeps its x.
    for (const Moved& m : { Moved { u"cobrand", 110, -180 }, Moved { u"nip", -90, -180 }, Moved { u"modes", -90, 20 },
             Moved { u"legend", 110, 20 }, Moved { u"demoMode", 10, -180 } }) {
        EXPECT_EQ(layout.child(m.name).x, m.x) << toUtf8(m.name);
        EXPECT_EQ(layout.child(m.name).y, m.y) << toUtf8(m.name);
        EXPECT_EQ(layout.child(m.name).z, 0) << toUtf8(m.name);
    }
    // -50 - legend.x = -160 < 100: the console moves beside the legend.
    EXPECT_EQ(layout.child(u"console").x, 210);
    // The geometry is rebuilt once for the whole layout, not once per moved child.
    EXPECT_EQ(layout.geometryUpdates, 1);
}

TEST_F(InputHandlerTest, WindowsWithoutViewPixelsKeepTheView)
{
    // A valid size comes first, so that there is a view of 500 rows to keep.
    getInputHandler().OnSize(800, 600, 0, 0, 640, 0);
    // The panel takes 100 rows, so 100 leaves a view of none and the others less than that. Such
    // sizes must change nothing, because the ratio would otherwise be divided by zero or turn
    // negative.
    for (int height : { 100, 50, 0, -5 }) {
        SCOPED_TRACE(height);
        getInputHandler().OnSize(800, height, 0, 0, 640, 0);
        EXPECT_EQ(number(u"view.sizey"), 500);
        EXPECT_TRUE(std::isfinite(number(u"view.ratio")));
        EXPECT_TRUE(std::isfinite(number(u"view.fovy")));
        EXPECT_EQ(view->height, 500);
    }
    // One row above the panel is the smallest height that is accepted, and it gives a view of 1.
    getInputHandler().OnSize(800, 101, 0, 0, 640, 0);
    EXPECT_EQ(number(u"view.sizey"), 1);

    // In a separate window no rows are set aside for the panel: the view starts at 0 and gets the
    // full 480. Only heights of zero or less are refused then.
    writeBool(u"separateWindow", true);
    getInputHandler().OnSize(640, 480, 0, 0, 0, 0);
    EXPECT_EQ(number(u"view.orgy"), 0);
    EXPECT_EQ(number(u"view.sizey"), 480);
    for (int height : { 0, -1 }) {
        getInputHandler().OnSize(640, height, 0, 0, 0, 0);
        EXPECT_EQ(number(u"view.sizey"), 480);
    }
}

TEST_F(InputHandlerTest, MouseWaitsForEnable)
{
    // A value that none of the calls below would write by chance, and one that a float holds
    // exactly, so any movement that gets through is seen.
    writeFloat(u"mouse.x", 0.25f);
    // Both pairs of entry points, the plain ones and those taking pixels, must ignore input until
    // Enable is called.
    getInputHandler().OnMouseButton(0, true, 10, 10, 0, 0);
    getInputHandler().OnMouseMove(20, 20, 0, 0);
    getInputHandler().OnMouseButtonPixels(0, true, 10, 10);
    getInputHandler().OnMouseMovePixels(20, 20);
    EXPECT_EQ(readFloat(u"mouse.x"), 0.25f);
    EXPECT_FALSE(readBool(u"mouse.left"));
    getInputHandler().Enable();
    // This repeats the first call with the same arguments, so the earlier silence came from the
    // missing Enable and not from the position or the button.
    getInputHandler().OnMouseButton(0, true, 10, 10, 0, 0);
    EXPECT_TRUE(readBool(u"mouse.left"));
}

} // namespace
