// A drop source of another client: it speaks XDND from a window of its own
// on the given connection and offers a text/uri-list through the
// XdndSelection. The caller sends the messages (enter, position, drop) and
// serves the selection until the target answers.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace xdndtest {

struct DropSource {
    Display* display;
    ::Window window;
    Atom aware, enter, position, status, drop, finished, selection, typeList, copy, uriList;

    explicit DropSource(Display* d)
        : display(d)
    {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        aware = XInternAtom(display, "XdndAware", False);
        enter = XInternAtom(display, "XdndEnter", False);
        position = XInternAtom(display, "XdndPosition", False);
        status = XInternAtom(display, "XdndStatus", False);
        drop = XInternAtom(display, "XdndDrop", False);
        finished = XInternAtom(display, "XdndFinished", False);
        selection = XInternAtom(display, "XdndSelection", False);
        typeList = XInternAtom(display, "XdndTypeList", False);
        copy = XInternAtom(display, "XdndActionCopy", False);
        uriList = XInternAtom(display, "text/uri-list", False);
    }
    ~DropSource() { XDestroyWindow(display, window); }
    void send(::Window target, Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = target;
        message.xclient.message_type = type;
        message.xclient.format = 32;
        message.xclient.data.l[0] = long(window);
        message.xclient.data.l[1] = l1;
        message.xclient.data.l[2] = l2;
        message.xclient.data.l[3] = l3;
        message.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &message);
        XSync(display, False);
    }
    // Answers requests for the selection with `list`; the next XDND message to us, if any.
    std::optional<XClientMessageEvent> serve(const std::string& list)
    {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& r = event.xselectionrequest;
                XEvent reply {};
                reply.xselection
                    = { SelectionNotify, 0, True, display, r.requestor, r.selection, r.target, None, r.time };
                if (r.target == uriList) {
                    XChangeProperty(display, r.requestor, r.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(display, r.requestor, False, NoEventMask, &reply);
                XSync(display, False);
            } else if (event.type == ClientMessage) {
                return event.xclient;
            }
        }
        return std::nullopt;
    }
};

} // namespace xdndtest
