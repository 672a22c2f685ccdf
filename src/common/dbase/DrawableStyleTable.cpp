/*
 * Maps a drawable's integer style to a named style record. capture copies the registry settings
 * into plain values on the registry thread, and build later turns those copies into records and
 * sorted, separate ranges, under the global lock and only once. The first find or lookup triggers
 * build, and later ones read the finished table without the lock. The shared instance takes its
 * settings from the drawable services at its first use, so they must be bound before that.
 */
#include "common/dbase/DrawableStyleTable.h"

#include "common/base/Lock.h"
#include "common/dbase/DrawableServices.h"
#include "common/registry/Value.h"

#include <algorithm>
#include <cassert>
#include <cmath>

uint32_t DrawableStyleTable::Names::hashOf(const std::u16string& name)
{
    uint32_t h = 0;
    // Unsigned arithmetic wraps, so long names are fine: "ab" gives 97 * 5 + 98 = 583.
    for (char16_t c : name)
        h = h * 5 + c;
    return h;
}

uint32_t DrawableStyleTable::Names::hash(const void* key) const
{
    return hashOf(*static_cast<const std::u16string*>(key));
}

const void* DrawableStyleTable::Names::keyOf(const void* item) const
{
    // The key is the name inside the record itself, so a style's name must not change once it is
    // in the table.
    return &static_cast<const DrawableStyle*>(item)->name;
}

bool DrawableStyleTable::Names::equals(const void* keyA, const void* keyB) const
{
    return *static_cast<const std::u16string*>(keyA) == *static_cast<const std::u16string*>(keyB);
}

DrawableStyleTable::DrawableStyleTable(mwValue* attributesStruct, mwValue* rangesStruct, mwValue* providerInfo)
    : attributes(attributesStruct)
    , rangeSettings(rangesStruct)
    , providers(providerInfo)
{
    // Created on another thread, the table captures nothing, and a build from that state yields
    // just the plain default style.
    if (onRegistryThread())
        capture();
}

DrawableStyleTable::~DrawableStyleTable()
{
    // The list linked by next owns the records, while names only indexes them. Pointers handed out
    // by find and lookup end with the table.
    while (all != nullptr) {
        DrawableStyle* next = all->next;
        delete all;
        all = next;
    }
    names.clear();
}

DrawableStyleTable& DrawableStyleTable::instance()
{
    // Constructed once, so services replaced later do not change which settings this table reads.
    static DrawableStyleTable table(
        drawableServices().styleAttributes, drawableServices().styleRanges, drawableServices().providerInfo);
    return table;
}

DrawableStyle* DrawableStyleTable::find(const std::u16string& name)
{
    // The acquire pairs with the release store at the end of build: a thread that sees true also
    // sees the finished names and ranges.
    if (!loaded.load(std::memory_order_acquire))
        build();
    return named(name);
}

// Searches without checking loaded, because build itself calls it before the table is marked as
// loaded.
DrawableStyle* DrawableStyleTable::named(const std::u16string& name)
{
    return static_cast<DrawableStyle*>(names.find(&name));
}

DrawableStyle* DrawableStyleTable::lookup(int32_t value)
{
    if (!loaded.load(std::memory_order_acquire))
        build();
    const int32_t count = static_cast<int32_t>(rangeList.size());
    int32_t lo = 0;
    int32_t hi = count;
    // Binary search over ranges with both ends included. With 0..9 and 20..29, value 15 tries the
    // second range, then the first, and ends with lo = hi = 1, so the fallback is returned.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (value < rangeList[mid].start)
            hi = mid;
        else if (value <= rangeList[mid].end)
            return rangeList[mid].style;
        else
            lo = mid + 1;
    }
    return fallback;
}

DrawableStyle* DrawableStyleTable::add(DrawableStyle* style)
{
    // Takes ownership of style in every case. A duplicate name is deleted and gives null, so the
    // first style of a name wins and the caller must not touch the pointer after a null.
    if (named(style->name) != nullptr || !names.insert(Names::hashOf(style->name), style)) {
        delete style;
        return nullptr;
    }
    style->next = all;
    all = style;
    ++allCount;
    return style;
}

namespace {

// A member of a settings struct of the given kind, or null: the settings come
// from the server's root, and a member of another type (an int where a string
// belongs) must read as absent rather than as a reinterpreted data word.
mwValue* member(mwValue* parent, const char16_t* name, mwKind kind)
{
    if (parent == nullptr || !parent->isStruct())
        return nullptr;
    mwValue* value = parent->find(name);
    return value != nullptr && value->kind() == kind ? value : nullptr;
}

int32_t intOf(mwValue* parent, const char16_t* name, int32_t fallback)
{
    mwValue* value = member(parent, name, mwKind::Int);
    return value != nullptr ? value->getInt() : fallback;
}

// The text of a string member; empty when absent, unset or of another type.
std::u16string stringOf(mwValue* parent, const char16_t* name)
{
    mwValue* value = member(parent, name, mwKind::String);
    const char16_t* text = value != nullptr ? value->getString() : nullptr;
    return text != nullptr ? std::u16string(text) : std::u16string();
}

float styleScale(mwValue* style)
{
    mwValue* value = member(style, u"scale", mwKind::Float);
    const float scale = value != nullptr ? value->getFloat() : 1.0f;
    // Written as a negated test so that NaN is caught along with zero and negative values; these
    // and infinity count as 1.0 instead of being clamped.
    if (!(scale > 0) || !std::isfinite(scale))
        return 1.0f;
    return std::clamp(scale, DrawableStyle::kLeastScale, DrawableStyle::kLargestScale);
}

} // namespace

void DrawableStyleTable::capture()
{
    assert(onRegistryThread());
    // Both lists are filled as locals and moved in under the lock at the end, so build never meets
    // a half-filled one.
    std::vector<CapturedStyle> styles;
    const int32_t attributeCount = attributes != nullptr ? attributes->childCount() : 0;
    for (int32_t i = 0; i < attributeCount; ++i) {
        mwValue* child = attributes->childAt(i);
        if (child == nullptr)
            continue;
        CapturedStyle style;
        if (child->name == nullptr)
            style.name = u"<undef>";
        else
            style.name = std::u16string(child->nameText());
        // An attribute set with an empty name stands for the default style and so can become the
        // fallback in build.
        if (style.name.empty())
            style.name = u"default";
        style.labelColor = intOf(child, u"labelColor", -1);
        style.scale = styleScale(child);
        style.placement = intOf(child, u"placement", 0);
        mwValue* show = member(child, u"showLabels", mwKind::Bool);
        style.showLabels = show != nullptr ? show->getBool() : true;
        const std::u16string providerName = stringOf(child, u"providerName");
        mwValue* provider = providers != nullptr && providers->isStruct() && !providerName.empty()
            ? providers->find(providerName)
            : nullptr;
        style.providerId = provider != nullptr ? intOf(provider, u"id", 0) : 0;
        styles.push_back(std::move(style));
    }
    std::vector<CapturedRange> ranges;
    const int32_t rangeCount = rangeSettings != nullptr ? rangeSettings->childCount() : 0;
    for (int32_t i = 0; i < rangeCount; ++i) {
        mwValue* child = rangeSettings->childAt(i);
        if (child == nullptr)
            continue;
        CapturedRange range;
        range.styleName = u"default";
        // Without attrName the range means the default style. An attrName that is no string gives
        // an empty name, which no captured style has, so build drops that range.
        if (child->isStruct() && child->find(u"attrName") != nullptr)
            range.styleName = stringOf(child, u"attrName");
        range.start = intOf(child, u"start", 0);
        range.end = intOf(child, u"end", 0);
        ranges.push_back(std::move(range));
    }
    lockGlobal();
    capturedStyles = std::move(styles);
    capturedRanges = std::move(ranges);
    unlockGlobal();
}

void DrawableStyleTable::build()
{
    lockGlobal();
    // Several threads may have found loaded false before one got the lock; the later ones leave
    // here. The lock already orders the accesses, so a relaxed load is enough.
    if (loaded.load(std::memory_order_relaxed)) {
        unlockGlobal();
        return;
    }
    ++buildCount;
    fallback = nullptr;
    for (const CapturedStyle& captured : capturedStyles) {
        auto* style = new DrawableStyle;
        style->name = captured.name;
        style->labelColor = captured.labelColor;
        style->scale = captured.scale;
        style->placement = captured.placement;
        style->showLabels = captured.showLabels;
        style->providerId = captured.providerId;
        if (DrawableStyle* kept = add(style)) {
            if (kept->name == u"default")
                fallback = kept;
        }
    }
    // lookup needs an answer for values outside every range, so a default style is made when the
    // settings have none.
    if (fallback == nullptr) {
        auto* style = new DrawableStyle;
        style->name = u"default";
        fallback = add(style);
        if (fallback == nullptr)
            fallback = named(u"default");
    }

    rangeList.clear();
    rangeList.reserve(capturedRanges.size());
    for (const CapturedRange& captured : capturedRanges) {
        DrawableStyle* style = named(captured.styleName);
        // Values outside all ranges get the fallback anyway, so a range naming it would add
        // nothing.
        if (style == fallback)
            continue;
        StyleRange range;
        range.start = captured.start;
        range.end = captured.end;
        // Ends given in reverse are accepted: 30 to 10 becomes 10..30.
        if (range.end < range.start)
            std::swap(range.start, range.end);
        range.style = style;
        if (style != nullptr)
            rangeList.push_back(range);
    }
    // Equal starts keep their settings order, and the loop below removes the earlier one, so the
    // range listed last wins.
    std::stable_sort(
        rangeList.begin(), rangeList.end(), [](const StyleRange& a, const StyleRange& b) { return a.start < b.start; });
    // Cut overlaps: a later-starting range wins over the tail of an earlier one.
    size_t i = 0;
    while (i + 1 < rangeList.size()) {
        StyleRange& range = rangeList[i];
        const int32_t nextStart = rangeList[i + 1].start;
        // Sorted, so nextStart >= range.start. An equal start leaves nothing
        // of this range; cutting it would take nextStart - 1 below INT32_MIN
        // when both start there.
        if (nextStart == range.start) {
            // The next range moves into index i, so i must not advance.
            rangeList.erase(rangeList.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // 0..100 followed by 50..60 becomes 0..49 and 50..60, and value 80 then gets the fallback.
        // The cuts leave ranges that no longer overlap, which the binary search in lookup relies
        // on.
        if (range.end >= nextStart)
            range.end = nextStart - 1;
        ++i;
    }
    // Must stay the last write to the table, since other threads skip the lock as soon as they see
    // true.
    loaded.store(true, std::memory_order_release);
    unlockGlobal();
}
