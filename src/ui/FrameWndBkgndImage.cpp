/*
 * Draws a window frame from eight member images and derives the window's shape from the same
 * corners. Both constructors fill the members and then run placeMembers, which sets the alignment
 * flags and stores one cut-out region per corner. Draw fills the background, then the corners,
 * then tiles the edges between them. CreateMaskRegion moves copies of the stored cut-outs to the
 * corners of the requested size, so that a resize needs no new pixel scan for the skin colour key.
 * ImageGroup supplies the member storage, in which null entries are allowed and skipped.
 */
#include "ui/FrameWndBkgndImage.h"

#include <algorithm>

namespace ui {

namespace {

// The corners must stay first and in this order: loops run from kTopLeft to kBottomLeft, and the
// same values index cutOuts_, which has only four entries.
enum Member : size_t { kTopLeft, kTopRight, kBottomRight, kBottomLeft, kTopEdge, kRightEdge, kBottomEdge, kLeftEdge };

// Indexed by Member. Each corner is drawn with the whole frame rectangle, so these flags, not the
// rectangle, tell the corners apart.
constexpr std::array<uint32_t, CFrameWndBkgndImage::kMembers> kMemberFlags = {
    0,
    kImageAlignRight,
    kImageAlignRight | kImageAlignBottom,
    kImageAlignBottom,
    0,
    kImageAlignRight,
    kImageAlignBottom,
    0,
};

// Removes (left, top, right, bottom) from `region`; an empty rectangle removes nothing.
bool subtractRect(win::HRGN region, int left, int top, int right, int bottom)
{
    // Reached when two corners leave no room between them: in a frame 100 wide, corners of 60 each
    // give left 60 and right 40. That counts as success.
    if (right <= left || bottom <= top)
        return true;
    win::HRGN strip = win::CreateRectRgn(left, top, right, bottom);
    if (!strip)
        return false;
    bool ok = win::CombineRgn(region, region, strip, win::RGN_DIFF) != win::RGN_ERROR;
    // CombineRgn stores its result in region and does not take over strip, so strip is deleted
    // whether or not the combination worked.
    win::DeleteObject(strip);
    return ok;
}

} // namespace

ImageGroup::ImageGroup(size_t slots)
    : members_(slots)
{
}

ImageGroup::~ImageGroup() = default;

bool ImageGroup::IsValid() const
{
    // One valid member is enough; a group with no members, or only null ones, is invalid.
    return std::any_of(members_.begin(), members_.end(), [](const auto& m) { return m && m->IsValid(); });
}

win::SIZE ImageGroup::GetSize() const
{
    win::SIZE largest;
    for (const auto& m : members_) {
        if (!m)
            continue;
        win::SIZE size = m->GetSize();
        largest.cx = std::max(largest.cx, size.cx);
        largest.cy = std::max(largest.cy, size.cy);
    }
    // Each axis is decided separately: an explicit size of 100 by unset, with members up to 60
    // high, gives 100 x 60.
    return { explicitSize_.cx != kUnsetImageSize ? explicitSize_.cx : largest.cx,
        explicitSize_.cy != kUnsetImageSize ? explicitSize_.cy : largest.cy };
}

bool ImageGroup::Draw(win::HDC dc, const win::RECT& rect, bool usePalette)
{
    // Later members are drawn even after one has failed; the result is true once at least one of
    // them succeeded.
    bool any = false;
    for (const auto& m : members_)
        if (m && m->Draw(dc, rect, usePalette))
            any = true;
    return any;
}

bool ImageGroup::Blit(DrawContext&)
{
    return false;
}

SkinImage* ImageGroup::member(size_t index) const
{
    return index < members_.size() ? members_[index].get() : nullptr;
}

void ImageGroup::setMember(size_t index, std::unique_ptr<SkinImage> image)
{
    // Growing fills the slots in between with null. Assigning destroys the image held before, so
    // pointers obtained earlier from member() for this index become invalid.
    if (index >= members_.size())
        members_.resize(index + 1);
    members_[index] = std::move(image);
}

CFrameWndBkgndImage::CFrameWndBkgndImage(win::COLORREF background, const std::array<win::UINT, kMembers>& ids)
    : ImageGroup(kMembers)
    , background_(background)
{
    for (size_t i = 0; i < kMembers; ++i)
        members_[i] = loadResourceImage(ids[i] & 0xFFFF);
    // Has to follow the loop, since the flags and cut-outs are taken from the members present at
    // this moment.
    placeMembers();
}

CFrameWndBkgndImage::CFrameWndBkgndImage(
    win::COLORREF background, std::array<std::unique_ptr<SkinImage>, kMembers> images)
    : ImageGroup(kMembers)
    , background_(background)
{
    for (size_t i = 0; i < kMembers; ++i)
        members_[i] = std::move(images[i]);
    placeMembers();
}

void CFrameWndBkgndImage::placeMembers()
{
    for (size_t i = 0; i < kMembers; ++i)
        if (members_[i])
            members_[i]->setFlags(kMemberFlags[i]);
    for (size_t corner = kTopLeft; corner <= kBottomLeft; ++corner) {
        SkinImage* image = members_[corner].get();
        if (!image)
            continue;
        const win::SIZE size = image->GetSize();
        // Starts as the corner's full rectangle; subtracting the opaque region below leaves just
        // the keyed part. Negative sizes are clamped to 0.
        cutOuts_[corner].attach(win::CreateRectRgn(0, 0, std::max(size.cx, 0), std::max(size.cy, 0)), true);
        // The corner is drawn alone at the origin, its flags aside, to find its opaque pixels.
        const uint32_t flags = image->flags();
        image->setFlags(0);
        win::HRGN opaque = image->CreateRegion(size, kSkinColorKey, 0);
        // Restored before any early exit, or Draw would place this corner without its alignment.
        image->setFlags(flags);
        if (!opaque) {
            cutOuts_[corner].attach(win::CreateRectRgn(0, 0, 0, 0), true); // unknown shape: cut nothing
            continue;
        }
        // A failed combination leaves the corner with what was made (debug trace only).
        win::CombineRgn(cutOuts_[corner].get(), cutOuts_[corner].get(), opaque, win::RGN_DIFF);
        win::DeleteObject(opaque);
    }
}

win::SIZE CFrameWndBkgndImage::memberSize(size_t index) const
{
    const SkinImage* image = member(index);
    // A missing member counts as 0 x 0, so the neighbouring strips run on to the frame's border.
    return image ? image->GetSize() : win::SIZE {};
}

win::HRGN CFrameWndBkgndImage::CreateRegion(win::SIZE size, win::COLORREF key, int tolerance)
{
    return CreateMaskRegion(size, key, tolerance);
}

win::HRGN CFrameWndBkgndImage::CreateMaskRegion(win::SIZE size, win::COLORREF key, int tolerance)
{
    // The stored cut-outs were made for exactly this key and zero tolerance, so they cannot answer
    // any other request.
    if (key != kSkinColorKey || tolerance != 0)
        return SkinImage::CreateRegion(size, key, tolerance);
    const int cx = size.cx, cy = size.cy;
    win::HRGN region = win::CreateRectRgn(0, 0, std::max(cx, 0), std::max(cy, 0));
    if (!region)
        return nullptr;
    win::SIZE s[4];
    for (size_t i = 0; i < 4; ++i)
        s[i] = memberSize(i);
    // Top-left position of each corner in the frame. For a frame of 800 x 600 and a bottom-right
    // corner of 20 x 30, place[2] is (780, 570).
    const win::POINT place[4] = { { 0, 0 }, { cx - s[1].cx, 0 }, { cx - s[2].cx, cy - s[2].cy }, { 0, cy - s[3].cy } };
    for (size_t i = 0; i < 4; ++i) {
        if (win::HRGN cut = cutOuts_[i].get()) {
            win::HRGN moved = win::CreateRectRgn(0, 0, 0, 0);
            // Works on a copy because OffsetRgn shifts a region in place; moving the stored
            // cut-out would misplace it for the next size.
            if (moved && win::CombineRgn(moved, cut, nullptr, win::RGN_COPY) != win::RGN_ERROR) {
                win::OffsetRgn(moved, place[i].x, place[i].y);
                win::CombineRgn(region, region, moved, win::RGN_DIFF); // a failure is only traced
            }
            if (moved)
                win::DeleteObject(moved);
        }
        // The edge bitmaps are keyed along the outside: the strip after each corner.
        switch (i) {
        case kTopLeft:
            // The strips are 2 pixels deep at the top and right, 4 at the bottom and 1 at the
            // left. With a width of 800 and top corners 20 and 30 wide, this one covers x 20 to
            // 770 and y 0 to 2.
            subtractRect(region, s[0].cx, 0, cx - s[1].cx, 2);
            break;
        case kTopRight:
            subtractRect(region, cx - 2, s[1].cy, cx, cy - s[2].cy);
            break;
        case kBottomRight:
            subtractRect(region, s[3].cx, cy - 4, cx - s[2].cx, cy);
            break;
        case kBottomLeft:
            subtractRect(region, 0, s[0].cy, 1, cy - s[3].cy);
            break;
        }
    }
    // The region is not kept here; it passes to the caller, who has to delete it.
    return region;
}

bool CFrameWndBkgndImage::Draw(win::HDC dc, const win::RECT& rect, bool usePalette)
{
    explicitSize_ = { rect.right - rect.left, rect.bottom - rect.top };
    BrushObject brush;
    brush.setColor(background_);
    // Comes before the members, as a later fill would paint over them. The brush is released by
    // its holder when Draw returns.
    if (dc && brush.get())
        win::FillRect(dc, rect, brush.get());
    for (size_t corner = kTopLeft; corner <= kBottomLeft; ++corner)
        if (SkinImage* image = member(corner))
            image->Draw(dc, rect, usePalette);
    const win::SIZE s0 = memberSize(kTopLeft), s1 = memberSize(kTopRight), s2 = memberSize(kBottomRight),
                    s3 = memberSize(kBottomLeft);
    struct Strip {
        size_t member;
        bool horizontal;
        win::RECT rect;
    };
    // Each rectangle is shortened only along its tiling direction, to stay between the two
    // adjoining corners. Across it the full frame extent remains, and the member's alignment flag
    // selects the side.
    const Strip strips[] = {
        { kTopEdge, true, { rect.left + s0.cx, rect.top, rect.right - s1.cx, rect.bottom } },
        { kRightEdge, false, { rect.left, rect.top + s1.cy, rect.right, rect.bottom - s2.cy } },
        { kBottomEdge, true, { rect.left + s3.cx, rect.top, rect.right - s2.cx, rect.bottom } },
        { kLeftEdge, false, { rect.left, rect.top + s0.cy, rect.right, rect.bottom - s3.cy } },
    };
    for (const Strip& strip : strips)
        if (SkinImage* edge = member(strip.member))
            edge->DrawTiled(strip.horizontal, dc, strip.rect, usePalette);
    return true;
}

} // namespace ui
