/*
 * Asks the calling thread's display backend first. Where it is absent or declines, maximising
 * falls back to SetWindowPos and a map of saved rectangles, whose entry for a window doubles as
 * its maximised flag.
 */
#include "platform/win/WindowPlacement.h"

#include "platform/win/Backend.h"
#include "platform/win/Gdi.h"
#include "platform/win/Window.h"

#include <map>
#include <mutex>

namespace win {

namespace {

// Places of windows the layer maximised itself, to restore them to.
std::mutex gPlacesLock;
std::map<HWND, RECT> gRestorePlaces;

bool layerMaximized(HWND window)
{
    std::lock_guard guard(gPlacesLock);
    return gRestorePlaces.count(window) != 0;
}

} // namespace

RECT desktopWorkArea()
{
    RECT area {};
    if (WindowBackend* backend = backendOfThisThread(); backend && backend->queryWorkArea(&area))
        return area;
    return { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
}

BOOL maximizeWindow(HWND window, bool maximized)
{
    if (!IsWindow(window))
        return false;
    if (WindowBackend* backend = backendOfThisThread(); backend && backend->setMaximized(window, maximized))
        return true;
    RECT place {};
    if (maximized) {
        GetWindowRect(window, &place);
        {
            std::lock_guard guard(gPlacesLock);
            // A repeated maximise keeps the first entry; overwriting it would save the work area
            // as the place to restore.
            gRestorePlaces.try_emplace(window, place);
        }
        place = desktopWorkArea();
    } else {
        std::lock_guard guard(gPlacesLock);
        auto found = gRestorePlaces.find(window);
        if (found == gRestorePlaces.end())
            return true; // not maximised: already restored
        place = found->second;
        // With the entry gone, the next maximise saves a fresh place.
        gRestorePlaces.erase(found);
    }
    // Both branches have released gPlacesLock: SetWindowPos can run the window's procedure, and an
    // IsZoomed there would lock this non-recursive mutex again.
    SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
        SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

BOOL IsZoomed(HWND window)
{
    if (!IsWindow(window))
        return false;
    bool maximized = false;
    // The return value says whether the backend knows; the state itself comes back in `maximized`.
    if (WindowBackend* backend = backendOfThisThread(); backend && backend->queryMaximized(window, &maximized))
        return maximized;
    return layerMaximized(window);
}

BOOL minimizeWindow(HWND window)
{
    if (!IsWindow(window))
        return false;
    WindowBackend* backend = backendOfThisThread();
    return backend && backend->minimize(window);
}

} // namespace win
