// Bytes become camera calls and frames: fly-tos with any numbers (NaN,
// infinities, huge values, the keep marker), drags, zoom drags, pans, tilts,
// spins, 3D-mouse rates, flyover drags, look-at points, viewport changes and
// model switches. After every call and frame the view must stay finite and
// rigid, and everything published must be finite.
#include "common/base/ViewRecord.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "navigation/Autopilots.h"
#include "navigation/Cameras.h"
#include "navigation/EvilCamera.h"
#include "navigation/LookAtCamera.h"
#include "navigation/RateCameras.h"
#include "navigation/ViewState.h"
#include "navigation/ViewpointCamera.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Takes the input apart from front to back. Once the bytes run out each read yields 0, so a call
// begun on the last byte still gets all its arguments. The buffer is borrowed and must outlive the
// reader.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size)
        : data(bytes)
        , left(size)
    {
    }
    bool empty() const { return left == 0; }
    uint8_t byte()
    {
        if (left == 0)
            return 0;
        --left;
        return *data++;
    }
    // A number: mostly ordinary values, often the hostile ones.
    double number()
    {
        static const double kSpecial[] = { std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e300, -1e300, 0.0, -0.0,
            kKeepMarker, 1e-300, 10.0, 180.0, -90.0 };
        const uint8_t kind = byte();
        // Kinds 0 to 39 wrap over the twelve entries, so the first four come up four times and the
        // rest three. An exhausted input gives kind 0, which is NaN.
        if (kind < 40)
            return kSpecial[kind % (sizeof kSpecial / sizeof kSpecial[0])];
        // Kinds 40 to 59 take eight bytes as they stand, so any bit pattern can appear. With fewer
        // than eight left they fall through to the formula below, where the second term is then
        // negative: kind 40 adds -2.5.
        if (kind < 60 && left >= 8) {
            double raw;
            std::memcpy(&raw, data, 8);
            data += 8;
            left -= 8;
            return raw;
        }
        // The byte gives -4 to just under 4 in steps of 1/32, and the kind adds 0 to 24.375. Kind
        // 100 with byte 160 gives 1.0 + 5.0 = 6.0.
        return (int(byte()) - 128) / 32.0 + (kind - 60) / 8.0;
    }

private:
    const uint8_t* data;
    size_t left;
};

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "nav_cameras: %s\n", what);
        std::abort();
    }
}

void checkView(const ViewState& view, mwValue* root)
{
    check(isFiniteMatrix(view.worldMatrix), "world matrix not finite");
    check(isFiniteMatrix(view.perspMatrix), "projection not finite");
    // Dot products of the first three rows must form the identity: unit length on the diagonal,
    // zero elsewhere. The fourth row and column are left out, being held only to finiteness above.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d += view.worldMatrix.m[4 * i + k] * view.worldMatrix.m[4 * j + k];
            check(std::fabs(d - (i == j ? 1.0 : 0.0)) < 1e-6, "world matrix not rigid");
        }
    }
    const double fields[] = { view.longitude, view.latitude, view.altitude, view.level, view.tilt, view.heading,
        view.scale, view.focusDistance, view.focusLevel, view.visibilityLimit, view.nearDistance, view.farDistance };
    for (double v : fields)
        check(std::isfinite(v), "derived field not finite");
    // Read back through the settings tree, apart from the view's own fields. The result of find is
    // used unchecked, so each path must exist in the schema.
    const char16_t* published[] = { u"model.longitude", u"model.latitude", u"model.altitude", u"model.heading",
        u"view.near", u"view.far", u"view.focusDistance" };
    for (const char16_t* path : published)
        check(std::isfinite(root->find(path)->getDouble()), "published setting not finite");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // Built on the first input and kept for the later ones, so settings written by one input are
    // still in the tree when the next starts. The cameras, by contrast, are made anew each time.
    static std::unique_ptr<mwArena> arena;
    static std::unique_ptr<mwRoot> block;
    if (!arena) {
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(u"/nonexistent-navigation-fuzz", u"/nonexistent-navigation-fuzz");
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        // Metres to kilometres, then to radii: 6378137 m becomes 1.0.
        metresToRadii = static_cast<float>(0.001 / 6378.137);
    }
    Reader in(bytes, size);
    mwValue* root = arena->root;
    root->find(u"alternateAutopilot")->setBool(in.byte() & 1);
    double now = 0.0;
    // The clock is a reference to the local above, so each change to it is seen by the cameras at
    // once.
    createCameras(root, nullptr, [&now] { return now; });
    CameraSet& set = cameras();
    ViewState& view = *set.viewState;
    for (int call = 0; call < 200 && !in.empty(); ++call) {
        // Thirteen values name a call; 13, 14 and 15 all run frames, so about three in sixteen do.
        switch (in.byte() % 16) {
        case 0: {
            ViewTarget target;
            target.setLongitude(in.number());
            target.setLatitude(in.number());
            // One bit decides whether the next number is the target's level or its range, never
            // both.
            if (in.byte() & 1)
                target.setLevel(in.number());
            else
                target.setRange(in.number());
            target.setTilt(in.number());
            target.setHeading(in.number());
            const uint8_t flags = in.byte();
            target.setFlags(flags & 1, flags & 2, flags & 4);
            set.autopilotCamera->activate();
            set.autopilotCamera->flyTo(target, in.number());
            break;
        }
        case 1: {
            // Arguments are read into locals first because C++ leaves the evaluation order of
            // function arguments open; read in place, the same bytes could decode differently
            // between builds.
            const double x = in.number();
            const double y = in.number();
            const bool press = in.byte() & 1;
            set.evilCamera->activate();
            set.evilCamera->rotateDrag(x, y, press);
            break;
        }
        case 2: {
            const double x = in.number();
            const double y = in.number();
            const bool press = in.byte() & 1;
            set.evilCamera->activate();
            set.evilCamera->zoomDrag(x, y, press);
            break;
        }
        case 3: {
            const double x = in.number();
            const double y = in.number();
            const bool alternate = in.byte() & 1;
            set.evilCamera->activate();
            set.evilCamera->pan(x, y, 0, 0, alternate);
            break;
        }
        case 4: {
            const double tilt = in.number();
            const bool immediate = in.byte() & 1;
            set.viewpointCamera->activate();
            set.viewpointCamera->setTilt(tilt, immediate);
            break;
        }
        case 5:
            set.viewpointCamera->activate();
            set.viewpointCamera->setSpinRate(in.number());
            break;
        case 6: {
            float rates[6];
            // Narrowing to float widens the set of extremes: with IEEE floats 1e300 turns into
            // infinity and 1e-300 into zero.
            for (float& rate : rates)
                rate = float(in.number());
            set.spaceballCamera->activate();
            set.spaceballCamera->setRates(rates[0], rates[1], rates[2], rates[3], rates[4], rates[5]);
            break;
        }
        case 7: {
            const float x = float(in.number());
            const float y = float(in.number());
            const int phase = in.byte() % 3;
            const bool press = in.byte() & 1;
            set.flyoverCamera->activate();
            set.flyoverCamera->onMouseDrag(x, y, phase, press);
            break;
        }
        case 8: {
            set.lookAtCamera->activate();
            // A braced list is evaluated left to right, so these reads keep their order without
            // locals.
            set.lookAtCamera->setEye({ in.number(), in.number(), in.number() });
            set.lookAtCamera->setFocus({ in.number(), in.number(), in.number() });
            set.lookAtCamera->updateView();
            break;
        }
        case 9: {
            const float width = float(in.number());
            const float height = float(in.number());
            const float fovx = float(in.number());
            const bool forced = in.byte() & 1;
            view.setViewport(width, height, fovx, forced);
            break;
        }
        case 10:
            // No activation here, so the tick can arrive while another camera is current or before
            // any has been chosen.
            set.evilCamera->tick();
            break;
        case 11:
            if (view.current != nullptr)
                view.current->stop();
            break;
        case 12:
            // The absolute value keeps time from running backwards, except for the reset below. A
            // jump to 1e300 is kept as finite; later frame steps are then too small to change the
            // clock.
            now += std::fabs(in.number());
            // Without the reset a NaN or infinite clock would stay so for the rest of the input.
            if (!std::isfinite(now))
                now = 0.0;
            break;
        default: {
            // Frames, with the main loop's frame length (at most 0.2 s).
            frameStep = std::fmod(std::fabs(in.byte() / 255.0), 0.2);
            const int frames = 1 + in.byte() % 8;
            for (int i = 0; i < frames; ++i) {
                // The clock moves by the same step the frame length states, and before the update.
                // A byte of 60 gives 60/255 = 0.235, reduced to about 0.035 s; a byte of 0 gives
                // frames in which no time passes.
                now += frameStep;
                if (view.current != nullptr)
                    view.current->update();
                // Checked per frame, so a bad view that a later frame would repair is still
                // caught.
                checkView(view, root);
            }
            break;
        }
        }
        checkView(view, root);
    }
    // Must run before returning, while the clock the cameras refer to still exists; the set and
    // view references end here too.
    destroyCameras();
    return 0;
}
