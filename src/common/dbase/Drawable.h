// mwDrawable: the base of everything the viewer draws and picks as an object
// (map elements, placemarks, the quad-tree layers and the on-screen controls).
// A drawable has a name, a position and half-size, a flag word, a style
// attribute, an icon id and a list of geographic points with a matching
// vertex array. Drawables come from the heap or a packet's arena: the class
// operator new takes an optional Allocator and operator delete frees through
// tagFree, so every owner deletes them the same way. Main thread only.
#pragma once

#include "common/base/BoxQuery.h"
#include "common/base/Vec3d.h"
#include "common/registry/Object.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Allocator;
class DrawableReader;
class DrawableWriter;
class PointerTracker;
class igVertexArray;
class igVisualContext;
class mwTransformable;
struct DrawableStyle;

// Status codes of the point array.
constexpr uint32_t kPointCountRefused = 0xE0000001; // count of 0 or above 65535
constexpr uint32_t kPointMemoryExhausted = 0xE0000006;

// The drawable's points: three doubles each (longitude/180, latitude/180,
// altitude in earth radii), from an allocator or, without one, the C heap.
struct PointArray {
    static constexpr uint32_t kMaxPoints = 65535;

    Vec3d* points = nullptr;
    uint32_t count = 0;
    Allocator* allocator = nullptr;

    void clear();
    // Frees the points; keeps count. 0 when there were none.
    int release();
    // count zeroed points; the old ones stay on failure.
    uint32_t resize(uint32_t newCount, Allocator* from);
    // count points copied from source; the old ones stay on failure.
    uint32_t assign(const Vec3d* source, uint32_t newCount, Allocator* from);
};

// One name of a flag table.
struct FlagName {
    const char16_t* name;
    uint32_t value;
};

extern const FlagName modeFlagTable[14];
extern const FlagName packFlagTable[10];

// A number (when the first character is below '@') or names joined by '|'
// ORed together; unknown names are ignored.
uint32_t parseFlags(const FlagName* table, int rows, std::u16string_view text);
// The names of every row sharing a bit with value, joined by '|'; "0" for none.
std::u16string printFlags(const FlagName* table, int rows, uint32_t value);

enum DrawableMode : uint32_t {
    kModeNoHilite = 0x100,
    kModeStopMotion = 0x1000,
    kModeDrawBack = 0x10000, // also SOLID
    kModeDrawAgain = 0x20000,
    kModeDrawName = 0x40000,
    kModeDrawValue = 0x80000,
    kModeSelect = 0x100000,
    kModeHighlight = 0x200000,
    kModeActive = 0x2000000,
    kModePassive = 0x4000000,
    kModeDescend = 0x8000000,
    kModeSpherical = 0x10000000,
    kModeVertical = 0x20000000,
};

// Bits of setNumPt's vertex flags.
enum VertexFlag : uint32_t {
    kVertexNormal = 2,
    kVertexColor = 4,
    kVertexTexture = 8,
};

class mwDrawable : public mwObject {
public:
    static constexpr uint32_t kTypeCode = 0x1000000;

    explicit mwDrawable(uint32_t initialMode = 0);
    ~mwDrawable() override;
    mwDrawable(const mwDrawable&) = delete;
    mwDrawable& operator=(const mwDrawable&) = delete;

    // From the C heap, or from allocator when one is given; null-safe delete
    // through tagFree whatever the source.
    static void* operator new(size_t size);
    static void* operator new(size_t size, Allocator* allocator);
    static void operator delete(void* block);
    static void operator delete(void* block, Allocator* allocator);

    // The registry description "<mwDrawable>" (built by the settings schema).
    static void initMeta();
    static mwValue* Meta();

    mwValue* getMeta() override;
    const char16_t* getClassName() const override { return u"mwDrawable"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    // The object as text at an indentation depth.
    void write(std::u16string& out, int depth) override;

    virtual void readFields(DrawableReader& in);
    virtual void writeFields(DrawableWriter& out, int depth);
    // Sets the point count and makes a vertex array for it (flags: VertexFlag).
    // Returns the count the drawable now has: 0 when the points were refused.
    virtual uint16_t setNumPt(uint16_t count, uint32_t vertexFlags, Allocator* allocator);
    virtual bool getToggle() { return true; }
    virtual void setToggle(bool) { }
    virtual void read(DrawableReader& in);
    virtual mwTransformable* getParent() { return nullptr; }
    virtual void setParent(mwTransformable*) { }
    // This drawable when point lies strictly inside pos +- size in x and y.
    virtual mwDrawable* pick(Vec3d point, PointerTracker* tracker);
    virtual mwDrawable* pickScreen(
        const double* viewMatrix, const Vec3d& reference, double* distance, double x, double y);
    virtual double distanceSquared(double x, double y);
    virtual bool setOnTerrain(bool on);
    virtual BoxQuery* getBounds(BoxQuery* out);
    virtual void updateGeometry(const Vec3d& origin, int index);
    // Bits: 4 from the root, 1 on to the parent afterwards.
    virtual void update(int flags);
    // False while the altitudes still wait to follow the terrain setting.
    virtual bool followTerrain(const Vec3d& origin, int index);
    virtual void draw(igVisualContext* context, float weight, int flags);
    virtual bool needsRedraw() { return true; }
    virtual void trigger(PointerTracker* tracker);
    virtual void release(PointerTracker* tracker);
    virtual void sustain(PointerTracker*) { }
    virtual void dragPosition(PointerTracker* tracker);
    virtual void dragOffset(PointerTracker*) { }
    virtual void dragRotation(PointerTracker*) { }
    virtual void dragSize(PointerTracker* tracker);
    virtual void hookA(void*) { }
    virtual void hookB(void*) { }
    virtual void pointerEnter(PointerTracker*) { mode |= kModeHighlight; }
    virtual void pointerLeave(PointerTracker*) { mode &= ~static_cast<uint32_t>(kModeHighlight); }

    // Sets styleRecord from the style table once.
    void resolveStyle();

    Vec3d pos;
    uint32_t mode = 0;
    int32_t style = 0;
    Vec3d size { 0.2, 0.05, 0.0 };
    int32_t texId = 0;
    int32_t onTerrain = 0; // -1 forces the next followTerrain to re-seat
    PointArray localPt;
    igVertexArray* vertexArray = nullptr; // counted reference
    DrawableStyle* styleRecord = nullptr; // not owned
    uint16_t numPt = 0;
    mwDrawable* nextElement = nullptr; // link of the element lists of packets and tiles

protected:
    // The vertices the base class gives each point.
    virtual uint32_t verticesPerPoint() const { return 1; }
    // The header line and "{" of the text form.
    void writeHeader(DrawableWriter& out, int depth);
    // The name token "[name]" when present; true when one was read.
    void readName(DrawableReader& in);
};

// Reads one object of the text form: a "<tag>" token, then the object.
// Null (with a message for a token that is no tag) otherwise.
mwDrawable* readDrawable(DrawableReader& in);

// The object a tag names ("<mwButton>", ...), or null for an unknown tag.
mwDrawable* createDrawable(std::u16string_view tag);

// The classes a tag can make, filled by their owners at start-up.
using DrawableFactory = mwDrawable* (*)();
constexpr int kDrawableTagCount = 21;
struct DrawableTag {
    const char16_t* tag;
    const char* registeredBy; // the subsystem whose start-up fills the entry
};
extern const DrawableTag drawableTags[kDrawableTagCount];
// False for a tag that is not among drawableTags.
bool registerDrawableFactory(std::u16string_view tag, DrawableFactory factory);
// Forgets every factory (for tests).
void clearDrawableFactories();

// Hands the registry the offsets of the fields "<mwDrawable>" mirrors; the
// application calls it before the settings schema runs.
void registerDrawableMetaOffsets();
