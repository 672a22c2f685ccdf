// The application shell's UI services that navigation calls: cursors, popup
// menus, the notice box, opening links, adding a placemark, the preferences
// dialog, showing the main window and the idle tour's activity report. The
// shell installs its implementation at start-up; until then (and in tests
// that install none) the base class answers every call with "nothing done".
// Main thread only.
#pragma once

#include <string>
#include <vector>

class mwChangeQueue;

// The cursors the mouse navigation shows.
enum class ShellCursor {
    Arrow,
    SizeNorthSouth,
    OffGlobe, // resource cursor 108
    OverGlobe, // resource cursor 109
};

// One item of a popup menu as navigation builds it.
struct ShellMenuItem {
    int command = 0; // 0: carries no command
    std::u16string text;
    bool enabled = true;
};

class ShellServices {
public:
    virtual ~ShellServices() = default;
    virtual void setCursor(ShellCursor) { }
    // The items of the first submenu of menu menuId of the UI resources
    // (separators and nested submenus left out); false when the menu cannot
    // be loaded, and the menu is then not shown.
    virtual bool loadMenu(int /*menuId*/, std::vector<ShellMenuItem>& /*items*/) { return false; }
    // Tracks the popup menu modally at the pointer; the chosen command or 0.
    virtual int trackPopupMenu(const std::vector<ShellMenuItem>&) { return 0; }
    // A warning box titled caption; returns the box's result.
    virtual int showNoticeBox(const std::u16string& /*message*/, const std::u16string& /*caption*/) { return 0; }
    // Opens url in the user's browser; false when it was not opened.
    virtual bool openUrl(const std::u16string& url);
    virtual void addPlacemark(double /*longitude*/, double /*latitude*/, const std::u16string& /*name*/,
        const std::u16string& /*description*/, const std::u16string& /*url*/, int /*icon*/)
    {
    }
    // The preferences dialog: made (and shown) the first time, shown later.
    virtual void createPreferencesDialog() { }
    virtual void showPreferencesDialog() { }
    virtual void showMainWindow() { }
    // active: ends a running idle tour unless keepTour, restarts the idle timer.
    virtual void notifyUserActivity(bool /*active*/, bool /*keepTour*/) { }
};

// The services in force; a base instance until setShellServices.
ShellServices& shellServices();
// Installs services (null: the base instance again). Not owned.
void setShellServices(ShellServices* services);

// The change queue the application step drains; null until the shell makes it.
extern mwChangeQueue* mainChangeQueue;

// True for a link the browser may be asked to open: http or https (letters of
// the scheme in any case), a host after "//", and no control character, space
// or non-ASCII character anywhere. Everything else (file:, javascript:,
// "httpx:") is refused.
bool isOpenableWebUrl(std::u16string_view url);
// True for what the shell may hand to the browser from the user: web links as
// above and mailto: links.
bool isOpenableUrl(std::u16string_view url);

// Starts the desktop's opener for url ("xdg-open" found on PATH, run with the
// URL as its one argument through posix_spawnp, never a shell) and reaps it.
// Returns false for a URL isOpenableUrl refuses or when the opener could not
// be started or failed.
bool launchUrlOpener(std::u16string_view url);

// Starts program (found on PATH) with argument as its one argument through
// posix_spawnp, never a shell, and waits for it. True when it exited with 0;
// false when it could not be started or failed. The argument is passed as it
// stands: the caller decides what may be opened.
bool runOpener(const char* program, const std::string& argument);
