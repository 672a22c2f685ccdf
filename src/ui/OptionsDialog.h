// CMyTabDlg: the modeless options dialog. A tab control holds one page at a
// time ("View", "Cache", "Control", "Globe Server", the about page and, with
// GPS enabled, "GPS"), made from the bundle's templates. The dialog keeps a
// working copy of the values it edits, fills each page from it (or from the
// settings), checks and writes a page back on Apply or OK, and saves
// root.export.options to the user's "myoptions.ini". Everything outside the
// window layer and the settings comes through OptionsDialogServices, so tests
// drive the dialog with a scripted machine. Numbers are shown and read in the
// C locale whatever the user's. Main thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class mwValue;

// What the dialog needs of the program.
struct OptionsDialogServices {
    mwValue* root = nullptr; // the settings tree
    float maxAnisotropy = -1; // the driver's maximum; -1 when unknown
    uint64_t physicalMemoryBytes = 0; // the machine's whole memory: a 64-bit figure
    // Asks the view for a render size; false when refused (the user was told).
    std::function<bool(int width, int height)> setScreenSize;
    std::function<void()> clearMemoryCache;
    std::function<void()> clearDiskCache;
    std::u16string marsServer; // hosts of the other globes
    std::u16string moonServer;
    std::u16string productName; // the about page
    std::u16string buildDate; // "Oct 13 2003"
    std::u16string buildTime; // "11:30:57"
};

// The values as the dialog holds them, with the defaults of a first start.
struct OptionsValues {
    int clipSize = 512; // tex1.clipSizeRequested
    int internalFormat = 5; // tex1.intFormatRequested
    float anisotropy = 0; // anisotropyFracRequested, 0..1
    double memoryMegabytes = 32; // "Memory Usage"
    double diskMegabytes = 200; // "Disk Usage"
    bool atmosphere = true;
    double elevationScale = 1.0;
    double labelSize = 1.0; // "Labels/Icons Size"
    bool joystick = false; // root.joystick
    float autopilotSpeed = 0.1f; // defaultAutoPilotSpeed
    bool gpsEnabled = false; // root.gps.enable
};

enum OptionsTab : int { kViewTab, kCacheTab, kControlTab, kServerTab, kAboutTab, kGpsTab };

// A number as the options show it ("%.3g", C locale).
std::u16string formatOptionNumber(double value);
// A number typed into an option's edit: at most 203 characters, one C-locale
// number and nothing after it but blanks; non-negative unless allowed.
std::optional<double> parseOptionNumber(std::u16string_view text, bool allowNegative);
// The largest memory cache in megabytes: half of the whole memory, counted in
// megabytes rounded up.
double memoryCacheLimitMegabytes(uint64_t physicalMemoryBytes);

class CMyTabDlg {
public:
    explicit CMyTabDlg(OptionsDialogServices services);
    ~CMyTabDlg();
    CMyTabDlg(const CMyTabDlg&) = delete;
    CMyTabDlg& operator=(const CMyTabDlg&) = delete;

    // Makes the dialog (template 245) owned by parent, its tabs and the first
    // page, from the working copy loaded from the settings; false when the
    // template is missing or a window cannot be made.
    bool Create(win::HWND parent);
    void Show(bool shown);
    // Resets the current page's values to their defaults and refills it.
    void OnDefaults(win::HWND page);
    // Writes the working copy of one page into the settings.
    void ApplyValuesToApplication(win::HWND page, int tab);
    // Empties the memory cache, busy cursor meanwhile.
    void OnClearMemCache();

    // The buttons and the tab control as a user works them.
    void onCommand(int id);
    // Selects the tab as a click on it does (the current page is compared,
    // perhaps saved, and replaced).
    void selectTab(int tab);
    // Reads and commits the current page and saves the options; false when a
    // field was refused (the user was told).
    bool apply();

    win::HWND window() const { return dialog_; }
    win::HWND page() const { return page_; }
    int currentTab() const { return currentTab_; }
    const OptionsValues& values() const { return values_; }
    bool dirty() const { return dirty_; }

    // Dialog procedures and page commands (called by the window layer).
    void onPageCommand(int id, int code);
    void onTabChanging();
    void onTabChanged();
    void onDestroyed();

private:
    void loadValues();
    void createTabs();
    void showCurrentPage();
    void fillPage();
    bool pageDiffers();
    // Reads the current page into next; an empty optional when all fields
    // were taken, else the field's id and its error text.
    struct Refusal {
        int field = 0;
        std::u16string text;
    };
    std::optional<Refusal> readPage(OptionsValues& next);
    bool readAndCommit(bool save);
    void clearDiskCacheAsked();
    void chooseServer(int id);

    OptionsDialogServices services_;
    OptionsValues values_;
    win::HWND parent_ = nullptr;
    win::HWND dialog_ = nullptr;
    win::HWND tabs_ = nullptr;
    win::HWND page_ = nullptr;
    win::RECT pageRect_ {};
    int tabCount_ = 0;
    int currentTab_ = -1;
    int previousTab_ = -1;
    bool dirty_ = false;
};
