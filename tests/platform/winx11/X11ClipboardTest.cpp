// The clipboard through the CLIPBOARD selection, against another client on
// its own X connection: what we copy it reads as UTF8_STRING, and what it
// offers (well-formed or not, in pieces or not) we paste decoded strictly.
#include "X11Fixture.h"

#include "common/base/Utf8.h"

#include <X11/Xatom.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

using namespace x11test;

// Pastes; nullopt when nothing came.
std::optional<std::u16string> paste()
{
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    std::u16string text;
    bool ok = GetClipboardData(CF_UNICODETEXT, &text);
    CloseClipboard();
    return ok ? std::optional(text) : std::nullopt;
}

// Another client, on its own connection and thread, that owns the clipboard
// and answers every request with `bytes` of property type `type` (None:
// refuses). With `pieces` it answers with INCR and sends that many bytes a piece.
class OtherClient {
public:
    OtherClient(std::string typeName, std::string bytes, size_t pieces = 0)
        : bytes_(std::move(bytes))
        , pieces_(pieces)
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return;
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        type_ = typeName.empty() ? None : XInternAtom(display_, typeName.c_str(), False);
        incr_ = XInternAtom(display_, "INCR", False);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~OtherClient()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (display_)
            XCloseDisplay(display_);
    }
    bool owns() const { return display_ != nullptr; }

private:
    void serve()
    {
        struct Transfer {
            ::Window requestor;
            Atom property;
            size_t sent;
        };
        std::vector<Transfer> incremental;
        while (!stop_) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = event.xselectionrequest;
                    XEvent reply {};
                    reply.xselection = { SelectionNotify, 0, True, display_, r.requestor, r.selection, r.target,
                        type_ == None ? None : r.property, r.time };
                    if (type_ != None && pieces_) {
                        XSelectInput(display_, r.requestor, PropertyChangeMask);
                        long size = long(bytes_.size());
                        XChangeProperty(display_, r.requestor, r.property, incr_, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
                        incremental.push_back({ r.requestor, r.property, 0 });
                    } else if (type_ != None) {
                        XChangeProperty(display_, r.requestor, r.property, type_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes_.data()), int(bytes_.size()));
                    }
                    XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
                } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                    for (auto it = incremental.begin(); it != incremental.end(); ++it) {
                        if (it->requestor != event.xproperty.window || it->property != event.xproperty.atom)
                            continue;
                        size_t n = std::min(pieces_, bytes_.size() - it->sent);
                        XChangeProperty(display_, it->requestor, it->property, type_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes_.data() + it->sent), int(n));
                        it->sent += n;
                        if (n == 0)
                            incremental.erase(it);
                        break;
                    }
                }
                XFlush(display_);
            }
            pollfd fd { ConnectionNumber(display_), POLLIN, 0 };
            poll(&fd, 1, 10);
        }
    }

    std::string bytes_;
    size_t pieces_;
    Display* display_ = nullptr;
    Atom clipboard_ = None, type_ = None, incr_ = None;
    ::Window window_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

TEST_F(X11Test, TextWeCopyIsReadByAnotherClient)
{
    openBackend();
    const std::u16string texts[] = { u"plain", u"Gr\u00FC\u00DFe \U0001D11E \u65E5\u672C", u"" };
    Atom clipboard = XInternAtom(user, "CLIPBOARD", False), utf8 = XInternAtom(user, "UTF8_STRING", False),
         targets = XInternAtom(user, "TARGETS", False), into = XInternAtom(user, "TEST_PASTE", False);
    ::Window reader = XCreateSimpleWindow(user, DefaultRootWindow(user), 0, 0, 1, 1, 0, 0, 0);
    auto request = [&](Atom target) -> std::optional<std::string> {
        XConvertSelection(user, clipboard, target, into, reader, CurrentTime);
        XSync(user, False);
        XEvent notice;
        if (!serveUntil([&] { return XCheckTypedWindowEvent(user, reader, SelectionNotify, &notice); }))
            return std::nullopt;
        if (notice.xselection.property == None)
            return std::nullopt;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(
            user, reader, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
        std::string out;
        if (type == utf8 && format == 8)
            out.assign(reinterpret_cast<char*>(data), count);
        else if (type == XA_ATOM && format == 32)
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(user, reinterpret_cast<Atom*>(data)[i]);
                out += std::string(name) + " ";
                XFree(name);
            }
        else
            out = "wrong type";
        XFree(data);
        return out;
    };
    HWND window = make(WS_POPUP, 10, 10, 20, 20);
    for (const std::u16string& text : texts) {
        ASSERT_TRUE(OpenClipboard(window));
        ASSERT_TRUE(EmptyClipboard());
        ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, text));
        ASSERT_TRUE(CloseClipboard());
        ASSERT_TRUE(serveUntil([&] { return XGetSelectionOwner(user, clipboard) != None; }));
        EXPECT_EQ(request(utf8), toUtf8(text));
        EXPECT_EQ(request(targets), "TARGETS UTF8_STRING ");
        EXPECT_EQ(request(XA_PIXMAP), std::nullopt); // what we do not offer is refused
        EXPECT_EQ(paste(), text); // and we paste our own without asking the server
        EXPECT_EQ(GetClipboardOwner(), window);
    }

    // Another client takes the clipboard: our text goes, theirs pastes.
    XSetSelectionOwner(user, clipboard, reader, CurrentTime);
    XSync(user, False);
    EXPECT_TRUE(serveUntil([&] { return GetClipboardOwner() == nullptr; }));
    XDestroyWindow(user, reader);
}

TEST_F(X11Test, TextAnotherClientOffersIsPastedStrictly)
{
    std::string accents = "a";
    while (accents.size() < X11Backend::kMaxPasteBytes + 1000)
        accents += "\xC3\xA9"; // é: the cut at the limit falls inside one
    std::u16string accentsCut = u"a" + std::u16string((X11Backend::kMaxPasteBytes - 1) / 2, u'\u00E9');
    const struct {
        const char* name;
        std::string type;
        std::string bytes;
        size_t pieces;
        std::optional<std::u16string> expected;
    } cases[] = {
        { "UTF-8", "UTF8_STRING",
            "Gr\xC3\xBC\xC3\x9F"
            "e \xF0\x9D\x84\x9E",
            0, u"Gr\u00FC\u00DFe \U0001D11E" },
        { "invalid bytes replaced", "UTF8_STRING",
            "a\xFF"
            "b\xC3",
            0, u"a\uFFFDb\uFFFD" },
        { "overlong form replaced", "UTF8_STRING", "x\xC0\xAFy", 0, u"x\uFFFD\uFFFDy" },
        { "ends at a NUL", "UTF8_STRING", std::string("ab\0cd", 5), 0, u"ab" },
        { "Latin-1 widened", "STRING", "caf\xE9", 0, u"caf\u00E9" },
        { "unknown type refused", "image/png", "\x89PNG", 0, std::nullopt },
        { "owner refuses", "", "", 0, std::nullopt },
        { "in pieces", "UTF8_STRING", "one \xE2\x82\xAC two \xE2\x82\xAC three", 5, u"one \u20AC two \u20AC three" },
        { "too long, cut at a character", "UTF8_STRING", accents, 0, accentsCut },
        { "too long in pieces", "UTF8_STRING", accents, 1 << 18, accentsCut },
    };
    openBackend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherClient other(c.type, c.bytes, c.pieces);
        ASSERT_TRUE(other.owns());
        // The backend hears that it lost the clipboard (if it had it) before pasting.
        serveUntil([] { return GetClipboardOwner() == nullptr; });
        std::optional<std::u16string> got = paste();
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->size(), c.expected->size());
            EXPECT_TRUE(*got == *c.expected);
        }
    }
}

} // namespace
