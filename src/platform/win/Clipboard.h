// The clipboard: one text for the whole process, in UTF-16, carried the way
// the controls were written against it: OpenClipboard, EmptyClipboard,
// SetClipboardData, CloseClipboard to copy; OpenClipboard, GetClipboardData,
// CloseClipboard to paste. Only text is carried (CF_UNICODETEXT; CF_TEXT
// names the same text).
//
// With no display backend (the null backend, tests) the text stays in the
// process. A display backend that attaches a ClipboardBackend makes copying
// take the desktop's clipboard and pasting read what another client offers;
// that text arrives converted strictly (invalid UTF-8 replaced, never dropped
// with the rest) and bounded in size. The calls may come from any thread; one
// thread at a time has the clipboard open.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

namespace win {

enum : UINT { CF_TEXT = 1, CF_UNICODETEXT = 13 };

// Opens the clipboard for the calling thread, `owner` (may be null) becoming
// its owner at EmptyClipboard. False while another thread has it open.
BOOL OpenClipboard(HWND owner);
// False when the calling thread does not have it open.
BOOL CloseClipboard();
// Drops the clipboard's content and makes the opener its owner; the clipboard must be open.
BOOL EmptyClipboard();
// Places text on the open, emptied clipboard; false for another format or
// when the calling thread has not opened and emptied it.
BOOL SetClipboardData(UINT format, std::u16string_view text);
// The clipboard's text into `text`; false when it is not open by the calling
// thread or holds no text.
BOOL GetClipboardData(UINT format, std::u16string* text);
BOOL IsClipboardFormatAvailable(UINT format);
// The window that emptied the clipboard last, while the text is ours.
HWND GetClipboardOwner();

// The desktop's side, attached by a display backend. Its calls come from the
// clipboard functions above with no clipboard lock held.
class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    // The program now offers `text` to other clients.
    virtual void clipboardOffered(const std::u16string& text) = 0;
    // Text another client offers, when the program's own is not on the
    // clipboard: true with `text` filled, false when none is offered.
    virtual bool clipboardFetch(std::u16string* text) = 0;
};
// Attaches the desktop's clipboard (null detaches: the text stays in-process again).
void attachClipboardBackend(ClipboardBackend* backend);
// Detaches `backend` if it is the one attached (a backend going away).
void detachClipboardBackend(ClipboardBackend* backend);
// Told by the backend when another client takes the clipboard: the
// program's text is no longer what a paste gets.
void clipboardTakenByOtherClient();

} // namespace win
