#include "platform/winx11/X11Backend.h"
#include "platform/winx11/X11Error.h"
#include "platform/winx11/X11Output.h"

#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

namespace win {

namespace {

struct MotifHints {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long kMotifDecorationsFlag = 2;

const struct {
    unsigned long keysym;
    unsigned virtualKey;
} kKeyTable[] = {
    { XK_BackSpace, 0x08 },
    { XK_Tab, 0x09 },
    { XK_ISO_Left_Tab, 0x09 },
    { XK_Clear, 0x0C },
    { XK_Return, 0x0D },
    { XK_KP_Enter, 0x0D },
    { XK_Shift_L, 0x10 },
    { XK_Shift_R, 0x10 },
    { XK_Control_L, 0x11 },
    { XK_Control_R, 0x11 },
    { XK_Alt_L, 0x12 },
    { XK_Alt_R, 0x12 },
    { XK_Pause, 0x13 },
    { XK_Caps_Lock, 0x14 },
    { XK_Escape, 0x1B },
    { XK_space, 0x20 },
    { XK_Prior, 0x21 },
    { XK_Next, 0x22 },
    { XK_End, 0x23 },
    { XK_Home, 0x24 },
    { XK_Left, 0x25 },
    { XK_Up, 0x26 },
    { XK_Right, 0x27 },
    { XK_Down, 0x28 },
    { XK_Print, 0x2C },
    { XK_Insert, 0x2D },
    { XK_Delete, 0x2E },
    { XK_Super_L, 0x5B },
    { XK_Super_R, 0x5C },
    { XK_Menu, 0x5D },
    { XK_KP_Multiply, 0x6A },
    { XK_KP_Add, 0x6B },
    { XK_KP_Subtract, 0x6D },
    { XK_KP_Decimal, 0x6E },
    { XK_KP_Divide, 0x6F },
    { XK_Num_Lock, 0x90 },
    { XK_Scroll_Lock, 0x91 },
    { XK_semicolon, 0xBA },
    { XK_equal, 0xBB },
    { XK_comma, 0xBC },
    { XK_minus, 0xBD },
    { XK_period, 0xBE },
    { XK_slash, 0xBF },
    { XK_grave, 0xC0 },
    { XK_bracketleft, 0xDB },
    { XK_backslash, 0xDC },
    { XK_bracketright, 0xDD },
    { XK_apostrophe, 0xDE },
};

// The keys an enhanced keyboard added beside the typewriter block and the
// keypad's digits: their messages carry the extended-key bit, which tells
// keypad Enter from Return and the editing Delete from the keypad's.
bool isExtendedKeysym(unsigned long keysym)
{
    switch (keysym) {
    case XK_KP_Enter:
    case XK_KP_Divide:
    case XK_Control_R:
    case XK_Alt_R:
    case XK_Prior:
    case XK_Next:
    case XK_End:
    case XK_Home:
    case XK_Left:
    case XK_Up:
    case XK_Right:
    case XK_Down:
    case XK_Insert:
    case XK_Delete:
    case XK_Print:
    case XK_Num_Lock:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Menu:
        return true;
    default:
        return false;
    }
}

// The text a key press types: through the input method when there is one,
// else Xlib's Latin-1 lookup. Delete types nothing, as on the system the
// controls were written for.
std::u16string textOf(XKeyEvent& event, XIC context)
{
    char buffer[64];
    KeySym keysym = NoSymbol;
    std::string bytes;
    if (context) {
        Status status = 0;
        int count = Xutf8LookupString(context, &event, buffer, sizeof buffer, &keysym, &status);
        if (status == XBufferOverflow) {
            bytes.resize(size_t(count));
            count = Xutf8LookupString(context, &event, bytes.data(), count, &keysym, &status);
            bytes.resize(size_t(std::max(count, 0)));
        } else {
            bytes.assign(buffer, size_t(std::max(count, 0)));
        }
        if (status != XLookupChars && status != XLookupBoth)
            bytes.clear();
    } else {
        int count = XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
        for (int i = 0; i < count; ++i) {
            auto latin1 = static_cast<unsigned char>(buffer[i]);
            if (latin1 < 0x80) {
                bytes.push_back(char(latin1));
            } else {
                bytes.push_back(char(0xC0 | (latin1 >> 6)));
                bytes.push_back(char(0x80 | (latin1 & 0x3F)));
            }
        }
    }
    if (bytes == "\x7F")
        return {};
    return fromUtf8(bytes);
}

} // namespace

// Xlib reports protocol errors to one process-wide handler. Ours never exits:
// it records the error for a trapped request or logs it.
namespace {
thread_local int* trappedError = nullptr;

int onXError(Display*, XErrorEvent* error)
{
    if (trappedError)
        *trappedError = error->error_code;
    else
        logPrintf(gErrorChannel, u"X error %d on request %d\n", int(error->error_code), int(error->request_code));
    return 0;
}
} // namespace

void installX11ErrorHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(onXError);
        // Xlib's own handler for a broken connection exits; ours returns, and
        // the connection's exit handler (connectionLost) takes over.
        XSetIOErrorHandler([](Display*) { return 0; });
    });
}

int trappedRequest(Display* display, const std::function<void()>& request)
{
    int error = 0;
    int* previous = trappedError;
    trappedError = &error;
    request();
    XSync(display, False);
    trappedError = previous;
    return error;
}

unsigned virtualKeyOfKeysym(unsigned long keysym)
{
    if ((keysym >= XK_0 && keysym <= XK_9))
        return unsigned(keysym);
    if (keysym >= XK_a && keysym <= XK_z)
        return unsigned(keysym - XK_a + 'A');
    if (keysym >= XK_A && keysym <= XK_Z)
        return unsigned(keysym);
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return unsigned(0x70 + (keysym - XK_F1));
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return unsigned(0x60 + (keysym - XK_KP_0));
    for (const auto& entry : kKeyTable)
        if (entry.keysym == keysym)
            return entry.virtualKey;
    return 0;
}

struct X11Backend::TopLevel {
    HWND handle = nullptr;
    ::Window window = 0;
    XIC inputContext = nullptr; // of the input method, when there is one
    RECT placed {}; // where X has the window, screen coordinates
    bool mapped = false;
    bool overrideRedirect = false;
    bool gone = false; // destroyed by another client: no X call names it any more
    // MIT-SHM: a segment that outlives sizes and an image header of the
    // window's size over it (shareImage).
    XShmSegmentInfo segment {};
    size_t capacity = 0; // bytes of the segment; 0 without one
    XImage* image = nullptr;
    std::vector<RECT> exposed; // an Expose series still arriving
};

std::unique_ptr<X11Backend> X11Backend::open(const char* displayName, bool sharedMemory)
{
    installX11ErrorHandlers();
    Display* display = XOpenDisplay(displayName);
    if (!display) {
        logPrintf(gErrorChannel, u"cannot open the X display\n");
        return nullptr;
    }
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    // Surfaces go to the server as they are: 32 bits a pixel, blue in the lowest byte.
    bool wordPixels = false;
    int formatCount = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount)) {
        for (int i = 0; i < formatCount; ++i)
            if (formats[i].depth == 24)
                wordPixels = formats[i].bits_per_pixel == 32;
        XFree(formats);
    }
    if (!wordPixels || DefaultDepth(display, DefaultScreen(display)) != 24 || visual->red_mask != 0xFF0000
        || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF || ImageByteOrder(display) != LSBFirst) {
        logPrintf(gErrorChannel, u"the X display is not 24-bit true colour\n");
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<X11Backend>(new X11Backend(display, sharedMemory));
}

X11Backend::X11Backend(Display* display, bool sharedMemory)
    : display_(display)
    , screen_(DefaultScreen(display))
{
    int event, error;
    shape_ = XShapeQueryExtension(display_, &event, &error);
    shm_ = sharedMemory && XShmQueryExtension(display_);
    motifHints_ = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    atoms_.clipboard = XInternAtom(display_, "CLIPBOARD", False);
    atoms_.utf8String = XInternAtom(display_, "UTF8_STRING", False);
    atoms_.targets = XInternAtom(display_, "TARGETS", False);
    atoms_.incr = XInternAtom(display_, "INCR", False);
    atoms_.transfer = XInternAtom(display_, "OV3D_SELECTION", False);
    const struct {
        unsigned long* atom;
        const char* name;
    } namedAtoms[] = { { &atoms_.xdndAware, "XdndAware" }, { &atoms_.xdndEnter, "XdndEnter" },
        { &atoms_.xdndPosition, "XdndPosition" }, { &atoms_.xdndStatus, "XdndStatus" },
        { &atoms_.xdndLeave, "XdndLeave" }, { &atoms_.xdndDrop, "XdndDrop" }, { &atoms_.xdndFinished, "XdndFinished" },
        { &atoms_.xdndSelection, "XdndSelection" }, { &atoms_.xdndTypeList, "XdndTypeList" },
        { &atoms_.xdndActionCopy, "XdndActionCopy" }, { &atoms_.uriList, "text/uri-list" },
        { &atoms_.dropTransfer, "OV3D_DROP" }, { &atoms_.wmProtocols, "WM_PROTOCOLS" },
        { &atoms_.wmDeleteWindow, "WM_DELETE_WINDOW" }, { &atoms_.netWmPing, "_NET_WM_PING" },
        { &atoms_.netSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK" }, { &atoms_.netWmState, "_NET_WM_STATE" },
        { &atoms_.netWmStateMaximizedVert, "_NET_WM_STATE_MAXIMIZED_VERT" },
        { &atoms_.netWmStateMaximizedHorz, "_NET_WM_STATE_MAXIMIZED_HORZ" },
        { &atoms_.netActiveWindow, "_NET_ACTIVE_WINDOW" }, { &atoms_.netWorkArea, "_NET_WORKAREA" } };
    for (const auto& entry : namedAtoms)
        *entry.atom = XInternAtom(display_, entry.name, False);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        hostName_ = host;
    XSetWindowAttributes helperAttributes {};
    helperAttributes.event_mask = PropertyChangeMask;
    helper_ = XCreateWindow(display_, RootWindow(display_, screen_), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
        CWEventMask, &helperAttributes);
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display_, True, &detectable);
    detectableRepeat_ = detectable;
    owner_ = GetCurrentThreadId();
    // The user's input method if one is set ($XMODIFIERS), else Xlib's own
    // (compose sequences); without either, keys type Latin-1 only.
    if (XSupportsLocale()) {
        XSetLocaleModifiers("");
        inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        if (!inputMethod_) {
            XSetLocaleModifiers("@im=none");
            inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        }
    }
    XSetIOErrorExitHandler(display_, connectionLost, this);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    connectionFd_ = ConnectionNumber(display_);
    addQueueDescriptor(connectionFd_, [this] { processEvents(); });
    if (wakeFd_ >= 0)
        addQueueDescriptor(wakeFd_, [this] {
            uint64_t count;
            [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
            applyPending();
            processEvents();
        });
    attachBackend(this);
    attachClipboardBackend(this);
}

X11Backend::~X11Backend()
{
    attachBackend(nullptr);
    detachClipboardBackend(this);
    if (!lost_)
        removeQueueDescriptor(connectionFd_);
    if (wakeFd_ >= 0) {
        removeQueueDescriptor(wakeFd_);
        close(wakeFd_);
    }
    std::vector<HWND> handles;
    for (auto& [handle, top] : tops_)
        handles.push_back(handle);
    for (HWND handle : handles)
        topLevelDestroyed(handle);
    if (!lost_) {
        XDestroyWindow(display_, helper_);
        for (const auto& [shape, cursor] : cursors_)
            XFreeCursor(display_, cursor);
        for (const auto& [handle, cursor] : fileCursors_)
            if (cursor != 0)
                XFreeCursor(display_, cursor);
        if (inputMethod_)
            XCloseIM(inputMethod_);
    }
    XCloseDisplay(display_);
}

// Xlib is used by the owning thread only: a change another thread makes (a
// SetWindowPos across threads) is queued and the owner woken to apply it.
bool X11Backend::deferIfForeign(Notice notice, HWND window, const RECT& area)
{
    if (GetCurrentThreadId() == owner_)
        return false;
    {
        std::lock_guard guard(pendingLock_);
        pending_.push_back({ notice, window, area });
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    return true;
}

void X11Backend::applyPending()
{
    std::vector<Pending> taken;
    {
        std::lock_guard guard(pendingLock_);
        taken.swap(pending_);
    }
    for (const Pending& p : taken) {
        if (p.notice == Notice::clipboard) {
            takeClipboard();
            continue;
        }
        if (!IsWindow(p.window))
            continue;
        switch (p.notice) {
        case Notice::changed:
            topLevelChanged(p.window);
            break;
        case Notice::shaped:
            topLevelShaped(p.window);
            break;
        case Notice::painted:
            surfacePainted(p.window, p.area);
            break;
        case Notice::clipboard:
            break;
        }
    }
}

// Xlib calls this instead of exit() when the connection breaks; afterwards
// every Xlib call on the display returns at once.
void X11Backend::connectionLost(_XDisplay*, void* data)
{
    auto* self = static_cast<X11Backend*>(data);
    if (self->lost_)
        return;
    self->lost_ = true;
    logPrintf(gErrorChannel, u"the connection to the X server is lost\n");
    removeQueueDescriptor(self->connectionFd_); // a closed socket would keep the poll awake
    if (self->lostHandler_)
        self->lostHandler_();
}

XWindowId X11Backend::xWindowOf(HWND window) const
{
    auto found = tops_.find(window);
    return found == tops_.end() ? 0 : found->second->window;
}

HWND X11Backend::windowOf(XWindowId window) const
{
    auto found = byX_.find(window);
    return found == byX_.end() ? nullptr : found->second;
}

X11Backend::TopLevel* X11Backend::create(HWND handle, const TopLevelState& state)
{
    auto top = std::make_unique<TopLevel>();
    top->handle = handle;
    top->placed = state.rect;
    top->overrideRedirect = (state.style & WS_POPUP) && state.owner;
    XSetWindowAttributes attributes {};
    attributes.override_redirect = top->overrideRedirect;
    attributes.background_pixmap = None;
    // The server keeps the pixels it has across a size change, so a resize
    // exposes only the strips it adds, not the whole window.
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask
        | PointerMotionMask | StructureNotifyMask | FocusChangeMask;
    int width = std::max(1, int(state.rect.right - state.rect.left));
    int height = std::max(1, int(state.rect.bottom - state.rect.top));
    top->window = XCreateWindow(display_, RootWindow(display_, screen_), state.rect.left, state.rect.top,
        unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    MotifHints hints { kMotifDecorationsFlag, 0, 0, 0, 0 };
    XChangeProperty(display_, top->window, motifHints_, motifHints_, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&hints), 5);
    XSizeHints position {};
    position.flags = USPosition | USSize;
    position.x = state.rect.left, position.y = state.rect.top, position.width = width, position.height = height;
    XSetWMNormalHints(display_, top->window, &position);
    std::u16string title = GetWindowText(handle);
    std::string utf8;
    for (char16_t c : title) // titles are for the window manager only; ASCII suffices there
        utf8.push_back(c < 0x80 ? char(c) : '?');
    XStoreName(display_, top->window, utf8.c_str());
    if (!top->overrideRedirect) { // closing from the window manager is a WM_CLOSE
        Atom protocols[] = { atoms_.wmDeleteWindow, atoms_.netWmPing };
        XSetWMProtocols(display_, top->window, protocols, 2);
    }
    if (inputMethod_) {
        top->inputContext = XCreateIC(inputMethod_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
            top->window, XNFocusWindow, top->window, nullptr);
        long filtered = 0; // events the input method needs to see
        if (top->inputContext && !XGetICValues(top->inputContext, XNFilterEvents, &filtered, nullptr) && filtered)
            XSelectInput(display_, top->window, attributes.event_mask | filtered);
    }
    if (currentCursor_)
        XDefineCursor(display_, top->window, currentCursor_);
    long version = kXdndVersion;
    XChangeProperty(display_, top->window, atoms_.xdndAware, XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&version), 1);
    TopLevel* raw = top.get();
    byX_[top->window] = handle;
    tops_[handle] = std::move(top);
    if (state.hasShape)
        applyShape(*raw, state);
    return raw;
}

void X11Backend::topLevelChanged(HWND handle)
{
    if (lost_ || deferIfForeign(Notice::changed, handle, {}))
        return;
    TopLevelState state;
    if (!topLevelState(handle, &state))
        return;
    auto found = tops_.find(handle);
    TopLevel* top = found == tops_.end() ? create(handle, state) : found->second.get();
    if (top->gone)
        return;
    const RECT& r = state.rect;
    if (r.left != top->placed.left || r.top != top->placed.top || r.right != top->placed.right
        || r.bottom != top->placed.bottom) {
        top->placed = r;
        XMoveResizeWindow(display_, top->window, r.left, r.top,
            unsigned(std::clamp(int(r.right - r.left), 1, kMaxWindowSize)),
            unsigned(std::clamp(int(r.bottom - r.top), 1, kMaxWindowSize)));
    }
    bool visible = state.style & WS_VISIBLE;
    if (visible && !top->mapped) {
        XMapRaised(display_, top->window);
        top->mapped = true;
    } else if (!visible && top->mapped) {
        XUnmapWindow(display_, top->window);
        top->mapped = false;
    }
    XFlush(display_);
    if (!children_.empty())
        syncChildren(handle);
}

void X11Backend::applyShape(TopLevel& top, const TopLevelState& state)
{
    if (!shape_)
        return;
    if (!state.hasShape) {
        XShapeCombineMask(display_, top.window, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> rects;
    for (const RECT& r : state.shape) {
        // X rectangles hold 16-bit positions and sizes; windows are at most kMaxWindowSize wide.
        int left = std::clamp(int(r.left), -kMaxWindowSize, kMaxWindowSize);
        int top_ = std::clamp(int(r.top), -kMaxWindowSize, kMaxWindowSize);
        int right = std::clamp(int(r.right), -kMaxWindowSize, kMaxWindowSize);
        int bottom = std::clamp(int(r.bottom), -kMaxWindowSize, kMaxWindowSize);
        if (right > left && bottom > top_)
            rects.push_back(
                { short(left), short(top_), (unsigned short)(right - left), (unsigned short)(bottom - top_) });
    }
    XShapeCombineRectangles(
        display_, top.window, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet, YXBanded);
}

void X11Backend::topLevelShaped(HWND handle)
{
    if (lost_ || deferIfForeign(Notice::shaped, handle, {}))
        return;
    auto found = tops_.find(handle);
    TopLevelState state;
    if (found == tops_.end() || found->second->gone || !topLevelState(handle, &state))
        return;
    applyShape(*found->second, state);
    XFlush(display_);
}

void X11Backend::surfacePainted(HWND handle, const RECT& area)
{
    if (lost_ || deferIfForeign(Notice::painted, handle, area))
        return;
    auto found = tops_.find(handle);
    if (found == tops_.end() || found->second->gone)
        return;
    putPixels(*found->second, { &area, 1 });
    if (children_.empty())
        return;
    syncChildren(handle);
    for (auto& child : children_)
        if (child->top == handle && child->floating)
            putFloatingPixels(*child, area);
    XFlush(display_);
}

void X11Backend::putPixels(TopLevel& top, std::span<const RECT> areas)
{
    GC gc = DefaultGC(display_, screen_);
    const int surfaceWidth = std::clamp(int(top.placed.right - top.placed.left), 1, kMaxWindowSize);
    const int surfaceHeight = std::clamp(int(top.placed.bottom - top.placed.top), 1, kMaxWindowSize);
    if (shm_ && shareImage(top, surfaceWidth, surfaceHeight)) {
        // One copy: from the surface straight into the memory the server reads.
        bool put = false;
        for (const RECT& area : areas) {
            RECT r;
            if (!copySurfaceInto(top.handle, area, reinterpret_cast<uint32_t*>(top.image->data),
                    size_t(top.image->bytes_per_line) / 4, top.image->width, top.image->height, &r)
                || r.right <= r.left || r.bottom <= r.top)
                continue;
            XShmPutImage(display_, top.window, gc, top.image, r.left, r.top, r.left, r.top, unsigned(r.right - r.left),
                unsigned(r.bottom - r.top), False);
            put = true;
        }
        if (!put)
            return;
        XSync(display_, False); // the segment is ours again once the server has read it
        wakeIfQueued();
        return;
    }
    for (const RECT& area : areas) {
        std::vector<uint32_t> pixels;
        RECT r;
        if (!copySurface(top.handle, area, &pixels, &r) || pixels.empty())
            continue;
        const int width = r.right - r.left, height = r.bottom - r.top;
        XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), 24, ZPixmap, 0,
            reinterpret_cast<char*>(pixels.data()), unsigned(width), unsigned(height), 32, width * 4);
        if (!image)
            continue;
        XPutImage(display_, top.window, gc, image, 0, 0, r.left, r.top, unsigned(width), unsigned(height));
        image->data = nullptr; // the pixels belong to the vector
        XDestroyImage(image);
    }
    XFlush(display_);
}

// The segment keeps its memory across sizes, as the window surface does: a
// drag-resize changes the size at every event, and a new segment each time
// (made, attached, synced, detached) costs tens of repaints. A size that
// needs more grows it by half again; one that needs less than a quarter of
// it shrinks it. Only the image header follows every size.
bool X11Backend::shareImage(TopLevel& top, int width, int height)
{
    if (top.image && top.image->width == width && top.image->height == height)
        return true;
    XImage* header = XShmCreateImage(display_, DefaultVisual(display_, screen_), 24, ZPixmap, nullptr, &top.segment,
        unsigned(width), unsigned(height));
    if (!header) {
        shm_ = false;
        return false;
    }
    const size_t needed = size_t(header->bytes_per_line) * size_t(height);
    if (top.capacity == 0 || needed > top.capacity || needed < top.capacity / 4) {
        releaseSegment(top);
        const size_t capacity = needed + needed / 2;
        top.segment.shmid = shmget(IPC_PRIVATE, capacity, IPC_CREAT | 0600);
        void* address = top.segment.shmid >= 0 ? shmat(top.segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        top.segment.shmaddr = static_cast<char*>(address);
        top.segment.readOnly = False;
        const bool attached = address != reinterpret_cast<void*>(-1)
            && trappedRequest(display_, [&] { XShmAttach(display_, &top.segment); }) == 0;
        if (top.segment.shmid >= 0)
            shmctl(top.segment.shmid, IPC_RMID, nullptr); // freed once both sides detach
        if (!attached) {
            if (address != reinterpret_cast<void*>(-1))
                shmdt(address);
            XDestroyImage(header);
            shm_ = false; // the server cannot share memory with us: a remote display
            return false;
        }
        top.capacity = capacity;
        ++segmentsMade_;
    } else if (top.image) {
        top.image->data = nullptr; // the header only: the segment stays
        XDestroyImage(top.image);
    }
    header->data = top.segment.shmaddr;
    top.image = header;
    return true;
}

void X11Backend::releaseSegment(TopLevel& top)
{
    if (top.image) {
        top.image->data = nullptr;
        XDestroyImage(top.image);
        top.image = nullptr;
    }
    if (top.capacity == 0)
        return;
    if (!lost_) {
        XShmDetach(display_, &top.segment);
        XSync(display_, False);
    }
    shmdt(top.segment.shmaddr); // after a lost connection the server side went with it
    top.capacity = 0;
    if (!lost_)
        wakeIfQueued();
}

size_t X11Backend::sharedImageBytes(HWND window) const
{
    auto found = tops_.find(window);
    return found == tops_.end() ? 0 : found->second->capacity;
}

void X11Backend::topLevelDestroyed(HWND handle)
{
    auto found = tops_.find(handle);
    if (found == tops_.end())
        return;
    TopLevel& top = *found->second;
    for (size_t i = 0; i < children_.size();) {
        if (children_[i]->top == handle) {
            forgetChild(*children_[i]);
            children_.erase(children_.begin() + long(i));
        } else {
            ++i;
        }
    }
    if (capture_ == handle)
        captureChanged(nullptr);
    if (top.inputContext && !lost_)
        XDestroyIC(top.inputContext);
    releaseSegment(top);
    if (!lost_) {
        if (!top.gone)
            XDestroyWindow(display_, top.window);
        XFlush(display_);
    }
    if (focused_ == top.window)
        focused_ = 0;
    byX_.erase(top.window);
    restored_.erase(handle);
    tops_.erase(found);
    wakeIfQueued();
}

// Events Xlib read while waiting for a reply sit in its own queue, where a
// poll on the connection cannot see them: wake our own descriptor instead.
void X11Backend::wakeIfQueued()
{
    if (wakeFd_ >= 0 && XQLength(display_) > 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

void X11Backend::processEvents()
{
    if (lost_)
        return;
    // One flush and read of the connection, then every event Xlib holds,
    // those a handler's round trip reads on the way included. What arrives
    // later makes the connection readable for the queue's next poll, and
    // what Xlib reads after this pass is announced by prepareWait: another
    // read here would only find the socket empty, at the cost of two reads.
    XEventsQueued(display_, QueuedAfterFlush);
    for (;;) {
        while (!lost_ && XQLength(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (XFilterEvent(&event, None)) // taken by the input method (a compose sequence)
                continue;
            if (event.type == MappingNotify) { // the keyboard was remapped: lookups must see it
                XRefreshKeyboardMapping(&event.xmapping);
                continue;
            }
            handle(event);
        }
        if (lost_ || !outputPending(display_))
            break;
        XFlush(display_); // what the handlers asked for; it may read events too, taken in this pass
    }
}

void X11Backend::prepareWait()
{
    // Requests still in Xlib's buffer would never reach the server while we sleep.
    if (!lost_ && outputPending(display_))
        XFlush(display_);
    wakeIfQueued();
}

void X11Backend::handle(XEvent& event)
{
    if (event.xany.window == helper_) {
        if (event.type == SelectionRequest)
            answerSelection(event);
        else if (event.type == SelectionClear && event.xselectionclear.selection == atoms_.clipboard
            && ownsClipboard_) {
            ownsClipboard_ = false;
            clipboardText_.clear();
            clipboardTakenByOtherClient();
        }
        return;
    }
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        lastTime_ = event.xkey.time;
        break;
    case ButtonPress:
    case ButtonRelease:
        lastTime_ = event.xbutton.time;
        break;
    case MotionNotify:
        lastTime_ = event.xmotion.time;
        break;
    default:
        break;
    }
    if (event.type == Expose) // a floating child uncovered: its pixels again from the surface
        for (auto& child : children_)
            if (child->window == event.xexpose.window) {
                RECT area { child->placed.left + event.xexpose.x, child->placed.top + event.xexpose.y,
                    child->placed.left + event.xexpose.x + event.xexpose.width,
                    child->placed.top + event.xexpose.y + event.xexpose.height };
                putFloatingPixels(*child, area);
                return;
            }
    HWND handle = windowOf(event.xany.window);
    if (!handle)
        return;
    switch (event.type) {
    case ClientMessage:
        if (event.xclient.message_type == atoms_.wmProtocols)
            handleProtocols(event);
        else
            handleDnd(event);
        break;
    case SelectionNotify:
        if (event.xselection.selection == atoms_.xdndSelection)
            dropArrived(event);
        break;
    case Expose: {
        // The surface holds the window's pixels (an area still to be painted
        // is presented by its own paint): an exposed area only needs them
        // again. Invalidating it instead would repaint the window after every
        // resize or reshape, which the server answers with exposures.
        auto found = tops_.find(handle);
        if (found == tops_.end() || found->second->gone)
            break;
        TopLevel& top = *found->second;
        top.exposed.push_back({ event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
            event.xexpose.y + event.xexpose.height });
        if (event.xexpose.count > 0)
            break; // more of the same series follow: one round trip for all of it
        // The rectangles, not their bounds: the strips a resize or a moved
        // window uncovers bound the whole window.
        std::vector<RECT> areas;
        areas.swap(top.exposed);
        putPixels(top, areas);
        break;
    }
    case ConfigureNotify: {
        int x = event.xconfigure.x, y = event.xconfigure.y;
        if (!event.xconfigure.send_event) { // a real event is relative to the parent, which may be a frame
            ::Window child;
            XTranslateCoordinates(
                display_, event.xconfigure.window, RootWindow(display_, screen_), 0, 0, &x, &y, &child);
        }
        // Another client may size us past what a surface can be: the window
        // is held to the largest, rather than left unpainted.
        const int width = std::min(event.xconfigure.width, kMaxWindowSize);
        const int height = std::min(event.xconfigure.height, kMaxWindowSize);
        auto found = tops_.find(handle);
        if (found == tops_.end())
            break;
        if (width != event.xconfigure.width || height != event.xconfigure.height)
            XResizeWindow(display_, event.xconfigure.window, unsigned(width), unsigned(height));
        RECT now { x, y, x + width, y + height };
        RECT& placed = found->second->placed;
        if (now.left == placed.left && now.top == placed.top && now.right == placed.right
            && now.bottom == placed.bottom)
            break;
        placed = now;
        SetWindowPos(handle, nullptr, now.left, now.top, now.right - now.left, now.bottom - now.top,
            SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
    case DestroyNotify: {
        // Ours are forgotten (byX_) before we destroy them: this one went elsewhere.
        auto found = tops_.find(handle);
        if (found == tops_.end() || event.xdestroywindow.window != found->second->window)
            break;
        TopLevel& top = *found->second;
        logPrintf(gErrorChannel, u"another X client destroyed a window of ours\n");
        releaseSegment(top); // attached to the connection, not to the window: nothing else frees it
        top.gone = true;
        top.mapped = false;
        if (focused_ == top.window)
            focused_ = 0;
        byX_.erase(top.window);
        if (destroyedHandler_)
            destroyedHandler_(handle);
        else
            PostMessage(handle, WM_CLOSE, 0, 0);
        break;
    }
    case MapNotify:
        if (handle == GetActiveWindow() && !tops_[handle]->overrideRedirect)
            XSetInputFocus(display_, event.xmap.window, RevertToParent, CurrentTime);
        break;
    case FocusIn:
        focused_ = event.xfocus.window;
        if (XIC context = tops_[handle]->inputContext)
            XSetICFocus(context);
        if (event.xfocus.mode == NotifyNormal && GetActiveWindow() != handle)
            SetActiveWindow(handle);
        break;
    case FocusOut: {
        if (focused_ == event.xfocus.window)
            focused_ = 0;
        if (XIC context = tops_[handle]->inputContext)
            XUnsetICFocus(context);
        // Keys held while the focus left will release elsewhere.
        keysDown_.clear();
        if (event.xfocus.mode != NotifyNormal || event.xfocus.detail == NotifyInferior || GetActiveWindow() != handle)
            break;
        ::Window focus;
        int revert;
        XGetInputFocus(display_, &focus, &revert);
        wakeIfQueued();
        if (!windowOf(focus)) // another client's window (ours get their FocusIn)
            SetActiveWindow(nullptr);
        break;
    }
    case MotionNotify: {
        // The echo of our own warp was routed by SetCursorPos already.
        bool echo = warpedTo_ && warpedTo_->x == event.xmotion.x_root && warpedTo_->y == event.xmotion.y_root;
        warpedTo_.reset();
        if (!echo)
            routePointerMove(event.xmotion.x_root, event.xmotion.y_root);
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        bool down = event.type == ButtonPress;
        int x = event.xbutton.x_root, y = event.xbutton.y_root;
        switch (event.xbutton.button) {
        case Button1:
            routeButton(MouseButton::left, down, x, y);
            break;
        case Button2:
            routeButton(MouseButton::middle, down, x, y);
            break;
        case Button3:
            routeButton(MouseButton::right, down, x, y);
            break;
        case Button4:
        case Button5:
            if (down)
                routeWheel(event.xbutton.button == Button4 ? 120 : -120, x, y);
            break;
        default:
            break;
        }
        break;
    }
    case KeyPress:
    case KeyRelease: {
        // A server without detectable auto-repeat sends a release and a press
        // at the same time for each repeat: the release is none.
        if (event.type == KeyRelease && !detectableRepeat_ && XEventsQueued(display_, QueuedAfterReading)) {
            XEvent next;
            XPeekEvent(display_, &next);
            if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode && next.xkey.time == event.xkey.time)
                break;
        }
        KeySym keysym = XkbKeycodeToKeysym(display_, KeyCode(event.xkey.keycode), 0, 0);
        unsigned virtualKey = virtualKeyOfKeysym(keysym);
        bool down = event.type == KeyPress;
        std::u16string text = down ? textOf(event.xkey, tops_[handle]->inputContext) : std::u16string();
        // A key that types without a key of its own releases as it was pressed.
        if (!virtualKey && text.empty() && (down || !keysDown_.count(event.xkey.keycode)))
            break;
        if (!virtualKey)
            virtualKey = kPacketKey;
        // Detectable auto-repeat: a held key sends presses only, and one release at the end.
        bool repeat = down && !keysDown_.insert(event.xkey.keycode).second;
        if (!down)
            keysDown_.erase(event.xkey.keycode);
        bool alt = event.xkey.state & Mod1Mask;
        routeKey(virtualKey, down, text.empty() ? 0 : text[0], alt, repeat, isExtendedKeysym(keysym));
        // A character beyond the first unit (the low half of a pair, a composed
        // sequence) follows as WM_CHARs of its own, behind the first.
        for (size_t i = 1; i < text.size() && !alt; ++i)
            routeCharacter(text[i], repeat);
        break;
    }
    default:
        break;
    }
}

} // namespace win
