/*
 * Keeps the UI objects, their factories and the resource settings in one function-local state
 * object, and forwards free function calls to whichever of them exist. Start-up installs factories
 * and the resource location first; the application is then made explicitly, while the splash and
 * the capture object are made when first asked for. Calls for the main frame go through the
 * application, so they fail softly until both exist. Message texts take a separate path: look up
 * the string, fall back, fill in the inserts, then cut to the caller's buffer.
 */
#include "app/UiFacade.h"

#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "platform/instance/InstanceSocket.h"
#include "platform/instance/PrivateFolder.h"
#include "platform/win/Gdi.h"
#include "platform/win/Message.h"
#include "platform/win/MessageBox.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr char16_t kInternalError[] = u"Internal application error.";
constexpr char16_t kErrorCaption[] = u"Quorvex Error";
// The buffers the error box formats into: caption and text, each this long.
constexpr int kMessageCapacity = 1024;

struct Facade {
    UiFactories factories;
    std::unique_ptr<UiApplicationInterface> application;
    std::unique_ptr<UiSplash> splash;
    // Declared after the application because members are destroyed in reverse order: a capture
    // object still present at exit goes before the visual context it reads.
    std::unique_ptr<UiFrameCapture> capture;
    std::shared_ptr<const win::ResourceModule> resources;
    std::filesystem::path dataFolder;
    std::filesystem::path generatedData;
    std::string language = "en";
};

Facade& facade()
{
    // Built on the first call, so a setter may run even during the static initialisation of
    // another source file.
    static Facade state;
    return state;
}

UiMainFrameSide* mainFrame()
{
    // Either step can give null: no application yet, or an application without its main frame.
    // Callers need only the one check.
    UiApplicationInterface* application = facade().application.get();
    return application != nullptr ? application->GetMainFrame() : nullptr;
}

std::string instanceFolderOfProduct()
{
    // Only names the folder; unlike instanceFolder() of the start-up lock, it does not prepare it.
    return platform::instanceFolder(toUtf8(getProductName()));
}

// Needs a capacity of at least 1, which the callers check, since one unit is kept for the
// terminator. With capacity 4, "abcdef" becomes "abc" and the closing zero.
char16_t* copyCut(std::u16string_view text, char16_t* buffer, int capacity)
{
    size_t count = std::min(text.size(), size_t(capacity - 1));
    std::copy_n(text.data(), count, buffer);
    buffer[count] = 0;
    return buffer;
}

} // namespace

void setUiFactories(UiFactories factories)
{
    facade().factories = std::move(factories);
}

void setUiApplicationFactory(std::function<std::unique_ptr<UiApplicationInterface>()> factory)
{
    facade().factories.application = std::move(factory);
}

const UiFactories& uiFactories()
{
    return facade().factories;
}

void setUiSplashFactory(std::function<std::unique_ptr<UiSplash>()> factory)
{
    facade().factories.splash = std::move(factory);
}

void setUiFrameCaptureFactory(std::function<std::unique_ptr<UiFrameCapture>(igVisualContext*)> factory)
{
    facade().factories.frameCapture = std::move(factory);
}

void setUiResourceLocation(std::filesystem::path dataFolder, std::string language, std::filesystem::path generatedData)
{
    facade().dataFolder = std::move(dataFolder);
    facade().language = std::move(language);
    facade().generatedData = std::move(generatedData);
}

const std::filesystem::path& uiDataFolder()
{
    // The reference is into the shared state, so a later setUiResourceLocation changes what it
    // shows. Copy the path to keep the old value.
    return facade().dataFolder;
}

const std::filesystem::path& uiGeneratedDataFolder()
{
    return facade().generatedData;
}

const std::string& uiLanguage()
{
    return facade().language;
}

void setUiResourceModule(std::shared_ptr<const win::ResourceModule> module)
{
    // Drops the facade's share of the previous module. A raw pointer obtained from
    // uiResourceModule() earlier stays valid only if somebody else still owns that module.
    facade().resources = std::move(module);
}

const win::ResourceModule* uiResourceModule()
{
    return facade().resources.get();
}

// --- The application object ---

Status createUiApplication()
{
    Facade& state = facade();
    // A second call keeps the existing object. A missing factory is no error either, which lets
    // the program run without a UI.
    if (state.application || !state.factories.application)
        return kStatusSuccess;
    std::unique_ptr<UiApplicationInterface> application = state.factories.application();
    // The object is stored only after Init succeeds, so uiApplication() still answers null while
    // Init runs. One that fails is destroyed on return, and the status is success all the same:
    // callers must test uiApplication() to learn whether a UI exists.
    if (application && application->Init())
        state.application = std::move(application);
    return kStatusSuccess;
}

void registerInputListener(InputListener* listener)
{
    if (UiApplicationInterface* application = uiApplication())
        application->SetInputListener(listener);
}

Status createDisplayWindow(std::u16string_view title, int x, int y, int width, int height, int showCommand)
{
    UiApplicationInterface* application = uiApplication();
    // An existing main window gives the same status as a missing application, so a second call
    // cannot replace the window.
    if (application == nullptr || application->GetMainWindow() != nullptr)
        return kUiNoApplication;
    return application->Create(title, x, y, width, height, showCommand) ? kStatusSuccess : kUiWindowNotCreated;
}

Status destroyUiApplication()
{
    // The capture reads the visual context the application owns.
    facade().capture.reset();
    // reset() clears the stored pointer before it deletes the object, so facade calls made from
    // the application's destructor find no UI. The factories stay, and createUiApplication() can
    // build a new one.
    facade().application.reset();
    return kStatusSuccess;
}

UiApplicationInterface* uiApplication()
{
    return facade().application.get();
}

igVisualContext* getVisualContext()
{
    UiApplicationInterface* application = uiApplication();
    return application != nullptr ? application->GetVisualContext() : nullptr;
}

int runMessageLoop(int limit)
{
    UiApplicationInterface* application = uiApplication();
    return application != nullptr ? application->Run(limit) : 0;
}

void UiApplicationInterface::ShowMainWindowMaximized()
{
    constexpr int kShowMaximized = 3;
    if (win::HWND main = GetMainWindow())
        win::ShowWindow(main, kShowMaximized);
}

void showMainWindowMaximized()
{
    UiApplicationInterface* application = uiApplication();
    if (application != nullptr && application->GetMainWindow() != nullptr)
        application->ShowMainWindowMaximized();
}

Status setNamedTimer(std::u16string_view name, uint32_t delayMilliseconds, NamedTimerCallback callback, void* userValue)
{
    UiApplicationInterface* application = uiApplication();
    if (application == nullptr)
        return kUiNoApplication;
    // A caller can tell a missing UI from a timer that the application turned down, because the
    // two have different status codes.
    return application->SetTimer(name, delayMilliseconds, callback, userValue) ? kStatusSuccess : kUiRefused;
}

Status cancelNamedTimer(std::u16string_view name)
{
    UiApplicationInterface* application = uiApplication();
    if (application == nullptr)
        return kUiNoApplication;
    return application->CancelTimer(name) ? kStatusSuccess : kUiRefused;
}

// --- Splash ---

int showSplash(int stringId)
{
    Facade& state = facade();
    // This is the one place that makes the splash. After destroySplash() a further call makes a
    // new one, and a factory that returned null is asked again next time.
    if (!state.splash && state.factories.splash)
        state.splash = state.factories.splash();
    return state.splash ? state.splash->showMessage(stringId) : 0;
}

void setSplashText(int stringId)
{
    // Changes the text of an existing splash and never makes one, so a late progress message
    // cannot bring back a splash that was destroyed.
    if (facade().splash)
        facade().splash->showMessage(stringId);
}

int hideSplash()
{
    return facade().splash ? facade().splash->hide() : 0;
}

void destroySplash()
{
    facade().splash.reset();
}

// --- Another instance ---

bool isOtherInstanceRunning()
{
    return platform::sendInstanceCommand(instanceFolderOfProduct(), platform::InstanceCommand::find);
}

bool bringOtherInstanceToFront()
{
    return platform::sendInstanceCommand(instanceFolderOfProduct(), platform::InstanceCommand::raise);
}

void postArgsToRunningInstance()
{
    // The result is dropped, so a caller that must know whether the peer is there has to ask
    // isOtherInstanceRunning().
    platform::sendInstanceCommand(instanceFolderOfProduct(), platform::InstanceCommand::handOver);
}

// --- Places pane and main frame ---

bool hasPlaceInPlacesPane(mwValue* place)
{
    UiMainFrameSide* frame = mainFrame();
    return frame != nullptr && place != nullptr && frame->isPlaceChecked(place);
}

void selectPlaceInPlacesPane(mwValue* place)
{
    if (UiMainFrameSide* frame = mainFrame(); frame != nullptr && place != nullptr)
        frame->selectPlace(place);
}

bool addPlacemark(double longitude, double latitude, std::u16string_view name, std::u16string_view description,
    std::u16string_view url, int icon)
{
    UiMainFrameSide* frame = mainFrame();
    return frame != nullptr && frame->addPlacemark(longitude, latitude, name, description, url, icon);
}

// --- Frame capture ---

UiFrameCapture* getFrameCapture()
{
    Facade& state = facade();
    // The visual context is passed once, when the object is made, and is null if no application
    // exists at that moment. The object is then kept until destroyUiApplication(), so a capture
    // made too early keeps the context it was given.
    if (!state.capture && state.factories.frameCapture)
        state.capture = state.factories.frameCapture(getVisualContext());
    return state.capture.get();
}

Status captureFrame(int x, int y, int width, int height)
{
    UiFrameCapture* capture = getFrameCapture();
    return capture != nullptr && capture->capture(x, y, width, height) ? kStatusSuccess : kUiRefused;
}

Status emailCapturedFrame()
{
    UiMainFrameSide* frame = mainFrame();
    if (frame == nullptr)
        return kUiNoApplication;
    return frame->emailView() ? kStatusSuccess : kUiRefused;
}

Status printCapturedFrame()
{
    UiMainFrameSide* frame = mainFrame();
    if (frame == nullptr)
        return kUiNoApplication;
    return frame->print() ? kStatusSuccess : kUiRefused;
}

// --- Resource messages ---

char16_t* loadResourceString(int id, const char16_t* fallback, char16_t* buffer, int capacity)
{
    if (buffer == nullptr || capacity <= 0)
        return nullptr;
    // A negative id skips the lookup, because the cast to unsigned would turn -1 into 4294967295.
    // It is thus a way to ask for the fallback directly.
    const std::u16string* text = id >= 0 ? win::findResourceString(uiResourceModule(), win::UINT(id)) : nullptr;
    if (text != nullptr)
        return copyCut(*text, buffer, capacity);
    return copyCut(fallback != nullptr ? std::u16string_view(fallback) : std::u16string_view(), buffer, capacity);
}

std::u16string loadResourceString(int id, std::u16string_view fallback)
{
    const std::u16string* text = id >= 0 ? win::findResourceString(uiResourceModule(), win::UINT(id)) : nullptr;
    return text != nullptr ? *text : std::u16string(fallback);
}

std::u16string formatResourceMessageWithFallback(
    int id, std::u16string_view fallback, const std::vector<std::u16string>& inserts)
{
    // The fallback replaces the template, not the finished message, so its own %1, %2 are filled
    // in as well.
    return win::formatResourceMessage(loadResourceString(id, fallback), inserts);
}

std::u16string formatResourceMessage(int id, const std::vector<std::u16string>& inserts)
{
    return formatResourceMessageWithFallback(id, kInternalError, inserts);
}

char16_t* formatResourceMessageWithFallback(
    int id, const char16_t* fallback, char16_t* buffer, int capacity, const std::vector<std::u16string>& inserts)
{
    // Hands back the buffer as it came, unwritten, where loadResourceString answers null. A
    // non-null result with capacity 0 therefore holds no text.
    if (buffer == nullptr || capacity <= 0)
        return buffer;
    std::u16string text = formatResourceMessageWithFallback(
        id, fallback != nullptr ? std::u16string_view(fallback) : std::u16string_view(), inserts);
    // Cut after the inserts are in place, so the capacity bounds the whole message and a long
    // insert can push out the end of the template.
    return copyCut(text, buffer, capacity);
}

char16_t* formatResourceMessage(int id, char16_t* buffer, int capacity, const std::vector<std::u16string>& inserts)
{
    return formatResourceMessageWithFallback(id, kInternalError, buffer, capacity, inserts);
}

int showErrorBox(int messageId, int captionId, win::UINT type, const std::vector<std::u16string>& inserts)
{
    // Left uninitialised because both calls below always write a terminator; each text holds at
    // most 1023 units.
    char16_t caption[kMessageCapacity];
    char16_t text[kMessageCapacity];
    loadResourceString(captionId, kErrorCaption, caption, kMessageCapacity);
    formatResourceMessage(messageId, text, kMessageCapacity, inserts);
    UiApplicationInterface* application = uiApplication();
    // Without a main window the box has no owner, so errors can be shown before the UI exists.
    win::HWND owner = application != nullptr ? application->GetMainWindow() : nullptr;
    return win::MessageBoxW(owner, text, caption, type);
}

// --- Geometry ---

win::RECT alignRect(int x, int y, int width, int height, int containerWidth, int containerHeight, uint32_t flags)
{
    if (width != kAlignKeepAxis) {
        // The gap is what remains on the far side, and each flag reads the inputs differently.
        // Take container 100, x 10, width 20, gap 70. Stretch makes the width 70, so the old width
        // becomes the right margin. Right makes x 70, so the old x becomes the right margin.
        // Centre makes x 10 + 40 = 50, so the old x is an offset from the centred position.
        // Stretch wins over right, and right over centre.
        int gap = containerWidth - x - width;
        if (flags & kAlignStretchX)
            width = gap;
        else if (flags & kAlignRight)
            x = gap;
        else if (flags & kAlignCentreX)
            x += (containerWidth - width) / 2;
    }
    if (height != kAlignKeepAxis) {
        // Same rules as for the horizontal axis, with the old height or y serving as the bottom
        // margin.
        int gap = containerHeight - y - height;
        if (flags & kAlignStretchY)
            height = gap;
        else if (flags & kAlignBottom)
            y = gap;
        else if (flags & kAlignCentreY)
            y += (containerHeight - height) / 2;
    }
    return { x, y, x + width, y + height };
}

bool invalidateChildWindows(win::HWND window, bool erase, bool update, bool recurse)
{
    if (!win::IsWindow(window))
        return false;
    bool ok = true;
    for (win::HWND child = win::GetWindow(window, win::GW_CHILD); child != nullptr;
         child = win::GetWindow(child, win::GW_HWNDNEXT)) {
        // The call stands before "&& ok" so that it runs even after an earlier failure: every
        // child is still visited, and the result only records that something failed. The window
        // itself is not invalidated, and one without children gives true.
        ok = win::InvalidateRect(child, nullptr, erase) && ok;
        if (update)
            ok = win::UpdateWindow(child) && ok;
        if (recurse && win::GetWindow(child, win::GW_CHILD) != nullptr)
            ok = invalidateChildWindows(child, erase, update, true) && ok;
    }
    return ok;
}

win::HWND getDialogOwnerWindow()
{
    UiApplicationInterface* application = uiApplication();
    win::HWND main = application != nullptr ? application->GetMainWindow() : nullptr;
    // An owner is given only to callers on another thread; on the main window's own thread the
    // answer is null, as it is without a window.
    if (main == nullptr || win::GetWindowThreadProcessId(main, nullptr) == win::GetCurrentThreadId())
        return nullptr;
    return main;
}

// --- Temporary files ---

bool makeTempFileName(std::string& path, std::string_view prefix, std::string_view suffix)
{
    std::string folder = platform::temporaryFolder();
    if (!platform::preparePrivateFolder(folder))
        return false;
    // The prefix names the file, never a folder: no separators, and bounded.
    std::string name(prefix.substr(0, 64));
    std::replace(name.begin(), name.end(), '/', '_');
    std::string suffixText(suffix.substr(0, 16));
    std::replace(suffixText.begin(), suffixText.end(), '/', '_');
    // Prefix "a/b" and suffix ".tmp" give "a_bXXXXXX.tmp" in the folder; mkstemps overwrites the
    // six X in place with characters that make the name unique.
    std::string pattern = folder + "/" + name + "XXXXXX" + suffixText;
    // The length must be that of the shortened suffix, since mkstemps counts back from the end by
    // it to find the X.
    int descriptor = mkstemps(pattern.data(), int(suffixText.size()));
    if (descriptor < 0)
        return false;
    // Only the descriptor goes; the empty file stays on disk to hold the name, and removing it is
    // up to the caller. `path` is written on success alone.
    close(descriptor);
    path = std::move(pattern);
    return true;
}
