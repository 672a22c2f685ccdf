/*
 * Picks the window format nearest a request, working only on the records handed in. Formats unfit
 * for a window are dropped, then each attribute gets a target: the closest value found among the
 * candidates. A candidate that meets all targets wins at once; otherwise the list is narrowed
 * attribute by attribute. Both steps rest on isCloserDifference, and ties go to the earlier format
 * because order is kept throughout.
 */
#include "platform/glx/PixelFormatChoice.h"

#include <array>

// The sign matters: negative is a shortfall, positive a surplus. Starting from kNoDifference,
// which acts as a huge shortfall, differences of -8, 16, 8 and 0 would each in turn replace the
// last.
bool isCloserDifference(int difference, int best)
{
    if (best == 0)
        return false;
    if (difference == 0)
        return true;
    if (difference > 0)
        return best < 0 || difference < best;
    return best < 0 && difference > best;
}

std::vector<size_t> filterByCloseness(std::span<const int> values, int target)
{
    std::vector<size_t> closest;
    int best = kNoDifference;
    for (size_t i = 0; i < values.size(); ++i) {
        int difference = values[i] - target;
        if (isCloserDifference(difference, best)) {
            best = difference;
            closest.clear();
        }
        // Runs after the update, so a new best adds itself and equals join it: values 24, 16, 32,
        // 24 against 20 give positions 0 and 3.
        if (difference == best)
            closest.push_back(i);
    }
    return closest;
}

bool isWindowCandidate(const PixelFormatDescription& format)
{
    return format.rgba && format.doubleBuffer && format.drawToWindow && format.visualId != 0 && !format.stereo
        && !format.slow;
}

namespace {

// The attributes the choice compares, in the order the targets are found.
enum Attribute { kStencil, kDepth, kAlpha, kColor, kAttributeCount };

int attributeOf(const PixelFormatDescription& format, Attribute attribute)
{
    switch (attribute) {
    case kStencil:
        return format.stencilBits;
    case kDepth:
        return format.depthBits;
    case kAlpha:
        return format.alphaBits;
    case kColor:
        return format.colorBits;
    default:
        return 0;
    }
}

int wantedOf(const PixelFormatRequest& request, Attribute attribute)
{
    switch (attribute) {
    case kStencil:
        return request.stencilBits;
    case kDepth:
        return request.depthBits;
    case kAlpha:
        return request.alphaBits;
    case kColor:
        return request.colorBits;
    default:
        return 0;
    }
}

} // namespace

int chooseClosestPixelFormat(std::span<const PixelFormatDescription> formats, const PixelFormatRequest& request)
{
    std::vector<const PixelFormatDescription*> candidates;
    for (const PixelFormatDescription& format : formats)
        if (isWindowCandidate(format))
            candidates.push_back(&format);
    if (candidates.empty())
        return 0;

    // The closest value each attribute can have among the candidates.
    std::array<int, kAttributeCount> targets {};
    for (int a = 0; a < kAttributeCount; ++a) {
        Attribute attribute = static_cast<Attribute>(a);
        int wanted = wantedOf(request, attribute);
        int best = kNoDifference;
        for (const PixelFormatDescription* candidate : candidates) {
            int difference = attributeOf(*candidate, attribute) - wanted;
            if (isCloserDifference(difference, best))
                best = difference;
            if (best == 0)
                break;
        }
        // Adding the signed difference back gives a value some candidate has: 24 wanted and a best
        // of 8 make 32.
        targets[a] = wanted + best;
    }

    // Targets are found separately and may come from different formats. With stencil 8 and depth
    // 24 wanted, formats of 8 and 16 or 0 and 24 set targets of 8 and 24 that neither meets.
    for (const PixelFormatDescription* candidate : candidates) {
        bool meetsAll = true;
        for (int a = 0; a < kAttributeCount; ++a)
            meetsAll = meetsAll && attributeOf(*candidate, static_cast<Attribute>(a)) == targets[a];
        if (meetsAll)
            return candidate->index;
    }

    // No candidate meets every target: narrow by each attribute in turn, the
    // stencil first and the colour last, so the earlier attributes weigh more.
    constexpr std::array<Attribute, kAttributeCount> kNarrowingOrder { kStencil, kAlpha, kDepth, kColor };
    std::vector<const PixelFormatDescription*> survivors = candidates;
    for (Attribute attribute : kNarrowingOrder) {
        std::vector<int> values;
        values.reserve(survivors.size());
        for (const PixelFormatDescription* survivor : survivors)
            values.push_back(attributeOf(*survivor, attribute));
        std::vector<const PixelFormatDescription*> closer;
        // The format holding this target may have gone in an earlier round, so closeness is
        // applied again and not plain equality. In a list of 8/16 and 0/24 stencil/depth formats,
        // the stencil round can leave only the first, whose depth of 16 then survives.
        for (size_t position : filterByCloseness(values, targets[attribute]))
            closer.push_back(survivors[position]);
        survivors = std::move(closer);
    }
    // The targets come from the candidates themselves, so at least one
    // survives each narrowing.
    return survivors.empty() ? candidates.front()->index : survivors.front()->index;
}
