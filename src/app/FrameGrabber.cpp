/*
 * Saves finished frames as numbered image files. The constructor looks up the settings, endFrame
 * sizes the picture and reads its pixels back from GL, and writeFramePpm stores them; its result
 * decides whether the frame counter moves on.
 */
#include "app/FrameGrabber.h"

#include "app/AppSettings.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/registry/Value.h"
#include "platform/gl/GlApi.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kLargestSide = 16384; // larger than any window the program opens

// A null root gives null settings, and endFrame then records nothing.
mwValue* grabberSetting(mwValue* root, const char16_t* path)
{
    return root != nullptr ? root->find(path) : nullptr;
}

} // namespace

FrameGrabber::FrameGrabber(mwValue* root)
    : root_(root)
    , capture_(grabberSetting(root, u"frameGrabber.capture"))
    , recordPath_(grabberSetting(root, u"frameGrabber.recordPath"))
{
}

void FrameGrabber::endFrame()
{
    if (capture_ == nullptr || capture_->kind() != mwKind::Bool || !capture_->getBool())
        return;
    // The right edge of whichever area reaches further; the height does the same upwards. A view
    // from 100 with size 500 above a band from 0 with size 100 gives 600.
    const int width
        = static_cast<int>(std::max(settingNumber(root_, u"view.orgx", 0) + settingNumber(root_, u"view.sizex", 0),
            settingNumber(root_, u"gui.orgx", 0) + settingNumber(root_, u"gui.sizex", 0)));
    const int height
        = static_cast<int>(std::max(settingNumber(root_, u"view.orgy", 0) + settingNumber(root_, u"view.sizey", 0),
            settingNumber(root_, u"gui.orgy", 0) + settingNumber(root_, u"gui.sizey", 0)));
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
        return;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // GL pads rows to 4 bytes by default: a 5-pixel row of 15 bytes would take 16 and overrun the
    // tightly sized buffer.
    gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl().ReadBuffer(GL_BACK);
    gl().ReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::string folder = ".";
    if (recordPath_ != nullptr && recordPath_->kind() == mwKind::String && recordPath_->getString() != nullptr
        && recordPath_->getString()[0] != 0)
        folder = toUtf8(recordPath_->getString());
    // Frame 7 becomes "/frame00007.ppm"; numbers above 99999 just grow longer and still fit.
    char name[32];
    std::snprintf(name, sizeof name, "/frame%05u.ppm", frames_);
    // A frame that failed keeps its number, so the recorded frames stay a run.
    if (writeFramePpm(folder + name, width, height, rgb))
        ++frames_;
}

bool writeFramePpm(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    const size_t row = static_cast<size_t>(width) * 3;
    if (width <= 0 || height <= 0 || rgb.size() < row * static_cast<size_t>(height))
        return false;
    // Truncates an existing file, so a retry under the same number replaces the failed attempt.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        logPrintf(gErrorChannel, u"cannot write the frame %S: %S\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool written = std::fprintf(file, "P6\n%d %d\n255\n", width, height) > 0;
    for (int y = height - 1; y >= 0 && written; --y)
        written = std::fwrite(&rgb[static_cast<size_t>(y) * row], 1, row, file) == row;
    // Buffered bytes reach the disk only at the close: its failure (a full
    // disk) loses the frame as surely as a short write.
    int error = written ? 0 : errno;
    // The close runs even after a failed write, whose errno was saved first because the close may
    // change it.
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        logPrintf(gErrorChannel, u"cannot write the frame %S: %S\n", path.c_str(), std::strerror(error));
    return written;
}
