#include "ui/ProgramOptions.h"

#include "app/AppIdentity.h"
#include "app/CacheControl.h"
#include "app/UiFacade.h"
#include "common/base/Format.h"
#include "common/base/ProductIdentity.h"
#include "common/base/WinRegistry.h"
#include "data/NodeCache.h"
#include "globe/GraphicsStartup.h"
#include "ui/OptionsDialog.h"
#include "ui/UiApplication.h"
#include "ui/UiPresentation.h"

#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unique_ptr<CMyTabDlg> gOptionsDialog;

// The whole memory of the machine in bytes, counted in 64 bits: a 32-bit
// figure saturates (or wraps) on any machine with 4 GB or more.
uint64_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

// The time the program was linked ("11:30:57"), from its file: __TIME__
// would keep every compiler cache from keeping the library's batch.
std::u16string buildTime()
{
    struct stat status { };
    struct tm parts { };
    if (stat("/proc/self/exe", &status) != 0 || localtime_r(&status.st_mtime, &parts) == nullptr)
        return {};
    return formatText(u"%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// The host of another globe's server, from the product's machine key.
std::u16string planetHost(const char16_t* valueName, const char16_t* fallback)
{
    constexpr uint32_t kHostBufferBytes = 2048;
    char16_t buffer[kHostBufferBytes / sizeof(char16_t)] = {};
    if (regGetString(kHiveLocalMachine, getProductKey(), valueName, buffer, kHostBufferBytes) == kStatusSuccess
        && buffer[0] != 0)
        return buffer;
    return fallback;
}

// Presentation mode checks a size against the screen; the main frame's view
// takes any.
bool setScreenSize(int width, int height)
{
    auto* application = dynamic_cast<UiApplication*>(uiApplication());
    PresentationMode* presentation = application != nullptr ? application->presentation() : nullptr;
    return presentation == nullptr || presentation->setScreenSize(width, height);
}

OptionsDialogServices programServices(mwValue* root)
{
    OptionsDialogServices services;
    services.root = root;
    services.maxAnisotropy = driverMaxAnisotropy();
    services.physicalMemoryBytes = physicalMemoryBytes();
    services.setScreenSize = setScreenSize;
    services.clearMemoryCache = [] {
        if (NodeCache* cache = getNodeCache())
            clearMemoryCache(*cache);
    };
    services.clearDiskCache = [] {
        if (NodeCache* cache = getNodeCache())
            clearDiskCache(*cache);
    };
    services.marsServer = planetHost(u"MarsServerHost", u"mars.localhost");
    services.moonServer = planetHost(u"MoonServerHost", u"moon.localhost");
    services.productName = getDisplayTitle();
    services.buildDate = getBuildDate();
    services.buildTime = buildTime();
    return services;
}

} // namespace

bool showOptionsDialog(mwValue* root, win::HWND owner)
{
    if (!gOptionsDialog) {
        UiApplicationInterface* application = uiApplication();
        if (owner == nullptr && application != nullptr)
            owner = application->GetMainWindow();
        auto dialog = std::make_unique<CMyTabDlg>(programServices(root));
        if (!dialog->Create(owner))
            return false;
        gOptionsDialog = std::move(dialog);
    }
    gOptionsDialog->Show(true);
    return true;
}

CMyTabDlg* optionsDialog()
{
    return gOptionsDialog.get();
}

void closeOptionsDialog()
{
    gOptionsDialog.reset();
}
