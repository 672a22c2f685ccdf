#include "ui/ActivityButton.h"

#include "common/registry/Value.h"
#include "ui/GifPicture.h"
#include "ui/SkinImage.h"

#include <fstream>
#include <vector>

namespace ui {

using namespace win;

namespace {

constexpr size_t kMaxAnimationBytes = 4 << 20; // far above any indicator animation

std::unique_ptr<GifPicture> loadAnimation()
{
    auto path = findFileResource(skinResourceModule(), FileResourceKind::gif, CActivityButton::kAnimationResourceId);
    if (!path)
        return nullptr;
    std::ifstream in(*path, std::ios::binary | std::ios::ate);
    if (!in)
        return nullptr;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size_t(size) > kMaxAnimationBytes)
        return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return nullptr;
    auto picture = std::make_unique<GifPicture>();
    picture->load(bytes.data(), bytes.size()); // a damaged tail keeps the frames before it
    return picture;
}

} // namespace

CActivityButton::CActivityButton(int id0, int id1, int id2, int id3)
    : CActivityButton(id0, id1, id2, id3, loadAnimation())
{
}

CActivityButton::CActivityButton(int id0, int id1, int id2, int id3, std::unique_ptr<GifPicture> picture)
    : CBitmapButton(id0, id1, id2, id3)
    , picture_(std::move(picture))
{
    if (picture_)
        picture_->setCurrentFrame(0);
}

CActivityButton::~CActivityButton() = default;

void CActivityButton::NextFrame()
{
    // A picture without frames has nothing to show or step.
    if (!picture_ || picture_->frameCount() == 0)
        return;
    stopped_ = false;
    DrawFrame(nullptr);
    picture_->step();
}

void CActivityButton::StopAnimation()
{
    if (!picture_ || stopped_)
        return;
    picture_->setCurrentFrame(0);
    DrawFrame(nullptr);
    stopped_ = true;
}

void CActivityButton::DrawFrame(HDC dc)
{
    if (!picture_ || !m_hWnd)
        return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int x = client.right - kFrameRightInset;
    HDC target = dc ? dc : GetDC(m_hWnd);
    if (!target)
        return;
    picture_->drawFrame(target, x, kFrameTop, picture_->screenWidth(), picture_->screenHeight());
    if (!dc)
        ReleaseDC(m_hWnd, target);
}

bool CActivityButton::PaintImage(HDC dc, const RECT& rect)
{
    const bool drawn = CBitmapButton::PaintImage(dc, rect);
    DrawFrame(dc); // the indicator stays over a repainted button
    return drawn;
}

void CActivityButton::SetState(int state, bool redraw)
{
    CBitmapButton::SetState(state, redraw);
    // The setting knows normal, hot and pressed (0..2): a checked button
    // shows as pressed, a disabled or mixed one as normal.
    const int shown = state_ == checked ? pressed : (state_ >= normal && state_ <= pressed ? state_ : normal);
    mwValue* setting = findValue(u"gui.logoBtnState");
    if (setting && setting->getInt() != shown)
        setting->setInt(shown); // setInt notifies the watchers
}

} // namespace ui
