// The activity button: frame stepping of its animation (drawn onto the
// button, read back from the surface), stopping on frame 0, a picture
// without frames, and the state mirrored into root.gui.logoBtnState.
#include "SkinFixture.h"

#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "ui/ActivityButton.h"
#include "ui/GifPicture.h"

#include <gif_lib.h>

#include <filesystem>
#include <string>

namespace skintest {
namespace {

using ui::CActivityButton;
using ui::CBitmapButton;

constexpr int kSide = 8;
// COLORREF keeps red in its lowest byte, so the first entry is pure red and the third pure blue.
// All six differ from each other and from the button's grey, so a single pixel tells which frame
// is showing.
const COLORREF kFrameColours[6] = { 0x000000FF, 0x0000FF00, 0x00FF0000, 0x0000FFFF, 0x00FF00FF, 0x00FFFF00 };
constexpr COLORREF kButtonColour = 0x00404040;
constexpr RECT kButtonRect { 20, 10, 100, 50 }; // 80 wide: frames land at x = 80 - 65 = 15, y = 14

// Output callback for giflib. It must return the number of bytes it took, because giflib treats
// any other count as a failed write.
int writeToVector(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

// A GIF of `frames` images of kSide x kSide, image i filled with colour i;
// each image gets a graphic control block unless `withControlBlocks` is false.
std::vector<uint8_t> makeGif(int frames, bool withControlBlocks = true)
{
    std::vector<uint8_t> bytes;
    int error = 0;
    // The encoder keeps the address of the vector as its user data, so the vector has to stay in
    // place until EGifCloseFile has run.
    GifFileType* gif = EGifOpen(&bytes, writeToVector, &error);
    if (!gif)
        return {};
    // giflib only makes colour maps whose size is a power of two, so six colours need eight
    // entries; the last two stay black and are never drawn.
    GifColorType colours[8] {};
    for (int i = 0; i < 6; ++i)
        colours[i] = { GifByteType(GetRValue(kFrameColours[i])), GifByteType(GetGValue(kFrameColours[i])),
            GifByteType(GetBValue(kFrameColours[i])) };
    ColorMapObject* map = GifMakeMapObject(8, colours);
    // Extension blocks belong to GIF89, and the version is written with the header, so it is
    // chosen before the screen descriptor goes out.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map);
    for (int f = 0; f < frames; ++f) {
        if (withControlBlocks) {
            const GifByteType control[4] = { 0, 10, 0, 0 }; // no disposal, 10/100 s, no transparency
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        }
        EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr);
        GifPixelType row[kSide];
        // The colour index wraps, so a seventh image would be red again and never point at the two
        // unused entries.
        std::fill(std::begin(row), std::end(row), GifPixelType(f % 6));
        for (int y = 0; y < kSide; ++y)
            EGifPutLine(gif, row, kSide);
    }
    // Closing writes the trailer, so the bytes are complete only after this call. The screen
    // descriptor took its own copy of the map, which is why ours is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

// The result of load is not looked at, because one test wants a picture without frames; callers
// check frameCount() themselves.
std::unique_ptr<ui::GifPicture> pictureOf(const std::vector<uint8_t>& bytes)
{
    auto picture = std::make_unique<ui::GifPicture>();
    picture->load(bytes.data(), bytes.size());
    return picture;
}

class ActivityTest : public SkinTest {
public:
    void SetUp() override
    {
        SkinTest::SetUp();
        // The defaults are shared by all bitmap buttons, so they are cleared to keep one test's
        // settings out of the next.
        CBitmapButton::defaults() = {};
        parent = makeWindow(WS_POPUP | WS_VISIBLE, { 0, 0, 200, 100 });
    }
    void TearDown() override
    {
        // The button's window is a child of a window made through the base fixture, so the button
        // goes before the base cleans up.
        button.reset();
        SkinTest::TearDown();
    }
    // Builds the button over `parent` and takes over the picture, which may be null. A button from
    // an earlier call is replaced.
    CActivityButton& make(std::unique_ptr<ui::GifPicture> picture)
    {
        button = std::make_unique<CActivityButton>(0, 0, 0, 0, std::move(picture));
        // The pictures have exactly the size of kButtonRect, 80 x 40, and a different grey per
        // state, so kButtonColour on the surface means the normal picture with nothing over it.
        button->SetImage(0, solidImage(80, 40, kButtonColour));
        button->SetImage(1, solidImage(80, 40, 0x00505050));
        button->SetImage(2, solidImage(80, 40, 0x00606060));
        EXPECT_NE(button->CreateSkinWindow(parent, kButtonRect, u"", WS_CHILD | WS_VISIBLE, 0, 27), nullptr);
        pump();
        return *button;
    }
    // The middle of where the animation is drawn.
    COLORREF framePixel() { return surfacePixel(parent, kButtonRect.left + 15 + kSide / 2, kButtonRect.top + 14 + 3); }

    HWND parent = nullptr;
    std::unique_ptr<CActivityButton> button;
};

TEST_F(ActivityTest, NextFrameDrawsEachFrameInTurnAndStopRestsOnFrameZero)
{
    auto picture = pictureOf(makeGif(6));
    ASSERT_EQ(picture->frameCount(), 6);
    make(std::move(picture));
    EXPECT_TRUE(button->stopped());
    EXPECT_EQ(framePixel(), kFrameColours[0]); // painted over the button from the start

    // Eight steps over six frames cover the wrap: step 6 expects colour 0 again and step 7 colour
    // 1. Nothing is pumped between the step and the read, so NextFrame has to draw at once rather
    // than wait for a paint.
    for (int step = 0; step < 8; ++step) {
        button->NextFrame();
        EXPECT_FALSE(button->stopped());
        EXPECT_EQ(framePixel(), kFrameColours[step % 6]) << "step " << step;
    }
    button->StopAnimation();
    EXPECT_TRUE(button->stopped());
    EXPECT_EQ(button->picture()->currentFrame(), 0);
    EXPECT_EQ(framePixel(), kFrameColours[0]);
    // The first step after a stop shows frame 0 once more and only the second moves on to frame 1,
    // just as in a fresh animation.
    button->NextFrame();
    EXPECT_EQ(framePixel(), kFrameColours[0]);
    button->NextFrame();
    EXPECT_EQ(framePixel(), kFrameColours[1]);

    // Stopping twice draws nothing the second time.
    button->StopAnimation();
    HDC dc = GetDC(parent);
    // White stands for "not drawn since": if the second stop painted frame 0, the pixel would be
    // red instead.
    FillRect(dc, kButtonRect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(parent, dc);
    button->StopAnimation();
    EXPECT_EQ(framePixel(), COLORREF(0xFFFFFF));

    // A repaint of the button keeps the indicator over its picture.
    InvalidateRect(button->window(), nullptr, false);
    pump();
    EXPECT_EQ(framePixel(), kFrameColours[0]);
}

TEST_F(ActivityTest, PictureWithoutFramesOrNoPictureLeavesTheButtonAlone)
{
    // Two images without control blocks count as no frames at all, although the file does hold
    // pictures.
    auto empty = pictureOf(makeGif(2, false));
    ASSERT_EQ(empty->frameCount(), 0);
    // An initializer list cannot hand out unique pointers by move, so raw ones are listed and
    // make() takes ownership at the top of each round.
    for (auto* picture : { empty.release(), static_cast<ui::GifPicture*>(nullptr) }) {
        make(std::unique_ptr<ui::GifPicture>(picture));
        for (int i = 0; i < 3; ++i)
            button->NextFrame();
        EXPECT_TRUE(button->stopped());
        EXPECT_EQ(framePixel(), kButtonColour);
        button->StopAnimation();
        EXPECT_EQ(framePixel(), kButtonColour);
        button.reset();
    }
}

TEST_F(ActivityTest, LogoButtonStateSettingFollowsTheVisualState)
{
    // The settings tree over empty folders of the test's own.
    const char* base = std::getenv("TMPDIR");
    // mkdtemp writes the final name over the X characters, so it needs a writable string, and
    // `pattern` holds the real path afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/skin_settings.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path top = pattern;
    std::filesystem::create_directories(top / "install");
    std::filesystem::create_directories(top / "user");
    changeCounter = 1;
    auto arena = std::make_unique<mwArena>();
    arena->initTables();
    arena->setFolders(fromUtf8((top / "install").string()), fromUtf8((top / "user").string()));
    auto block = std::make_unique<mwRoot>();
    buildSettingsSchema(block.get());
    mwValue* setting = findValue(u"gui.logoBtnState");
    ASSERT_NE(setting, nullptr);

    make(nullptr);
    const POINT inside { kButtonRect.left + 30, kButtonRect.top + 20 };
    const struct {
        const char* what;
        std::function<void()> act;
        int expected;
    } steps[] = {
        { "hover", [&] { routePointerMove(inside.x, inside.y); }, CBitmapButton::hot },
        { "press", [&] { routeButton(MouseButton::left, true, inside.x, inside.y); }, CBitmapButton::pressed },
        { "release", [&] { routeButton(MouseButton::left, false, inside.x, inside.y); }, CBitmapButton::hot },
        { "leave", [&] { routePointerMove(190, 90); }, CBitmapButton::normal },
    };
    for (const auto& s : steps) {
        const uint32_t stampBefore = setting->changeStamp;
        // A new counter value before each action lets a setting written during that action get a
        // stamp unlike the one saved above.
        ++changeCounter;
        s.act();
        pump();
        EXPECT_EQ(button->state(), s.expected) << s.what;
        EXPECT_EQ(setting->getInt(), s.expected) << s.what;
        EXPECT_NE(setting->changeStamp, stampBefore) << s.what << ": the watchers were not told";
    }
    // States past the setting's range 0..2 show as the nearest it knows.
    const struct {
        // This is no plain clamp: mixed is 5 and would clamp to 2, yet it must show as normal. The
        // pressed row keeps the two normal results apart, so the last row needs a real change from
        // 2 to 0 and cannot pass on a leftover value.
        int state, shown;
    } beyond[]
        = { { CBitmapButton::checked, CBitmapButton::pressed }, { CBitmapButton::disabled, CBitmapButton::normal },
              { CBitmapButton::pressed, CBitmapButton::pressed }, { CBitmapButton::mixed, CBitmapButton::normal } };
    for (const auto& b : beyond) {
        ++changeCounter;
        button->SetState(b.state, true);
        pump();
        EXPECT_EQ(button->state(), b.state);
        EXPECT_EQ(setting->getInt(), b.shown) << "state " << b.state;
    }
    // Taken down in the reverse order of building: the button mirrors its state into the tree, and
    // the tree was built on the arena.
    button.reset();
    block.reset();
    arena.reset();
    std::filesystem::remove_all(top);
}

} // namespace
} // namespace skintest
