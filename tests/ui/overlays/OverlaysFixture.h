// The overlays pane's world without a display: the settings tree, the
// window layer's null backend with the English bundle (strings, menu 234,
// button pictures), a visual context over the recording GL for the overlays'
// textures, an overlay list, a change queue for the pane's watches, message
// boxes answered and recorded by id, and a scratch folder for pictures.
#pragma once

#include "common/dbase/overlays/TestPictures.h"
#include "common/settings/SettingsFixture.h"
#include "ui/skinwindows/SkinFixture.h"

#include "app/UiFacade.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/LabelServices.h"
#include "common/dbase/OverlayTexture.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/Value.h"
#include "kit/core/igCore.h"
#include "platform/win/CommonControls.h"
#include "platform/win/MessageBox.h"
#include "platform/win/ResourceBundle.h"
#include "support/gl/RecordingGlApi.h"
#include "ui/OverlayDownload.h"
#include "ui/OverlaysWnd.h"
#include "ui/SkinImage.h"
#include "win32OGL/igOglVisualContext.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace overlaystest {

namespace fs = std::filesystem;
using namespace win;
using ui::COverlaysWnd;

// The settings templates and the "orrinres" resource module are both read from this source folder,
// so a test depends on the data files being there at run time.
inline const fs::path kSourceData = fs::path(OV3D_SOURCE_DIR) / "data";

// The overlays pane's box ids.
inline constexpr int kBoxIds[] = { 40148, 40149, 40150, 40154, 40155, 40156, 40157, 40158, 40159, 40160, 40161, 40162,
    40163, 40164, 40165, 40166 };

// A complete descriptor of the given bounds and URL.
inline std::string descriptorText(double north, double south, double east, double west, const std::string& url)
{
    // The tags, blanks and line ends take 72 characters, and an angle such as -180.0000000000
    // takes 15, so four angles in degrees make at most 132 of the 256. snprintf would cut a longer
    // text silently and leave the descriptor without its last tags.
    char bounds[256];
    std::snprintf(bounds, sizeof bounds,
        "<North> %.10f </North>\r\n<South> %.10f </South>\r\n<East> %.10f </East>\r\n<West> %.10f </West>\r\n", north,
        south, east, west);
    // The ten decimals of the bounds matter to the tests that look for a line such as "<North>
    // 10.0000000000 </North>" in the file afterwards.
    return "<Quorvex>\r\n<OverlaySet>\r\n<Overlay>\r\n<Version> 1.0 </Version>\r\n" + std::string(bounds)
        + "<Transparency> 1.000 </Transparency>\r\n<URL> " + url + " </URL>\r\n</Overlay>\r\n</OverlaySet>\r\n"
        + "</Quorvex>\r\n";
}

// The default size is twice as wide as high, and fittedBounds() in the pane's tests counts on that
// ratio; another size needs other expected bounds.
inline std::string jpeg(testpictures::Rgba colour = { 255, 0, 0, 255 }, uint32_t width = 64, uint32_t height = 32)
{
    return testpictures::jpegBytes(width, height, testpictures::plain(colour));
}

// The constructor builds the world from the settings up to the message box hook, and the
// destructor takes it down with the pane first, because the pane uses the rest. A test calls
// makePane() itself before load(), treeItem() or treeTexts(), which all go through the pane.
class OverlaysTest : public SettingsTest {
protected:
    explicit OverlaysTest(uint32_t capacity = 1)
    {
        // copy_file without options throws when the target exists, so the install folder has to
        // start without this file.
        fs::copy_file(kSourceData / "templates.ini", install / "templates.ini");
        build();
        // A window class name can be registered once per process while every test builds a new
        // fixture, hence the static.
        static bool registered = RegisterClass({ 0, skintest::recordingProc, nullptr, u"SkinTestWindow" });
        (void)registered;
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES };
        InitCommonControlsEx(&init);
        setClock(&clock);
        module = openResourceModule(kSourceData, "orrinres", "en", fs::path(OV3D_BINARY_DIR) / "data");
        ui::setSkinResourceModule(module);
        setUiResourceModule(module);
        // Entry i holds the text of kBoxIds[i]; the message box hook relies on the two keeping the
        // same order.
        for (int id : kBoxIds)
            boxTexts.emplace_back(loadResourceString(id, u""));

        coreStartup();
        igOglVisualContext::getClassMeta();
        // Made before the context and reset after its release, so the recording GL outlives the
        // context that draws through it.
        gl = std::make_unique<RecordingGlApi>();
        context = igVisualContext::create(nullptr);
        DrawableServices services;
        services.visualContext = context;
        setDrawableServices(services);
        // With the default capacity of 1 a second load is refused until the first overlay is
        // deleted.
        initOverlayList(capacity);

        pictures = top / "pictures";
        fs::create_directories(pictures);
        // The hook captures this, so the destructor has to clear it before the members go.
        setMessageBoxHook([this](const MessageBoxRequest& request) {
            int id = 0;
            // A request carries only its text, so the id is found by comparing with the loaded
            // strings. A text that matches none is recorded as 0.
            for (size_t i = 0; i < boxTexts.size(); ++i)
                if (request.text == boxTexts[i])
                    id = kBoxIds[i];
            boxes.push_back({ id, request.type });
            // A test that queues no answers gets 0 for its boxes, which is no button's id.
            if (answers.empty())
                return 0;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~OverlaysTest() override
    {
        // A test may have destroyed the window or the pane already, so both are checked. The
        // window goes before the object behind it.
        if (pane && IsWindow(pane->window()))
            DestroyWindow(pane->window());
        pane.reset();
        // Pending messages are handled while the hook, the modules and the visual context are
        // still in place.
        skintest::pump();
        setMessageBoxHook({});
        freeOverlayList();
        setDrawableServices(DrawableServices {});
        setLabelServices(LabelServices {});
        if (context)
            context->release();
        gl.reset();
        coreShutdown();
        setUiResourceModule(nullptr);
        ui::setSkinResourceModule(nullptr);
        setClock(nullptr);
    }

    // The pane, made as a top-level window of its fixed size.
    COverlaysWnd& makePane()
    {
        pane = std::make_unique<COverlaysWnd>(nullptr);
        pane->setChangeQueue(&queue);
        pane->setEarthPicker([this](double x, double y, double& longitude, double& latitude) {
            longitude = centreLongitude + x * scaleX;
            latitude = centreLatitude + y * scaleY;
            return true;
        });
        // EXPECT, because a fatal ASSERT returns without a value and cannot be used in a function
        // that returns one.
        EXPECT_NE(pane->CreateSkinWindow(nullptr, { 0, 0, 215, 320 }, u"", WS_POPUP | WS_VISIBLE, 0, 0), nullptr);
        return *pane;
    }
    fs::path file(const std::string& name, const std::string& bytes)
    {
        const fs::path path = pictures / name;
        testpictures::writeFile(path, bytes);
        return path;
    }
    // The status goes back to the caller unchecked, since some loads give a nonzero status
    // together with an overlay.
    Status load(const fs::path& path, mwOverlayTexture** overlay = nullptr)
    {
        mwOverlayTexture* made = nullptr;
        const Status status = pane->loadOverlay(fromUtf8(path.string()), &made);
        if (overlay)
            *overlay = made;
        return status;
    }
    std::vector<int> boxIds() const
    {
        std::vector<int> ids;
        for (const auto& box : boxes)
            ids.push_back(box.id);
        return ids;
    }
    // TVGN_ROOT and TVGN_FIRSTVISIBLE need no starting item; TVGN_NEXT takes the item whose next
    // sibling is wanted.
    HTREEITEM treeItem(WPARAM relation, HTREEITEM from = nullptr) const
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(pane->tree(), TVM_GETNEXTITEM, relation, LPARAM(from)));
    }
    // Walks the siblings from the root, so the result has the order of the rows and can be
    // compared with the drawing order.
    std::vector<std::u16string> treeTexts() const
    {
        std::vector<std::u16string> texts;
        for (HTREEITEM item = treeItem(TVGN_ROOT); item; item = treeItem(TVGN_NEXT, item)) {
            char16_t buffer[300] = {};
            TVITEMW query;
            query.mask = TVIF_TEXT | TVIF_HANDLE;
            query.item = item;
            query.text = buffer;
            query.textMax = 300;
            SendMessage(pane->tree(), TVM_GETITEMW, 0, LPARAM(&query));
            texts.emplace_back(buffer);
        }
        return texts;
    }
    // The order is north, south, east, west in degrees, the same as in descriptorText().
    static std::array<double, 4> bounds(const mwOverlayTexture& overlay)
    {
        std::array<double, 4> out {};
        overlay.getBounds(out[0], out[1], out[2], out[3]);
        return out;
    }

    // The id is 0 for a text outside kBoxIds; type holds the request's MB_ flags, icon included.
    struct Box {
        int id;
        UINT type;
    };
    skintest::ManualClock clock;
    std::shared_ptr<ResourceModule> module;
    std::vector<std::u16string> boxTexts;
    std::vector<Box> boxes;
    std::deque<int> answers;
    std::unique_ptr<RecordingGlApi> gl;
    igVisualContext* context = nullptr;
    // Declared before the pane, so it is destroyed after the pane that holds a pointer to it.
    mwChangeQueue queue;
    std::unique_ptr<COverlaysWnd> pane;
    fs::path pictures;
    // The fake motion model: screen point (x, y) picks the globe at
    // (centre + x * scaleX, centre + y * scaleY) in globe coordinates.
    double centreLongitude = 0.2, centreLatitude = 0.1, scaleX = 0.1, scaleY = 0.05;
};

} // namespace overlaystest
