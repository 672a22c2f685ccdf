// The process-wide clipboard. One lock guards the text and who has the
// clipboard open; the backend is called without it, by the thread that has
// the clipboard open, so nothing else can change it meanwhile.
#include "platform/win/Clipboard.h"

#include <mutex>
#include <optional>
#include <thread>

namespace win {

namespace {

struct ClipboardState {
    std::mutex lock;
    std::optional<std::thread::id> opener; // the thread that has it open
    HWND openedBy = nullptr;
    bool emptied = false; // EmptyClipboard was called since it was opened
    bool ours = true; // the text below is what a paste gets (nobody else took the clipboard)
    bool hasText = false;
    std::u16string text;
    HWND owner = nullptr;
    ClipboardBackend* backend = nullptr;
};

ClipboardState& state()
{
    static ClipboardState s;
    return s;
}

bool isText(UINT format)
{
    return format == CF_UNICODETEXT || format == CF_TEXT;
}

// Needs the lock held.
bool openedHere(const ClipboardState& s)
{
    return s.opener && *s.opener == std::this_thread::get_id();
}

} // namespace

BOOL OpenClipboard(HWND owner)
{
    ClipboardState& s = state();
    std::lock_guard guard(s.lock);
    if (s.opener && *s.opener != std::this_thread::get_id())
        return false;
    s.opener = std::this_thread::get_id();
    s.openedBy = owner;
    s.emptied = false;
    return true;
}

BOOL CloseClipboard()
{
    ClipboardState& s = state();
    ClipboardBackend* backend;
    std::u16string offered;
    {
        std::lock_guard guard(s.lock);
        if (!openedHere(s))
            return false;
        s.opener.reset();
        if (!s.emptied || !s.backend)
            return true;
        backend = s.backend;
        offered = s.text;
    }
    // Other clients learn of the new content once, when it is complete.
    backend->clipboardOffered(offered);
    return true;
}

BOOL EmptyClipboard()
{
    ClipboardState& s = state();
    std::lock_guard guard(s.lock);
    if (!openedHere(s))
        return false;
    s.emptied = true;
    s.ours = true;
    s.hasText = false;
    s.text.clear();
    s.owner = s.openedBy;
    return true;
}

BOOL SetClipboardData(UINT format, std::u16string_view text)
{
    ClipboardState& s = state();
    std::lock_guard guard(s.lock);
    if (!openedHere(s) || !s.emptied || !isText(format))
        return false;
    // Text ends at its first NUL, as a C string on the clipboard would.
    s.text.assign(text.substr(0, text.find(u'\0')));
    s.hasText = true;
    return true;
}

BOOL GetClipboardData(UINT format, std::u16string* text)
{
    ClipboardState& s = state();
    ClipboardBackend* backend;
    {
        std::lock_guard guard(s.lock);
        if (!openedHere(s) || !isText(format) || !text)
            return false;
        if (s.ours || !s.backend) {
            if (!s.hasText)
                return false;
            *text = s.text;
            return true;
        }
        backend = s.backend;
    }
    std::u16string fetched;
    if (!backend->clipboardFetch(&fetched))
        return false;
    *text = fetched.substr(0, fetched.find(u'\0'));
    return true;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    ClipboardState& s = state();
    std::lock_guard guard(s.lock);
    if (!isText(format))
        return false;
    // Another client's offer is only known by asking for it: say yes and let the paste find out.
    return s.ours ? s.hasText : s.backend != nullptr;
}

HWND GetClipboardOwner()
{
    ClipboardState& s = state();
    std::lock_guard guard(s.lock);
    return s.ours ? s.owner : nullptr;
}

void attachClipboardBackend(ClipboardBackend* backend)
{
    ClipboardState& s = state();
    std::lock_guard guard(s.lock);
    s.backend = backend;
    if (!backend)
        s.ours = true; // what the process last copied is all there is again
    else if (!s.hasText)
        s.ours = false; // nothing copied here yet: a paste asks the desktop
}

void detachClipboardBackend(ClipboardBackend* backend)
{
    ClipboardState& s = state();
    std::lock_guard guard(s.lock);
    if (s.backend != backend)
        return;
    s.backend = nullptr;
    s.ours = true;
}

void clipboardTakenByOtherClient()
{
    ClipboardState& s = state();
    std::lock_guard guard(s.lock);
    s.ours = false;
    s.hasText = false;
    s.text.clear();
    s.owner = nullptr;
}

} // namespace win
