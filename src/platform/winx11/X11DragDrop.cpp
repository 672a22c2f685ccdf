// The XDND target, version 5. A source announces a drag with XdndEnter
// (its version in the top byte of l[1], up to three types in l[2..4], more
// in its XdndTypeList property), moves it with XdndPosition (root position
// as x << 16 | y in l[2]) and ends it with XdndLeave or XdndDrop. We answer
// each position with XdndStatus (l[1] bit 0: accepted, bit 1: send every
// position) and a drop, once its text/uri-list is read through the
// XdndSelection, with XdndFinished (l[1] bit 0: accepted, l[2] the action).
// The drop is read without blocking: the SelectionNotify arrives as an event
// like any other, so a source on this very thread still gets to answer.
#include "platform/winx11/UriList.h"
#include "platform/winx11/X11Backend.h"
#include "platform/winx11/X11Error.h"

#include "common/base/Log.h"
#include "platform/win/DragDrop.h"
#include "platform/win/Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace win {

void X11Backend::sendDnd(XWindowId to, unsigned long type, long l1, long l2, long l3, long l4)
{
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.display = display_;
    message.xclient.window = to;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(drag_.window);
    message.xclient.data.l[1] = l1;
    message.xclient.data.l[2] = l2;
    message.xclient.data.l[3] = l3;
    message.xclient.data.l[4] = l4;
    // The source may be gone by now; that is its business.
    trappedRequest(display_, [&] { XSendEvent(display_, to, False, NoEventMask, &message); });
    wakeIfQueued();
}

void X11Backend::handleDnd(XEvent& event)
{
    const XClientMessageEvent& message = event.xclient;
    if (message.format != 32)
        return;
    auto source = XWindowId(message.data.l[0]);
    if (message.message_type == atoms_.xdndEnter) {
        drag_ = {};
        drag_.source = source;
        drag_.window = message.window;
        drag_.version = int((unsigned long)(message.data.l[1]) >> 24);
        if (drag_.version < 3) { // older sources send no time with their drop
            drag_ = {};
            return;
        }
        if (message.data.l[1] & 1) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            int error = trappedRequest(display_, [&] {
                XGetWindowProperty(display_, source, atoms_.xdndTypeList, 0, 1024, False, XA_ATOM, &type, &format,
                    &count, &after, &data);
            });
            if (!error && data && format == 32)
                for (unsigned long i = 0; i < count; ++i)
                    drag_.offersUris |= reinterpret_cast<const unsigned long*>(data)[i] == atoms_.uriList;
            if (data)
                XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                drag_.offersUris |= (unsigned long)(message.data.l[i]) == atoms_.uriList;
        }
        wakeIfQueued();
        return;
    }
    if (source != drag_.source || !source)
        return; // not the drag we follow
    if (message.message_type == atoms_.xdndPosition) {
        if (drag_.dropping)
            return;
        auto packed = (unsigned long)(message.data.l[2]);
        drag_.window = message.window;
        drag_.at = POINT { int(int16_t(packed >> 16)), int(int16_t(packed & 0xFFFF)) };
        drag_.target = drag_.offersUris ? dropTargetAt(drag_.at) : nullptr;
        bool accepted = drag_.target != nullptr;
        sendDnd(source, atoms_.xdndStatus, long(accepted) | 2, 0, 0, accepted ? long(atoms_.xdndActionCopy) : 0);
    } else if (message.message_type == atoms_.xdndLeave) {
        drag_ = {};
    } else if (message.message_type == atoms_.xdndDrop) {
        if (drag_.dropping)
            return;
        if (!drag_.target || !IsWindow(drag_.target)) {
            finishDrop(false);
            return;
        }
        drag_.dropping = true;
        XDeleteProperty(display_, drag_.window, atoms_.dropTransfer);
        XConvertSelection(display_, atoms_.xdndSelection, atoms_.uriList, atoms_.dropTransfer, drag_.window,
            Time((unsigned long)(message.data.l[2])));
        XFlush(display_);
    }
}

void X11Backend::dropArrived(XEvent& event)
{
    const XSelectionEvent& notice = event.xselection;
    if (!drag_.dropping || notice.requestor != drag_.window)
        return;
    if (notice.property == None) {
        finishDrop(false);
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool read = XGetWindowProperty(display_, drag_.window, atoms_.dropTransfer, 0, kMaxUriListBytes / 4, True,
                    AnyPropertyType, &type, &format, &count, &after, &data)
        == Success;
    std::string list;
    if (read && data && format == 8)
        list.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    if (after > 0) {
        XDeleteProperty(display_, drag_.window, atoms_.dropTransfer);
        logPrintf(gErrorChannel, u"a dropped list of files is too long\n");
        finishDrop(false);
        return;
    }
    if (!read || format != 8 || type != atoms_.uriList) {
        finishDrop(false);
        return;
    }
    std::vector<std::u16string> paths = parseUriList(list, hostName_);
    finishDrop(postDroppedFiles(drag_.target, drag_.at, paths));
}

void X11Backend::finishDrop(bool accepted)
{
    XWindowId source = drag_.source;
    sendDnd(source, atoms_.xdndFinished, long(accepted), accepted ? long(atoms_.xdndActionCopy) : 0, 0, 0);
    drag_ = {};
}

} // namespace win
