// Map elements: the drawables vector data puts on the globe. Areas, sites
// (points of interest with an icon, phone, address and links), streets, plain
// polylines and landmarks, made by the drawables packet reader in a packet
// node's arena and chained through nextElement.
//
//   mwDrawable
//     mwArea        the element label; neither drawn nor picked by itself
//       mwSite      icon and name label, picked on screen, flies there when triggered
//       mwStreet    road class, ribbon or line strip, the name along the road
//       mwLandmark  a named icon picture, text, value, data block
//     mwPolyLine    a coloured line strip
//
// Threads: a packet decode runs on the fetcher's worker. There the
// constructors make the element label unlisted (LabelManager::createLabel
// touches no manager state) and nothing else: no GL, no registry, no label
// listing. Geometry, drawing, picking and flights run on the main thread
// (the quad-tree layers and the pointer tracker); streets read their road
// settings from the published RoadInfo snapshot, never from the registry.
#pragma once

#include "common/base/RefString.h"
#include "common/base/Vec3d.h"
#include "common/dbase/Drawable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class LabelManager;
class SiteRecordReader;
class TextLabel;

class mwArea : public mwDrawable {
public:
    static constexpr uint32_t kTypeCode = 0x21000004;
    static constexpr float kLabelPriority = 100.0f;
    static constexpr uint32_t kLabelKind = 6; // right, above

    mwArea();
    // Disposes of the label: a listed one is freed by its manager after its
    // next draw, any other at once.
    ~mwArea() override;

    const char16_t* getClassName() const override { return u"mwArea"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    mwDrawable* pick(Vec3d, PointerTracker*) override { return nullptr; }
    // The points as vertices, pos and size as their box, the label set at
    // the box's centre.
    void updateGeometry(const Vec3d& origin, int index) override;
    void draw(igVisualContext*, float, int) override { }
    void trigger(PointerTracker*) override { }
    void sustain(PointerTracker*) override { }

    // The element's name label (null without a scene label manager).
    TextLabel* label = nullptr;
    LabelManager* labelOwner = nullptr;

protected:
    // Makes the vertex array position-only with exactly count vertices
    // unless it already has that many; false (and no array) when refused.
    bool ensureVertices(uint32_t count);
};

class mwPolyLine : public mwDrawable {
public:
    static constexpr uint32_t kTypeCode = 0x21000002;

    mwPolyLine();

    const char16_t* getClassName() const override { return u"mwPolyLine"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    mwDrawable* pick(Vec3d, PointerTracker*) override { return nullptr; }
    void updateGeometry(const Vec3d& origin, int index) override;
    // A line strip in the style's colour and width, faded by alpha.
    void draw(igVisualContext* context, float alpha, int flags) override;
    void sustain(PointerTracker*) override { }
};

// What sites and landmarks share: an icon with the name beside it that moves
// to another corner when covered, picked near its first point on screen, and
// a flight there when triggered.
class mwIconElement : public mwArea {
public:
    static constexpr uint32_t kDefaultLabelKind = 0x106; // icon quad, right, above
    static constexpr int32_t kUndrawn = -100;

    mwDrawable* pick(Vec3d point, PointerTracker* tracker) override;
    mwDrawable* pickScreen(
        const double* viewProjection, const Vec3d& reference, double* distance, double x, double y) override;
    double distanceSquared(double x, double y) override;
    void updateGeometry(const Vec3d& origin, int index) override;
    void trigger(PointerTracker* tracker) override;
    void release(PointerTracker* tracker) override;
    void sustain(PointerTracker* tracker) override;
    void pointerLeave(PointerTracker* tracker) override;

    uint32_t labelKind = kDefaultLabelKind;
    int32_t lastDrawnFrame = kUndrawn;
    Vec3d cartesian; // first point on the unit globe, minus the last origin

protected:
    uint32_t verticesPerPoint() const override { return 4; }
    // The label shown, moved to the next corner when refused, then the icon.
    // named: the icon comes by name (landmarks) rather than by gid.
    void drawIconAndLabel(igVisualContext* context, bool named);
    virtual bool needsTexId() const = 0;
};

class mwSite : public mwIconElement {
public:
    static constexpr uint32_t kTypeCode = 0x21000001;
    static constexpr int32_t kDefaultTexId = 520;
    static constexpr int32_t kNeverDrawn = 0xFFFF;

    mwSite();
    ~mwSite() override;

    // The registry description "<mwSite>": the drawable's fields, then phone,
    // address and the links (built by the settings schema).
    static void initMeta();
    static mwValue* Meta();

    mwValue* getMeta() override;
    const char16_t* getClassName() const override { return u"mwSite"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext* context, float alpha, int flags) override;
    void trigger(PointerTracker* tracker) override;

    // Fills a newly made site from one site record (SiteRecords.h), the
    // reader just past the record's tag. Returns the record's minimum level
    // (0..24), or kSiteRecordRefused for a record that must not be shown.
    int readFrom(SiteRecordReader& in);

    RefString phone;
    RefString address;
    RefString url1; // the site's own link, or a web search for its name
    RefString url2;
    RefString url3;

protected:
    bool needsTexId() const override { return true; }
};

class mwStreet : public mwArea {
public:
    static constexpr uint32_t kTypeCode = 0x21000003;
    static constexpr int kRoadClasses = 24; // 0..23
    static constexpr int32_t kLineStrip = 2;
    static constexpr int32_t kRibbon = 4;

    mwStreet();

    const char16_t* getClassName() const override { return u"mwStreet"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    // The street when (point.x, point.y) lies within 1e-4 of its centre line.
    mwDrawable* pick(Vec3d point, PointerTracker* tracker) override;
    // index: the road class.
    void updateGeometry(const Vec3d& origin, int index) override;
    void draw(igVisualContext* context, float alpha, int flags) override;

    int32_t roadClass = -1; // set by updateGeometry
    int32_t vertexCount = 0; // strip vertices of the last ribbon build
    int32_t drawKind = 0; // 2 line strip, 4 ribbon

protected:
    uint32_t verticesPerPoint() const override { return 2; }
};

class mwLandmark : public mwIconElement {
public:
    static constexpr uint32_t kTypeCode = 0x21000006;

    mwLandmark();
    ~mwLandmark() override;

    const char16_t* getClassName() const override { return u"mwLandmark"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext* context, float alpha, int flags) override;

    // Carried from the packet for the element's users; the element itself
    // does not read them.
    RefString text;
    uint32_t value = 0;
    void* dataBlock = nullptr; // dataSize bytes, tagged, from the element's allocator
    uint32_t dataSize = 0;
    RefString iconName; // file name of the icon image, as the packet gave it

protected:
    bool needsTexId() const override { return false; }
};

// Whether a name from outside may name an icon file: not empty, no path
// separator, no "." or "..", no control character. Anything else would reach
// the icon cache as a path and the icon server as a URL.
bool isPlainIconFileName(std::u16string_view name);

// The low byte of a truncated colour channel value; 0 for negative,
// non-finite or huge values.
uint32_t truncatedByte(float value);

// The icon size factor: root.model.scale x 8000, limited to 0.02 .. 4000.
float iconSizeFactor(double modelScale);

// Vertices an element made from a packet gets per point: two for streets,
// polylines and areas, four for sites and landmarks; 0 for other drawables.
uint32_t packetVerticesPerPoint(const mwDrawable& element);

// Main thread: gives an element from a packet its vertex array (when it has
// none yet and has points) and builds its geometry relative to tileCorner
// (unit-globe Cartesian). index is the tile level, which streets read as
// their road class.
void prepareElementGeometry(mwDrawable& element, const Vec3d& tileCorner, int index);

// Hands the registry the offsets of the fields "<mwSite>" mirrors; the
// application calls it beside registerDrawableMetaOffsets, before the
// settings schema runs.
void registerSiteMetaOffsets();

// Registers the "<mwArea>", "<mwPolyLine>", "<mwSite>" and "<mwStreet>" tags
// of the drawable text form (start-up).
bool registerMapElementDrawables();
