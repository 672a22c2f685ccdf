#include "ui/FrameWndBkgndImage.h"

namespace ui {

ImageGroup::ImageGroup(size_t slots)
    : members_(slots)
{
}

ImageGroup::~ImageGroup() = default;

bool ImageGroup::IsValid() const
{
    for (const auto& member : members_)
        if (member && member->IsValid())
            return true;
    return false;
}

win::SIZE ImageGroup::GetSize() const
{
    return explicitSize_;
}

bool ImageGroup::Draw(win::HDC, const win::RECT&, bool)
{
    return false;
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
    if (index >= members_.size())
        members_.resize(index + 1);
    members_[index] = std::move(image);
}

CFrameWndBkgndImage::CFrameWndBkgndImage(win::COLORREF background, const std::array<win::UINT, kMembers>&)
    : ImageGroup(kMembers)
    , background_(background)
{
}

CFrameWndBkgndImage::CFrameWndBkgndImage(win::COLORREF background, std::array<std::unique_ptr<SkinImage>, kMembers>)
    : ImageGroup(kMembers)
    , background_(background)
{
}

win::HRGN CFrameWndBkgndImage::CreateRegion(win::SIZE size, win::COLORREF key, int tolerance)
{
    return CreateMaskRegion(size, key, tolerance);
}

win::HRGN CFrameWndBkgndImage::CreateMaskRegion(win::SIZE, win::COLORREF, int)
{
    return nullptr;
}

bool CFrameWndBkgndImage::Draw(win::HDC, const win::RECT&, bool)
{
    return true;
}

} // namespace ui
