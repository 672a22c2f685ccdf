// The UI facade: free functions through which the program reaches the window
// side without knowing its classes. It holds the one UI application object,
// the splash dialog and the frame-capture object; the ui library installs the
// factories that make them (tests install fakes). Every function tolerates a
// missing UI: without the object it does nothing and answers the neutral or
// failure value given here. Main thread only; nothing here takes a lock.
//
// Beside the facade: resource strings and message formatting with fallback
// texts, the error box, the file dialogs, opening links, the alignment of a
// child rectangle, temporary files and saving a captured frame.
#pragma once

#include "app/NamedTimerQueue.h"
#include "common/base/Status.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class InputListener;
class igVisualContext;
class mwValue;
namespace win {
struct ResourceModule;
}

// Status codes of the facade.
constexpr Status kUiNoApplication = appError(1); // no UI object, or the main window exists already
constexpr Status kUiWindowNotCreated = appError(6);
constexpr Status kUiDialogCancelled = appError(7); // a file dialog was cancelled or failed
constexpr Status kUiRefused = appError(9); // the UI refused the operation

// The main frame as the facade sees it: the places pane, e-mail and print.
// Defaults answer "not done".
class UiMainFrameSide {
public:
    virtual ~UiMainFrameSide() = default;
    virtual bool isPlaceChecked(mwValue* /*place*/) { return false; }
    virtual void selectPlace(mwValue* /*place*/) { }
    virtual bool addPlacemark(double /*longitude*/, double /*latitude*/, std::u16string_view /*name*/,
        std::u16string_view /*description*/, std::u16string_view /*url*/, int /*icon*/)
    {
        return false;
    }
    // E-mail and print of the captured frame; false when refused.
    virtual bool emailView() { return false; }
    virtual bool print() { return false; }
};

// The UI application object: the operations the facade calls. The ui
// library's UiApplication implements it.
class UiApplicationInterface {
public:
    virtual ~UiApplicationInterface() = default;
    virtual bool Init() = 0;
    // Makes the main window with the rectangle (x, y, x + width, y + height).
    virtual bool Create(std::u16string_view title, int x, int y, int width, int height, int showCommand) = 0;
    // One pass of the pump; limit 0 means no message limit.
    virtual int Run(int limit) = 0;
    virtual bool SetTimer(
        std::u16string_view name, uint32_t delayMilliseconds, NamedTimerCallback callback, void* userValue)
        = 0;
    virtual bool CancelTimer(std::u16string_view name) = 0;
    // Null installs the no-op listener; false before the main frame exists.
    virtual bool SetInputListener(InputListener* listener) = 0;
    virtual InputListener* GetInputListener() = 0;
    virtual win::HWND GetMainWindow() = 0;
    virtual igVisualContext* GetVisualContext() = 0;
    // Loads the named resource module ("orrinres", "orrinres_j") and makes it
    // the module of every lookup; true when it loaded.
    virtual bool SetResourceModule(std::u16string_view moduleName) = 0;
    // The main frame's facade side, or null before it exists.
    virtual UiMainFrameSide* GetMainFrame() = 0;
    // Shows the main window maximised (filling the work area).
    virtual void ShowMainWindowMaximized();
};

// The splash dialog: shows a message by string id.
class UiSplash {
public:
    virtual ~UiSplash() = default;
    virtual int showMessage(int stringId) = 0;
    virtual int hide() = 0;
};

// The frame-capture object: pixels of a rectangle of the render window.
class UiFrameCapture {
public:
    virtual ~UiFrameCapture() = default;
    virtual bool capture(int x, int y, int width, int height) = 0;
    // The last capture as top-down rows of 0x00RRGGBB; false when none.
    virtual bool pixels(std::vector<uint32_t>& out, int& width, int& height) = 0;
};

// The window side's factories, installed by the ui library at start-up (and
// by tests). A factory returns null when it cannot make its object.
struct UiFactories {
    std::function<std::unique_ptr<UiApplicationInterface>()> application;
    std::function<std::unique_ptr<UiSplash>()> splash;
    std::function<std::unique_ptr<UiFrameCapture>(igVisualContext*)> frameCapture;
};
void setUiFactories(UiFactories factories);
const UiFactories& uiFactories();
// Replaces one factory, keeping the others.
void setUiApplicationFactory(std::function<std::unique_ptr<UiApplicationInterface>()> factory);
void setUiSplashFactory(std::function<std::unique_ptr<UiSplash>()> factory);
void setUiFrameCaptureFactory(std::function<std::unique_ptr<UiFrameCapture>(igVisualContext*)> factory);

// Where the resource modules are looked for and the UI language ("jp" or
// "en"): set by start-up before createUiApplication.
void setUiResourceLocation(
    std::filesystem::path dataFolder, std::string language, std::filesystem::path generatedData = {});
const std::filesystem::path& uiDataFolder();
const std::filesystem::path& uiGeneratedDataFolder();
const std::string& uiLanguage();
// The module every resource lookup uses (null: none, fallback texts only).
void setUiResourceModule(std::shared_ptr<const win::ResourceModule> module);
const win::ResourceModule* uiResourceModule();

// --- The application object ---
Status createUiApplication(); // once; 0
void registerInputListener(InputListener* listener);
Status createDisplayWindow(std::u16string_view title, int x, int y, int width, int height, int showCommand);
Status destroyUiApplication(); // 0
UiApplicationInterface* uiApplication(); // null without UI
igVisualContext* getVisualContext();
int runMessageLoop(int limit); // Run's result, 0 without UI
void showMainWindowMaximized();
Status setNamedTimer(
    std::u16string_view name, uint32_t delayMilliseconds, NamedTimerCallback callback, void* userValue);
Status cancelNamedTimer(std::u16string_view name);

// --- Splash ---
int showSplash(int stringId);
void setSplashText(int stringId);
int hideSplash(); // 0 without splash
void destroySplash();

// --- Another instance (no UI object needed) ---
// The running instance's main window is reached through its instance socket
// (platform/instance); these answer for that peer.
bool isOtherInstanceRunning();
bool bringOtherInstanceToFront();
void postArgsToRunningInstance();

// --- Places pane and main frame (nothing without both) ---
bool hasPlaceInPlacesPane(mwValue* place);
void selectPlaceInPlacesPane(mwValue* place);
bool addPlacemark(double longitude, double latitude, std::u16string_view name, std::u16string_view description,
    std::u16string_view url, int icon);

// --- Frame capture ---
UiFrameCapture* getFrameCapture(); // made on first use; null without a factory
Status captureFrame(int x, int y, int width, int height);
// Asks for the name a captured frame is saved under (the picture filters; a
// name without extension gets ".jpg"); false when cancelled.
bool askCapturedFrameFileName(std::u16string& name);
// Asks for a file name and writes the capture: PNG for a ".png" name, JPEG
// otherwise (a name without extension gets ".jpg"). 0 also when cancelled.
Status saveCapturedFrame();
// Writes `pixels` (top-down rows of 0x00RRGGBB) as PNG when the path ends in
// ".png" (any case), else as JPEG. False when the file cannot be written.
bool writeCapturedFrame(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);
Status emailCapturedFrame();
Status printCapturedFrame();

// --- Resource messages ---
// The module's string, else the fallback (null: empty) cut to capacity - 1
// units; always terminated. Null when buffer or capacity is missing.
char16_t* loadResourceString(int id, const char16_t* fallback, char16_t* buffer, int capacity);
std::u16string loadResourceString(int id, std::u16string_view fallback);
// The template (fallback "Internal application error.") with %1, %2, ...
// filled from `inserts`; a number past the inserts stays as written. The
// buffer forms cut to capacity - 1 units.
std::u16string formatResourceMessage(int id, const std::vector<std::u16string>& inserts);
std::u16string formatResourceMessageWithFallback(
    int id, std::u16string_view fallback, const std::vector<std::u16string>& inserts);
char16_t* formatResourceMessage(int id, char16_t* buffer, int capacity, const std::vector<std::u16string>& inserts);
char16_t* formatResourceMessageWithFallback(
    int id, const char16_t* fallback, char16_t* buffer, int capacity, const std::vector<std::u16string>& inserts);
// A modal box owned by the main window (none without one): caption string
// captionId (fallback "Quorvex Error"), text the formatted message.
int showErrorBox(int messageId, int captionId, win::UINT type, const std::vector<std::u16string>& inserts = {});

// --- Dialogs and the shell ---
using FileDialogFilter = std::vector<std::pair<std::u16string, std::u16string>>; // display text, patterns
struct FileDialogRequest {
    bool save = false;
    win::HWND owner = nullptr;
    FileDialogFilter filter;
    std::u16string defaultExtension;
    std::u16string proposedName;
};
// Who answers the file dialogs: the chosen path, or none for a cancel. Tests
// and scripted runs install one; with none every file dialog is cancelled.
using FileDialogHook = std::function<std::optional<std::u16string>(const FileDialogRequest&)>;
FileDialogHook setFileDialogHook(FileDialogHook hook); // returns the previous one
// filter: pairs of display text and pattern. The buffer holds the proposed
// name and receives the chosen path. 0, or kUiDialogCancelled.
Status showSaveFileDialog(
    const FileDialogFilter& filter, std::u16string_view defaultExtension, std::u16string& fileName);
Status showOpenFileDialog(
    const FileDialogFilter& filter, std::u16string_view defaultExtension, std::u16string& fileName);
// The main window when it belongs to another thread than the caller's, else null.
win::HWND getDialogOwnerWindow();
// Opens `target` with the desktop's opener. http, https and mailto links
// open; a file: link only when it names root.helpFile. Returns 33 when the
// opener was started (or the thread that starts it, when asynchronous), a
// value of at most 32 when not, 0 when root.gui.lockHtmlBrowser is set.
int openUrl(win::HWND owner, std::u16string_view target, int showCommand, bool asynchronous);
// Waits for the threads of asynchronous openUrl calls (shutdown and tests).
void waitForUrlOpeners();
// Invalidates (and updates) the window's children, recursively on request.
bool invalidateChildWindows(win::HWND window, bool erase, bool update, bool recurse);

// alignRect flags; 0x80000000 as width or height leaves that axis alone.
enum : uint32_t {
    kAlignCentreX = 0x1,
    kAlignRight = 0x2,
    kAlignCentreY = 0x4,
    kAlignBottom = 0x8,
    kAlignStretchX = 0x100,
    kAlignStretchY = 0x200,
};
constexpr int kAlignKeepAxis = int(0x80000000);
win::RECT alignRect(int x, int y, int width, int height, int containerWidth, int containerHeight, uint32_t flags);

// A new, empty file reserved for the caller in a private 0700 folder of the
// temporary folder, named from the prefix and ending in `suffix`; its path in
// `path`. False when the folder or the file cannot be made.
bool makeTempFileName(std::string& path, std::string_view prefix, std::string_view suffix = ".tmp");
