// Map elements over the label fixture's visual context and recording GL, a
// scene label manager with the fake glyph font, the settings elements read
// and write, and fakes of the layers above: icon textures that record what
// was bound, a line width, a roads channel weight, a provider counter and the
// pointer tracker's hit list.
#pragma once

#include "common/dbase/labels/LabelFixture.h"

#include "common/base/GlobeMath.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawableStyleTable.h"
#include "common/dbase/LabelManager.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/MapElemServices.h"
#include "common/registry/Value.h"

#include <memory>
#include <string>
#include <vector>

// Sets up what map elements need to be built, drawn and picked without a real renderer: a label
// manager with an identity view, the settings as registry values, and service lambdas that append
// what they are given to vectors. The lambdas capture nothing and reach the running fixture
// through the static current, so one fixture can be live at a time. A test makes an element with
// make, draws it, closes the frame with endFrame and then compares the recordings. TearDown takes
// the pieces down in an order that lets the label manager outlive the elements.
class MapElementFixture : public LabelFixture {
protected:
    static constexpr double kIdentity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

    void SetUp() override
    {
        LabelFixture::SetUp();
        // Set before the services are installed, because the lambdas below dereference it.
        current = this;
        // Gives the 95 characters U+0020 to U+007E the same record. The loop stops short of U+007F
        // and does not reach letters such as the é of "Café".
        for (char32_t c = U' '; c < 0x7f; ++c)
            characters[c] = { { 0, 20, 0 }, 24 };
        makeCache(256, 256, 1);
        labels = std::make_unique<LabelManager>(context);
        labels->setGlyphCache(cache.get());
        const double up[3] = { 0, 1, 0 }, right[3] = { 1, 0, 0 };
        labels->setView(kIdentity, 1, up, right, 0);

        modelScale = makeValue(u"model.scale", gDoubleType);
        modelScale->setDouble(1);
        iconsSize = makeValue(u"export.options.Labels/Icons Size", gFloatType);
        iconsSize->setFloat(1);
        legendTerrain = makeValue(u"export.legend.terrain", gFloatType);
        legendTerrain->setFloat(1);
        geolocation = makeValue(u"view.geolocation", gPtrType);
        // The value holds the address of the fixture's eye, so a test moves the viewer by writing
        // eye.z and need not touch this value again.
        geolocation->data.p = &eye;
        heading = makeValue(u"model.heading", gDoubleType);
        attitude = makeValue(u"model.attitude", gDoubleType);
        mouseLeft = makeValue(u"mouse.left", gBoolType);
        popupShow = makeValue(u"popup.show", gBoolType);
        siteTrigger = makeValue(u"velocities.siteTrigger", gFloatType);
        siteTrigger->setFloat(0.4f);
        for (const char16_t* name : { u"longitude", u"latitude", u"altitude", u"rotatude", u"attitude", u"velocitude" })
            makeValue(std::u16string(u"export.autopilot.") + name, gDoubleType);

        MapElementServices services;
        // The values above are made first, so that they are in place when the settings are bound
        // from root.
        bindMapElementSettings(services, root);
        services.labels = labels.get();
        services.bindIconByGid = [](igVisualContext*, uint32_t gid, igVertexArray*) {
            current->boundGids.push_back(gid);
            return true;
        };
        services.bindIconByName = [](igVisualContext*, const std::u16string& name, igVertexArray*, uint32_t) {
            current->boundNames.push_back(name);
            return true;
        };
        services.setLineWidth = [](float width) { current->lineWidths.push_back(width); };
        services.channelWeight = [](int32_t) { return current->roadsWeight; };
        services.countProvider = [](int32_t provider) { current->providerCounts.push_back(provider); };
        setMapElementServices(services);

        DrawableServices drawables;
        // Keeps the drawable and ignores the tracker and the point, so a test may pass a tracker
        // pointer that is not a real tracker.
        drawables.recordHit
            = [](PointerTracker*, mwDrawable* drawable, const Vec3d&) { current->hits.push_back(drawable); };
        setDrawableServices(drawables);
        publishRoadInfo(RoadInfo {});
        // The counter outlives a test and endFrame advances it; a fixed start gives each test the
        // same frame numbers.
        changeCounter.store(1000);
    }

    void TearDown() override
    {
        // Elements go first, while the manager and the services still exist. The draw that follows
        // lets the manager release labels it kept, and current is cleared after the lambdas that
        // use it have been replaced.
        elements.clear();
        labels->draw(nullptr); // frees labels of elements deleted while listed
        labels.reset();
        setMapElementServices(MapElementServices {});
        setDrawableServices(DrawableServices {});
        publishRoadInfo(RoadInfo {});
        current = nullptr;
        LabelFixture::TearDown();
    }

    // An element with its points and geometry against origin.
    template <typename Element>
    Element* make(std::vector<Vec3d> points, std::u16string name = u"Name", int index = 0, Vec3d origin = {})
    {
        auto* element = new Element();
        // The fixture takes ownership at once; the pointer returned is borrowed and is good until
        // TearDown clears elements.
        elements.emplace_back(element);
        element->name = name;
        // With no points, localPt and numPt stay as the constructor left them.
        if (!points.empty()) {
            element->localPt.assign(points.data(), uint32_t(points.size()), nullptr);
            // The count is narrowed to 16 bits, so a test should pass at most 65535 points.
            element->numPt = uint16_t(points.size());
        }
        // Comes last, since it works from the name and points set above. The label and the box can
        // be checked right after make, before any draw.
        element->updateGeometry(origin, index);
        return element;
    }

    // Ends a frame as the frame passes do: draw the labels, advance the counter.
    void endFrame()
    {
        // Drawing comes before the increment, so the labels are handled under the same counter
        // value as the elements drawn in this frame.
        labels->draw(context);
        changeCounter.fetch_add(1);
    }

    std::vector<std::string> calls(GlEntry entry) const { return gl->callTexts(entry); }

    // The primitives drawn since the calls were cleared, as "<mode> x<vertices>"
    // (the context draws in immediate mode here).
    std::vector<std::string> drawn() const
    {
        std::vector<std::string> out;
        // -1 means outside a Begin and End pair, where vertices are not counted.
        // Begin(GL_LINE_STRIP), three Vertex3fv and End yield "GL_LINE_STRIP x3"; a Begin with no
        // End yields no entry.
        int vertices = -1;
        std::string mode;
        for (const GlCall& call : gl->calls()) {
            if (call.entry == GlEntry::Begin) {
                mode = call.args.empty() ? "?" : call.args[0];
                vertices = 0;
            } else if (call.entry == GlEntry::Vertex3fv && vertices >= 0) {
                ++vertices;
            } else if (call.entry == GlEntry::End && vertices >= 0) {
                out.push_back(mode + " x" + std::to_string(vertices));
                vertices = -1;
            }
        }
        return out;
    }

    static inline MapElementFixture* current = nullptr;

    std::unique_ptr<LabelManager> labels;
    struct ElementDelete {
        void operator()(mwDrawable* d) const { delete d; }
    };
    // Declared after labels, so members destroyed in reverse order would also drop the elements
    // before the manager.
    std::vector<std::unique_ptr<mwDrawable, ElementDelete>> elements;
    Vec3d eye { 0, 0, 0.5 };
    mwValue* modelScale = nullptr;
    mwValue* iconsSize = nullptr;
    mwValue* legendTerrain = nullptr;
    mwValue* geolocation = nullptr;
    mwValue* heading = nullptr;
    mwValue* attitude = nullptr;
    mwValue* mouseLeft = nullptr;
    mwValue* popupShow = nullptr;
    mwValue* siteTrigger = nullptr;
    std::vector<uint32_t> boundGids;
    std::vector<std::u16string> boundNames;
    std::vector<float> lineWidths;
    std::vector<int32_t> providerCounts;
    std::vector<mwDrawable*> hits;
    float roadsWeight = 1;
};
