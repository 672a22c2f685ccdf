/*
 * Moves file paths from one run of the program to another through a per-user registry value, then
 * opens what arrives. The sending side flattens the paths into one zero-separated list and posts a
 * wake-up. The receiving side, handOffArguments, takes the list under the start-up lock, reads the
 * first file once, and uses those same bytes both to classify it and to open it. Overlays go to
 * the installed loader. View text is parsed into a scratch struct, and only checked numbers reach
 * the live settings.
 */
#include "app/HandOff.h"

#include "app/AppSettings.h"
#include "app/UiFacade.h"
#include "common/base/Log.h"
#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/base/WinRegistry.h"
#include "common/dbase/LabelServices.h"
#include "common/dbase/OverlayTexture.h"
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t kValueName[] = u"OV3DArgs";
constexpr size_t kMaxViewFileBytes = size_t(1) << 20;
// A stored value larger than this is neither read nor emptied by handOffArguments.
constexpr uint32_t kMaxHandOffBytes = 1u << 20;
// openViewText loops over exactly these five names and uses them both to read the place and to
// build the export.autopilot paths.
constexpr const char16_t* kViewFields[] = { u"longitude", u"latitude", u"altitude", u"rotatude", u"attitude" };

std::function<void(const std::u16string&)>& overlayLoader()
{
    static std::function<void(const std::u16string&)> loader;
    return loader;
}

std::u16string productKey()
{
    return std::u16string(u"Software\\Quorvex\\") + getProductName();
}

mwValue* registryRoot()
{
    mwArena* arena = currentArena();
    return arena != nullptr ? arena->root : nullptr;
}

// A handed-over path, opened once. The open never blocks and only a regular
// file is read: a FIFO or a device would hold the main thread in open() or
// read(), deaf even to SIGTERM, and a second open could find another file.
struct HandedFile {
    // missing means that the open failed for whatever reason, not just absence. view is also the
    // kind of a file whose read failed, so check error before using bytes.
    enum class Kind { missing, notRegular, overlay, view } kind = Kind::missing;
    std::string bytes;
    int error = 0; // of the open or the read
};

HandedFile readHandedFile(const std::u16string& path)
{
    HandedFile file;
    const int descriptor = ::open(toUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        file.error = errno;
        return file;
    }
    struct stat status { };
    // The check uses the open descriptor, not the path, so it describes the very file that is read
    // below. error stays 0 here; the kind alone carries the refusal.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        file.kind = HandedFile::Kind::notRegular;
        return file;
    }
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            file.error = errno;
            break;
        }
        if (got == 0)
            break;
        // Tested before appending, so bytes never grows past the limit. A file of exactly 1048576
        // bytes passes; one byte more ends the read with EFBIG.
        if (file.bytes.size() + static_cast<size_t>(got) > kMaxViewFileBytes) {
            file.error = EFBIG;
            break;
        }
        file.bytes.append(chunk, static_cast<size_t>(got));
    }
    ::close(descriptor);
    constexpr std::string_view kOverlayMark = "<Quorvex>";
    // A file shorter than the nine-character mark compares unequal, so an empty file counts as a
    // view. A failed or oversized read also becomes a view, even if it began with the mark, which
    // lets openHandedView log the error.
    file.kind = file.error == 0 && file.bytes.compare(0, kOverlayMark.size(), kOverlayMark) == 0
        ? HandedFile::Kind::overlay
        : HandedFile::Kind::view;
    return file;
}

bool openHandedView(const std::u16string& path, const HandedFile& file, mwValue* root)
{
    if (file.kind == HandedFile::Kind::notRegular) {
        logPrintf(gErrorChannel, u"the view file %s is not a regular file: refused\n", path.c_str());
        return false;
    }
    if (file.error != 0) {
        logPrintf(gErrorChannel, u"could not read the view file %s: %S\n", path.c_str(), std::strerror(file.error));
        return false;
    }
    return openViewText(file.bytes, root);
}

} // namespace

StartupLock& startupLock()
{
    static StartupLock lock;
    return lock;
}

void setOverlayLoader(std::function<void(const std::u16string& path)> loader)
{
    overlayLoader() = std::move(loader);
}

bool hasOverlayLoader()
{
    return static_cast<bool>(overlayLoader());
}

void loadHandedOverlay(const std::u16string& path)
{
    // A frame is requested only after a successful load; on any other status the picture on screen
    // is unchanged.
    if (loadOverlayPair(std::filesystem::path(path)) == kStatusSuccess) {
        logPrintf(gNoticeChannel, u"handOffArguments: overlaid \"%s\"\n", path.c_str());
        requestLabelFrame();
    }
}

bool storeHandOff(const std::vector<std::u16string>& arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i)
        logPrintf(gNoticeChannel, u"pushMWAFile: argv[%d] = \"%s\"\n", static_cast<int>(i), arguments[i].c_str());
    if (arguments.size() < 2)
        return false;
    setSettingNumber(registryRoot(), u"hasMWA", 1);
    writeHandOffValue({ arguments.begin() + 1, arguments.end() });
    return true;
}

// The paths "a" and "b" become a, 0, b, 0, 0: five units, passed to the registry as 10 bytes. An
// empty path in the middle would end the list early for parseHandOffValue.
void writeHandOffValue(const std::vector<std::u16string>& paths)
{
    std::u16string list;
    for (const std::u16string& path : paths) {
        list += path;
        list.push_back(u'\0');
    }
    list.push_back(u'\0');
    const std::u16string key = productKey();
    if (regSetMultiString(kHiveCurrentUser, key.c_str(), kValueName, list.data(),
            static_cast<uint32_t>(list.size() * sizeof(char16_t)))
        != kStatusSuccess)
        logPrintf(gErrorChannel, u"could not update MWA path\n");
}

void pushMWAFile(const std::vector<std::u16string>& arguments)
{
    // The wake comes after the write, so the receiver finds the list already stored.
    if (storeHandOff(arguments))
        postArgsToRunningInstance();
}

std::vector<std::u16string> parseHandOffValue(std::string_view bytes)
{
    std::vector<std::u16string> paths;
    if (bytes.size() < 2)
        return paths;
    const size_t units = bytes.size() / 2;
    std::u16string current;
    for (size_t i = 0; i < units; ++i) {
        // Units are assembled low byte first. The casts to unsigned char stop sign extension,
        // which would turn a low byte of E9 into FFE9.
        const char16_t unit = static_cast<char16_t>(
            static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        if (unit != u'\0') {
            current.push_back(unit);
            continue;
        }
        if (current.empty())
            break; // the list's end
        paths.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before collecting the
        // next path.
        current.clear();
    }
    return paths; // an unterminated last path is dropped
}

bool isOverlayPath(const std::u16string& path)
{
    const HandedFile::Kind kind = readHandedFile(path).kind;
    return kind == HandedFile::Kind::missing || kind == HandedFile::Kind::overlay;
}

// Clones the place template, lets the text overwrite the clone, and compares the two. If the text
// sets only latitude, the other four values come from the template and all five are still sent.
bool openViewText(std::string_view bytes, mwValue* root)
{
    if (root == nullptr)
        return false;
    mwValue* place = findTemplate(u"<mwPlace>");
    if (place == nullptr)
        return false;
    mwValue* contents = mwValue::create(gStructType, u"contents", nullptr, nullptr);
    if (contents == nullptr)
        return false;
    mwValue* copy = place->clone(u"autopilot", contents);
    double values[5] = {}, defaults[5] = {};
    bool differs = false, finite = true;
    if (copy != nullptr) {
        // The policy names contents as the place the text may write to, so the live settings under
        // root stay out of its reach.
        contents->readText(bytes, mwReadPolicy::untrusted({ contents }));
        for (int i = 0; i < 5; ++i) {
            defaults[i] = settingNumber(place->find(kViewFields[i]), 0.0);
            values[i] = settingNumber(copy->find(kViewFields[i]), defaults[i]);
            // A NaN differs from everything, so it sets differs and then meets the finite test
            // below instead of passing as "nothing set".
            differs = differs || values[i] != defaults[i];
            finite = finite && std::isfinite(values[i]);
        }
    }
    // The numbers are already in the local arrays, so the scratch struct can go before any of the
    // returns below.
    contents->destroy();
    // Text that repeats the template's values exactly counts as setting no view.
    if (!differs)
        return false;
    if (!finite) {
        logPrintf(gErrorChannel, u"the view file holds a position that is not a number\n");
        return false;
    }
    for (int i = 0; i < 5; ++i) {
        std::u16string target = u"export.autopilot.";
        target += kViewFields[i];
        setSettingNumber(root, target.c_str(), values[i]);
    }
    setSettingNumber(root, u"export.autopilot.velocitude", settingNumber(root, u"velocities.autoPilot", 0.1));
    setSettingNumber(root, u"model.draw", 1);
    return true;
}

bool openViewFile(const std::u16string& path, mwValue* root)
{
    const HandedFile file = readHandedFile(path);
    // Only a failed open is handled here. A file with the overlay mark is still read as view text,
    // because the caller has already chosen this route.
    if (file.kind == HandedFile::Kind::missing) {
        logPrintf(gErrorChannel, u"could not read the view file %s: %S\n", path.c_str(), std::strerror(file.error));
        return false;
    }
    return openHandedView(path, file, root);
}

void handOffArguments()
{
    shellServices().notifyUserActivity(true, false);
    StartupLock& lock = startupLock();
    // A caller may already hold the lock; in that case it must still be held on return.
    const bool wasHeld = lock.held();
    lock.acquire();
    const std::u16string key = productKey();
    uint32_t size = 0;
    std::vector<std::u16string> paths;
    // This call passes no buffer and asks only for the size. A non-zero size is accepted even if
    // the status is not success.
    bool read
        = regGetMultiString(kHiveCurrentUser, key.c_str(), kValueName, nullptr, &size) == kStatusSuccess || size > 0;
    if (read && size >= 2 && size <= kMaxHandOffBytes) {
        std::u16string buffer(size / 2 + 2, u'\0');
        uint32_t got = static_cast<uint32_t>(buffer.size() * sizeof(char16_t));
        if (regGetMultiString(kHiveCurrentUser, key.c_str(), kValueName, buffer.data(), &got) == kStatusSuccess) {
            // Capped by the size first reported, which is smaller than the buffer, so the copy
            // stays inside it.
            std::string bytes(reinterpret_cast<const char*>(buffer.data()), std::min<size_t>(got, size));
            paths = parseHandOffValue(bytes);
            const char16_t empty[2] = { 0, 0 };
            // Emptied under the lock and only after a successful read, so the same list is not
            // opened twice. Two zero units parse as no paths.
            regSetMultiString(kHiveCurrentUser, key.c_str(), kValueName, empty, sizeof empty);
        }
    }
    // Released before the file is opened, so a slow load does not extend the time this call holds
    // it.
    if (!wasHeld)
        lock.release();
    if (paths.empty())
        return;
    const std::u16string& first = paths.front();
    const HandedFile file = readHandedFile(first);
    // The same test as isOverlayPath, but made on the file already read, so a change on disk
    // cannot separate the decision from the content.
    if (file.kind == HandedFile::Kind::missing || file.kind == HandedFile::Kind::overlay) {
        if (overlayLoader())
            overlayLoader()(first);
        else
            logPrintf(gNoticeChannel, u"no overlays pane to load %s\n", first.c_str());
        return;
    }
    logPrintf(gNoticeChannel, u"handOffArguments: opening the view file \"%s\"\n", first.c_str());
    openHandedView(first, file, registryRoot());
}
