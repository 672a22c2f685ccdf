// The places pane's three modal dialogs: adding a place from the current view
// (template 102: its name, link, icon and folder in My Places, with a button
// that makes a new folder), editing a place (120: name, link, icon) and
// naming a new folder (101). Every name they accept has passed the one name
// check of My Places (PlaceNames.h), so the file never gets two siblings of
// one name, a control character or a name with blanks at its ends. The icon
// box only ever yields an entry of the icon table. A dialog object lives on
// its caller's stack for one run; the values it makes belong to the
// registry. Main thread only.
#pragma once

#include "platform/win/CommonControls.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

class mwValue;

namespace ui {

enum PlaceDialogTemplate : int { kFolderNameDialog = 101, kAddPlacemarkDialog = 102, kEditPlacemarkDialog = 120 };

enum PlaceDialogControl : int {
    kPlaceNameEdit = 11001,
    kPlaceDescriptionEdit = 11002, // shown, never stored
    kPlaceUrlEdit = 11003,
    kPlaceFolderTree = 11004,
    kPlaceNewFolderButton = 11005,
    kPlaceIconLabel = 1822, // disabled at start
    kFolderNameLabel = 11009,
    kFolderNameEdit = 11010,
    kPlaceIconBox = 11011, // made at run time, not in the templates
};

// Longest texts the dialogs take: a name is one line of myplaces.ini's key,
// description and link are notes.
constexpr int kPlaceNameLimit = 255;
constexpr int kPlaceNoteLimit = 1023;

// The icons a place can take, in the icon box's order; an entry is an icon
// sheet's texture and cell. 0x21F stands twice, as the box shows it twice.
constexpr int kPlaceIconCount = 37;
constexpr std::array<int, kPlaceIconCount> kPlaceIconGids = { 0x202, 0x21F, 0x303, 0x302, 0x201, 0x218, 0x219, 0x300,
    0x21C, 0x301, 0x21A, 0x21E, 0x207, 0x21F, 0x21B, 0x21D, 0x200, 0x205, 0x204, 0x203, 0x305, 0x306, 0x307, 0x319,
    0x31A, 0x31B, 0x31C, 0x31D, 0x31E, 0x31F, 0x400, 0x401, 0x402, 0x403, 0x404, 0x405, 0xFFFF };
constexpr int kDefaultPlaceIconIndex = 22; // 0x307
// The strip of icon cells the box shows: two cells per icon after a first one.
constexpr int kPlaceIconStrip = 10100;

// The table index of gid; the default index for 0 or a gid not in the table.
int placeIconIndex(int gid);
// The gid at a box index; the first entry for an index outside the table.
int placeIconGid(intptr_t index);

// Removes white space from both ends of text; true when anything was removed.
bool trimName(std::u16string& text);
// Every "||" that has at least one character after it becomes CR LF: place
// notes mark their line breaks so, and a pair at the very end stays.
std::u16string barsToLineBreaks(std::u16string_view text);

// What the three dialogs share: the modal run from the resource bundle's
// template, the folder tree (subclassed so that it takes arrows and letters
// inside the dialog) and its filling with the folders of My Places.
class CPlaceDialog {
public:
    explicit CPlaceDialog(int templateId);
    virtual ~CPlaceDialog();
    CPlaceDialog(const CPlaceDialog&) = delete;
    CPlaceDialog& operator=(const CPlaceDialog&) = delete;

    // Runs the dialog; IDOK, IDCANCEL, or -1 when the template is missing.
    intptr_t DoModal(win::HWND owner);
    win::HWND window() const { return dialog_; }

    virtual bool OnInitDialog();
    // False keeps the dialog open.
    virtual bool OnOK() = 0;
    // root.export.places.myPlaces.
    virtual mwValue* GetRootFolder();
    // Fills tree with My Places and its folders, selecting select's item.
    virtual void FillFolderTree(win::HWND tree, mwValue* select);

protected:
    // A command of the dialog other than OK and Cancel; true when handled.
    virtual bool OnCommand(int id);
    // Shows the icon box with the strip's icons at (x, y).
    void createIconBox(int x, int y, int width, int heightPerItem);
    // The icon box's selection, clamped to the icon table (0 for none).
    int selectedIconIndex() const;
    void selectIconIndex(int index);
    void subclassFolderTree();

    win::HWND dialog_ = nullptr;
    win::HWND iconBox_ = nullptr;
    win::HIMAGELIST iconImages_ = nullptr;
    win::WNDPROC treeProcedure_ = nullptr;
    bool foldersOnly_ = true;

private:
    static intptr_t procedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    static win::LRESULT treeProcedure(win::HWND tree, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    int templateId_;
};

// Names a place, chooses its folder and icon and, on OK, makes it from the
// current view under that folder and asks for My Places to be saved.
class CAddPlacemarkDlg : public CPlaceDialog {
public:
    CAddPlacemarkDlg();
    ~CAddPlacemarkDlg() override;

    void SetName(std::u16string_view name);
    void SetDescription(std::u16string_view text);
    void SetUrl(std::u16string_view text);
    void SetIconGid(int gid);
    // The place made by OK; null before, after a cancel, or without the template.
    mwValue* place() const { return place_; }

    bool OnInitDialog() override;
    bool OnOK() override;

protected:
    bool OnCommand(int id) override;

private:
    void onNewFolder();

    std::u16string name_;
    mwValue* place_ = nullptr;
    std::u16string description_;
    std::u16string url_;
    int iconGid_ = 0;
};

// Renames a place and changes its link and icon; OK saves when anything changed.
class CEditPlacemarkDlg : public CPlaceDialog {
public:
    explicit CEditPlacemarkDlg(mwValue* place);

    bool OnInitDialog() override;
    bool OnOK() override;
    // Whether OK changed the place.
    bool changed() const { return changed_; }

private:
    mwValue* place_;
    bool changed_ = false;
};

// Asks for one name; OK takes a trimmed name without control characters.
class CNameDlg : public CPlaceDialog {
public:
    CNameDlg(std::u16string caption, std::u16string label);

    void SetText(std::u16string_view text) { text_ = text; }
    const std::u16string& text() const { return text_; }

    bool OnInitDialog() override;
    bool OnOK() override;
    virtual bool ValidateName(const std::u16string& text);

private:
    std::u16string caption_;
    std::u16string label_;
    std::u16string text_;
};

class CNewFolderDlg : public CNameDlg {
public:
    CNewFolderDlg();
};

// For tests only. Tests drive the dialogs headless: called with each place dialog once it is
// set up (the modal loop then serves what the hook posted). Returns the
// previous hook; empty removes it.
using PlaceDialogHook = std::function<void(int templateId, win::HWND dialog)>;
PlaceDialogHook setPlaceDialogTestHook(PlaceDialogHook hook);

} // namespace ui
