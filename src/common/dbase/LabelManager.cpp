/*
 * Shows, fades and draws text labels from frame to frame. setView and setPosition come first;
 * showLabel then builds a label's geometry, projects it, tests its box against those of listed
 * labels and puts it in a list ordered by priority, which draw walks once per frame. The kShown
 * flag joins the two halves: showLabel sets it and draw clears it, so a listed label that is not
 * shown again fades out and leaves the list. Labels remember stamps of the view, the orientation
 * and the box grid, and work is repeated only when a stamp or another input differs. A listed
 * label holds vertex and index arrays, lent by a pool or its own, until it is unlinked.
 */
#include "common/dbase/LabelManager.h"

#include "common/dbase/GeometryPools.h"
#include "common/dbase/GlyphCache.h"
#include "common/dbase/LabelServices.h"
#include "common/shell/FrameGlobals.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVertexFormat.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pool targets: entries kept ready for a typical frame of labels.
constexpr float kVertexPoolTarget = 32768;
constexpr float kIndexPoolTarget = 768;
constexpr float kPoolSmoothing = 1.0f / 120;
constexpr uint32_t kLargestPooled = 512; // entries a pool lends at most

// View stamps of every manager come from one counter (main thread only).
uint64_t lastViewStamp = 0;
// So do the grid versions: a label's remembered overlap answer never
// matches another manager's grid.
uint64_t lastGridVersion = 0;

// A null, zero-length or NaN input gives the zero vector, because the test length > 0 fails for
// all three. The division is done in double and narrowed afterwards.
void normalise(const double* in, float out[3])
{
    const double length = in ? std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]) : 0;
    for (int i = 0; i < 3; ++i)
        out[i] = length > 0 ? float(in[i] / length) : 0.0f;
}

} // namespace

LabelManager::LabelManager(igVisualContext* context)
    : vertexPool_(std::make_unique<VertexArrayPool>(kVertexPoolTarget, kPoolSmoothing, context))
    , indexPool_(std::make_unique<IndexArrayPool>(kIndexPoolTarget, kPoolSmoothing, context))
    , cells_(size_t(kGridSide) * kGridSide)
{
    // Fresh values from the shared counters keep a label last handled by another manager from
    // matching here. If this is the first manager, it takes view stamp 1 and orientation stamp 2.
    viewStamp_ = ++lastViewStamp;
    orientationStamp_ = ++lastViewStamp;
    gridVersion_ = ++lastGridVersion;
}

// Moving the version on makes the remembered overlap answers stale at once, without visiting the
// labels that hold them.
void LabelManager::gridChanged()
{
    gridVersion_ = ++lastGridVersion;
}

// The old and new alpha are compared before the new one is stored. The threshold is strict, so a
// label at exactly 0.1 covers nothing: a rise from 0.1 to 0.14 moves the grid version on, one from
// 0.5 to 0.54 does not.
void LabelManager::setAlpha(TextLabel* label, float alpha)
{
    // Only a listed label's alpha over kListedAlpha makes it cover others.
    if (label->cells.registered && (label->alpha > kListedAlpha) != (alpha > kListedAlpha))
        gridChanged();
    label->alpha = alpha;
}

// Runs before the members are destroyed, so the pools still exist when unlinkLabel returns the
// blocks. Labels not marked deleted are only taken off the list.
LabelManager::~LabelManager()
{
    while (TextLabel* label = list_.front()) {
        const bool deleted = label->flags & TextLabel::kDeleted;
        unlinkLabel(label);
        if (deleted)
            destroyLabel(label);
    }
}

GlyphCache* LabelManager::glyphCache() const
{
    return cache_ ? cache_ : currentGlyphCache();
}

TextLabel* LabelManager::createLabel()
{
    return new TextLabel;
}

// The string goes back to the cache that created it, which need not be the manager's present one
// after setGlyphCache. The label must already be off the list, since nothing here unlinks it.
void LabelManager::destroyLabel(TextLabel* label)
{
    if (label->string && label->stringCache)
        label->stringCache->freeString(label->string);
    label->string = nullptr;
    delete label;
}

// Frees at once even when the label is listed, so the caller must not be in the middle of walking
// the list on this label. Null is accepted.
void LabelManager::freeLabel(TextLabel* label)
{
    if (!label)
        return;
    if (label->listed)
        unlinkLabel(label);
    destroyLabel(label);
}

void LabelManager::disposeLabel(TextLabel* label)
{
    if (!label)
        return;
    if (!label->listed) {
        destroyLabel(label);
        return;
    }
    // It leaves its group now, so another label with the same text can be shown before draw()
    // frees this one. unlinkLabel later sees the flag and does not take it out again. Its box
    // stays in the grid until then.
    if (!(label->flags & TextLabel::kDeleted))
        countGroup(label, -1);
    label->flags |= TextLabel::kDeleted;
    gridChanged(); // its owner may have changed its alpha too
}

void LabelManager::setPosition(double x, double y, double z)
{
    positionX = x;
    positionY = y;
    positionZ = z;
}

void LabelManager::setView(
    const double* viewProjection, double sizeFactor, const double* up, const double* right, double altitudeChange)
{
    float matrix[16], newUp[3], newRight[3];
    for (int i = 0; i < 16; ++i)
        matrix[i] = viewProjection ? float(viewProjection[i]) : 0.0f;
    normalise(up, newUp);
    normalise(right, newRight);
    const LabelServices& services = labelServices();
    const float sizeX = float(labelSettingInt(services.viewSizeX, 800));
    const float sizeY = float(labelSettingInt(services.viewSizeY, 600));
    const bool turned = std::memcmp(newUp, up_, sizeof newUp) || std::memcmp(newRight, right_, sizeof newRight);
    if (turned || std::memcmp(matrix, viewProjection_, sizeof matrix) || sizeX != viewSizeX_ || sizeY != viewSizeY_)
        viewStamp_ = ++lastViewStamp;
    if (turned)
        orientationStamp_ = ++lastViewStamp;
    std::memcpy(viewProjection_, matrix, sizeof matrix);
    std::memcpy(up_, newUp, sizeof newUp);
    std::memcpy(right_, newRight, sizeof newRight);
    viewSizeX_ = sizeX;
    viewSizeY_ = sizeY;
    sizeFactor_ = float(sizeFactor);
    // Only the magnitude matters: rising and sinking hide labels alike.
    altitudeChange_ = float(std::fabs(altitudeChange));
}

// Only the sign of delta counts. Emptied groups are erased, so the map holds no entry without
// labels.
void LabelManager::countGroup(TextLabel* label, int delta)
{
    // Filed under the group id it had when listed: set() may change it since.
    if (delta > 0) {
        label->listedGroupId = label->groupId;
        listedGroups_[label->listedGroupId].push_back(label);
        return;
    }
    auto found = listedGroups_.find(label->listedGroupId);
    if (found == listedGroups_.end())
        return;
    std::vector<TextLabel*>& labels = found->second;
    labels.erase(std::remove(labels.begin(), labels.end(), label), labels.end());
    if (labels.empty())
        listedGroups_.erase(found);
}

// A listed label passes because it would otherwise find itself in its own group. For an unlisted
// one, a listed label with the same group id and the same text refuses it.
bool LabelManager::canShow(const TextLabel* label) const
{
    if (label->listed)
        return true;
    if (!(label->flags & TextLabel::kStreetLabel) && (label->kind & TextLabel::kHidden))
        return true;
    // The group id is a short hash ("Lfa" and "Lak" share one): the texts decide.
    auto found = listedGroups_.find(label->groupId);
    if (found == listedGroups_.end())
        return true;
    for (const TextLabel* other : found->second)
        if (other->text == label->text)
            return false;
    return true;
}

// Maps [-1, 1] to cells 0 to 63, both ends inclusive: 0 gives cell 32, 0.5 gives 48, and -1.2 is
// clamped to 0. Parts of a box beyond the screen thus fall into the edge cells, and two
// overlapping boxes share at least one cell. Clamping precedes the conversion to int, so far-off
// coordinates cannot overflow it.
inline TextLabel::CellRange LabelManager::rangeOf(const FloatBoxQuery& box) const
{
    auto cell = [](float coordinate) {
        const float at = (coordinate + 1.0f) * 0.5f * kGridSide;
        return at <= 0 ? 0 : at >= kGridSide - 1 ? kGridSide - 1 : int(at);
    };
    TextLabel::CellRange range;
    range.x0 = cell(box.minX);
    range.x1 = cell(box.maxX);
    range.y0 = cell(box.minY);
    range.y1 = cell(box.maxY);
    return range;
}

// Files the label's current box, with three outcomes: nothing when the box is unchanged, new
// copies in place when it still covers the same cells, or removal and filing anew. Only the first
// leaves the grid version alone, which is what lets a still view keep its overlap answers.
void LabelManager::registerBox(TextLabel* label)
{
    TextLabel::CellRange& range = label->cells;
    const FloatBoxQuery& box = label->box;
    const bool placeable = !box.isEmpty() && std::isfinite(box.minX) && std::isfinite(box.maxX)
        && std::isfinite(box.minY) && std::isfinite(box.maxY);
    const CellEntry entry { box.minX, box.minY, box.maxX, box.maxY, label };
    const float filed[4] = { box.minX, box.minY, box.maxX, box.maxY };
    if (range.registered && !std::memcmp(filed, range.box, sizeof filed))
        return; // the very box filed (bit for bit, NaNs too): nothing to do
    gridChanged();
    // A label held in unplaced_ has no cell entries to update, so it takes the full path below.
    if (range.registered && placeable && !range.empty) {
        // Moved within its cells: only the copies of its box change.
        const TextLabel::CellRange now = rangeOf(box);
        if (now.x0 == range.x0 && now.x1 == range.x1 && now.y0 == range.y0 && now.y1 == range.y1) {
            for (int y = range.y0; y <= range.y1; ++y)
                for (int x = range.x0; x <= range.x1; ++x)
                    for (CellEntry& held : cells_[size_t(y) * kGridSide + size_t(x)].entries())
                        if (held.label == label)
                            held = entry;
            std::memcpy(range.box, filed, sizeof filed);
            return;
        }
    }
    // Must come before range is overwritten, because the old range tells which cells hold the
    // entry. It does nothing for a label not yet filed.
    unregisterBox(label);
    if (!placeable) {
        // Compared one by one: the strict tests on an empty box (or one of
        // NaNs) do not follow its cells.
        unplaced_.push_back(label);
        range.empty = true;
        range.registered = true;
        std::memcpy(range.box, filed, sizeof filed);
        return;
    }
    // This replaces the whole record, so the registered mark and the filed box have to be set
    // after it.
    range = rangeOf(label->box);
    range.registered = true;
    std::memcpy(range.box, filed, sizeof filed);
    for (int y = range.y0; y <= range.y1; ++y)
        for (int x = range.x0; x <= range.x1; ++x)
            cells_[size_t(y) * kGridSide + size_t(x)].add(entry);
}

// The fifth entry moves the four inline ones to the vector first; from then on entries() reads
// only the vector, whose size equals count.
void LabelManager::Cell::add(const CellEntry& entry)
{
    if (!spilled && count == kInline) {
        more.assign(inline_, inline_ + count);
        spilled = true;
    }
    if (spilled)
        more.push_back(entry);
    else
        inline_[count] = entry;
    ++count;
}

// The last entry takes the place of the removed one, so entries keep no order; overlap tests only
// ask whether one exists. A spilled cell goes back to inline storage at count 0, not at four,
// which avoids copying back and forth around the limit.
void LabelManager::Cell::remove(const TextLabel* label)
{
    std::span<CellEntry> held = entries();
    auto found = std::find_if(held.begin(), held.end(), [label](const CellEntry& e) { return e.label == label; });
    if (found == held.end())
        return;
    *found = held.back();
    --count;
    if (spilled) {
        more.pop_back();
        if (count == 0)
            spilled = false;
    }
}

// Uses the cells recorded at filing, not the label's current box, which may have moved since.
// Resetting the record makes a second call harmless.
void LabelManager::unregisterBox(TextLabel* label)
{
    TextLabel::CellRange& range = label->cells;
    if (!range.registered)
        return;
    gridChanged();
    if (range.empty) {
        auto found = std::find(unplaced_.begin(), unplaced_.end(), label);
        if (found != unplaced_.end()) {
            *found = unplaced_.back();
            unplaced_.pop_back();
        }
    } else {
        for (int y = range.y0; y <= range.y1; ++y)
            for (int x = range.x0; x <= range.x1; ++x) {
                cells_[size_t(y) * kGridSide + size_t(x)].remove(label);
            }
    }
    range = TextLabel::CellRange {};
}

bool LabelManager::isOverlapped(TextLabel* label, bool moved) const
{
    // The answer stands while neither the label's box, nor the grid (a box
    // filed, moved or taken out, a listed label's alpha crossing
    // kListedAlpha), nor any label's text changed: in a still view a steady
    // label is not tested again.
    if (!moved && label->overlapVersion == gridVersion_ && label->overlapTexts == TextLabel::textChanges())
        return label->overlapped;
    // showLabel files a listed label's box after this test. If that moves the version on, the
    // label is tested once more in the next frame, and its answer holds from then on if nothing
    // else changes.
    label->overlapVersion = gridVersion_;
    label->overlapTexts = TextLabel::textChanges();
    label->overlapped = findOverlap(label);
    return label->overlapped;
}

bool LabelManager::findOverlap(const TextLabel* label) const
{
    const FloatBoxQuery& l = label->box;
    // Boxes first, from the cells' copies: the label itself is looked at
    // only for the rare box that overlaps.
    auto counts = [&](const TextLabel* other) {
        // Faint labels do not cover, nor does another label with the same group and text, such as
        // one marked deleted whose replacement is being shown.
        return other != label && other->alpha > kListedAlpha
            && !(other->groupId == label->groupId && other->text == label->text);
    };
    for (const TextLabel* other : unplaced_) {
        const FloatBoxQuery& m = other->box;
        if (m.maxX > l.minX && m.minX < l.maxX && m.maxY > l.minY && m.minY < l.maxY && counts(other))
            return true;
    }
    if (l.isEmpty())
        return false;
    const TextLabel::CellRange range = rangeOf(l);
    for (int y = range.y0; y <= range.y1; ++y)
        for (int x = range.x0; x <= range.x1; ++x)
            for (const CellEntry& m : cells_[size_t(y) * kGridSide + size_t(x)].entries())
                if (m.maxX > l.minX && m.minX < l.maxX && m.maxY > l.minY && m.minY < l.maxY && counts(m.label))
                    return true;
    return false;
}

// The label must hold no pool blocks on entry, hence releaseArrays before a repeated call: with a
// count over the pool limit, an old block would not be replaced and would be used as if it fitted.
// Without vertices or indices the draw pointers stay null.
void LabelManager::acquireArrays(TextLabel* label)
{
    const uint32_t vertexCount = uint32_t(label->vertices.size());
    const uint32_t indexCount = uint32_t(label->indices.size());
    label->drawVertices = nullptr;
    label->drawIndices = nullptr;
    if (vertexCount == 0 || indexCount == 0)
        return;
    // A pool lends at most kLargestPooled entries: a longer text draws from
    // arrays of its own, kept while their size fits.
    if (vertexCount <= kLargestPooled)
        label->vertexBlock = vertexPool_->get(vertexCount);
    if (label->vertexBlock) {
        label->drawVertices = VertexArrayPool::vertices(label->vertexBlock);
    } else {
        // An own array is replaced only when too small. One made for 600 vertices serves a later
        // text of 550, but not one of 700. This branch also serves a small text when the pool
        // gives no block.
        if (label->ownVertices && label->ownVertices->_numVerts < vertexCount) {
            label->ownVertices->release();
            label->ownVertices = nullptr;
        }
        if (!label->ownVertices) {
            label->ownVertices = igVertexArray::create();
            igVertexFormat format;
            format.word = VertexArrayPool::kVertexFormat;
            if (label->ownVertices
                && label->ownVertices->configure(&format, vertexCount, IG_GFX_USAGE_FREQUENT_UPDATES, nullptr) < 0) {
                label->ownVertices->release();
                label->ownVertices = nullptr;
            }
        }
        label->drawVertices = label->ownVertices;
    }
    if (indexCount <= kLargestPooled)
        label->indexBlock = indexPool_->get(indexCount);
    if (label->indexBlock) {
        label->drawIndices = IndexArrayPool::indices(label->indexBlock);
    } else {
        if (label->ownIndices && label->ownIndices->_numIndices < indexCount) {
            label->ownIndices->release();
            label->ownIndices = nullptr;
        }
        if (!label->ownIndices) {
            label->ownIndices = igIndexArray::create();
            if (label->ownIndices
                && label->ownIndices->configure(indexCount, IG_GFX_USAGE_WRITE_ONLY, IG_GFX_INDEX_SIZE_16_BIT, nullptr)
                    <= 0) {
                label->ownIndices->release();
                label->ownIndices = nullptr;
            }
        }
        label->drawIndices = label->ownIndices;
    }
    // Both arrays or neither: fillArrays uses both pointers unchecked. Whichever block was
    // obtained goes back to its pool, while own arrays stay with the label for another try.
    if (!label->drawVertices || !label->drawIndices) {
        releaseArrays(label);
        return;
    }
    fillArrays(label);
}

// Needs at least one vertex, since vertexCount - 1 would wrap at zero, and arrays large enough for
// the label; both callers see to this.
void LabelManager::fillArrays(TextLabel* label)
{
    const uint32_t vertexCount = uint32_t(label->vertices.size());
    const uint32_t indexCount = uint32_t(label->indices.size());
    igVertexArray* vertices = label->drawVertices;
    // The components are arrays of their own: written in one pass when the
    // array lays them out contiguously, else vertex by vertex.
    igVec3f* positions = vertices->getPositionPointer(0);
    igVec2f* coordinates = vertices->getTextureCoordPointer(0, 0);
    // With a constant step between elements, comparing the last address is enough to prove that
    // they are packed. If the last one lies elsewhere, writing through the plain pointers would
    // hit the wrong memory.
    if (positions && coordinates && vertices->getPositionPointer(vertexCount - 1) == positions + (vertexCount - 1)
        && vertices->getTextureCoordPointer(0, vertexCount - 1) == coordinates + (vertexCount - 1)) {
        for (uint32_t i = 0; i < vertexCount; ++i) {
            const TextLabel::Vertex& v = label->vertices[i];
            positions[i] = igVec3f { v.x, v.y, v.z };
            coordinates[i] = igVec2f { v.u, v.v };
        }
    } else {
        for (uint32_t i = 0; i < vertexCount; ++i) {
            const TextLabel::Vertex& v = label->vertices[i];
            vertices->setPosition(i, igVec3f { v.x, v.y, v.z });
            vertices->setTextureCoord(0, i, igVec2f { v.u, v.v });
        }
    }
    if (uint16_t* indices = label->drawIndices->editIndices16(0, 0, indexCount)) {
        std::copy_n(label->indices.data(), indexCount, indices);
        label->drawIndices->commitIndices16(0, 0, indexCount, 0);
    } else {
        for (uint32_t i = 0; i < indexCount; ++i)
            label->drawIndices->setIndex16(i, label->indices[i]);
    }
}

// The draw pointers may point into the returned blocks, so they are cleared too. Own arrays are
// kept for reuse, and a second call finds nothing to return.
void LabelManager::releaseArrays(TextLabel* label)
{
    if (label->vertexBlock)
        vertexPool_->put(label->vertexBlock);
    if (label->indexBlock)
        indexPool_->put(label->indexBlock);
    label->vertexBlock = nullptr;
    label->indexBlock = nullptr;
    label->drawVertices = nullptr;
    label->drawIndices = nullptr;
}

// The changed flag matters only for a listed label; a newly listed one gets its arrays filled in
// any case.
void LabelManager::insertLabel(TextLabel* label, bool changed)
{
    if (label->listed) {
        if (changed) {
            // Arrays that still hold the label are refilled in place.
            if (label->drawVertices && label->drawIndices && label->drawVertices->_numVerts >= label->vertices.size()
                && label->drawIndices->_numIndices >= label->indices.size() && !label->vertices.empty()
                && !label->indices.empty()) {
                fillArrays(label);
            } else {
                releaseArrays(label);
                acquireArrays(label);
            }
        }
        return; // its box was filed again when it was projected
    }
    // Higher priorities come first, and a new label goes ahead of its equals: 5 added to 9, 5, 2
    // gives 9, 5 (new), 5, 2. The place is chosen on listing and is not revised while the label
    // stays listed.
    TextLabel* position = list_.front();
    while (position && position->priority > label->priority)
        position = List::next(position);
    list_.insertBefore(position, label);
    label->listed = true;
    label->alpha = kListedAlpha; // not registered yet: registering changes the grid
    countGroup(label, +1);
    registerBox(label);
    acquireArrays(label);
}

// Does not free the label. Alpha may be written directly at the end because the box has already
// left the grid, so no other label's answer depends on it.
void LabelManager::unlinkLabel(TextLabel* label)
{
    releaseArrays(label);
    unregisterBox(label);
    if (!(label->flags & TextLabel::kDeleted))
        countGroup(label, -1);
    list_.remove(label);
    label->listed = false;
    label->alpha = 0;
}

// Takes the label through its steps for this frame and gives up at the first that fails. A return
// before kShown is set leaves a listed label to fade in draw(). A label that became invisible
// still returns true while some alpha is left, so that it is drawn fading.
bool LabelManager::showLabel(TextLabel* label, float size, uint32_t iconGid, uint32_t colour, uint32_t kind)
{
    if (!label || (label->flags & (TextLabel::kDeleted | TextLabel::kNoRoom)) || !canShow(label))
        return false;
    if (label->listed && label->groupId != label->listedGroupId) {
        // Its owner gave it another text: filed again under the new one.
        countGroup(label, -1);
        countGroup(label, +1);
    }
    GlyphCache* cache = glyphCache();
    if (!label->string && !label->text.empty() && cache) {
        // Texts past the 16-bit indices are cut, never half a surrogate pair.
        std::u16string_view text = label->text;
        if (text.size() > TextLabel::kMaxGlyphs) {
            size_t keep = TextLabel::kMaxGlyphs;
            if (text[keep - 1] >= 0xD800 && text[keep - 1] < 0xDC00)
                --keep;
            text = text.substr(0, keep);
        }
        cache->createString(cache->getDefaultFont(), text, &label->string);
        label->stringCache = cache;
    }
    float scale = size * sizeFactor_;
    // The negated test also refuses NaN. Infinity must be refused before the clamp, which would
    // turn it into kLargestScale.
    if (!(scale > 0) || !std::isfinite(scale))
        return false;
    scale = std::min(scale, kLargestScale);
    // The tolerance is relative to the new scale: from 100, a request for 104 keeps the old size
    // (4 against 5.2), one for 106 starts the change (6 against 5.3). The new scale is adopted
    // only at alpha 0, so no jump in size is seen; a label not yet visible or an immediate one
    // takes it at once.
    if (std::fabs(scale - label->scale) > kRescaleTolerance * scale) {
        setAlpha(label, (kind & TextLabel::kImmediate) ? 0.0f : label->alpha - kRescaleRate * float(frameStep));
        if (label->alpha <= 0) {
            setAlpha(label, 0);
            label->scale = scale;
            label->flags |= TextLabel::kGeometryDirty;
        }
    }
    // Billboards face the viewer: rebuilt when the view turned (a view that
    // only moves changes where they project, not their geometry), or the
    // kind or the icon changed.
    if (!(kind & TextLabel::kAlongStreet)
        && (label->builtStamp != orientationStamp_ || label->kind != kind || label->iconGid != iconGid))
        label->flags |= TextLabel::kGeometryDirty;
    label->kind = kind;
    label->anchor[0] = positionX;
    label->anchor[1] = positionY;
    label->anchor[2] = positionZ;
    label->iconGid = iconGid;
    label->colour = colour;
    // Done before the returns below, so a label without text or with hidden text still gets its
    // icon built.
    bool changed = label->buildIcon(up_, right_);
    // While the altitude changes, a label that is fully faded would not pass the visibility test,
    // so building its geometry is saved. One with alpha left goes on, to fade out.
    if (!(kind & TextLabel::kImmediate) && altitudeChange_ > kStillAltitude && label->alpha == 0)
        return false;
    if (label->text.empty() || (kind & TextLabel::kHidden))
        return false;
    if (!label->string || !cache)
        return false;
    // The call stands first in the expression: with changed first, a changed icon would
    // short-circuit it and the text geometry would not be built.
    changed = label->buildGeometry(*cache, up_, right_) || changed;
    // While the flag remains set the old stamp is kept, so the geometry does not count as built
    // for this orientation.
    if (!(label->flags & TextLabel::kGeometryDirty))
        label->builtStamp = orientationStamp_;
    bool visible = true;
    // Screen labels skip projection and the edge, size and overlap tests, so they stay visible at
    // this point.
    if (!(kind & TextLabel::kScreenLabel)) {
        bool projected = false;
        const auto originOf = labelServices().sceneOrigin;
        const Vec3d origin = originOf ? originOf() : Vec3d { 0, 0, 0 };
        // Projection is repeated only when one of its inputs differs from those remembered at the
        // last one: geometry, view, kind, anchor or scene origin.
        if (changed || label->projectedStamp != viewStamp_ || label->projectedKind != kind
            || std::memcmp(label->projectedAnchor, label->anchor, sizeof label->anchor)
            || label->projectedOrigin.x != origin.x || label->projectedOrigin.y != origin.y
            || label->projectedOrigin.z != origin.z) {
            label->project(viewProjection_, viewSizeX_, viewSizeY_, origin);
            projected = true;
            label->projectedStamp = viewStamp_;
            label->projectedKind = kind;
            std::memcpy(label->projectedAnchor, label->anchor, sizeof label->anchor);
            label->projectedOrigin = origin;
        }
        const FloatBoxQuery& box = label->box;
        // The overlap search is the costliest test and stands last, so it runs only for labels
        // that pass the others.
        visible = box.maxX > -kScreenEdge && box.minX < kScreenEdge && box.maxY > -kScreenEdge && box.minY < kScreenEdge
            && !(altitudeChange_ > kStillAltitude) && label->sizeRatio > kMinimumSizeRatio
            && !isOverlapped(label, projected);
        if (label->listed)
            registerBox(label); // others test against where it is now
    }
    if (!visible) {
        // With a frameStep of 0.05 a full label goes to 0.5 and then to 0, gone in two frames.
        setAlpha(label, std::max(0.0f, label->alpha - kHideRate * float(frameStep)));
    } else {
        // Strings are requested only for visible labels. Texture coordinates are rebuilt when
        // glyphs were placed just now, or when the label's own are dirty, absent or refer to moved
        // textures; changed then makes insertLabel refill the arrays.
        const Status status = cache->requestString(label->string, int32_t(label->priority));
        if (status == kGlyphPlacedNow
            || (status == 0
                && ((label->flags & TextLabel::kTexCoordsDirty) || label->indices.empty() || label->texturesMoved()))) {
            label->flags |= TextLabel::kTexCoordsDirty;
            label->buildTexCoords(*cache);
            changed = true;
        } else if (status != 0) {
            // Glyphs still to be rendered come in a later frame: that frame
            // is asked for, or an idle program would never show the label.
            if (status == kGlyphNotReady)
                requestLabelFrame();
            return false;
        }
        // A rescaling label that is visible gets this rise as well: at alpha 0.5 and a frameStep
        // of 0.05 it drops to 0.3 above and ends the call at 0.4.
        setAlpha(label, std::min(1.0f, label->alpha + kShowRate * float(frameStep)));
    }
    if (!(label->alpha > 0))
        return false;
    insertLabel(label, changed);
    label->flags |= TextLabel::kShown;
    // Covers fading in and fading out: frames are asked for until alpha reaches 1, or until the
    // label drops out at 0.
    if (label->alpha < 1)
        requestLabelFrame();
    return true;
}

// With a null context labels are still aged, unlinked and freed, but not drawn.
void LabelManager::draw(igVisualContext* context)
{
    GlyphCache* cache = glyphCache();
    bool faded = false;
    if (context) {
        context->setTextureEnabled(0, true);
        igMatrix44f identity;
        identity.makeIdentity();
        context->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, identity);
    }
    // One pass: labels marked deleted are freed as the pass meets them;
    // nothing drawn after them depends on them.
    for (TextLabel* label = list_.front(); label;) {
        // Read before the label is handled, because it may be unlinked or freed below.
        TextLabel* next = List::next(label);
        if (label->flags & TextLabel::kDeleted) {
            unlinkLabel(label);
            destroyLabel(label);
        } else {
            if (!(label->flags & TextLabel::kShown)) {
                setAlpha(label, label->alpha - kHideRate * float(frameStep));
                faded = true;
            }
            if (label->alpha <= 0) {
                // Only leaves the list: its owner still holds it and may show it again.
                unlinkLabel(label);
            } else {
                if (context)
                    label->draw(context, cache);
                // Cleared for the next frame, in which the owner must ask again or the label
                // starts to fade.
                label->flags &= ~TextLabel::kShown;
            }
        }
        label = next;
    }
    if (faded)
        requestLabelFrame();
    if (context)
        context->setTextureEnabled(0, false);
    positionX = positionY = positionZ = 0.0;
}
