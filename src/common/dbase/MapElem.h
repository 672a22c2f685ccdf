// Map elements: the drawables vector data puts on the globe. Areas, sites
// (points of interest with phone, address and links), streets, plain
// polylines and landmarks, made by the drawables packet reader in a packet
// node's arena and chained through nextElement.
//
//   mwDrawable
//     mwArea        the element label; neither drawn nor picked by itself
//       mwSite      phone, address, url1..url3
//       mwStreet    road class, ribbon or line strip
//       mwLandmark  icon name, text, value, data block
//     mwPolyLine
//
// A packet decode runs on the fetcher's worker: constructors and the fields
// set here touch no GL, no registry and no label manager. The element label
// and the vertex array are made on the main thread (prepareElementGeometry),
// where everything else about an element runs.
#pragma once

#include "common/base/RefString.h"
#include "common/base/Vec3d.h"
#include "common/dbase/Drawable.h"

#include <cstddef>
#include <cstdint>

class TextLabel;

class mwArea : public mwDrawable {
public:
    static constexpr uint32_t kTypeCode = 0x21000004;

    mwArea();
    ~mwArea() override;

    const char16_t* getClassName() const override { return u"mwArea"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext*, float, int) override { }

    // The element's name label; made on the main thread, owned by the element.
    TextLabel* label = nullptr;
};

class mwPolyLine : public mwDrawable {
public:
    static constexpr uint32_t kTypeCode = 0x21000002;

    mwPolyLine();

    const char16_t* getClassName() const override { return u"mwPolyLine"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext*, float, int) override { }
};

class mwSite : public mwArea {
public:
    static constexpr uint32_t kTypeCode = 0x21000001;
    static constexpr int32_t kDefaultTexId = 520;
    static constexpr uint32_t kDefaultLabelKind = 0x106; // icon quad, right, above

    mwSite();
    ~mwSite() override;

    const char16_t* getClassName() const override { return u"mwSite"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext*, float, int) override { }

    uint32_t labelKind = kDefaultLabelKind;
    RefString phone;
    RefString address;
    RefString url1; // the site's own link, or a web search for its name
    RefString url2;
    RefString url3;
    int32_t lastDrawnFrame = -100;
    Vec3d cartesian; // first point on the unit globe, minus the last origin

protected:
    uint32_t verticesPerPoint() const override { return 4; }
};

class mwStreet : public mwArea {
public:
    static constexpr uint32_t kTypeCode = 0x21000003;
    static constexpr int kRoadClasses = 24; // 0..23

    mwStreet();

    const char16_t* getClassName() const override { return u"mwStreet"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext*, float, int) override { }

    int32_t roadClass = -1; // set by updateGeometry
    int32_t vertexCount = 0; // strip vertices of the last ribbon build
    int32_t drawKind = 0; // 2 line strip, 4 ribbon

protected:
    uint32_t verticesPerPoint() const override { return 2; }
};

class mwLandmark : public mwArea {
public:
    static constexpr uint32_t kTypeCode = 0x21000006;

    mwLandmark();
    ~mwLandmark() override;

    const char16_t* getClassName() const override { return u"mwLandmark"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext*, float, int) override { }

    uint32_t labelKind = mwSite::kDefaultLabelKind;
    int32_t lastDrawnFrame = -100;
    Vec3d cartesian;
    // Carried from the packet for the element's users; the element itself
    // does not read them.
    RefString text;
    uint32_t value = 0;
    void* dataBlock = nullptr; // dataSize bytes, tagged, from the element's allocator
    uint32_t dataSize = 0;
    RefString iconName; // file name of the icon image

protected:
    uint32_t verticesPerPoint() const override { return 4; }
};

// Vertices an element made from a packet gets per point: two for streets,
// polylines and areas, four for sites and landmarks; 0 for other drawables.
uint32_t packetVerticesPerPoint(const mwDrawable& element);

// Main thread: gives an element from a packet its vertex array (when it has
// none yet and has points) and builds its geometry relative to tileCorner
// (unit-globe Cartesian). index is the tile level, which streets read as
// their road class.
void prepareElementGeometry(mwDrawable& element, const Vec3d& tileCorner, int index);

// Registers the "<mwArea>", "<mwPolyLine>", "<mwSite>" and "<mwStreet>" tags
// of the drawable text form (start-up).
bool registerMapElementDrawables();
