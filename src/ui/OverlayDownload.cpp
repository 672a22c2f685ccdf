/*
 * Downloads a picture into memory, derives a file type from an address, and writes bytes out under
 * a new name. A fetch replaces the held body only after the transfer and the signature check both
 * succeed. The writer is independent of it: the caller passes the bytes, and errors come back as
 * errno values rather than a Status.
 */
#include "ui/OverlayDownload.h"

#include "common/base/Log.h"
#include "common/dbase/OverlayTexture.h"
#include "net/HttpGet.h"
#include "ui/MainFrame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace ui {

Status OverlayDownload::fetch(const std::u16string& url)
{
    // Dropped before the transfer, so after a failure data() is null and length() is 0.
    body_.reset();
    length_ = 0;
    MainFrame* frame = MainFrame::current();
    if (frame)
        frame->SetBusy(1);
    void* data = nullptr;
    size_t length = 0;
    Status status = httpGetToMemory(&data, &length, url);
    if (frame)
        frame->SetBusy(-1);
    // Owns the block before the check, so a refused body is freed on return.
    std::unique_ptr<void, Free> body(data);
    if (status == kStatusSuccess && !hasJpegSignature(data, length)) {
        logPrintf(gErrorChannel, u"overlay download %s is not a JPEG picture: refused\n", url.c_str());
        status = kOverlayCannotOpen;
    }
    if (status == kStatusSuccess) {
        body_ = std::move(body);
        length_ = length;
    }
    return status;
}

std::u16string overlayUrlExtension(std::u16string_view url)
{
    const size_t dot = url.rfind(u'.');
    if (dot == std::u16string_view::npos)
        return u"NONE";
    const std::u16string_view tail = url.substr(dot + 1);
    // A slash or query fails here: "a.b/c" leaves "b/c", "p.jpg?x=1" leaves "jpg?x=1".
    const bool plain = std::all_of(tail.begin(), tail.end(),
        [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); });
    if (tail.empty() || tail.size() > 5 || !plain)
        return u"NONE";
    return std::u16string(url.substr(dot));
}

bool hasJpegSignature(const void* bytes, size_t length)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    return b != nullptr && length >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

int writeNewFile(const std::string& path, const void* bytes, size_t length)
{
    if (path.empty())
        return ENOENT;
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0)
        return EEXIST;
    // Same directory, because link() cannot cross file systems.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return errno;
    // The mask can only be read by setting it. mkstemp creates the file as 0600; a mask of 022
    // makes it 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    int error = 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t left = length;
    while (left > 0 && error == 0) {
        const ssize_t wrote = write(fd, p, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            error = wrote < 0 ? errno : EIO;
        else
            p += wrote, left -= size_t(wrote);
    }
    // Flushed before link(), so the final name never precedes its data.
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    // link() never replaces: a file that appeared meanwhile stays as it is.
    if (error == 0 && link(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    // After a successful link the data lives on under path.
    unlink(temporary.c_str());
    return error;
}

} // namespace ui
