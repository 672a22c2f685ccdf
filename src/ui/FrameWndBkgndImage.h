// The skin of the main window: four corners and four edges from the bundle
// around a solid background, drawn for any size, and the window shape that
// cuts away the magenta parts of the corners (made from cut-outs computed
// once, not from a pixel scan). ImageGroup is the image of several images.
#pragma once

#include "ui/GdiHolders.h"
#include "ui/SkinImage.h"

#include <array>
#include <memory>
#include <vector>

namespace ui {

constexpr int kUnsetImageSize = int(0x80000000);
constexpr win::COLORREF kSkinColorKey = 0xFF00FF;

// A SkinImage that owns member images and draws them all in one rectangle.
class ImageGroup : public SkinImage {
public:
    explicit ImageGroup(size_t slots = 0);
    ~ImageGroup() override;

    bool IsValid() const override;
    // The explicit size per axis when set, else the largest member's.
    win::SIZE GetSize() const override;
    bool Draw(win::HDC dc, const win::RECT& rect, bool usePalette) override;
    bool Blit(DrawContext& context) override; // a group has no pixels of its own: false

    // The member at `index` (null when empty or out of range).
    SkinImage* member(size_t index) const;
    void setMember(size_t index, std::unique_ptr<SkinImage> image);
    size_t memberCount() const { return members_.size(); }
    void setExplicitSize(int cx, int cy) { explicitSize_ = { cx, cy }; }

protected:
    std::vector<std::unique_ptr<SkinImage>> members_;
    win::SIZE explicitSize_ { kUnsetImageSize, kUnsetImageSize };
};

// Members: corners top-left, top-right, bottom-right, bottom-left, then the
// edges top, right, bottom, left.
class CFrameWndBkgndImage : public ImageGroup {
public:
    static constexpr size_t kMembers = 8;
    // 0xFFFFFFFF as the background draws no fill; ids are bundle image ids (low 16 bits used).
    CFrameWndBkgndImage(win::COLORREF background, const std::array<win::UINT, kMembers>& ids);
    // The same with member images given (tests, other skins); null members leave holes.
    CFrameWndBkgndImage(win::COLORREF background, std::array<std::unique_ptr<SkinImage>, kMembers> images);

    win::HRGN CreateRegion(win::SIZE size, win::COLORREF key, int tolerance) override;
    // The window shape for `size`: the corners' cut-outs and the side strips
    // removed from the rectangle; other keys or tolerances scan the drawn frame.
    win::HRGN CreateMaskRegion(win::SIZE size, win::COLORREF key, int tolerance);
    // Always true; later GetSize answers the rectangle's size.
    bool Draw(win::HDC dc, const win::RECT& rect, bool usePalette) override;

    // Corner i's part outside the window, in the corner's coordinates (null when it did not load).
    win::HRGN cornerCutOut(size_t corner) const { return cutOuts_[corner].get(); }

private:
    void placeMembers();
    win::SIZE memberSize(size_t index) const;

    win::COLORREF background_;
    std::array<RegionObject, 4> cutOuts_;
};

} // namespace ui
