#include "app/HandOff.h"

#include "app/AppSettings.h"
#include "app/UiFacade.h"
#include "common/base/Log.h"
#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/base/WinRegistry.h"
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"
#include "platform/registry/AtomicFile.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

constexpr char16_t kValueName[] = u"OV3DArgs";
constexpr size_t kMaxViewFileBytes = size_t(1) << 20;
constexpr uint32_t kMaxHandOffBytes = 1u << 20;
constexpr const char16_t* kViewFields[] = { u"longitude", u"latitude", u"altitude", u"rotatude", u"attitude" };

std::function<void(const std::u16string&)>& overlayLoader()
{
    static std::function<void(const std::u16string&)> loader;
    return loader;
}

std::u16string productKey() { return std::u16string(u"Software\\Quorvex\\") + getProductName(); }

mwValue* registryRoot()
{
    mwArena* arena = currentArena();
    return arena != nullptr ? arena->root : nullptr;
}

} // namespace

StartupLock& startupLock()
{
    static StartupLock lock;
    return lock;
}

void setOverlayLoader(std::function<void(const std::u16string& path)> loader) { overlayLoader() = std::move(loader); }

bool hasOverlayLoader() { return static_cast<bool>(overlayLoader()); }

void pushMWAFile(const std::vector<std::u16string>& arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i)
        logPrintf(gNoticeChannel, u"pushMWAFile: argv[%d] = \"%s\"\n", static_cast<int>(i), arguments[i].c_str());
    if (arguments.size() < 2)
        return;
    setSettingNumber(registryRoot(), u"hasMWA", 1);
    std::u16string list;
    for (size_t i = 1; i < arguments.size(); ++i) {
        list += arguments[i];
        list.push_back(u'\0');
    }
    list.push_back(u'\0');
    const std::u16string key = productKey();
    if (regSetMultiString(kHiveCurrentUser, key.c_str(), kValueName, list.data(),
            static_cast<uint32_t>(list.size() * sizeof(char16_t)))
        != kStatusSuccess)
        logPrintf(gErrorChannel, u"could not update MWA path\n");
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
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i])
            | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        if (unit != u'\0') {
            current.push_back(unit);
            continue;
        }
        if (current.empty())
            break; // the list's end
        paths.push_back(std::move(current));
        current.clear();
    }
    return paths; // an unterminated last path is dropped
}

bool isOverlayPath(const std::u16string& path)
{
    std::ifstream file(toUtf8(path), std::ios::binary);
    if (!file)
        return true;
    char head[9] = {};
    file.read(head, sizeof head);
    return file.gcount() == static_cast<std::streamsize>(sizeof head) && std::memcmp(head, "<Quorvex>", 9) == 0;
}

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
        contents->readText(bytes, mwReadPolicy::untrusted({ contents }));
        for (int i = 0; i < 5; ++i) {
            defaults[i] = readNumber(place->find(kViewFields[i]), 0.0);
            values[i] = readNumber(copy->find(kViewFields[i]), defaults[i]);
            differs = differs || values[i] != defaults[i];
            finite = finite && std::isfinite(values[i]);
        }
    }
    contents->destroy();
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
    std::string bytes;
    const int error = platform::readWholeFile(toUtf8(path), bytes, kMaxViewFileBytes);
    if (error != 0) {
        logPrintf(gErrorChannel, u"could not read the view file %s: %S\n", path.c_str(), std::strerror(error));
        return false;
    }
    return openViewText(bytes, root);
}

void handOffArguments()
{
    shellServices().notifyUserActivity(true, false);
    StartupLock& lock = startupLock();
    const bool wasHeld = lock.held();
    lock.acquire();
    const std::u16string key = productKey();
    uint32_t size = 0;
    std::vector<std::u16string> paths;
    bool read = regGetMultiString(kHiveCurrentUser, key.c_str(), kValueName, nullptr, &size) == kStatusSuccess
        || size > 0;
    if (read && size >= 2 && size <= kMaxHandOffBytes) {
        std::u16string buffer(size / 2 + 2, u'\0');
        uint32_t got = static_cast<uint32_t>(buffer.size() * sizeof(char16_t));
        if (regGetMultiString(kHiveCurrentUser, key.c_str(), kValueName, buffer.data(), &got) == kStatusSuccess) {
            std::string bytes(reinterpret_cast<const char*>(buffer.data()), std::min<size_t>(got, size));
            paths = parseHandOffValue(bytes);
            const char16_t empty[2] = { 0, 0 };
            regSetMultiString(kHiveCurrentUser, key.c_str(), kValueName, empty, sizeof empty);
        }
    }
    if (!wasHeld)
        lock.release();
    if (paths.empty())
        return;
    const std::u16string& first = paths.front();
    if (isOverlayPath(first)) {
        if (overlayLoader())
            overlayLoader()(first);
        else
            logPrintf(gNoticeChannel, u"no overlays pane to load %s\n", first.c_str());
        return;
    }
    logPrintf(gNoticeChannel, u"handOffArguments: opening the view file \"%s\"\n", first.c_str());
    openViewFile(first, registryRoot());
}
