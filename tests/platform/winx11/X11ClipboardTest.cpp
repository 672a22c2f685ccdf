// The clipboard through the CLIPBOARD selection, against another client on
// its own X connection: what we copy it reads as UTF8_STRING, and what it
// offers (well-formed or not, in pieces or not) we paste decoded strictly.
#include "X11Fixture.h"

#include "common/base/Utf8.h"

#include <X11/Xatom.h>

#include "platform/win/Clock.h"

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
// refuses). With `pieces` it answers with INCR and sends that many bytes a
// piece. With `endlessPieces` it never ends: every piece is `bytes` whole and
// no empty piece follows; it falls silent only after that many pieces, so a
// reader that never stops fails the test instead of hanging it.
class OtherClient {
public:
    OtherClient(std::string typeName, std::string bytes, size_t pieces = 0, size_t endlessPieces = 0)
        : bytes_(std::move(bytes))
        , pieces_(endlessPieces ? bytes_.size() : pieces)
        , endlessPieces_(endlessPieces)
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
    // INCR pieces written so far, the empty last one included.
    size_t piecesSent() const { return piecesSent_; }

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
                        if (endlessPieces_ && piecesSent_ == endlessPieces_)
                            break;
                        size_t offset = endlessPieces_ ? 0 : it->sent;
                        size_t n = std::min(pieces_, bytes_.size() - offset);
                        XChangeProperty(display_, it->requestor, it->property, type_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes_.data() + offset), int(n));
                        it->sent += n;
                        ++piecesSent_;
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
    size_t endlessPieces_;
    std::atomic<size_t> piecesSent_ { 0 };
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

// A clock that moves on by kStep every time it is read: a wait that reads it
// passes any deadline after a bounded number of reads, whatever the wall
// clock does, so the test counts instead of timing.
class CountingClock final : public MillisecondClock {
public:
    static constexpr uint64_t kStep = 5;
    uint64_t now() const override { return value += kStep; }
    mutable std::atomic<uint64_t> value { clockNow() };
};

class X11ClipboardHostile : public X11Test { };

// An owner that answers with INCR and then sends pieces for ever holds the
// paste to one deadline for the whole transfer (small pieces) or to the cap
// on what a paste reads (large ones), never to a fresh wait per piece.
TEST_F(X11ClipboardHostile, EndlessPiecesEndAtTheDeadlineOrTheCap)
{
    constexpr size_t kLargePiece = 256 << 10;
    constexpr size_t kPiecesToTheCap = X11Backend::kMaxPasteBytes / kLargePiece;
    const struct {
        const char* name;
        std::string piece;
        size_t budget; // pieces the owner sends before it falls silent
        std::optional<std::u16string> expected;
        size_t maxPiecesTaken;
    } cases[] = {
        // Each piece costs the reader at least one read of the clock, so the
        // deadline comes long before the owner's budget runs out.
        { "small pieces until the deadline", "ab", 2 * X11Backend::kSelectionTimeoutMs / CountingClock::kStep,
            std::nullopt, X11Backend::kSelectionTimeoutMs / CountingClock::kStep + 2 },
        // At the cap the reader stops deleting; the owner writes one piece more.
        { "large pieces until the cap", std::string(kLargePiece, 'x'), 4 * kPiecesToTheCap,
            std::u16string(X11Backend::kMaxPasteBytes, u'x'), kPiecesToTheCap + 1 },
    };
    openBackend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherClient other("UTF8_STRING", c.piece, 0, c.budget);
        ASSERT_TRUE(other.owns());
        serveUntil([] { return GetClipboardOwner() == nullptr; });
        CountingClock clock;
        setClock(&clock);
        const uint64_t start = clock.value;
        std::optional<std::u16string> got = paste();
        const uint64_t spent = clock.value - start;
        setClock(nullptr);
        EXPECT_LE(spent, uint64_t(X11Backend::kSelectionTimeoutMs) + 4 * CountingClock::kStep);
        EXPECT_LE(other.piecesSent(), c.maxPiecesTaken);
        EXPECT_LT(other.piecesSent(), c.budget) << "the reader went on until the owner fell silent";
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_TRUE(*got == *c.expected);
        }
    }
}

} // namespace
