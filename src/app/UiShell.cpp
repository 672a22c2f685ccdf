// The facade's doors to the desktop: opening links, the file dialogs and
// saving a captured frame as a picture file.
#include "app/UiFacade.h"

#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"
#include "platform/win/PngFile.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <jpeglib.h>

namespace {

// Shell results: above 32 the opener started; at most 32 an error.
constexpr int kOpenStarted = 33;
constexpr int kOpenFailed = 2; // the opener could not be started or failed
constexpr int kOpenRefused = 5; // a target the program must not open
constexpr int kJpegQuality = 90;

mwValue* setting(const char16_t* path)
{
    mwArena* arena = currentArena();
    return arena != nullptr && arena->root != nullptr ? arena->root->find(path) : nullptr;
}

// What a target opens as: a link for the browser, the help file, or nothing.
struct OpenTarget {
    enum class Kind { refused, link, helpFile } kind = Kind::refused;
    std::string argument;
};

OpenTarget classify(std::u16string_view target)
{
    if (isOpenableUrl(target))
        return { OpenTarget::Kind::link, toUtf8(target) };
    // A local file only when it is the program's own help file, named by a
    // trusted setting: a link from a server never opens a file.
    mwValue* help = setting(u"helpFile");
    const char16_t* helpFile = help != nullptr ? help->getString() : nullptr;
    if (helpFile == nullptr || helpFile[0] == 0)
        return {};
    std::u16string_view path = target;
    constexpr std::u16string_view kFileScheme = u"file://";
    if (path.substr(0, kFileScheme.size()) == kFileScheme)
        path.remove_prefix(kFileScheme.size());
    if (path != std::u16string_view(helpFile))
        return {};
    std::string argument = toUtf8(path);
    // The opener must not take the name for an option.
    if (!argument.empty() && argument.front() == '-')
        argument.insert(0, "./");
    return { OpenTarget::Kind::helpFile, argument };
}

int openTarget(const OpenTarget& target)
{
    if (target.kind == OpenTarget::Kind::helpFile)
        return runOpener("xdg-open", target.argument) ? kOpenStarted : kOpenFailed;
    if (launchUrlOpener(fromUtf8(target.argument)))
        return kOpenStarted;
    // The desktop has no opener that worked: the system's browser.
    return runOpener("x-www-browser", target.argument) ? kOpenStarted : kOpenFailed;
}

struct Opener {
    std::thread thread;
    std::atomic<bool> done { false };
};

std::mutex openersLock;
std::list<Opener> openers;

void reapFinishedOpeners(std::unique_lock<std::mutex>&)
{
    for (auto opener = openers.begin(); opener != openers.end();) {
        if (opener->done.load()) {
            opener->thread.join();
            opener = openers.erase(opener);
        } else {
            ++opener;
        }
    }
}

FileDialogHook& fileDialogHook()
{
    static FileDialogHook hook;
    return hook;
}

Status runFileDialog(
    bool save, const FileDialogFilter& filter, std::u16string_view defaultExtension, std::u16string& fileName)
{
    FileDialogRequest request;
    request.save = save;
    request.owner = getDialogOwnerWindow();
    request.filter = filter;
    request.defaultExtension = std::u16string(defaultExtension);
    if (save)
        request.proposedName = fileName;
    else
        fileName.clear();
    FileDialogHook& hook = fileDialogHook();
    std::optional<std::u16string> answer = hook ? hook(request) : std::nullopt;
    if (!answer || answer->empty())
        return kUiDialogCancelled;
    fileName = *answer;
    return kStatusSuccess;
}

// The process's file-creation mask, read without changing it (umask() would,
// for every thread): mkstemp makes 0600 files, and a saved picture should
// get the permissions any new file of the user gets.
mode_t currentUmask()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return mode_t(mask & 0777);
}

bool endsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != suffix[i])
            return false;
    }
    return true;
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

bool writeJpeg(FILE* file, const std::vector<uint32_t>& pixels, int width, int height)
{
    jpeg_compress_struct info {};
    JpegFailure failure {};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    std::vector<uint8_t> row(size_t(width) * 3);
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        const uint32_t* source = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 3] = uint8_t(source[x] >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(source[x] >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(source[x]);
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

int openUrl(win::HWND /*owner*/, std::u16string_view target, int /*showCommand*/, bool asynchronous)
{
    if (mwValue* lock = setting(u"gui.lockHtmlBrowser"); lock != nullptr && lock->getBool())
        return 0;
    while (!target.empty() && (target.front() == u' ' || target.front() == u'\t'))
        target.remove_prefix(1);
    // Settings are read here, on the main thread; the thread gets a copy.
    OpenTarget what = classify(target);
    if (what.kind == OpenTarget::Kind::refused)
        return kOpenRefused;
    if (!asynchronous)
        return openTarget(what);
    std::unique_lock guard(openersLock);
    reapFinishedOpeners(guard);
    Opener& opener = openers.emplace_back();
    try {
        opener.thread = std::thread([what, &opener] {
            openTarget(what);
            opener.done.store(true);
        });
    } catch (const std::system_error&) {
        openers.pop_back();
        return 0;
    }
    return kOpenStarted;
}

void waitForUrlOpeners()
{
    std::unique_lock guard(openersLock);
    for (Opener& opener : openers)
        opener.thread.join();
    openers.clear();
}

FileDialogHook setFileDialogHook(FileDialogHook hook)
{
    FileDialogHook previous = std::move(fileDialogHook());
    fileDialogHook() = std::move(hook);
    return previous;
}

Status showSaveFileDialog(
    const FileDialogFilter& filter, std::u16string_view defaultExtension, std::u16string& fileName)
{
    return runFileDialog(true, filter, defaultExtension, fileName);
}

Status showOpenFileDialog(
    const FileDialogFilter& filter, std::u16string_view defaultExtension, std::u16string& fileName)
{
    return runFileDialog(false, filter, defaultExtension, fileName);
}

bool writeCapturedFrame(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height)
{
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height) || path.empty())
        return false;
    // Through a temporary file beside the target and a rename: a failed
    // write never leaves a torn picture in place of an older one.
    std::string temporary = path + ".XXXXXX";
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return false;
    fchmod(descriptor, 0666 & ~currentUmask());
    bool written;
    if (endsWithNoCase(path, ".png")) {
        close(descriptor);
        written = win::writePng(temporary, pixels.data(), width, height, width);
        if (written) {
            int again = open(temporary.c_str(), O_RDWR | O_CLOEXEC);
            written = again >= 0 && fsync(again) == 0;
            if (again >= 0)
                close(again);
        }
    } else {
        FILE* file = fdopen(descriptor, "wb");
        if (file == nullptr) {
            close(descriptor);
            written = false;
        } else {
            written = writeJpeg(file, pixels, width, height);
            written = std::fflush(file) == 0 && written && fsync(fileno(file)) == 0;
            written = std::fclose(file) == 0 && written;
        }
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

bool askCapturedFrameFileName(std::u16string& name)
{
    static const FileDialogFilter kFilter = {
        { u"Jpeg Images (*.jpg, *.jpeg)", u"*.jpg;*.jpeg" },
        { u"Png Images (*.png)", u"*.png" },
        { u"All (*.*) ", u"*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff" },
    };
    name.clear();
    if (showSaveFileDialog(kFilter, u"jpg", name) != kStatusSuccess)
        return false;
    // A name without an extension gets the default one.
    size_t slash = name.find_last_of(u'/');
    size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        name += u".jpg";
    return true;
}

Status saveCapturedFrame()
{
    std::u16string name;
    if (!askCapturedFrameFileName(name))
        return kStatusSuccess;
    UiFrameCapture* capture = getFrameCapture();
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    if (capture != nullptr && capture->pixels(pixels, width, height))
        writeCapturedFrame(toUtf8(name), pixels, width, height);
    return kStatusSuccess;
}
