// The open and save dialogs: a modal dialog built in code from the folder
// line, the folder list, the name box and the filter combo, around a
// FileDialogModel that makes every decision. The dialog only shows the
// model's listing and asks the user what the model wants asked (overwrite,
// a refusal's message). Without a display and without a test hook there is
// nobody to ask: the dialog is not shown and counts as cancelled.
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/FileDialogModel.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "platform/win/WindowState.h"

#include "common/base/Utf8.h"

#include <algorithm>
#include <mutex>

namespace win {

namespace {

namespace fs = std::filesystem;

// Sent to itself from WM_INITDIALOG, so it arrives once the modal loop runs.
constexpr UINT kDialogUp = WM_USER + 0x100;

// Layout in dialog units.
constexpr int kDialogWidth = 280;
constexpr int kDialogHeight = 175;
constexpr int kDialogMargin = 7;
constexpr int kLabelWidth = 50;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kListTop = 20;
constexpr int kListHeight = 108;
constexpr int kNameTop = 136;
constexpr int kFilterTop = 153;
constexpr int kFilterDropHeight = 80; // the combo's height with its list dropped

// The list's two icons, drawn here rather than taken from a bundle: the
// window layer serves any program, with or without one.
constexpr int kIconSize = 16;
// Transparent colour of the strip: ImageList_AddMasked turns every pixel of exactly this value
// into mask, so no part of an icon may be drawn in it.
constexpr COLORREF kIconKey = RGB(255, 0, 255);
// The values are cell positions in the strip makeEntryImages draws: 0 is x 0 to 15, 1 is x 16 to
// 31. Changing the drawing order means changing these.
enum : int { kFolderImage = 0, kFileImage = 1 };

constexpr size_t kMaxOptionText = 32768; // units read at most from each string of the caller's record

// Kept per thread, so CommDlgExtendedError has to be called on the thread that ran the dialog.
// Each run resets it first.
thread_local DWORD lastError = CDERR_NONE;

std::mutex testHookLock;
std::function<void(HWND)> testHook;

// Hands out a copy, so the caller runs the hook with the lock released and a hook may itself call
// setFileDialogTestHook without deadlock.
std::function<void(HWND)> currentTestHook()
{
    std::lock_guard guard(testHookLock);
    return testHook;
}

bool hasDisplay()
{
    auto lock = userLock();
    return currentQueue()->backend != nullptr;
}

// The state of one dialog. It lives on runFileDialog's stack and the dialog reaches it through
// GWLP_USERDATA, so it must outlast the modal loop and must not be used by anything that survives
// it.
struct DialogRun {
    bool save = false;
    FileDialogModel model;
    // The file part of the caller's buffer; a folder in front of it has already gone into the
    // start folder.
    std::u16string proposedName;
    // Set by finish alone, and read by runFileDialog only when the answer is IDOK.
    std::u16string chosen;
    HIMAGELIST images = nullptr; // owned; the list only shows it
    int selected = -1; // the list's chosen entry, -1 for none
    bool ended = false; // EndDialog was called
    std::u16string title;

    DialogRun(bool save, std::vector<FileDialogModel::Filter> filters, std::u16string extension)
        : save(save)
        , model(save, std::move(filters), std::move(extension))
    {
    }
};

// A folder and a page, in boxes of flat colour on the key.
HIMAGELIST makeEntryImages()
{
    // The caller owns the result. It is null if the list could not be made, and a list without
    // pictures if only the DC or the bitmap failed.
    HIMAGELIST images = ImageList_Create(kIconSize, kIconSize, ILC_COLOR32 | ILC_MASK, 2, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP strip = CreateCompatibleBitmap(dc, 2 * kIconSize, kIconSize);
    if (!images || !dc || !strip) {
        if (strip)
            DeleteObject(strip);
        if (dc)
            DeleteDC(dc);
        return images;
    }
    HGDIOBJ previous = SelectObject(dc, strip);
    auto fill = [&](RECT box, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, box, brush);
        DeleteObject(brush);
    };
    fill({ 0, 0, 2 * kIconSize, kIconSize }, kIconKey);
    fill({ 1, 2, 7, 5 }, RGB(150, 110, 20)); // folder tab
    fill({ 1, 4, 15, 14 }, RGB(150, 110, 20));
    // Inset by one pixel on each side of the body, which leaves the darker fill showing as an
    // outline. The page below is built the same way.
    fill({ 2, 5, 14, 13 }, RGB(235, 190, 80));
    const int page = kIconSize;
    fill({ page + 3, 1, page + 13, 15 }, RGB(110, 110, 110));
    fill({ page + 4, 2, page + 12, 14 }, RGB(255, 255, 255));
    // Gives rows 4, 7 and 10: three text lines, each one pixel high and five wide.
    for (int line = 4; line < 13; line += 3)
        fill({ page + 6, line, page + 11, line + 1 }, RGB(150, 150, 150));
    // The strip has to leave the DC before it is read by the image list and deleted; a bitmap
    // still selected into a DC cannot be relied on for either.
    SelectObject(dc, previous);
    ImageList_AddMasked(images, strip, kIconKey);
    DeleteObject(strip);
    DeleteDC(dc);
    return images;
}

// Null until WM_INITDIALOG has stored the pointer, which is why fileDialogProc tests the result.
DialogRun* runOf(HWND dialog)
{
    return reinterpret_cast<DialogRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
}

// Rebuilds the rows from the model's current listing. It must run after every change of folder or
// filter, because the handlers use row numbers as indexes into entries().
void fillList(HWND dialog, DialogRun& run)
{
    // The old selection is forgotten before the rows go, since its index would mean a different
    // entry in the new listing.
    HWND list = GetDlgItem(dialog, lst1);
    run.selected = -1;
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    const std::vector<FileDialogEntry>& entries = run.model.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        LVITEMW item;
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.item = int(i);
        item.image = entries[i].folder ? kFolderImage : kFileImage;
        item.text = const_cast<char16_t*>(entries[i].text.c_str());
        item.param = LPARAM(i);
        SendMessage(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    SetDlgItemTextW(dialog, stc1, run.model.folderText());
}

void showListError(HWND dialog, DialogRun& run)
{
    if (!run.model.listError().empty())
        MessageBoxW(dialog, run.model.listError(), run.title, MB_OK | MB_ICONWARNING);
}

void end(HWND dialog, DialogRun& run, int answer)
{
    // Set for the kDialogUp handler, which must know after a hook returns whether the hook already
    // closed the dialog.
    run.ended = true;
    EndDialog(dialog, answer);
}

void finish(HWND dialog, DialogRun& run, const std::u16string& path)
{
    run.chosen = path;
    end(dialog, run, IDOK);
}

// Carries out what the model decided.
void follow(HWND dialog, DialogRun& run, const FileDialogModel::Outcome& outcome, bool typed)
{
    using Kind = FileDialogModel::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::stay:
        return;
    // The model has already moved to the new folder by now; only the controls have to catch up.
    case Kind::enterFolder:
        fillList(dialog, run);
        // A folder typed into the name box was the name; one chosen in the
        // list leaves a name typed for saving where it is.
        if (typed)
            SetDlgItemTextW(dialog, edt1, u"");
        return;
    case Kind::accept:
        finish(dialog, run, outcome.path);
        return;
    // No is the default button, and any answer but Yes leaves the dialog open with the name box
    // untouched.
    case Kind::confirmOverwrite:
        if (MessageBoxW(dialog, outcome.message, run.title, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES)
            finish(dialog, run, outcome.path);
        return;
    case Kind::refuse:
        MessageBoxW(dialog, outcome.message, run.title, MB_OK | MB_ICONWARNING);
        return;
    }
}

// Shared by double click, Enter, Backspace and OK. The index may be -1, from Enter with nothing
// selected or a double click beside the rows, and is then ignored.
void activate(HWND dialog, DialogRun& run, int index)
{
    if (index < 0 || size_t(index) >= run.model.entries().size())
        return;
    follow(dialog, run, run.model.activateEntry(size_t(index)), false);
}

// Decides what OK means, in this order: the selected row if the list has the focus, the selected
// row if the name box still shows its text, otherwise whatever was typed. With "a.txt" selected
// and the box edited to "b.txt", OK from the name box submits "b.txt", while Enter in the list
// still opens "a.txt".
void pressOk(HWND dialog, DialogRun& run)
{
    HWND list = GetDlgItem(dialog, lst1);
    if (GetFocus() == list && run.selected >= 0) {
        activate(dialog, run, run.selected);
        return;
    }
    std::u16string typed = getDlgItemText(dialog, edt1);
    // The name box holding the chosen entry's text means that entry, whose
    // bytes the text may not give back.
    if (run.selected >= 0 && size_t(run.selected) < run.model.entries().size()
        && run.model.entries()[size_t(run.selected)].text == typed) {
        activate(dialog, run, run.selected);
        return;
    }
    follow(dialog, run, run.model.submitName(typed), true);
}

void listNotice(HWND dialog, DialogRun& run, const NMHDR& header)
{
    switch (header.code) {
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        // Changes to text or image, and notices that name no single row, say nothing about the
        // selection.
        if (!(change.changed & LVIF_STATE) || change.item < 0)
            return;
        bool nowSelected = change.newState & LVIS_SELECTED;
        // Only a flip of the selected bit counts; a row that merely gains or loses the focus
        // rectangle also reports a state change.
        if (nowSelected == bool(change.oldState & LVIS_SELECTED))
            return;
        if (!nowSelected) {
            // Clears only its own row, so the order of the two notices does not matter. Moving
            // from row 2 to row 5, a late "2 deselected" finds 5 stored and leaves it alone.
            if (run.selected == change.item)
                run.selected = -1;
            return;
        }
        if (size_t(change.item) >= run.model.entries().size())
            return;
        run.selected = change.item;
        const FileDialogEntry& entry = run.model.entries()[size_t(change.item)];
        // Copying the text here is what lets pressOk recognise the entry later. A folder leaves
        // the box alone, so a name being typed for saving survives browsing.
        if (!entry.folder)
            SetDlgItemTextW(dialog, edt1, entry.text);
        return;
    }
    case NM_DBLCLK:
        // Uses the row that was clicked, not the stored selection.
        activate(dialog, run, reinterpret_cast<const NMITEMACTIVATE&>(header).item);
        return;
    case NM_RETURN:
        activate(dialog, run, run.selected);
        return;
    // The way up is looked for at entry 0 only; in a listing that does not start with it the key
    // does nothing.
    case LVN_KEYDOWN:
        // Backspace goes up, as in every file chooser.
        if (reinterpret_cast<const NMLVKEYDOWN&>(header).virtualKey == VK_BACK && !run.model.entries().empty()
            && run.model.entries().front().up)
            activate(dialog, run, 0);
        return;
    }
}

intptr_t fileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // Stored before any control is filled, because filling them can send WM_NOTIFY and
        // WM_COMMAND back here, and those handlers need the run.
        SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
        DialogRun& run = *reinterpret_cast<DialogRun*>(lParam);
        HWND list = GetDlgItem(dialog, lst1);
        RECT area;
        GetClientRect(list, &area);
        LVCOLUMNW column;
        column.mask = LVCF_WIDTH;
        column.width = area.right - area.left;
        SendMessage(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
        // The list only borrows the images; runFileDialog destroys them once the dialog has
        // returned.
        SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(run.images));
        // Inserted in the model's order, so a combo index is also a filter index and needs no
        // translation in either direction.
        for (size_t i = 0; i < run.model.filters().size(); ++i) {
            COMBOBOXEXITEMW item;
            item.mask = CBEIF_TEXT;
            item.item = intptr_t(i);
            item.text = const_cast<char16_t*>(run.model.filters()[i].first.c_str());
            SendDlgItemMessageW(dialog, cmb1, CBEM_INSERTITEMW, 0, LPARAM(&item));
        }
        SendDlgItemMessageW(dialog, cmb1, CB_SETCURSEL, WPARAM(run.model.filterIndex()), 0);
        fillList(dialog, run);
        SetDlgItemTextW(dialog, edt1, run.proposedName);
        SetFocus(GetDlgItem(dialog, edt1));
        SendDlgItemMessageW(dialog, edt1, EM_SETSEL, 0, -1); // typing replaces the proposed name
        PostMessage(dialog, kDialogUp, 0, 0);
        return false; // the focus is set
    }
    DialogRun* run = runOf(dialog);
    if (!run)
        return false;
    switch (message) {
    case kDialogUp:
        showListError(dialog, *run);
        // Runs inside the modal loop with the dialog complete, so a test can drive the real
        // controls by messages.
        if (auto hook = currentTestHook()) {
            hook(dialog);
            // A test that left the dialog up has no user to close it.
            if (!run->ended && !hasDisplay())
                end(dialog, *run, IDCANCEL);
        }
        return true;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            pressOk(dialog, *run);
            return true;
        case IDCANCEL:
            end(dialog, *run, IDCANCEL);
            return true;
        case cmb1:
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                LRESULT index = SendDlgItemMessageW(dialog, cmb1, CB_GETCURSEL, 0, 0);
                // A negative index means no choice. Picking the current filter again is skipped
                // too, as refilling the list would drop the selection for nothing.
                if (index >= 0 && index != run->model.filterIndex()) {
                    run->model.setFilterIndex(int(index));
                    fillList(dialog, *run);
                }
            }
            return true;
        }
        return false;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == uintptr_t(lst1))
            listNotice(dialog, *run, *header);
        return true;
    }
    }
    return false;
}

// Geometry in dialog units: the fields start at 7 + 50 + 3 = 60, the buttons at 280 - 7 - 50 =
// 223, and a gap of 6 leaves the fields 223 - 6 - 60 = 157 wide.
DialogTemplate fileDialogTemplate(const DialogRun& run)
{
    constexpr DWORD kChild = DWORD(WS_CHILD) | DWORD(WS_VISIBLE);
    constexpr DWORD kStop = kChild | DWORD(WS_TABSTOP);
    const int fieldLeft = kDialogMargin + kLabelWidth + 3;
    const int buttonLeft = kDialogWidth - kDialogMargin - kButtonWidth;
    const int fieldWidth = buttonLeft - 6 - fieldLeft;
    DialogTemplate dialog;
    dialog.cx = kDialogWidth;
    dialog.cy = kDialogHeight;
    dialog.style = DWORD(WS_POPUP) | DWORD(WS_CAPTION) | DWORD(WS_SYSMENU) | DWORD(DS_MODALFRAME) | DWORD(DS_CENTER);
    dialog.caption = run.title;
    const int fullWidth = kDialogWidth - 2 * kDialogMargin;
    // The order is the tab order, and each label stands directly before its field so that the
    // label's Alt key moves the focus there. Labels carry -1 because no code looks them up.
    dialog.items = {
        { stc1, u"STATIC", u"", kDialogMargin, kDialogMargin, fullWidth, 10, kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
            0 },
        { lst1, WC_LISTVIEWW, u"", kDialogMargin, kListTop, fullWidth, kListHeight,
            kStop | WS_GROUP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER,
            WS_EX_CLIENTEDGE },
        { -1, u"STATIC", u"File &name:", kDialogMargin, kNameTop + 2, kLabelWidth, 10, kChild | SS_LEFT, 0 },
        { edt1, u"EDIT", u"", fieldLeft, kNameTop, fieldWidth, 12, kStop | WS_GROUP | WS_BORDER | ES_AUTOHSCROLL, 0 },
        { -1, u"STATIC", run.save ? u"Save as &type:" : u"Files of &type:", kDialogMargin, kFilterTop + 2, kLabelWidth,
            10, kChild | SS_LEFT, 0 },
        { cmb1, WC_COMBOBOXEXW, u"", fieldLeft, kFilterTop, fieldWidth, kFilterDropHeight,
            kStop | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, 0 },
        { IDOK, u"BUTTON", run.save ? u"&Save" : u"&Open", buttonLeft, kNameTop - 1, kButtonWidth, kButtonHeight,
            kStop | WS_GROUP | BS_DEFPUSHBUTTON, 0 },
        { IDCANCEL, u"BUTTON", u"Cancel", buttonLeft, kFilterTop - 1, kButtonWidth, kButtonHeight,
            kStop | BS_PUSHBUTTON, 0 },
    };
    return dialog;
}

// Copies up to the first nul, or exactly `capacity` units if there is none, so a buffer without a
// terminator is not read past its stated size. Null gives an empty string.
std::u16string terminated(const char16_t* text, size_t capacity)
{
    if (!text)
        return {};
    return std::u16string(text, std::find(text, text + capacity, u'\0'));
}

// Checks the caller's record, prepares the model, runs the dialog and writes the result back.
// False covers both cancel and failure; lastError tells them apart, staying CDERR_NONE for a
// cancel.
BOOL runFileDialog(FileDialogOptions* options, bool save)
{
    lastError = CDERR_NONE;
    if (!options || !options->fileName || options->fileNameMax <= 0 || options->filterCount < 0
        || (options->filterCount > 0 && !options->filters) || (options->owner && !IsWindow(options->owner))) {
        lastError = CDERR_INITIALIZATION;
        return false;
    }
    if (!currentTestHook() && !hasDisplay())
        return false; // nobody can answer: cancelled
    INITCOMMONCONTROLSEX init;
    init.classes = ICC_WIN95_CLASSES | ICC_USEREX_CLASSES;
    InitCommonControlsEx(&init);

    std::vector<FileDialogModel::Filter> filters;
    for (int i = 0; i < options->filterCount; ++i)
        filters.emplace_back(terminated(options->filters[i].text, kMaxOptionText),
            terminated(options->filters[i].patterns, kMaxOptionText));
    DialogRun run(save, std::move(filters), terminated(options->defaultExtension, kMaxOptionText));
    run.title
        = options->title ? terminated(options->title, kMaxOptionText) : std::u16string(save ? u"Save As" : u"Open");

    // The proposed name may carry a folder: the dialog starts there.
    std::error_code error;
    fs::path start = options->initialFolder ? fs::path(toUtf8(terminated(options->initialFolder, kMaxOptionText)))
                                            : fs::current_path(error);
    // current_path reports failure through `error`; the root stands in for it.
    if (error || start.empty())
        start = "/";
    // The buffer is both input and output: the proposal is copied out here and the chosen path
    // overwrites it at the end.
    std::u16string proposed = terminated(options->fileName, size_t(options->fileNameMax));
    // With a start of "/home", "docs/a.txt" starts the dialog in "/home/docs/" and proposes
    // "a.txt"; "/tmp/a.txt" ignores the start and opens "/tmp/".
    if (size_t slash = proposed.rfind(u'/'); slash != std::u16string::npos) {
        fs::path folder(toUtf8(proposed.substr(0, slash + 1)));
        start = folder.is_absolute() ? folder : start / folder;
        proposed.erase(0, slash + 1);
    }
    run.proposedName = proposed;
    // Filter and folder are set before the dialog exists because WM_INITDIALOG already shows the
    // model's filter index and listing.
    run.model.setFilterIndex(options->filterIndex);
    run.model.setFolder(start);

    run.images = makeEntryImages();
    intptr_t answer = dialogBoxIndirect(fileDialogTemplate(run), options->owner, fileDialogProc, LPARAM(&run));
    if (run.images)
        ImageList_Destroy(run.images);
    // -1 means the dialog could not be created, as opposed to IDCANCEL from the user.
    if (answer == -1) {
        lastError = CDERR_INITIALIZATION;
        return false;
    }
    if (answer != IDOK)
        return false;
    // Counted from 0 like the combo's rows. It is written back even when the path below turns out
    // too long, but not after a cancel.
    options->filterIndex = run.model.filterIndex();
    // One unit is needed for the nul: with fileNameMax 260 a path of 259 units fits and one of 260
    // fails, leaving the caller's buffer unchanged.
    if (run.chosen.size() + 1 > size_t(options->fileNameMax)) {
        lastError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::copy(run.chosen.begin(), run.chosen.end(), options->fileName);
    options->fileName[run.chosen.size()] = u'\0';
    return true;
}

} // namespace

BOOL GetOpenFileNameW(FileDialogOptions* options)
{
    return runFileDialog(options, false);
}

BOOL GetSaveFileNameW(FileDialogOptions* options)
{
    return runFileDialog(options, true);
}

DWORD CommDlgExtendedError()
{
    return lastError;
}

// Returns the previous hook, so a test can put it back; an empty function removes the hook.
std::function<void(HWND)> setFileDialogTestHook(std::function<void(HWND dialog)> hook)
{
    std::lock_guard guard(testHookLock);
    std::swap(testHook, hook);
    return hook;
}

} // namespace win
