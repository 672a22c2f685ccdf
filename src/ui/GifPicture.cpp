#include "ui/GifPicture.h"

namespace ui {

const win::BITMAPINFO* GifFrame::info() const
{
    return header.empty() ? nullptr : reinterpret_cast<const win::BITMAPINFO*>(header.data());
}

GifPicture::GifPicture() = default;
GifPicture::~GifPicture() = default;

bool GifPicture::load(const uint8_t*, size_t)
{
    clear();
    return false;
}

void GifPicture::clear()
{
    frames_.clear();
    palette_.clear();
    frameCount_ = 0;
    currentFrame_ = 0;
    capacity_ = 0;
}

bool GifPicture::drawFrame(win::HDC, int, int, int, int)
{
    return false;
}

win::UINT GifPicture::realizePalette(win::HDC, bool, bool)
{
    return 0;
}

void GifPicture::step()
{
    if (frameCount_ > 0)
        currentFrame_ = (currentFrame_ + 1) % frameCount_;
}

void GifPicture::setCurrentFrame(int index)
{
    if (index >= 0 && index < frameCount_)
        currentFrame_ = index;
}

const GifFrame* GifPicture::frame(size_t index) const
{
    return index < frames_.size() ? frames_[index].get() : nullptr;
}

GifImage::GifImage() = default;

win::SIZE GifImage::GetSize() const
{
    return { picture.screenWidth(), picture.screenHeight() };
}

bool GifImage::Blit(DrawContext&)
{
    return false;
}

void GifImage::step()
{
    picture.step();
}

} // namespace ui
