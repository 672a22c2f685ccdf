/*
 * Implements the base object that the viewer draws, picks, drags and stores as text, together with
 * its point array, flag names and tag factory. setNumPt sizes the points and the vertex array
 * together, and updateGeometry then turns the geographic points into vertices relative to an
 * origin; drags, text reads and terrain changes all end in that call. followTerrain spreads
 * altitude changes over frames with a counter shared by all drawables. write produces the text
 * form and readDrawable rebuilds an object from it through a factory, which must have been
 * registered for the tag beforehand. Terrain, pointer, clock and settings are reached through
 * drawableServices.
 */
#include "common/dbase/Drawable.h"

#include "common/base/GlobeMath.h"
#include "common/base/TaggedMemory.h"
#include "common/dbase/DrawableDrag.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawableStyleTable.h"
#include "common/dbase/DrawableText.h"
#include "common/dbase/Transformable.h"
#include "common/registry/DrawableMeta.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/Value.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVertexFormat.h"

#include <cstdlib>
#include <cstring>
#include <new>

// ---- point array

void PointArray::clear()
{
    // Forgets the block without freeing it, so points that are still owned must go through release
    // first.
    points = nullptr;
    count = 0;
    allocator = nullptr;
}

int PointArray::release()
{
    if (points == nullptr)
        return 0;
    // The block has to go back to where it came from, which is why allocator is stored beside the
    // pointer and changes only together with it.
    if (allocator != nullptr)
        allocator->free(points);
    else
        std::free(points);
    // Nulling the pointer makes a second release a harmless 0. Since count survives, code that
    // drops the points for good resets it as well, as setNumPt does.
    points = nullptr;
    allocator = nullptr;
    return 1;
}

uint32_t PointArray::resize(uint32_t newCount, Allocator* from)
{
    // The limit keeps every accepted count within the 16 bits of numPt and the byte size small:
    // 65535 points of three doubles take 1,572,840 bytes.
    if (newCount == 0 || newCount > kMaxPoints)
        return kPointCountRefused;
    const size_t bytes = newCount * sizeof(Vec3d);
    void* block = from != nullptr ? from->allocate(bytes) : std::malloc(bytes);
    if (block == nullptr)
        return kPointMemoryExhausted;
    // All-zero bytes read as 0.0 in each double, so new points start at longitude, latitude and
    // altitude 0.
    std::memset(block, 0, bytes);
    // The old block goes only once the new one exists, so a failed allocation leaves the array
    // untouched. release also nulls allocator, so the new one must be stored after it.
    release();
    points = static_cast<Vec3d*>(block);
    allocator = from;
    count = newCount;
    return 0;
}

uint32_t PointArray::assign(const Vec3d* source, uint32_t newCount, Allocator* from)
{
    if (newCount == 0 || newCount > kMaxPoints || source == nullptr)
        return kPointCountRefused;
    const size_t bytes = newCount * sizeof(Vec3d);
    void* block = from != nullptr ? from->allocate(bytes) : std::malloc(bytes);
    if (block == nullptr)
        return kPointMemoryExhausted;
    // Copying before release lets source point into the array's own old block.
    std::memcpy(block, source, bytes);
    release();
    points = static_cast<Vec3d*>(block);
    allocator = from;
    count = newCount;
    return 0;
}

// ---- flags

const FlagName modeFlagTable[14] = {
    { u"ACTIVE", 0x2000000 },
    { u"PASSIVE", 0x4000000 },
    { u"DRAWBACK", 0x10000 },
    { u"SOLID", 0x10000 },
    { u"DESCEND", 0x8000000 },
    { u"DRAWAGAIN", 0x20000 },
    { u"DRAWNAME", 0x40000 },
    { u"DRAWVALUE", 0x80000 },
    { u"SPHERICAL", 0x10000000 },
    { u"VERTICAL", 0x20000000 },
    { u"SELECT", 0x100000 },
    { u"HIGHLIGHT", 0x200000 },
    { u"NOHILITE", 0x100 },
    { u"STOPMOTION", 0x1000 },
};

// Each row is a single bit, so names combine freely: LEFT|FILLX parses to 0x1 | 0x10 = 0x11, and
// printing 0x11 gives LEFT|FILLX again.
const FlagName packFlagTable[10] = {
    { u"LEFT", 0x1 },
    { u"RIGHT", 0x2 },
    { u"TOP", 0x4 },
    { u"BOTTOM", 0x8 },
    { u"FILLX", 0x10 },
    { u"FILLY", 0x20 },
    { u"GROW", 0x40 },
    { u"SHRINK", 0x80 },
    { u"CENTER", 0x100 },
    { u"ALIGN_CHILDREN", 0x200 },
};

uint32_t parseFlags(const FlagName* table, int rows, std::u16string_view text)
{
    // Digits, signs and blanks all lie below 64 and letters above, so the first character decides
    // between number and names. Empty text takes the number path and gives 0.
    if (text.empty() || text[0] < 64) {
        // Decimal like strtol: leading blanks, a sign, digits up to the first
        // other character; saturates instead of overflowing.
        size_t i = 0;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
            negative = text[i++] == u'-';
        int64_t value = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            value = value * 10 + (text[i] - u'0');
            // Clamping after each digit keeps the next multiplication by ten far inside 64 bits,
            // however many digits follow.
            if (value > 0xFFFFFFFFll)
                value = 0xFFFFFFFFll;
        }
        // A negative number wraps to its two's complement bits, so "-1" gives 0xFFFFFFFF.
        return static_cast<uint32_t>(negative ? -value : value);
    }
    uint32_t result = 0;
    size_t start = 0;
    // For "SOLID|SELECT" the pieces start at 0 and 6, and the last step sets start to 13, past the
    // length of 12, which ends the loop. A trailing bar yields one empty piece that matches no row
    // of the tables here.
    while (start <= text.size()) {
        size_t bar = text.find(u'|', start);
        if (bar == std::u16string_view::npos)
            bar = text.size();
        const std::u16string_view piece = text.substr(start, bar - start);
        for (int row = 0; row < rows; ++row) {
            // The match is exact, including case and blanks, so "SOLID | SELECT" sets nothing.
            if (piece == table[row].name)
                result |= table[row].value;
        }
        start = bar + 1;
    }
    return result;
}

std::u16string printFlags(const FlagName* table, int rows, uint32_t value)
{
    std::u16string text;
    for (int row = 0; row < rows; ++row) {
        // Rows that share a bit are all printed: 0x10000 gives DRAWBACK|SOLID, which parses back
        // to the same 0x10000. Bits without a row are lost in the text.
        if ((table[row].value & value) == 0)
            continue;
        if (!text.empty())
            text += u'|';
        text += table[row].name;
    }
    // The "0" keeps a token in the field, so the positional reader stays in step, and parseFlags
    // turns it back into 0.
    return text.empty() ? u"0" : text;
}

// ---- construction and memory

mwDrawable::mwDrawable(uint32_t initialMode)
    : mode(initialMode)
{
    localPt.clear();
}

mwDrawable::~mwDrawable()
{
    // The hovered slot and the pointer trackers belong to the main thread. A
    // drawable a worker frees (a packet that failed to decode) was never shown,
    // so nothing there can name it.
    if (auto clear = drawableServices().clearHoveredDrawable; clear && onRegistryThread())
        clear(this);
    // vertexArray is a counted reference, so this gives up only the drawable's own share.
    if (vertexArray != nullptr)
        vertexArray->release();
    localPt.release();
}

void* mwDrawable::operator new(size_t size)
{
    return operator new(size, nullptr);
}

void* mwDrawable::operator new(size_t size, Allocator* allocator)
{
    void* block = tagAllocFrom(size, allocator);
    // The language does not check the result of a throwing operator new, so returning null here
    // would run the constructor on a null pointer.
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void mwDrawable::operator delete(void* block)
{
    tagFree(block);
}

// The language calls this form only when a constructor throws after new with an allocator; an
// ordinary delete uses the form above.
void mwDrawable::operator delete(void* block, Allocator*)
{
    tagFree(block);
}

void mwDrawable::initMeta()
{
    drawable_meta::initDrawable();
}
mwValue* mwDrawable::Meta()
{
    return drawable_meta::drawable();
}
mwValue* mwDrawable::getMeta()
{
    return Meta();
}

// ---- points and geometry

uint16_t mwDrawable::setNumPt(uint16_t count, uint32_t vertexFlags, Allocator* allocator)
{
    // A count of 0 is only logged here. resize then refuses it, so the call still drops the old
    // points and ends with numPt at 0.
    if (count == 0)
        registryLog(RegistryChannel::StandardOutput, u"error in setNumPt\n");
    const uint32_t status = localPt.resize(count, allocator);
    // numPt always follows the points the array really holds, so no loop
    // over numPt can run past them after a refused or failed resize.
    if (status != 0) {
        localPt.release();
        localPt.count = 0;
        registryLog(RegistryChannel::StandardOutput,
            status == kPointMemoryExhausted ? u"setNumPt: out of memory\n" : u"setNumPt: count refused\n");
    }
    // The pointer is tested because count alone does not prove that points exist.
    numPt = static_cast<uint16_t>(localPt.points != nullptr ? localPt.count : 0);

    // The old array was sized for the former points, so it is replaced rather than reused.
    if (vertexArray != nullptr)
        vertexArray->release();
    vertexArray = igVertexArray::create();
    if (vertexArray != nullptr) {
        igVertexFormat format;
        // Position is present in every format, and the mask passes only the normal, colour and
        // texture bits: flags of 0x16 leave 0x6, normal and colour.
        format.setFields(
            igVertexFormat::kFieldPosition | (vertexFlags & (kVertexNormal | kVertexColor | kVertexTexture)));
        if (vertexArray->configure(
                &format, numPt * verticesPerPoint(), IG_GFX_USAGE_FREQUENT_UPDATES, drawableServices().visualContext)
            < 0) {
            // An array without room for the points would be written past by
            // updateGeometry: go without one, which draws nothing.
            registryLog(RegistryChannel::StandardOutput, u"setNumPt: vertex array refused\n");
            vertexArray->release();
            vertexArray = nullptr;
        }
    }
    return numPt;
}

// Converts a copy of each point, so localPt stays geographic and the call can be repeated for
// another origin. It writes one vertex per point, at the point's own index; a class that overrides
// verticesPerPoint has to fill its further vertices itself.
void mwDrawable::updateGeometry(const Vec3d& origin, int)
{
    if (vertexArray == nullptr || localPt.points == nullptr || numPt == 0)
        return;
    for (uint32_t i = 0; i < numPt; ++i) {
        Vec3d p = localPt.points[i];
        geoToCartesian(p);
        // The origin is subtracted in double precision before the narrowing to float. With the
        // earth's radius as unit, floats near 1 are spaced roughly half a metre apart, so nearby
        // points would visibly snap without this.
        p.subtract(origin);
        vertexArray->setPosition(
            i, igVec3f { static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z) });
    }
}

// Overwrites the stored altitudes but not the vertices, so the caller must run updateGeometry
// afterwards, as followTerrain does. Without an elevation service the points are put at altitude 0
// and still count as on the terrain.
bool mwDrawable::setOnTerrain(bool on)
{
    auto elevation = drawableServices().getElevation;
    for (uint32_t i = 0; i < numPt && localPt.points != nullptr; ++i) {
        Vec3d& p = localPt.points[i];
        if (on)
            p.z = elevation != nullptr ? elevation(p).z : 0.0;
        else
            p.z = 0.0;
    }
    onTerrain = on ? 1 : 0;
    return true;
}

namespace {

bool readBool(mwValue* value, bool fallback)
{
    return value != nullptr ? value->getBool() : fallback;
}

// followTerrain's budget, shared by all drawables.
uint32_t gTerrainFrame = static_cast<uint32_t>(-100);
// Altitude updates done while changeCounter equals gTerrainFrame; a new counter value sets it back
// to 0.
int32_t gTerrainUpdatesThisFrame = 0;

} // namespace

// Compares the terrain setting with what the altitudes were last set to and re-seats them when the
// two differ. A false result means the caller has to ask again later.
bool mwDrawable::followTerrain(const Vec3d& origin, int index)
{
    DrawableServices& services = drawableServices();
    const bool wanted = readBool(services.terrainStreaming, false);
    // An onTerrain of -1 equals neither 0 nor 1, which is how it forces the update.
    if (onTerrain == (wanted ? 1 : 0))
        return true;
    const uint32_t frame = changeCounter.load();
    if (frame != gTerrainFrame) {
        gTerrainFrame = frame;
        gTerrainUpdatesThisFrame = 0;
    }
    const int32_t budget
        = services.maxDrawablesUpdatedPerFrame != nullptr ? services.maxDrawablesUpdatedPerFrame->getInt() : 25;
    // With the default of 25, 60 waiting drawables that are asked every frame finish in three
    // frames: 25, 25 and 10.
    if (gTerrainUpdatesThisFrame >= budget)
        return false;
    if (readBool(services.printingOnGoing, false))
        return false;
    if (!setOnTerrain(wanted))
        return false;
    if (services.freeRun != nullptr)
        services.freeRun->setBool(true);
    // Counted only after the altitudes were changed, so calls turned away above use up none of the
    // budget.
    ++gTerrainUpdatesThisFrame;
    updateGeometry(origin, index);
    return true;
}

BoxQuery* mwDrawable::getBounds(BoxQuery* out)
{
    if (out == nullptr)
        return nullptr;
    // size is a half-size, so pos.x = 1 with size.x = 0.2 gives a box from 0.8 to 1.2.
    out->set(pos.x - size.x, pos.y - size.y, pos.z - size.z, pos.x + size.x, pos.y + size.y, pos.z + size.z);
    return out;
}

// Refreshes this drawable and, depending on the bits, its ancestors. Bit 1 stays set in the call
// to the parent, so the refresh climbs until a drawable has no parent.
void mwDrawable::update(int flags)
{
    if (flags & 4) {
        mwDrawable* root = this;
        while (mwDrawable* parent = root->getParent())
            root = parent;
        // Bit 4 must be cleared here: the root is its own topmost ancestor and would otherwise
        // call itself without end.
        root->update(flags & ~4);
    }
    updateGeometry(kVec3dZero, -1);
    // The base getBounds returns at once for null, so this call matters only to a class that
    // overrides it.
    getBounds(nullptr);
    if ((flags & 1) && getParent() != nullptr)
        getParent()->update(flags);
}

mwDrawable* mwDrawable::pick(Vec3d point, PointerTracker* tracker)
{
    // A passive drawable is never hit by this test, whatever its box.
    if (mode & kModePassive)
        return nullptr;
    // The comparisons are strict and ignore z, so a point on the edge misses and a drawable with
    // zero size in x or y cannot be picked.
    if (!(pos.x - size.x < point.x && point.x < pos.x + size.x && pos.y - size.y < point.y && point.y < pos.y + size.y))
        return nullptr;
    if (tracker != nullptr) {
        if (auto record = drawableServices().recordHit)
            record(tracker, this, point);
    }
    return this;
}

mwDrawable* mwDrawable::pickScreen(const double*, const Vec3d&, double*, double, double)
{
    return nullptr;
}

double mwDrawable::distanceSquared(double x, double y)
{
    // Without points the distance is a huge number, so a search for the nearest drawable passes
    // over this one.
    if (localPt.points == nullptr || numPt == 0)
        return 1e300;
    double param = 0.0;
    int side = 0;
    // param and side are filled for other users of the helper; only the distance is needed here.
    return nearestPointOnPolyline(localPt.points, numPt, x, y, param, side);
}

void mwDrawable::draw(igVisualContext*, float, int) { }

void mwDrawable::trigger(PointerTracker*)
{
    registryLog(RegistryChannel::StandardOutput, u"trigger " + name + u"\n");
}

void mwDrawable::release(PointerTracker*)
{
    registryLog(RegistryChannel::StandardOutput, u"release " + name + u"\n");
}

namespace {

// One reference for each kind of drag, shared by all drawables, so moving and sizing do not
// disturb each other's last pointer point.
drawable_drag::Reference gDrawablePositionDrag;
drawable_drag::Reference gDrawableSizeDrag;

} // namespace

void mwDrawable::dragPosition(PointerTracker* tracker)
{
    if (tracker == nullptr)
        return;
    // Gives the pointer's step since the previous call. From x = 0.30 to 0.32 within a second
    // moves pos by 0.02; after a longer pause the first step is 0, so the drawable does not jump.
    const Vec3d d = gDrawablePositionDrag.delta(drawable_drag::pointerOf(tracker));
    pos.set(pos.x + d.x, pos.y + d.y, pos.z + d.z);
    updateGeometry(kVec3dZero, -1);
    // Passes the change on to the parents, whose own geometry or bounds may depend on this
    // drawable.
    update(1);
}

void mwDrawable::dragSize(PointerTracker* tracker)
{
    if (tracker == nullptr)
        return;
    const Vec3d d = gDrawableSizeDrag.delta(drawable_drag::pointerOf(tracker));
    // size is a half-size, so a pointer step of 0.01 in x widens the drawable by 0.02 in total
    // around its fixed centre.
    size.set(size.x + d.x, size.y + d.y, size.z + d.z);
    updateGeometry(kVec3dZero, -1);
    update(1);
}

void mwDrawable::resolveStyle()
{
    // The record is looked up once and kept, so code that changes style afterwards must null
    // styleRecord to have it looked up again.
    if (styleRecord == nullptr)
        styleRecord = DrawableStyleTable::instance().lookup(style);
}

// ---- text form

void mwDrawable::writeHeader(DrawableWriter& out, int depth)
{
    out.indent(depth);
    out.text(u"<");
    out.text(getClassName());
    out.text(u"> [");
    out.text(name);
    out.text(u"]");
    out.newline();
    out.indent(depth);
    out.text(u"{");
    out.newline();
}

// Frames the fields with the header and the closing brace. writeFields is virtual, so a derived
// class adds its fields inside the same frame.
void mwDrawable::write(std::u16string& text, int depth)
{
    DrawableWriter out(text);
    writeHeader(out, depth);
    writeFields(out, depth);
    out.indent(depth);
    out.text(u"}");
    out.newline();
}

void mwDrawable::writeFields(DrawableWriter& out, int depth)
{
    // The order of the fields is part of the format, because readFields goes by position.
    out.indent(depth);
    out.text(u"    [mode]    ");
    out.text(printFlags(modeFlagTable, 14, mode));
    out.newline();
    out.indent(depth);
    out.text(u"    [texId]   ");
    out.hex(texId);
    out.newline();
    const Vec3d* vectors[2] = { &pos, &size };
    const char16_t* keys[2] = { u"    [pos]     ", u"    [size]    " };
    for (int i = 0; i < 2; ++i) {
        out.indent(depth);
        out.text(keys[i]);
        out.number(vectors[i]->x);
        out.text(u" ");
        out.number(vectors[i]->y);
        out.text(u" ");
        out.number(vectors[i]->z);
        out.newline();
    }
}

// Reads the fields in the order writeFields puts them. Each bare token call skips a key without
// checking it, so a field added or moved in one method must be changed the same way in the other.
void mwDrawable::readFields(DrawableReader& in)
{
    in.token();
    mode = parseFlags(modeFlagTable, 14, in.token());
    in.token();
    texId = in.hexNumber();
    in.token();
    pos.x = in.number();
    pos.y = in.number();
    pos.z = in.number();
    in.token();
    size.x = in.number();
    size.y = in.number();
    size.z = in.number();
}

void mwDrawable::readName(DrawableReader& in)
{
    const std::u16string word = in.token();
    // "[road]" has six characters, so substr(1, 4) gives "road"; a lone "[" gives an empty name. A
    // token without the bracket leaves name alone but is still used up.
    if (!word.empty() && word[0] == u'[')
        name = word.size() >= 2 ? word.substr(1, word.size() - 2) : std::u16string();
}

void mwDrawable::read(DrawableReader& in)
{
    readName(in);
    std::u16string word = in.token();
    // An object without a brace keeps the field values it was constructed with.
    if (!word.empty() && word[0] == u'{') {
        readFields(in);
        word = in.token();
        // A missing brace is only reported; the fields read so far stay and reading goes on.
        if (word.empty() || word[0] != u'}')
            in.message(u"parse error: missing '}' at ", word);
    }
    updateGeometry(kVec3dZero, -1);
}

// ---- factory

const DrawableTag drawableTags[kDrawableTagCount] = {
    { u"<mwArrow>", "on-screen controls" },
    { u"<mwArea>", "map elements" },
    { u"<mwCheckBox>", "on-screen controls" },
    { u"<mwBoxScale>", "on-screen controls" },
    { u"<mwBarScale>", "on-screen controls" },
    { u"<mwButtonBox>", "on-screen controls" },
    { u"<mwButton>", "on-screen controls" },
    { u"<mwCompass>", "on-screen controls" },
    { u"<mwDial>", "on-screen controls" },
    { u"<mwDrive>", "on-screen controls" },
    { u"<mwFrame>", "on-screen controls" },
    { u"<mwLabel>", "on-screen controls" },
    { u"<mwPolyLine>", "map elements" },
    { u"<mwScale>", "on-screen controls" },
    { u"<mwSeries>", "on-screen controls" },
    { u"<mwSite>", "map elements" },
    { u"<mwSlider>", "on-screen controls" },
    { u"<mwStreet>", "map elements" },
    { u"<mwTabSet>", "on-screen controls" },
    { u"<mwWindow>", "on-screen controls" },
    { u"<mwMesh>", "terrain meshes" },
};

namespace {

// Runs parallel to drawableTags, with the same index for tag and factory; null means nobody has
// registered that class yet.
DrawableFactory gFactories[kDrawableTagCount] = {};

int tagIndex(std::u16string_view tag)
{
    for (int i = 0; i < kDrawableTagCount; ++i) {
        if (tag == drawableTags[i].tag)
            return i;
    }
    return -1;
}

} // namespace

bool registerDrawableFactory(std::u16string_view tag, DrawableFactory factory)
{
    const int index = tagIndex(tag);
    if (index < 0)
        return false;
    // Registering a tag again replaces its factory.
    gFactories[index] = factory;
    return true;
}

void clearDrawableFactories()
{
    for (DrawableFactory& factory : gFactories)
        factory = nullptr;
}

mwDrawable* createDrawable(std::u16string_view tag)
{
    const int index = tagIndex(tag);
    // A known tag whose factory was not registered gives null just like an unknown one.
    if (index < 0 || gFactories[index] == nullptr)
        return nullptr;
    return gFactories[index]();
}

// The caller owns the returned drawable. The tag token chooses the class, and the virtual read
// then takes the rest of the object.
mwDrawable* readDrawable(DrawableReader& in)
{
    const std::u16string word = in.token();
    if (word.empty() || word[0] != u'<') {
        // A reader that has already stopped gets no message, so a normal end of input is not
        // reported as an error.
        if (!in.stopped())
            in.message(u"error reading: unknown type ", word);
        return nullptr;
    }
    mwDrawable* drawable = createDrawable(word);
    if (drawable == nullptr)
        return nullptr;
    // Nobody else owns the new drawable yet, so a refused enter must delete it. leave is called
    // only after an enter that succeeded.
    if (!in.enter()) {
        delete drawable;
        return nullptr;
    }
    drawable->read(in);
    in.leave();
    return drawable;
}

void registerDrawableMetaOffsets()
{
    // offsetof on a class with virtual functions is only conditionally
    // supported, so the offsets are measured on an object.
    const mwDrawable probe;
    // Takes the byte distance from the start of the probe to a field, which is the same for every
    // mwDrawable.
    const auto at = [&probe](const void* field) {
        return static_cast<uint32_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&probe));
    };
    DrawableFieldOffsets offsets;
    offsets.name = at(&probe.name);
    offsets.mode = at(&probe.mode);
    offsets.style = at(&probe.style);
    offsets.texId = at(&probe.texId);
    offsets.localPt = at(&probe.localPt);
    offsets.posX = at(&probe.pos.x);
    offsets.posY = at(&probe.pos.y);
    offsets.posZ = at(&probe.pos.z);
    offsets.sizeX = at(&probe.size.x);
    offsets.sizeY = at(&probe.size.y);
    offsets.sizeZ = at(&probe.size.z);
    drawable_meta::setDrawableOffsets(offsets);
}
