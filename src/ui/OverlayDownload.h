// The pictures the overlays pane downloads and writes: a fetch that takes
// only a JPEG answered with 200 (the GET helper bounds its time and size),
// the file type an address names, and a write that never replaces a file.
// Main thread (the fetch blocks it, under the busy cursor).
#pragma once

#include "common/base/Status.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace ui {

// A fetch of a picture for an overlay: the GET helper's time-out and size
// cap bound it, only 200 is content, and the body must be a JPEG stream (an
// error page served as 200 is no picture). The busy cursor shows meanwhile.
class OverlayDownload {
public:
    // 0 with the body kept; else the failure, nothing kept.
    Status fetch(const std::u16string& url);
    const void* data() const { return body_.get(); }
    size_t length() const { return length_; }

private:
    struct Free {
        void operator()(void* block) const { std::free(block); }
    };
    std::unique_ptr<void, Free> body_;
    size_t length_ = 0;
};

// The extension of an address's last path segment, with its dot, when it is
// 1 to 5 letters or digits; "NONE" otherwise (a query, a folder, a long or
// odd tail is no file type).
std::u16string overlayUrlExtension(std::u16string_view url);
// Whether bytes begin as a JPEG stream does (SOI then a marker).
bool hasJpegSignature(const void* bytes, size_t length);
// Writes bytes to a new file at path through a temporary file beside it:
// never over an existing file (EEXIST), never a torn file under the name.
// 0 or the errno of the failure.
int writeNewFile(const std::string& path, const void* bytes, size_t length);

} // namespace ui
