/*
 * Runs the modal dialogs that add a place, edit a place and ask for a folder name, with helpers
 * for their text and icons. DoModal hands the object to the static procedure, which keeps it in
 * the dialog's user data and routes initialisation, OK and other commands to its methods. OnOK
 * validates the controls and writes the result into the value tree or the object; the dialog
 * closes with IDOK only when it answers true. The folder tree links items to values through item
 * data, so a selected item leads back to the folder a new place goes into.
 */
#include "ui/PlaceDialogs.h"

#include "app/AppIdentity.h"
#include "app/UiFacade.h"
#include "common/registry/Value.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "ui/PlaceNames.h"
#include "ui/PlaceValues.h"
#include "ui/TreeHelpers.h"

#include <algorithm>
#include <cwctype>

namespace ui {

using namespace win;

namespace {

// Messages of the dialogs, all under the caption "My Places".
constexpr int kNameTakenInFolder = 40090;
constexpr int kPlaceDialogCaption = 40091;
constexpr int kEnterAName = 40092;
constexpr int kPlaceNameTaken = 40093;

// WS_CHILD | WS_VISIBLE | WS_BORDER | CBS_DROPDOWN.
constexpr DWORD kIconBoxStyle = 0x50800002u;
constexpr COLORREF kIconMask = 0xFF00FF;
constexpr int kIconCell = 16;
constexpr int kIconGrowth = 2;
// Where the icon box goes, in dialog pixels: the Japanese labels are wider.
constexpr POINT kIconBoxAt { 230, 30 };
constexpr POINT kIconBoxAtJapanese { 310, 35 };
constexpr int kIconBoxWidth = 40;
constexpr int kIconRowHeight = 16;
constexpr int kIconRowHeightJapanese = 22;

PlaceDialogHook& dialogHook()
{
    static PlaceDialogHook hook;
    return hook;
}

// Reads a control's text cut to limit UTF-16 units. The cut is needed because EM_LIMITTEXT
// restricts only what the user enters, not text the program sets.
std::u16string dialogText(HWND dialog, int id, int limit)
{
    std::u16string text = getDlgItemText(dialog, id);
    if (text.size() > size_t(limit))
        text.resize(size_t(limit));
    return text;
}

// The folder chooser's visitor: folders only, places are left out.
class FolderTreeVisitor : public TreeFillVisitor {
public:
    FolderTreeVisitor(HWND tree, HTREEITEM parent, bool foldersOnly)
        : TreeFillVisitor(tree, nullptr, parent)
        , foldersOnly_(foldersOnly)
    {
    }
    bool FillItem(mwValue* value, TVINSERTSTRUCTW& insert) override
    {
        if (foldersOnly_ && isPlaceValue(value))
            return false;
        return TreeFillVisitor::FillItem(value, insert);
    }

private:
    bool foldersOnly_;
};

} // namespace

// Both 0 and an id that is not in the table give the default index, so the result is usable as a
// selection even for an unknown icon.
int placeIconIndex(int gid)
{
    if (gid == 0)
        return kDefaultPlaceIconIndex;
    const auto found = std::find(kPlaceIconGids.begin(), kPlaceIconGids.end(), gid);
    return found == kPlaceIconGids.end() ? kDefaultPlaceIconIndex : int(found - kPlaceIconGids.begin());
}

// An index outside the table gives the id of entry 0, so a bad selection never reads past the
// array.
int placeIconGid(intptr_t index)
{
    return index >= 0 && index < kPlaceIconCount ? kPlaceIconGids[size_t(index)] : kPlaceIconGids[0];
}

// Answers whether the text changed, not whether a name is left, so callers test for empty
// themselves. "  ab " becomes "ab" and true; "ab" and an empty text answer false.
bool trimName(std::u16string& text)
{
    auto blank = [](char16_t c) { return std::iswspace(wint_t(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    if (first == text.begin() && last == text.end())
        return false;
    // In an all-blank text, first stops at the end and last at the beginning, so the range is
    // reversed and the result must be empty.
    text = first < last ? std::u16string(first, last) : std::u16string();
    return true;
}

std::u16string barsToLineBreaks(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A pair of bars counts only when another character follows it: "a||b" becomes a, line
        // break, b, while "a||" keeps its bars. The extra ++i steps over the second bar.
        if (text[i] == u'|' && i + 2 < text.size() && text[i + 1] == u'|') {
            out += u"\r\n";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

PlaceDialogHook setPlaceDialogTestHook(PlaceDialogHook hook)
{
    // After the swap the parameter holds the previous hook, so the caller gets it back and can
    // restore it.
    std::swap(dialogHook(), hook);
    return hook;
}

// ---------------------------------------------------------------------------
// Shared

CPlaceDialog::CPlaceDialog(int templateId)
    : templateId_(templateId)
{
}

CPlaceDialog::~CPlaceDialog()
{
    // The combo box does not own the image list set on it, so the dialog object destroys it once
    // the window is gone.
    if (iconImages_)
        ImageList_Destroy(iconImages_);
}

intptr_t CPlaceDialog::DoModal(HWND owner)
{
    // The templates name the tree and the box by class.
    INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES | ICC_USEREX_CLASSES };
    InitCommonControlsEx(&init);
    const intptr_t answer = DialogBoxParamW(uiResourceModule(), UINT(templateId_), owner, procedure, LPARAM(this));
    // The windows are destroyed by now. Clearing the handles makes selectedIconIndex and
    // selectIconIndex fall back to their no-box paths.
    dialog_ = iconBox_ = nullptr;
    return answer;
}

intptr_t CPlaceDialog::procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CPlaceDialog*>(lParam);
        // Stored before OnInitDialog runs, because the subclassed tree finds the object through
        // this slot. Messages that arrive before WM_INITDIALOG find null there and are left to the
        // system.
        SetWindowLongPtr(dialog, GWLP_USERDATA, intptr_t(self));
        self->dialog_ = dialog;
        const bool result = self->OnInitDialog();
        // The test hook runs after OnInitDialog, so it sees the controls already filled.
        if (dialogHook())
            dialogHook()(self->templateId_, dialog);
        return result;
    }
    auto* self = reinterpret_cast<CPlaceDialog*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
    if (!self || message != WM_COMMAND)
        return 0;
    // Only the control id is looked at, not the notification code, so OnCommand is also called for
    // notifications such as a change in an edit control. Overrides must answer false for ids they
    // don't handle.
    switch (const int id = LOWORD(wParam)) {
    case IDOK:
        if (self->OnOK())
            EndDialog(dialog, IDOK);
        // The command counts as handled even when OnOK refused and the dialog stays open.
        return 1;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return 1;
    default:
        return self->OnCommand(id);
    }
}

LRESULT CPlaceDialog::treeProcedure(HWND tree, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CPlaceDialog*>(GetWindowLongPtr(GetParent(tree), GWLP_USERDATA));
    if (!self || !self->treeProcedure_)
        return DefWindowProc(tree, message, wParam, lParam);
    // The tree asks for arrows and characters only, so Enter, Tab and Escape still reach the
    // dialog's own keyboard handling.
    if (message == WM_GETDLGCODE)
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    return CallWindowProc(self->treeProcedure_, tree, message, wParam, lParam);
}

void CPlaceDialog::subclassFolderTree()
{
    // The old procedure is kept because treeProcedure forwards to it. A dialog without a folder
    // tree is left alone, which lets every OnInitDialog call this.
    if (HWND tree = GetDlgItem(dialog_, kPlaceFolderTree))
        treeProcedure_ = reinterpret_cast<WNDPROC>(SetWindowLongPtr(tree, GWLP_WNDPROC, intptr_t(&treeProcedure)));
}

bool CPlaceDialog::OnInitDialog()
{
    subclassFolderTree();
    return true;
}

bool CPlaceDialog::OnCommand(int)
{
    return false;
}

mwValue* CPlaceDialog::GetRootFolder()
{
    return findValue(u"export.places.myPlaces");
}

// Rebuilds the tree from nothing: an item for My Places inserted by hand, then its contents
// through the visitor. select is the value whose item should end up selected.
void CPlaceDialog::FillFolderTree(HWND tree, mwValue* select)
{
    if (!tree)
        return;
    SendMessage(tree, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    mwValue* root = GetRootFolder();
    TVINSERTSTRUCTW insert;
    insert.parent = TVI_ROOT;
    insert.insertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    insert.item.text = const_cast<char16_t*>(u"My Places");
    insert.item.state = insert.item.stateMask = TVIS_BOLD;
    // The root item carries its value like the others, so My Places itself can be picked as a
    // folder.
    insert.item.param = LPARAM(root);
    HTREEITEM rootItem = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEMW, 0, LPARAM(&insert)));
    if (!rootItem)
        return;
    if (root) {
        FolderTreeVisitor visitor(tree, rootItem, foldersOnly_);
        // The root already has its item, so the visitor starts below it; visiting it too would
        // list My Places twice.
        visitor.skipRoot = true;
        visitor.itemToSelect = select;
        visitor.Visit(root);
    }
    expandToDepth(tree, rootItem, kExpandWholeTree);
    // The visitor skipped the root and so cannot select it; that case is handled here.
    if (select == root)
        SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(rootItem));
    // Scrolls back to the top, as expanding and selecting may have moved the view.
    if (SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0))
        SendMessage(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(rootItem));
}

void CPlaceDialog::createIconBox(int x, int y, int width, int heightPerItem)
{
    INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_USEREX_CLASSES };
    InitCommonControlsEx(&init);
    if (!iconImages_)
        iconImages_ = ImageList_LoadImage(
            uiResourceModule(), kPlaceIconStrip, kIconCell, kIconGrowth, kIconMask, IMAGE_BITMAP, 0);
    const int cells = iconImages_ ? ImageList_GetImageCount(iconImages_) : 0;
    // A combo box's height includes its drop-down list, hence one row per cell. max keeps room for
    // one row when the strip did not load and cells is 0.
    iconBox_ = CreateWindowEx(0, WC_COMBOBOXEXW, u"", kIconBoxStyle, x, y, width, std::max(cells, 1) * heightPerItem,
        dialog_, uintptr_t(kPlaceIconBox), nullptr);
    if (!iconBox_)
        return;
    SendMessage(iconBox_, CBEM_SETIMAGELIST, 0, LPARAM(iconImages_));
    // Two cells per icon after the first; a longer strip offers no icon the
    // table cannot name.
    for (int i = 0; i < cells - 2 && i / 2 < kPlaceIconCount; i += 2) {
        COMBOBOXEXITEMW item;
        item.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.item = i / 2;
        // Item n shows cell 2n + 1: i = 0 gives item 0 with cell 1, i = 2 gives item 1 with cell
        // 3. A strip of 8 cells stops at i = 4 and so offers 3 items.
        item.image = item.selectedImage = i + 1;
        SendMessage(iconBox_, CBEM_INSERTITEMW, 0, LPARAM(&item));
    }
    SetWindowPos(iconBox_, nullptr, x, y, width, std::max(cells, 1) * heightPerItem, SWP_NOACTIVATE);
}

// Answers an index that is valid in the icon table in every case: no box, no selection (CB_ERR is
// negative) or a selection past the table all give 0.
int CPlaceDialog::selectedIconIndex() const
{
    const LRESULT selected = iconBox_ ? SendMessage(iconBox_, CB_GETCURSEL, 0, 0) : CB_ERR;
    const LRESULT count = iconBox_ ? SendMessage(iconBox_, CB_GETCOUNT, 0, 0) : 0;
    if (selected < 0 || selected >= count || selected >= kPlaceIconCount)
        return 0;
    return int(selected);
}

void CPlaceDialog::selectIconIndex(int index)
{
    // An index beyond the last item clears the selection, and selectedIconIndex then answers 0.
    if (iconBox_)
        SendMessage(iconBox_, CB_SETCURSEL, WPARAM(index), 0);
}

// ---------------------------------------------------------------------------
// Add

CAddPlacemarkDlg::CAddPlacemarkDlg()
    : CPlaceDialog(kAddPlacemarkDialog)
{
}

CAddPlacemarkDlg::~CAddPlacemarkDlg() = default;

void CAddPlacemarkDlg::SetName(std::u16string_view name)
{
    // Cut here because the edit's limit does not apply to text set by the program.
    name_ = name.substr(0, kPlaceNameLimit);
}

void CAddPlacemarkDlg::SetDescription(std::u16string_view text)
{
    description_ = barsToLineBreaks(text);
}

void CAddPlacemarkDlg::SetUrl(std::u16string_view text)
{
    url_ = barsToLineBreaks(text);
}

void CAddPlacemarkDlg::SetIconGid(int gid)
{
    iconGid_ = gid;
}

bool CAddPlacemarkDlg::OnInitDialog()
{
    subclassFolderTree();
    SetDlgItemTextW(dialog_, kPlaceNameEdit, name_);
    if (!description_.empty())
        SetDlgItemTextW(dialog_, kPlaceDescriptionEdit, description_);
    if (!url_.empty())
        SetDlgItemTextW(dialog_, kPlaceUrlEdit, url_);
    // Selects the whole proposed name, so typing replaces it.
    SendDlgItemMessageW(dialog_, kPlaceNameEdit, EM_SETSEL, 0, -1);
    SendDlgItemMessageW(dialog_, kPlaceNameEdit, EM_LIMITTEXT, kPlaceNameLimit, 0);
    SendDlgItemMessageW(dialog_, kPlaceDescriptionEdit, EM_LIMITTEXT, kPlaceNoteLimit, 0);
    SendDlgItemMessageW(dialog_, kPlaceUrlEdit, EM_LIMITTEXT, kPlaceNoteLimit, 0);
    EnableWindow(GetDlgItem(dialog_, kPlaceDescriptionEdit), false);
    EnableWindow(GetDlgItem(dialog_, kPlaceIconLabel), false);
    // Starts with My Places selected, so OK has a folder to add to without a click in the tree.
    FillFolderTree(GetDlgItem(dialog_, kPlaceFolderTree), GetRootFolder());

    const bool japanese = getUiLanguage() == u"jp";
    const POINT at = japanese ? kIconBoxAtJapanese : kIconBoxAt;
    createIconBox(at.x, at.y, kIconBoxWidth, japanese ? kIconRowHeightJapanese : kIconRowHeight);
    // Must follow createIconBox, which inserts the items being selected.
    selectIconIndex(placeIconIndex(iconGid_));
    return true;
}

bool CAddPlacemarkDlg::OnOK()
{
    std::u16string name = dialogText(dialog_, kPlaceNameEdit, kPlaceNameLimit);
    // Puts the trimmed name back into the edit, so the user sees the name that is checked and
    // stored.
    if (trimName(name))
        SetDlgItemTextW(dialog_, kPlaceNameEdit, name);
    if (name.empty()) {
        showErrorBox(kEnterAName, kPlaceDialogCaption, MB_ICONERROR);
        return false;
    }
    HWND tree = GetDlgItem(dialog_, kPlaceFolderTree);
    mwValue* folder = tree ? getItemValue(tree, nullptr) : nullptr;
    // Without a folder to hold the place the dialog just stays open, with no message.
    if (!folder || !folder->isStruct())
        return false;
    if (!isAcceptablePlaceName(folder, name, nullptr)) {
        // The name can be refused for more than one reason, so the clash is tested again to pick
        // the message.
        showErrorBox(
            hasChildNamed(folder, name, nullptr) ? kPlaceNameTaken : kEnterAName, kPlaceDialogCaption, MB_ICONERROR);
        return false;
    }
    url_ = dialogText(dialog_, kPlaceUrlEdit, kPlaceNoteLimit);
    iconGid_ = placeIconGid(selectedIconIndex());
    place_ = makePlace(name.c_str(), u"", url_.c_str(), iconGid_, folder, true);
    // Set only after the place was made. A missing flag value does not undo the adding.
    if (mwValue* save = findValue(u"saveMyPlaces"))
        save->setBool(true);
    return true;
}

bool CAddPlacemarkDlg::OnCommand(int id)
{
    if (id != kPlaceNewFolderButton)
        return false;
    onNewFolder();
    return true;
}

void CAddPlacemarkDlg::onNewFolder()
{
    HWND tree = GetDlgItem(dialog_, kPlaceFolderTree);
    if (!tree)
        return;
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    mwValue* folder = getItemValue(tree, selected);
    // With a place selected, the folder comes from the item above it, so the new folder becomes
    // the place's sibling.
    if (isPlaceValue(folder))
        folder = getItemValue(
            tree, reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(selected))));
    if (!folder || !folder->isStruct())
        return;
    CNewFolderDlg ask;
    if (ask.DoModal(dialog_) != IDOK)
        return;
    const std::u16string& name = ask.text();
    // The name dialog checks the name without knowing the folder, so a clash with its children can
    // only be found here.
    if (!isAcceptablePlaceName(folder, name, nullptr)) {
        showErrorBox(kNameTakenInFolder, kPlaceDialogCaption, MB_OK, { name, std::u16string(displayName(folder)) });
        return;
    }
    mwValue* made = makeFolder(name.c_str(), folder);
    // The refill shows the new folder in the tree and selects it, ready to receive the place.
    FillFolderTree(tree, made);
}

// ---------------------------------------------------------------------------
// Edit

CEditPlacemarkDlg::CEditPlacemarkDlg(mwValue* place)
    : CPlaceDialog(kEditPlacemarkDialog)
    , place_(place)
{
}

bool CEditPlacemarkDlg::OnInitDialog()
{
    subclassFolderTree();
    createIconBox(kIconBoxAt.x, kIconBoxAt.y, kIconBoxWidth, kIconRowHeight);
    SendDlgItemMessageW(dialog_, kPlaceNameEdit, EM_LIMITTEXT, kPlaceNameLimit, 0);
    SendDlgItemMessageW(dialog_, kPlaceDescriptionEdit, EM_LIMITTEXT, kPlaceNoteLimit, 0);
    SendDlgItemMessageW(dialog_, kPlaceUrlEdit, EM_LIMITTEXT, kPlaceNoteLimit, 0);
    SetDlgItemTextW(dialog_, kPlaceNameEdit, displayName(place_));
    EnableWindow(GetDlgItem(dialog_, kPlaceDescriptionEdit), false);
    EnableWindow(GetDlgItem(dialog_, kPlaceIconLabel), false);
    if (!place_)
        return true;
    if (mwValue* description = place_->find(u"description")) {
        if (const char16_t* text = description->getString())
            SetDlgItemTextW(dialog_, kPlaceDescriptionEdit, barsToLineBreaks(text));
    }
    if (mwValue* url = place_->find(u"url")) {
        const char16_t* text = url->getString();
        // Shown exactly as stored, without turning bars into line breaks, because OnOK compares
        // the edit with the stored text and a converted address would look edited.
        SetDlgItemTextW(dialog_, kPlaceUrlEdit, text ? text : u"");
    }
    if (mwValue* icon = place_->find(u"iconID"))
        selectIconIndex(placeIconIndex(icon->getInt()));
    return true;
}

bool CEditPlacemarkDlg::OnOK()
{
    std::u16string name = dialogText(dialog_, kPlaceNameEdit, kPlaceNameLimit);
    if (trimName(name))
        SetDlgItemTextW(dialog_, kPlaceNameEdit, name);
    if (name.empty()) {
        showErrorBox(kEnterAName, kPlaceDialogCaption, MB_ICONERROR);
        return false;
    }
    if (!place_)
        return true;
    // The same check as every other path into My Places: a sibling of the
    // same name would merge with this place when the file is read again.
    if (!isAcceptablePlaceName(place_->parent, name, place_)) {
        // The place itself is passed as the one to ignore, so keeping its own name is not reported
        // as a clash.
        showErrorBox(hasChildNamed(place_->parent, name, place_) ? kPlaceNameTaken : kEnterAName, kPlaceDialogCaption,
            MB_ICONERROR);
        return false;
    }
    const std::u16string url = dialogText(dialog_, kPlaceUrlEdit, kPlaceNoteLimit);
    const int gid = placeIconGid(selectedIconIndex());

    // Each field is written only when it differs, so pressing OK without an edit leaves changed_
    // as it was.
    if (place_->name == nullptr || place_->nameText() != name) {
        place_->setName(name.c_str());
        changed_ = true;
    }
    // A place without this field does not gain one. A field whose string is null counts as
    // different even from an empty edit.
    if (mwValue* field = place_->find(u"url")) {
        const char16_t* old = field->getString();
        if (!old || url != old) {
            field->setString(url.c_str());
            changed_ = true;
        }
    }
    if (mwValue* field = place_->find(u"iconID"); field && field->getInt() != gid) {
        field->setInt(gid);
        changed_ = true;
    }
    // Saving is requested only after a real change.
    if (changed_) {
        if (mwValue* save = findValue(u"saveMyPlaces"))
            save->setBool(true);
    }
    // The edit is finished: a further OnOK finds no place and writes nothing.
    place_ = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
// Folder name

CNameDlg::CNameDlg(std::u16string caption, std::u16string label)
    : CPlaceDialog(kFolderNameDialog)
    , caption_(std::move(caption))
    , label_(std::move(label))
{
}

bool CNameDlg::OnInitDialog()
{
    subclassFolderTree();
    SetWindowText(dialog_, caption_);
    SetDlgItemTextW(dialog_, kFolderNameLabel, label_);
    SendDlgItemMessageW(dialog_, kFolderNameEdit, EM_LIMITTEXT, kPlaceNameLimit, 0);
    // A text set beforehand is offered fully selected, so it can be kept or typed over.
    if (!text_.empty()) {
        SetDlgItemTextW(dialog_, kFolderNameEdit, text_);
        SendDlgItemMessageW(dialog_, kFolderNameEdit, EM_SETSEL, 0, -1);
    }
    return true;
}

bool CNameDlg::OnOK()
{
    // text_ takes the edit's content before validation, so it also holds a refused name; callers
    // should read it only after IDOK.
    text_ = getDlgItemText(dialog_, kFolderNameEdit);
    if (trimName(text_))
        SetDlgItemTextW(dialog_, kFolderNameEdit, text_);
    return ValidateName(text_);
}

bool CNameDlg::ValidateName(const std::u16string& text)
{
    // The length is tested because OnOK reads the edit without cutting it. No parent folder is
    // given, so comparing with siblings is left to the caller, as onNewFolder does.
    return text.size() <= size_t(kPlaceNameLimit) && isAcceptablePlaceName(nullptr, text, nullptr);
}

CNewFolderDlg::CNewFolderDlg()
    : CNameDlg(u"New Folder Name", u"New folder:")
{
}

} // namespace ui
