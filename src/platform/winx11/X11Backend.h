// The window layer on an X server. Each top-level window gets a real X
// window: borderless through _MOTIF_WM_HINTS, override-redirect for owned
// popups, shaped with XShape from its window region, and shown from its
// 32-bit surface with MIT-SHM when the server shares memory with us and
// XPutImage otherwise. X input is turned into the layer's routing calls;
// Expose invalidates, ConfigureNotify moves and sizes, FocusIn activates.
// One backend per thread that owns windows: open it on that thread, which
// then polls the connection beside its queue.
#pragma once

#include "platform/win/Backend.h"

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Xlib's display, declared here so that users of this header do not get Xlib's macros.
struct _XDisplay;
union _XEvent;

namespace win {

using XWindowId = unsigned long; // an X window id

class X11Backend final : public WindowBackend {
public:
    // Connects to `displayName` (null: $DISPLAY) and attaches to the calling
    // thread's queue; null when the server cannot be reached or its default
    // visual is not 24-bit true colour. `sharedMemory` false always presents with XPutImage.
    static std::unique_ptr<X11Backend> open(const char* displayName, bool sharedMemory = true);
    ~X11Backend() override;
    X11Backend(const X11Backend&) = delete;
    X11Backend& operator=(const X11Backend&) = delete;

    _XDisplay* display() const { return display_; }
    bool sharedMemory() const { return shm_; }
    XWindowId xWindowOf(HWND window) const;
    HWND windowOf(XWindowId window) const;
    // Handles every event the connection holds (the queue calls it when the connection is readable).
    void processEvents();
    // Losing the server never ends the process: the backend stops using the
    // connection, leaves the queue's poll and calls `handler` once (the
    // program sets its exit flag there and shuts down in order).
    void onConnectionLost(std::function<void()> handler) { lostHandler_ = std::move(handler); }
    bool connected() const { return !lost_; }

    void topLevelChanged(HWND window) override;
    void topLevelShaped(HWND window) override;
    void surfacePainted(HWND window, const RECT& area) override;
    void topLevelDestroyed(HWND window) override;

private:
    struct TopLevel;
    X11Backend(_XDisplay* display, bool sharedMemory);
    TopLevel* create(HWND window, const TopLevelState& state);
    void applyShape(TopLevel& top, const TopLevelState& state);
    void putPixels(TopLevel& top, const RECT& area);
    void dropImage(TopLevel& top);
    void handle(_XEvent& event);
    void wakeIfQueued();
    static void connectionLost(_XDisplay* display, void* backend);
    // Changes made by other threads wait here for the owning thread.
    enum class Notice { changed, shaped, painted };
    struct Pending {
        Notice notice;
        HWND window;
        RECT area;
    };
    bool deferIfForeign(Notice notice, HWND window, const RECT& area);
    void applyPending();

    _XDisplay* display_;
    int screen_;
    int wakeFd_ = -1;
    int connectionFd_ = -1;
    DWORD owner_ = 0; // the thread that owns the connection
    std::mutex pendingLock_;
    std::vector<Pending> pending_;
    bool lost_ = false;
    std::function<void()> lostHandler_;
    bool shm_ = false;
    bool shape_ = false;
    unsigned long motifHints_ = 0; // an atom
    std::unordered_map<HWND, std::unique_ptr<TopLevel>> tops_;
    std::unordered_map<XWindowId, HWND> byX_;
    std::unordered_set<unsigned> keysDown_; // key codes pressed and not yet released
};

// Virtual-key code of an unshifted keysym; 0 when it has none.
unsigned virtualKeyOfKeysym(unsigned long keysym);

} // namespace win
