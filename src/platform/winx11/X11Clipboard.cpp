// The clipboard on X: the CLIPBOARD selection, as UTF8_STRING both ways.
// Copying makes the backend's hidden window the selection's owner, and the
// text is answered from there to every request until another client takes
// the selection (SelectionClear). Pasting asks the owner to convert the
// selection into a property of the hidden window and waits, on the
// connection only, for its SelectionNotify; large answers come in INCR
// pieces. The whole transfer has one deadline (kSelectionTimeoutMs on the
// window layer's clock) and stops reading at kMaxPasteBytes, so an owner that
// sends pieces for ever holds the thread no longer than one slow answer.
// Text from others is decoded strictly: invalid UTF-8 is replaced, Latin-1
// STRING answers are widened, anything else is refused, and more than
// kMaxPasteBytes is cut at a character.
#include "platform/winx11/X11Backend.h"
#include "platform/winx11/X11Error.h"

#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "platform/win/Clock.h"
#include "platform/win/Message.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <climits>

namespace win {

namespace {

// Cuts `bytes` after its last whole UTF-8 character (a cut inside one would decode as a replacement).
void cutAtCharacter(std::string* bytes)
{
    size_t end = bytes->size();
    size_t lead = end;
    while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>((*bytes)[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return;
    auto first = static_cast<unsigned char>((*bytes)[lead - 1]);
    size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (end - (lead - 1) < length)
        bytes->resize(lead - 1);
}

} // namespace

void X11Backend::clipboardOffered(const std::u16string& text)
{
    {
        std::lock_guard guard(pendingLock_);
        offeredText_ = toUtf8(text);
    }
    if (lost_ || deferIfForeign(Notice::clipboard, nullptr, {}))
        return;
    takeClipboard();
}

void X11Backend::takeClipboard()
{
    if (lost_)
        return;
    {
        std::lock_guard guard(pendingLock_);
        clipboardText_ = offeredText_;
    }
    XSetSelectionOwner(display_, atoms_.clipboard, helper_, lastTime_ ? lastTime_ : CurrentTime);
    ownsClipboard_ = XGetSelectionOwner(display_, atoms_.clipboard) == helper_;
    if (!ownsClipboard_)
        logPrintf(gErrorChannel, u"the X server refused us the clipboard\n");
    wakeIfQueued();
}

void X11Backend::answerSelection(XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None; // refused unless answered below
    // Clients from before ICCCM 2 name no property: the target's name serves.
    Atom property = request.property != None ? request.property : request.target;
    // One property change must fit one request; larger text would need INCR, which we do not send.
    size_t maxBytes
        = size_t(XExtendedMaxRequestSize(display_) ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_)) * 4
        - 64;
    int error = trappedRequest(display_, [&] {
        if (request.selection != atoms_.clipboard || !ownsClipboard_)
            return;
        if (request.target == atoms_.targets) {
            Atom offered[] = { atoms_.targets, atoms_.utf8String };
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(offered), 2);
            reply.xselection.property = property;
        } else if (request.target == atoms_.utf8String) {
            if (clipboardText_.size() > maxBytes) {
                logPrintf(gErrorChannel, u"the clipboard's text is too long to give another client\n");
                return;
            }
            XChangeProperty(display_, request.requestor, property, atoms_.utf8String, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(clipboardText_.data()), int(clipboardText_.size()));
            reply.xselection.property = property;
        }
    });
    if (error) // the requestor went away, or its property cannot take the answer
        reply.xselection.property = None;
    trappedRequest(display_, [&] { XSendEvent(display_, request.requestor, False, NoEventMask, &reply); });
    wakeIfQueued();
}

// Waits until an event of `type` for `window` arrives (taking it out of
// Xlib's queue, leaving every other event there) or the clock passes
// `deadline`. The clock is read before the queue: an owner quick enough that
// its next event is always queued already must still meet the deadline.
bool X11Backend::waitForEvent(int type, unsigned long window, XEvent* event, uint64_t deadline)
{
    for (;;) {
        if (lost_)
            return false;
        uint64_t now = clockNow();
        if (now >= deadline)
            return false;
        if (XCheckTypedWindowEvent(display_, window, type, event))
            return true;
        XFlush(display_);
        pollfd fd { connectionFd_, POLLIN, 0 };
        if (poll(&fd, 1, int(std::min<uint64_t>(deadline - now, INT_MAX))) > 0)
            XEventsQueued(display_, QueuedAfterReading);
    }
}

bool X11Backend::clipboardFetch(std::u16string* text)
{
    if (lost_ || GetCurrentThreadId() != owner_)
        return false; // Xlib is the owning thread's; elsewhere only the process's own text pastes
    if (ownsClipboard_) {
        *text = fromUtf8(clipboardText_);
        return true;
    }
    if (XGetSelectionOwner(display_, atoms_.clipboard) == None)
        return false;
    XDeleteProperty(display_, helper_, atoms_.transfer);
    XConvertSelection(
        display_, atoms_.clipboard, atoms_.utf8String, atoms_.transfer, helper_, lastTime_ ? lastTime_ : CurrentTime);
    const uint64_t deadline = clockNow() + kSelectionTimeoutMs;
    XEvent notice;
    bool answered = waitForEvent(SelectionNotify, helper_, &notice, deadline);
    std::string bytes;
    bool ok = answered && notice.xselection.property != None && readTransfer(&bytes, deadline);
    if (!answered && !lost_)
        logPrintf(gErrorChannel, u"the clipboard's owner did not answer\n");
    wakeIfQueued();
    if (!ok)
        return false;
    *text = fromUtf8(bytes);
    return true;
}

// Reads (and deletes) the transfer property into `bytes`: UTF8_STRING as it
// is, STRING widened from Latin-1, INCR gathered piece by piece until the
// empty piece, the cap or `deadline`.
bool X11Backend::readTransfer(std::string* bytes, uint64_t deadline)
{
    auto read = [&](Atom* type, std::string* into, bool* cut) {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long words = long((kMaxPasteBytes + 3) / 4);
        if (XGetWindowProperty(display_, helper_, atoms_.transfer, 0, words, True, AnyPropertyType, type, &format,
                &count, &after, &data)
                != Success
            || *type == None) {
            if (data)
                XFree(data);
            return false;
        }
        if (after > 0) {
            *cut = true;
            XDeleteProperty(display_, helper_, atoms_.transfer); // a partial read leaves the property in place
        }
        if (format == 8 && data)
            into->append(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return format == 8 || *type == atoms_.incr;
    };
    // Property events so far (our own deletes, the answer being written) are old news.
    XEvent stale;
    while (XCheckTypedWindowEvent(display_, helper_, PropertyNotify, &stale)) { }
    Atom type = None;
    bool cut = false;
    std::string first;
    if (!read(&type, &first, &cut))
        return false;
    if (type == atoms_.incr) {
        // The owner sends pieces, each after we delete the last; an empty
        // piece ends it. At the cap we stop reading: the owner writes one
        // more piece and then waits for a delete that never comes, however
        // much it meant to send.
        while (first.size() < kMaxPasteBytes) {
            XEvent change;
            do {
                if (!waitForEvent(PropertyNotify, helper_, &change, deadline)) {
                    if (!lost_)
                        logPrintf(gErrorChannel, u"the clipboard's owner did not finish its answer in time\n");
                    return false;
                }
            } while (change.xproperty.atom != atoms_.transfer || change.xproperty.state != PropertyNewValue);
            std::string piece;
            if (!read(&type, &piece, &cut))
                return false;
            if (piece.empty())
                break;
            first.append(piece, 0, kMaxPasteBytes - first.size());
        }
        if (first.size() >= kMaxPasteBytes)
            cut = true;
        type = atoms_.utf8String;
    }
    if (first.size() > kMaxPasteBytes) {
        first.resize(kMaxPasteBytes);
        cut = true;
    }
    if (type == atoms_.utf8String) {
        if (cut)
            cutAtCharacter(&first);
        *bytes = std::move(first);
        return true;
    }
    if (type == XA_STRING) {
        bytes->clear();
        for (char c : first) {
            auto latin1 = static_cast<unsigned char>(c);
            if (latin1 < 0x80) {
                bytes->push_back(char(latin1));
            } else {
                bytes->push_back(char(0xC0 | (latin1 >> 6)));
                bytes->push_back(char(0x80 | (latin1 & 0x3F)));
            }
        }
        return true;
    }
    logPrintf(gErrorChannel, u"the clipboard's owner answered with text of an unknown type\n");
    return false;
}

} // namespace win
