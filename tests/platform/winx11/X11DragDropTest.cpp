// Files dragged from another client: a drop source in this binary, on the
// user's connection, speaks XDND to our windows and offers its list through
// the XdndSelection; the window that accepts files gets WM_DROPFILES with the
// local paths, and the source hears how it ended.
#include "X11Fixture.h"

#include "platform/win/DragDrop.h"
#include "platform/winx11/XdndSource.h"

#include <X11/Xatom.h>

namespace {

using namespace x11test;
using xdndtest::DropSource;

// Plays a whole XDND drag for each row of a table, from the user's connection against a fresh
// window. The source sends enter and position, waits for the status, sends the drop and waits for
// the finished message, while its serve call, given the URI list, is polled between backend
// events. What the window received is then read from the message log as a WM_DROPFILES handle. One
// drop source is shared by the rows, and the order of the messages matters, since each answer
// belongs to the step before it.
TEST_F(X11Test, DroppedUrisArriveAsLocalPaths)
{
    // Covers three kinds at once: percent escapes, where %20 is a space and %C3%A9 the two UTF-8
    // bytes of é; the host localhost, which counts as local; and an http address, which is left
    // out of the dropped paths.
    const std::string threeUris = "file:///tmp/a%20b/caf%C3%A9.txt\r\nfile://localhost/home/u/x.kml\r\n"
                                  "http://example.com/y.kml\r\n";
    const struct {
        const char* name;
        DWORD exStyle;
        bool typesInList; // more than three types, named in XdndTypeList
        std::vector<const char*> types;
        std::string list;
        // Separate from the dropped paths, because the status answers the offered types and the
        // window. A list with nothing usable in it is accepted here and refused only in the
        // finished message.
        bool accepted; // by XdndStatus
        std::vector<std::u16string> dropped; // empty: no WM_DROPFILES, finished refused
    } cases[] = {
        { "three URIs", WS_EX_ACCEPTFILES, false, { "text/uri-list" }, threeUris, true,
            { u"/tmp/a b/caf\u00E9.txt", u"/home/u/x.kml" } },
        { "types in a list", WS_EX_ACCEPTFILES, true, { "a", "b", "c", "text/uri-list" }, "file:///z\r\n", true,
            { u"/z" } },
        { "window takes no files", 0, false, { "text/uri-list" }, threeUris, false, {} },
        { "no uri-list offered", WS_EX_ACCEPTFILES, false, { "text/plain" }, threeUris, false, {} },
        { "nothing local", WS_EX_ACCEPTFILES, false, { "text/uri-list" }, "http://a/b\r\nfile://far/c\r\n", true, {} },
        { "encoded NUL", WS_EX_ACCEPTFILES, false, { "text/uri-list" }, "file:///a%00b\r\n", true, {} },
    };
    openBackend();
    DropSource source(user);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = make(WS_POPUP, kPlace.left, kPlace.top, 160, 120, nullptr, 0, u"TestWindow", c.exStyle);
        ShowWindow(window, SW_SHOWNA);
        ::Window target = backend->xWindowOf(window);
        // Mapping is asynchronous, so the user's connection waits until the server itself reports
        // the window viewable.
        ASSERT_TRUE(serveUntil([&] {
            XWindowAttributes attributes {};
            XGetWindowAttributes(user, target, &attributes);
            return attributes.map_state == IsViewable;
        }));
        // The window says it takes drops of version 5.
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(user, target, source.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
        XFree(data);

        std::vector<Atom> types;
        for (const char* name : c.types)
            types.push_back(XInternAtom(user, name, False));
        XChangeProperty(user, source.window, source.typeList, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(types.data()), int(types.size()));
        XSetSelectionOwner(user, source.selection, source.window, CurrentTime);
        // The enter message has room for three types. In the list case they stay zero, so that
        // text/uri-list, the fourth entry, can be found only through the property.
        long first3[3] = { 0, 0, 0 };
        for (size_t i = 0; i < 3 && i < types.size() && !c.typesInList; ++i)
            first3[i] = long(types[i]);
        // The protocol version sits in the top byte and bit 0 says to read the type list:
        // 0x05000000 without a list, 0x05000001 with one.
        source.send(target, source.enter, 5L << 24 | long(c.typesInList), first3[0], first3[1], first3[2]);
        // Root coordinates, x in the upper 16 bits and y in the lower: 40 + 30 and 30 + 40 give
        // (70, 70), which is (30, 40) inside the window.
        long at = long(kPlace.left + 30) << 16 | long(kPlace.top + 40);
        source.send(target, source.position, 0, at, CurrentTime, long(source.copy));
        std::optional<XClientMessageEvent> status;
        ASSERT_TRUE(serveUntil([&] { return (status = source.serve(c.list)).has_value(); }));
        EXPECT_EQ(status->message_type, source.status);
        EXPECT_EQ(::Window(status->data.l[0]), target);
        EXPECT_EQ(bool(status->data.l[1] & 1), c.accepted);
        EXPECT_EQ(Atom(status->data.l[4]), c.accepted ? source.copy : None);

        clear();
        // Sent even after a refusal, so the refused rows also show that a drop then delivers no
        // files and is reported as failed.
        source.send(target, source.drop, 0, CurrentTime, 0, 0);
        std::optional<XClientMessageEvent> finished;
        ASSERT_TRUE(serveUntil([&] { return (finished = source.serve(c.list)).has_value(); }));
        EXPECT_EQ(finished->message_type, source.finished);
        EXPECT_EQ(bool(finished->data.l[1] & 1), !c.dropped.empty());
        pump();
        std::vector<std::u16string> got;
        int drops = 0;
        for (const Entry& e : log())
            if (e.message == WM_DROPFILES && e.window == window) {
                ++drops;
                auto drop = reinterpret_cast<HDROP>(e.wParam);
                // The index 0xFFFFFFFF asks for the number of files instead of a name.
                for (UINT i = 0; i < DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
                    // The length comes without the terminator, so the buffer has one more place,
                    // removed again afterwards: /z needs 2 + 1 characters and ends as 2.
                    std::u16string path(DragQueryFileW(drop, i, nullptr, 0) + 1, u'\0');
                    DragQueryFileW(drop, i, path.data(), UINT(path.size()));
                    path.pop_back();
                    got.push_back(path);
                }
                POINT point;
                EXPECT_TRUE(DragQueryPoint(drop, &point));
                EXPECT_EQ(point.x, 30);
                EXPECT_EQ(point.y, 40);
                // Releases the handle, so the names and the point have to be read before this.
                DragFinish(drop);
            }
        // Several files still make one message; a list without a usable path makes none.
        EXPECT_EQ(drops, c.dropped.empty() ? 0 : 1);
        EXPECT_TRUE(got == c.dropped);
        DestroyWindow(window);
    }
}

} // namespace
