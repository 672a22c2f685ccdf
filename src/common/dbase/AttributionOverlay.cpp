/*
 * Ranks the visible providers, gives them lasting places in a small slot table, and draws each
 * occupied slot as a line of text. update changes only which provider a slot holds and drops the
 * labels of those that left; draw looks up the text by provider, makes missing labels and works
 * out their positions from the current settings. The slot table is the only link between the two,
 * so draw shows whatever the last successful update left there.
 */
#include "common/dbase/AttributionOverlay.h"

#include "common/base/Matrix44d.h"
#include "common/dbase/GlyphCache.h"
#include "common/dbase/LabelServices.h"
#include "common/registry/Value.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <algorithm>
#include <vector>

namespace {

AttributionOverlay* globalOverlay = nullptr;

constexpr double kIdentity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

// The label kind of a horizontal justification; values outside the four
// centre the text.
uint32_t justifyKind(int32_t justifyX)
{
    switch (justifyX) {
    case 0:
        return TextLabel::kRight; // text starts right of x0
    case 2:
        return TextLabel::kLeft; // text ends left of x0
    case 3:
        return 0;
    default:
        return TextLabel::kCentred;
    }
}

} // namespace

AttributionOverlay::AttributionOverlay()
    : manager_(std::make_unique<LabelManager>())
{
    manager_->setPosition(0, 0, 0);
}

AttributionOverlay::~AttributionOverlay()
{
    // The manager goes with the overlay: a listed label marked deleted would
    // only wait for a draw that never comes.
    for (Slot& slot : slots_) {
        manager_->freeLabel(slot.label);
        slot = Slot {};
    }
}

bool AttributionOverlay::update()
{
    const LabelServices& services = labelServices();
    std::vector<ProviderCopyright> records;
    if (!services.visibleCopyrights || !services.visibleCopyrights(records) || records.empty())
        return false;
    // This runs after the test for no records, so when every text is empty the list ends up empty
    // here, all slots are cleared and the result is still true.
    std::erase_if(records, [](const ProviderCopyright& record) { return record.text.empty(); });
    // Lower priority numbers come first, then higher visible counts; the stable sort keeps full
    // ties in the order the service gave them.
    std::stable_sort(records.begin(), records.end(), [](const ProviderCopyright& a, const ProviderCopyright& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.visibleCount > b.visibleCount;
    });
    // The cut comes before the slots are matched, so a provider ranked fifth loses its line even
    // though its data is still visible.
    if (records.size() > size_t(kLines))
        records.resize(kLines);
    std::vector<bool> placed(records.size(), false);
    for (Slot& slot : slots_) {
        if (slot.provider < 0)
            continue;
        auto found = std::find_if(records.begin(), records.end(),
            [&](const ProviderCopyright& record) { return record.provider == slot.provider; });
        if (found != records.end()) {
            placed[size_t(found - records.begin())] = true;
            continue;
        }
        slot.provider = -1;
        // The slot forgets its label, so the next provider placed here gets a new one with its own
        // text.
        if (slot.label) {
            slot.label->alpha = 0;
            manager_->disposeLabel(slot.label);
            slot.label = nullptr;
        }
    }
    // Free slots are filled from the top with the unplaced records in rank order, and kept lines
    // do not move. If A, B, C, D lose B and gain a top-ranked E, the lines become A, E, C, D.
    size_t next = 0;
    for (Slot& slot : slots_) {
        if (slot.provider >= 0)
            continue;
        while (next < records.size() && placed[next])
            ++next;
        if (next == records.size())
            break;
        slot.provider = records[next].provider;
        placed[next] = true;
    }
    return true;
}

void AttributionOverlay::draw(igVisualContext* context)
{
    const LabelServices& services = labelServices();
    GlyphCache* cache = manager_->glyphCache();
    if (!services.providerCopyright || !cache || !context)
        return;
    double matrix[16];
    std::copy_n(kIdentity, 16, matrix);
    if (services.orthoPerspMatrix)
        if (auto* ortho = static_cast<const Matrix44d*>(services.orthoPerspMatrix->getPtr()))
            std::copy_n(ortho->m, 16, matrix);
    igMatrix44f projection;
    for (int i = 0; i < 16; ++i)
        projection.m[i] = float(matrix[i]);
    // Half the view size in pixels times the projection's axis scale. With an 800 pixel view and
    // an identity projection hx is 400, so a position of -1 gives x0 = -400 / k, which the k / hx
    // scale below turns back into -1, the left edge.
    const float hx = float(labelSettingInt(services.viewSizeX, 800)) * projection.m[0] / 2;
    const float hy = float(labelSettingInt(services.viewSizeY, 600)) * projection.m[5] / 2;
    // Both values are divisors in the scale matrix below.
    if (!(hx != 0) || !(hy != 0))
        return;
    const float s = std::max(labelSettingFloat(services.copyrightScale, 1), kSmallestScale);
    cache->getDefaultFont();
    const float cell = cache->cellHeight();
    // k is the number of pixels per label unit. A cell of 32 units at scale 1 gives k = 0.5, so
    // lines lie 30 units, or 15 pixels, apart.
    const float k = kCellPixels * s / cell;
    const float line = kLinePixels * s / k;
    const int32_t justifyY = labelSettingInt(services.copyrightJustifyY, 0);
    // Slot 3 sits at y0 and the others stack upwards, so 1 lowers the block by two lines and 2 by
    // four, which puts the top line one line below the set position. Other values raise it by half
    // a cell.
    const float j = justifyY == 1 ? -2 * line : justifyY == 2 ? -4 * line : cell / 2;
    const float y0 = labelSettingFloat(services.copyrightPosY, -1) * hy / k + j;
    const float x0 = labelSettingFloat(services.copyrightPosX, 0) * hx / k;
    const uint32_t kind = justifyKind(labelSettingInt(services.copyrightJustifyX, 1)) | TextLabel::kImmediate
        | TextLabel::kScreenLabel | TextLabel::kScreenUnits;
    const double up[3] = { 0, 1, 0 }, right[3] = { 1, 0, 0 };
    const double* camera = services.cameraMatrix ? services.cameraMatrix() : nullptr;
    manager_->setView(camera ? camera : kIdentity, 1, up, right, 1);

    // Which slots are drawn, and at which height.
    int first = 0, last = kLines - 1;
    const bool singleLine = labelSettingBool(services.singleLineCopyright, false);
    if (singleLine) {
        int best = -1;
        int32_t bestPriority = 0;
        for (int i = 0; i < kLines; ++i) {
            std::u16string text;
            int32_t priority = 0;
            if (slots_[i].provider >= 0 && services.providerCopyright(slots_[i].provider, text, priority)
                && (best < 0 || priority > bestPriority)) {
                best = i;
                bestPriority = priority;
            }
        }
        // An empty range, so the loop below draws nothing.
        if (best < 0)
            first = kLines, last = -1;
        else
            first = last = best;
    }
    for (int i = first; i <= last; ++i) {
        Slot& slot = slots_[i];
        std::u16string text;
        int32_t priority = 0;
        if (slot.provider < 0 || !services.providerCopyright(slot.provider, text, priority))
            continue;
        const float y = singleLine ? y0 : y0 + float(kLines - 1 - i) * line;
        const double offset[3] = { x0, y, 0 }, anchor[3] = { 0, 0, 0 };
        // An existing label is set again only when its height differs, as when single-line mode
        // moves slot 0 from y0 + 3 lines to y0.
        if (!slot.label) {
            slot.label = manager_->createLabel();
            slot.label->set(offset, nullptr, text, anchor, TextLabel::kCentred);
        } else if (slot.label->offset[1] != y) {
            slot.label->set(offset, nullptr, text, anchor, TextLabel::kCentred);
        }
        manager_->showLabel(slot.label, 1.0f, 0, 0xffffffff, kind);
    }

    igMatrix44f scale;
    scale.makeScale(igVec3f { k / hx, k / hy, 1 });
    // Every early return lies above this point, so the pushes and pops stay paired.
    context->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, scale);
    context->pushMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
    context->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, projection);
    // With depth testing off the scene cannot hide the text; the caller's settings are put back
    // after the draw.
    const bool depthTest = context->getDepthTestEnabled();
    const bool depthWrite = context->getDepthWriteEnabled();
    context->setDepthTestEnabled(false);
    context->setDepthWriteEnabled(false);
    manager_->draw(context);
    context->setDepthTestEnabled(depthTest);
    context->setDepthWriteEnabled(depthWrite);
    context->popMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}

AttributionOverlay* createAttributionOverlay()
{
    // A repeated call returns the existing overlay with its slots intact.
    if (!globalOverlay)
        globalOverlay = new AttributionOverlay;
    return globalOverlay;
}

void destroyAttributionOverlay()
{
    delete globalOverlay;
    // Clearing the pointer makes a second destroy harmless and lets a later create build a new
    // overlay.
    globalOverlay = nullptr;
}

AttributionOverlay* attributionOverlay()
{
    return globalOverlay;
}
