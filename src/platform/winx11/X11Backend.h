// The window layer on an X server. Each top-level window gets a real X
// window: borderless through _MOTIF_WM_HINTS, override-redirect for owned
// popups, shaped with XShape from its window region, and shown from its
// 32-bit surface with MIT-SHM when the server shares memory with us and
// XPutImage otherwise. X input is turned into the layer's routing calls;
// Expose invalidates, ConfigureNotify moves and sizes, FocusIn activates.
// One backend per thread that owns windows: open it on that thread, which
// then polls the connection beside its queue. The clipboard is the CLIPBOARD
// selection as UTF8_STRING, owned by a hidden window of the backend; pasting
// waits on the connection for the owner's answer, a bounded time. Every
// top-level is an XDND target (version 5): a drag of text/uri-list over a
// window with WS_EX_ACCEPTFILES is accepted, and its drop arrives there as
// WM_DROPFILES with the local paths.
//
// Child windows stay logical, except two kinds made on request: a real
// child (the render window, on which the GL device makes its own window)
// and a floating child (a control over the GL view), each an X child of its
// top-level's window kept at the logical child's place, size and visibility.
#pragma once

#include "platform/win/Backend.h"
#include "platform/win/Clipboard.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Xlib's display, declared here so that users of this header do not get Xlib's macros.
struct _XDisplay;
union _XEvent;
struct _XIM;

namespace win {

using XWindowId = unsigned long; // an X window id

class X11Backend final : public WindowBackend, public ClipboardBackend {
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
    // The shared-memory segment behind a top-level's presents (0: none) and
    // how many segments were made so far.
    size_t sharedImageBytes(HWND window) const;
    int segmentsMade() const { return segmentsMade_; }
    XWindowId xWindowOf(HWND window) const;
    HWND windowOf(XWindowId window) const;
    // Handles every event the connection holds (the queue calls it when the connection is readable).
    void processEvents();
    // Losing the server never ends the process: the backend stops using the
    // connection, leaves the queue's poll and calls `handler` once (the
    // program sets its exit flag there and shuts down in order).
    void onConnectionLost(std::function<void()> handler) { lostHandler_ = std::move(handler); }
    // X lets any client destroy any window. One of our top-levels destroyed
    // elsewhere is forgotten at once (nothing more is drawn into it) and
    // `handler` runs with it while the event is handled, before another
    // frame can be drawn into the dead window's children; without a handler
    // the window gets WM_CLOSE, as a close from the window manager.
    void onTopLevelDestroyedElsewhere(std::function<void(HWND)> handler) { destroyedHandler_ = std::move(handler); }
    bool connected() const { return !lost_; }

    void topLevelChanged(HWND window) override;
    void topLevelShaped(HWND window) override;
    void surfacePainted(HWND window, const RECT& area) override;
    void topLevelDestroyed(HWND window) override;

    // A real X window for the logical child `window`, made on first call:
    // the parent a GL device makes its window in. It selects no input, so
    // pointer and key events reach the top-level and are routed as usual.
    // Destroy the GL device's window before the child. 0 when `window` is
    // not a child of one of our top-levels.
    XWindowId realChildWindow(HWND window);
    // Shows the logical child `window` in an X window of its own, stacked
    // above the real children: its region (or rectangle) as bounding shape,
    // its pixels from the top-level's surface, and an empty input shape, so
    // the pointer reaches whatever lies beneath; the logical child is made
    // transparent to hit tests to match. 0 as for realChildWindow.
    XWindowId floatChild(HWND window);
    // Brings the X windows of `top`'s real and floating children to their
    // logical children's places (done after every change and paint of `top`).
    void syncChildren(HWND top);

    void captureChanged(HWND window) override;
    void pointerWarped(int x, int y) override;
    void cursorChanged(const CursorTag* cursor) override;
    void beep() override;
    void activated(HWND window) override;
    void prepareWait() override;

    // Window-manager functions: through EWMH when a window manager runs,
    // emulated when none does (as under Xvfb).
    bool windowManagerRunning();
    // Maximises `window` (false: restores the place it had before).
    void maximize(HWND window, bool maximized);
    // The screen less the window manager's panels (the whole screen without one).
    RECT workArea();
    // Whether `window` is maximised: by its _NET_WM_STATE with a window
    // manager, by the place kept for its restore without one.
    bool isMaximized(HWND window);
    bool setMaximized(HWND window, bool maximized) override;
    bool queryMaximized(HWND window, bool* maximized) override;
    // ICCCM iconify; without a window manager nothing can show the icon, and
    // the window stays.
    bool minimize(HWND window) override;
    bool queryWorkArea(RECT* area) override;

    // The virtual key of a key that types a character but has no key of its own.
    static constexpr unsigned kPacketKey = 0xE7;

    void clipboardOffered(const std::u16string& text) override;
    bool clipboardFetch(std::u16string* text) override;

    // Text longer than this many bytes of UTF-8 is cut (at a character) when pasted.
    static constexpr size_t kMaxPasteBytes = 4 << 20;
    // How long a whole paste may hold the thread, from the request to the
    // last INCR piece, on the window layer's clock: an owner that answers in
    // pieces for ever gets no fresh wait per piece.
    static constexpr int kSelectionTimeoutMs = 2000;

    // The atoms the backend speaks in.
    struct Atoms {
        unsigned long clipboard, utf8String, targets, incr, transfer;
        unsigned long xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished, xdndSelection,
            xdndTypeList, xdndActionCopy, uriList, dropTransfer;
        unsigned long wmProtocols, wmDeleteWindow, netWmPing, netSupportingWmCheck, netWmState, netWmStateMaximizedVert,
            netWmStateMaximizedHorz, netActiveWindow, netWorkArea;
    };
    // A dropped uri-list longer than this is refused whole.
    static constexpr long kMaxUriListBytes = 1 << 20;
    static constexpr int kXdndVersion = 5;

private:
    struct TopLevel;
    X11Backend(_XDisplay* display, bool sharedMemory);
    TopLevel* create(HWND window, const TopLevelState& state);
    void applyShape(TopLevel& top, const TopLevelState& state);
    void putPixels(TopLevel& top, std::span<const RECT> areas);
    bool shareImage(TopLevel& top, int width, int height);
    void releaseSegment(TopLevel& top);
    void handle(_XEvent& event);
    void wakeIfQueued();
    static void connectionLost(_XDisplay* display, void* backend);
    // Changes made by other threads wait here for the owning thread.
    enum class Notice { changed, shaped, painted, clipboard };
    struct Pending {
        Notice notice;
        HWND window;
        RECT area;
    };
    bool deferIfForeign(Notice notice, HWND window, const RECT& area);
    void applyPending();
    void takeClipboard();
    void answerSelection(_XEvent& request);
    bool waitForEvent(int type, unsigned long window, _XEvent* event, uint64_t deadline);
    bool readTransfer(std::string* bytes, uint64_t deadline);
    struct Child {
        HWND handle = nullptr;
        HWND top = nullptr;
        XWindowId window = 0;
        bool floating = false;
        RECT placed {}; // in the top-level's coordinates, where X has the window
        bool mapped = false;
        bool shaped = false; // floating children: the region last applied
        std::vector<RECT> shape;
    };
    Child* makeChild(HWND window, bool floating);
    void putFloatingPixels(Child& child, const RECT& area);
    void forgetChild(Child& child);
    void handleDnd(_XEvent& event);
    void handleProtocols(_XEvent& event);
    void sendToRoot(XWindowId window, unsigned long type, long l0, long l1, long l2, long l3);
    void dropArrived(_XEvent& event);
    void finishDrop(bool accepted);
    void sendDnd(XWindowId to, unsigned long type, long l1, long l2, long l3, long l4);

    _XDisplay* display_;
    int screen_;
    int wakeFd_ = -1;
    int connectionFd_ = -1;
    DWORD owner_ = 0; // the thread that owns the connection
    std::mutex pendingLock_;
    std::vector<Pending> pending_;
    bool lost_ = false;
    std::function<void()> lostHandler_;
    std::function<void(HWND)> destroyedHandler_;
    int segmentsMade_ = 0;
    bool shm_ = false;
    bool shape_ = false;
    unsigned long motifHints_ = 0; // an atom
    Atoms atoms_ {};
    XWindowId helper_ = 0; // owns our selections; never mapped
    unsigned long lastTime_ = 0; // server time of the last input event, for selection requests
    std::string offeredText_; // UTF-8, guarded by pendingLock_ until taken by the owning thread
    std::string clipboardText_; // what we answer requests with, while we own the selection
    bool ownsClipboard_ = false;
    // The drag over one of our windows, if any.
    struct Drag {
        XWindowId source = 0;
        XWindowId window = 0; // ours, under the pointer
        int version = 0;
        bool offersUris = false;
        HWND target = nullptr; // the window that would take the files
        POINT at {}; // screen coordinates of the last position
        bool dropping = false;
    };
    Drag drag_;
    _XIM* inputMethod_ = nullptr;
    HWND capture_ = nullptr; // the window the pointer is grabbed for
    XWindowId focused_ = 0; // our window with the X focus, as FocusIn/FocusOut tell
    std::unordered_map<HWND, RECT> restored_; // places of windows maximised with no window manager
    std::optional<POINT> warpedTo_; // where SetCursorPos put the pointer, until the next move
    unsigned long currentCursor_ = 0; // an X cursor; 0: the parent's
    std::unordered_map<int, unsigned long>
        cursors_; // X cursors by cursor-font shape (-1: none shown), made on first use
    std::unordered_map<const CursorTag*, unsigned long> fileCursors_; // the bundle's cursors (0: unreadable)
    std::vector<std::unique_ptr<Child>> children_;
    std::string hostName_;
    std::unordered_map<HWND, std::unique_ptr<TopLevel>> tops_;
    std::unordered_map<XWindowId, HWND> byX_;
    std::unordered_set<unsigned> keysDown_; // key codes pressed and not yet released
    bool detectableRepeat_ = false; // the server sends no releases while a key repeats
};

// Virtual-key code of an unshifted keysym; 0 when it has none.
unsigned virtualKeyOfKeysym(unsigned long keysym);

} // namespace win
