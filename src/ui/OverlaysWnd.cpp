/*
 * Runs the pane that lists picture overlays and edits their placement and transparency. A load
 * adds an overlay, fills it from a picture, a descriptor or a download, and on success gives it a
 * tree item whose param is the overlay's pointer. The buttons and edits act on the overlay of
 * selected_. Bounds travel in a circle: they are published as the overlay.* values, a watch on
 * those values refills the edits, and the edits are applied to the selected overlay. An item must
 * therefore be selected before its bounds are published.
 */
#include "ui/OverlaysWnd.h"

#include "app/HandOff.h"
#include "app/UiFacade.h"
#include "common/base/Format.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/dbase/LabelServices.h"
#include "common/dbase/OverlayImage.h"
#include "common/dbase/OverlayTexture.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/Value.h"
#include "navigation/Cameras.h"
#include "navigation/MotionModel.h"
#include "navigation/ViewState.h"
#include "platform/win/Backend.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Input.h"
#include "platform/win/Menu.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "ui/MainFrame.h"
#include "ui/OverlayDownload.h"
#include "ui/OverlayUrlDialog.h"
#include "ui/RenderWnd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace ui {

using namespace win;

namespace {

constexpr int kMenuId = 234;
constexpr int kIdcNo = 32648;
constexpr UINT kScrollTimer = 1;
// At 75 ms a held drag scrolls about 13 steps a second.
constexpr UINT kScrollTimerMs = 75;
constexpr size_t kMaxItemText = 1024;
// Bounds that enclose no region (north <= south or east <= west).
constexpr int kNoRegionBox = 40156;

// State images: 1 unchecked (hidden), 2 checked (visible).
constexpr int kUnchecked = 1;
constexpr int kChecked = 2;

// Box types: errors and information stay on top of the globe.
constexpr UINT kErrorBox = MB_ICONERROR | MB_TOPMOST;
constexpr UINT kInformationBox = MB_ICONINFORMATION | MB_TOPMOST;

// Of these four, kBadAddress and kNotJpeg get a box from outcomeOf. The other two end a load
// without a box or a log line from loadOverlay.
constexpr Status kNotImplemented = appError(0x13);
constexpr Status kBadAddress = appError(0x1D);
constexpr Status kNotJpeg = appError(0x1F);
constexpr Status kDownloadCancelled = appError(0x23);

// The order north, south, east, west is shared with the arrays in setOverlayOutline and
// onOverlayBoundsChanged. Changing it here alone would mix up the edges.
constexpr const char16_t* kOutlinePaths[4] = { u"overlay.north", u"overlay.south", u"overlay.east", u"overlay.west" };

// One row of the fixed layout, found by item index. PrepareItems takes the text and styles,
// ComputeLayout the place.
struct ItemSpec {
    const char16_t* text;
    DWORD style;
    DWORD exStyle;
    RECT place; // x, y, width, height
};
constexpr DWORD kEditStyle = 0x50010080u; // child, visible, tab stop, auto-scroll
constexpr DWORD kEditExStyle = 0x200u; // sunken edge
// The positions are fixed, whatever the pane's size.
constexpr ItemSpec kItems[COverlaysWnd::kItemCount] = {
    { u"", 0x54010000u, 0, { 4, 1, 68, 22 } },
    { u"", 0x54830027u, 0, { 4, 26, 205, 70 } },
    { u"", 0x54030000u, 0, { 12, 128, 185, 18 } },
    { u"Transparency", 0x54000001u, 0, { 19, 112, 70, 18 } },
    { u"Clear", 0x54000000u, 0, { 14, 146, 30, 18 } },
    { u"Opaque", 0x54000002u, 0, { 159, 146, 40, 18 } },
    { u"", 0x54800000u, 0, { 9, 120, 195, 46 } },
    { u"", 0x54800000u, 0, { 9, 178, 195, 105 } },
    { u"Placement", 0x54010003u, 0, { 19, 170, 70, 18 } },
    { u"North:", 0x54000002u, 0, { 19, 212, 30, 18 } },
    { u"0.0", kEditStyle, kEditExStyle, { 51, 212, 50, 18 } },
    { u"West:", 0x54000002u, 0, { 103, 236, 40, 18 } },
    { u"0.0", kEditStyle, kEditExStyle, { 145, 236, 50, 18 } },
    { u"East:", 0x54000002u, 0, { 103, 212, 40, 18 } },
    { u"0.0", kEditStyle, kEditExStyle, { 145, 212, 50, 18 } },
    { u"South:", 0x54000002u, 0, { 19, 236, 30, 18 } },
    { u"0.0", kEditStyle, kEditExStyle, { 51, 236, 50, 18 } },
    { u"", 0x54010000u, 0, { 74, 256, 68, 22 } },
    { u"", 0x54010000u, 0, { 9, 285, 68, 22 } },
    { u"", 0x54010000u, 0, { 19, 190, 28, 18 } },
    { u"Fit to screen", 0x54000000u, 0, { 49, 192, 58, 18 } },
    { u"Adjust", 0x54000001u, 0, { 14, 96, 40, 18 } },
    { u"", 0x54800000u, 0, { 4, 105, 205, 207 } },
    { u"", 0x54010000u, 0, { 72, 1, 68, 22 } },
};

// The child classes of the plain items, by index (own children have none).
const char16_t* itemClass(int index)
{
    switch (index) {
    case COverlaysWnd::kTree:
        return WC_TREEVIEWW;
    case COverlaysWnd::kTrackbar:
        return TRACKBAR_CLASSW;
    case COverlaysWnd::kPlacement:
        return u"BUTTON";
    case COverlaysWnd::kNorth:
    case COverlaysWnd::kWest:
    case COverlaysWnd::kEast:
    case COverlaysWnd::kSouth:
        return u"EDIT";
    default:
        return u"STATIC";
    }
}

int showBox(int message, UINT type)
{
    return showErrorBox(message, COverlaysWnd::kCaption, type);
}

bool startsWithHttp(std::u16string_view path)
{
    // Case-sensitive, and "https:" does not match. A path shorter than five characters simply
    // compares unequal, since substr cuts at the end.
    return path.substr(0, 5) == u"http:";
}

std::u16string fileNameOf(const std::u16string& path)
{
    // Both separators count, so the same code serves file paths and web addresses: "maps/city.jpg"
    // gives "city.jpg". Text that ends in a separator gives an empty name.
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// path with its extension (from its last ".") replaced by extension.
std::u16string withExtension(const std::u16string& path, std::u16string_view extension)
{
    // The view points into path and only its length is used: "maps/city.png" with ".jpg" becomes
    // "maps/city.jpg".
    const std::u16string_view current = findExtension(path);
    return path.substr(0, path.size() - current.size()) + std::u16string(extension);
}

std::filesystem::path filePath(const std::u16string& path)
{
    return std::filesystem::path(toUtf8(path));
}

// Tells whether loadOverlay keeps the overlay. Missing bounds and a saved download count as
// success, although they also show an information box.
bool isSuccess(Status status)
{
    return status == kStatusSuccess || status == kOverlaySomeBounds || status == kOverlayNoBounds
        || status == kOverlayDownloadSaved;
}

// The box of a load's outcome; 0 for none.
struct Outcome {
    // A box of 0 leaves it to loadOverlay whether the status is worth a log line. When fit is set,
    // the new overlay is placed into the current view.
    int box;
    UINT type;
    bool fit;
};
// Maps a load's status to what the user sees. Several statuses share one box, and those without a
// case get none; fit goes only with the three information boxes.
Outcome outcomeOf(Status status)
{
    switch (status) {
    case kStatusSuccess:
        return { 0, 0, false };
    case kOverlaySomeBounds:
        return { 40158, kInformationBox, true };
    case kOverlayNoBounds:
        return { 40149, kInformationBox, true };
    case kOverlayDownloadSaved:
        return { 40164, kInformationBox, true };
    case appError(0x01):
    case kOverlayCannotOpen:
    case kOverlayEmptyFile:
    case kOverlayWriteFailed:
        return { 40150, kErrorBox, false };
    case kOverlayNoMemory:
        return { 40159, kErrorBox, false };
    case kOverlayListFull:
        return { 40157, kErrorBox, false };
    case kOverlayBadLayout:
    case kNotJpeg:
        return { 40162, kErrorBox, false };
    case kBadAddress:
        return { 40161, kErrorBox, false };
    case kOverlayNoTexture:
        return { 40163, kErrorBox, false };
    default:
        return { 0, 0, false };
    }
}

} // namespace

COverlaysWnd::COverlaysWnd(CPanelWnd* dataWindow)
    : CSubViewWnd(dataWindow, kItemCount, 0, 0, WM_REFRESHDATA, kRefreshTimerId)
    , openFile_(237, 236, 238, 0)
    , openAddress_(255, 254, 256, 0)
    , apply_(251, 250, 252, 253)
    , save_(234, 233, 235, 242)
    , fit_(247, 246, 248, 249)
{
    menu_ = LoadMenuW(uiResourceModule(), kMenuId);
    // Turns a view position into a point on the earth. The coordinates are fractions of 180
    // degrees, so 0.5 means 90; fitOverlayToView relies on that scale. Without a motion model it
    // returns false and leaves both outputs alone.
    picker_ = [](double x, double y, double& longitude, double& latitude) {
        ViewState* view = cameras().viewState;
        mwMotionModel* model = view ? view->current : nullptr;
        if (!model)
            return false;
        model->pickEarthPoint(x, y);
        longitude = model->pickedPoint.x;
        latitude = model->pickedPoint.y;
        return true;
    };
}

COverlaysWnd::~COverlaysWnd()
{
    // The watch records belong to their values: found again and turned off.
    for (const char16_t* path : kOutlinePaths) {
        // The context tells this pane's records from those of other watchers on the same value. A
        // record left on would still carry the address of the destroyed pane, which boundsChanged
        // casts and calls.
        if (mwValue* value = findValue(path))
            for (mwWatch* watch = value->watches; watch; watch = watch->next)
                if (watch->context == this)
                    watch->queue = nullptr;
    }
    if (menu_)
        DestroyMenu(menu_);
    // The drag image is still set here only when a drag began and has not ended, since onDragEnd
    // destroys it and clears the member.
    for (HIMAGELIST list : { images_, stateImages_, dragImage_ })
        if (list)
            ImageList_Destroy(list);
}

void COverlaysWnd::PrepareItems()
{
    for (int i = 0; i < kItemCount; ++i) {
        item(i)->text = kItems[i].text;
        item(i)->style = kItems[i].style;
        item(i)->exStyle = kItems[i].exStyle;
    }
}

void COverlaysWnd::ComputeLayout(const RECT&)
{
    // The table holds width and height in right and bottom, while the items want edges: { 4, 26,
    // 205, 70 } becomes left 4, top 26, right 209, bottom 96.
    for (int i = 0; i < kItemCount; ++i) {
        const RECT& place = kItems[i].place;
        ChildItem* entry = item(i);
        entry->left = place.left;
        entry->top = place.top;
        entry->right = place.left + place.right;
        entry->bottom = place.top + place.bottom;
    }
}

// Sets the watches on the bounds, then makes the controls. The first control that fails ends the
// work with false; make keeps windows that exist already, so a second call does not create them
// twice.
bool COverlaysWnd::createChildren(const RECT&)
{
    MainFrame* frame = MainFrame::current();
    // A queue set on the pane goes before the frame's. With neither, no watch is added, and
    // changes of the published bounds do not come back to the edits.
    mwChangeQueue* queue = changeQueue_ ? changeQueue_ : frame ? &frame->watchers().changeQueue() : nullptr;
    for (const char16_t* path : kOutlinePaths)
        if (mwValue* value = findValue(path); value && queue)
            value->addWatch(queue, boundsChanged, this);

    // Makes one plain item, or only sets its font again when the window exists. The control id is
    // idBase() plus the index, which ProcessWindowMessage subtracts to find the item again.
    auto make = [this](int index) {
        ChildItem* entry = item(index);
        if (!entry->window)
            entry->window = CreateWindowEx(entry->exStyle, itemClass(index), entry->text, entry->style, entry->left,
                entry->top, entry->right - entry->left, entry->bottom - entry->top, window(),
                uintptr_t(idBase() + index), nullptr);
        return SetChildFont(entry->window, index) != nullptr;
    };
    if (!CreateOwnChild(openFile_, kOpenFile) || !CreateOwnChild(openAddress_, kOpenAddress))
        return false;
    if (!make(kTree))
        return false;
    SetupTree(tree(), 0);
    if (!images_)
        images_ = LoadPlaceImages();
    // Loaded a second time instead of sharing images_: the destructor destroys both members, and a
    // shared handle would be destroyed twice.
    if (!stateImages_)
        stateImages_ = LoadPlaceImages();
    SendMessage(tree(), TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images_));
    SendMessage(tree(), TVM_SETIMAGELIST, TVSIL_STATE, LPARAM(stateImages_));
    // The frames are made after the controls they surround: item 6 follows the trackbar and its
    // labels, item 7 follows the placement controls, and the outer frame comes last.
    for (int index : { 3, 2, 4, 5, 6, 21, 8, 9, 10, 11, 12, 13, 14, 15, 16 }) {
        if (!make(index))
            return false;
    }
    // Position 0 is the left end, labelled "Clear", and kTransparencySteps the right end, labelled
    // "Opaque".
    SendMessage(trackbar(), TBM_SETRANGE, 1, MAKELPARAM(0, kTransparencySteps));
    SendMessage(trackbar(), TBM_SETPOS, 1, 0);
    if (!CreateOwnChild(apply_, kApply) || !CreateOwnChild(save_, kSave) || !CreateOwnChild(fit_, kFit))
        return false;
    if (!make(kFitText) || !make(7))
        return false;
    // Nothing is selected yet, so placement and saving start disabled. This has to follow the
    // creation of the controls, because windows that do not exist are passed over.
    setPlacementControlsEnabled(false);
    setSaveEnabled(false);
    return make(kOuterFrame);
}

// --- Loading ---

Status COverlaysWnd::loadDescriptorOverlay(std::u16string& path, mwOverlayTexture& overlay)
{
    if (startsWithHttp(path))
        return kNotImplemented;
    overlay.descriptorPath = filePath(path);
    if (overlay.loadDescriptor(overlay.descriptorPath) != kStatusSuccess)
        return kOverlayCannotOpen;
    const std::u16string url = fromUtf8(overlay.url);
    const std::u16string extension = overlayUrlExtension(url);
    if (startsWithHttp(url)) {
        // Checked before anything is fetched or written, so an address of another picture type
        // causes no download.
        if (!isJpegExtension(extension))
            return kBadAddress;
        // A picture already beside the descriptor is the user's: it is loaded
        // as it is, never replaced by what the server sends.
        const std::u16string picture = withExtension(path, extension);
        std::error_code ignored;
        // With the error code the check does not throw. A path that cannot be examined counts as
        // absent and leads to a download.
        if (!std::filesystem::exists(filePath(picture), ignored)) {
            // A failed download or write shows its box but does not end the load; the local files
            // below are still tried.
            OverlayDownload download;
            if (download.fetch(url) != kStatusSuccess)
                showBox(40160, kErrorBox);
            else if (writeNewFile(toUtf8(picture), download.data(), download.length()) != 0)
                showBox(40166, kErrorBox);
        }
    }
    // Two tries: the extension from the descriptor's address, then ".jpg". For "city.mwa" and
    // ".jpeg" these are "city.jpeg" and "city.jpg". The status of the second try is what the
    // caller gets.
    if (extension != u"NONE" && overlay.load(filePath(withExtension(path, extension))) == kStatusSuccess)
        return kStatusSuccess;
    return overlay.load(filePath(withExtension(path, u".jpg")));
}

// Downloads a picture, has the user save it under a new name, then loads it from that file. The
// extension is tested first, so an unsuitable address costs no download.
Status COverlaysWnd::loadDownloadedPicture(const std::u16string& address, mwOverlayTexture& overlay)
{
    const std::u16string extension = overlayUrlExtension(address);
    if (!isJpegExtension(extension))
        return kNotJpeg;
    OverlayDownload download;
    if (const Status fetched = download.fetch(address); fetched != kStatusSuccess) {
        showBox(40160, kErrorBox);
        // The box is already shown. This status keeps loadOverlay from adding a second message or
        // a log line, while the overlay is still removed.
        return kDownloadCancelled;
    }
    overlay.url = toUtf8(address);
    const FileDialogFilter filter { { u"Jpeg Images (*.jpg, *.jpeg)", u"*.jpg;*.jpeg" },
        { u"All (*.*) ", u"*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff" } };
    std::u16string chosen;
    // Repeats until a new file is written or the user cancels. The name is proposed afresh each
    // round, and the downloaded data stays in memory meanwhile, so another name needs no second
    // download.
    for (;;) {
        chosen = fileNameOf(address);
        if (showSaveFileDialog(filter, extension, chosen) != kStatusSuccess)
            return kOverlayCancelled;
        // An existing file is not replaced: the user is asked for another.
        if (writeNewFile(toUtf8(chosen), download.data(), download.length()) == 0)
            break;
        showBox(40165, kErrorBox);
    }
    overlay.load(filePath(chosen));
    // The descriptor takes the name the user chose, not the one in the address: a picture saved as
    // "town.jpg" goes with "town.mwa".
    overlay.descriptorPath = filePath(withExtension(chosen, u".mwa"));
    overlay.loadDescriptor(overlay.descriptorPath);
    return kOverlayDownloadSaved;
}

// Loads an overlay from a descriptor, a local picture or a web address, reports the outcome and,
// on success, lists, selects and flies to it. The out pointer, when given, is null after a
// failure. Statuses other than kStatusSuccess can still mean a kept overlay, so callers have to
// look at the pointer too.
Status COverlaysWnd::loadOverlay(const std::u16string& requested, mwOverlayTexture** out)
{
    mwOverlayTexture* overlay = nullptr;
    std::u16string path = requested;
    Status status = addOverlay(&overlay);
    if (status == kStatusSuccess) {
        // The descriptor test comes first and also catches web addresses ending in the descriptor
        // extension, which loadDescriptorOverlay then turns down. The remaining paths are split
        // into local pictures and web pictures.
        if (isMwaExtension(findExtension(path)))
            status = loadDescriptorOverlay(path, *overlay);
        else if (!startsWithHttp(path)) {
            if (path.empty())
                status = kBadAddress;
            else if (!isJpegExtension(findExtension(path)))
                status = kNotJpeg;
            else if ((status = overlay->load(filePath(path))) == kStatusSuccess) {
                // A local picture looks for its placement in the descriptor of the same name. The
                // descriptor's status becomes the result of the load, so missing bounds lead to
                // the information box and the fit below.
                overlay->descriptorPath = filePath(withExtension(path, u".mwa"));
                status = overlay->loadDescriptor(overlay->descriptorPath);
            }
        } else
            status = loadDownloadedPicture(path, *overlay);
    }
    const Outcome outcome = outcomeOf(status);
    if (outcome.box != 0)
        showBox(outcome.box, outcome.type);
    else if (!isSuccess(status) && status != kNotImplemented && status != kOverlayCancelled
        && status != kDownloadCancelled)
        logPrintf(gNoticeChannel, u"loadOverlay(): Unhandled error %d\n", int(status & 0xFF));
    // The overlay was added before its data was read, so a failed load has to take it off again.
    if (!isSuccess(status)) {
        removeOverlay(&overlay);
        if (out)
            *out = nullptr;
        return status;
    }
    // The order matters: adding the item selects it, fitOverlayToView works on the selected item,
    // and flyTo then goes to the fitted bounds.
    addOverlayItem(path, overlay);
    if (outcome.fit)
        fitOverlayToView();
    overlay->flyTo();
    if (MainFrame* frame = MainFrame::current()) {
        // Panel 0 and pane 1 are also where frameOverlaysPane looks for this window, so the two
        // places must change together.
        frame->ShowPanel(0);
        if (CDataWnd* data = frame->dataWindow(0))
            data->SelectPane(1);
        frame->CheckTabButton(1);
    }
    if (out)
        *out = overlay;
    return status;
}

// --- The list and the controls ---

void COverlaysWnd::addOverlayItem(const std::u16string& path, mwOverlayTexture* overlay)
{
    std::u16string text = fileNameOf(path);
    TVINSERTSTRUCTW insert;
    insert.parent = TVI_ROOT;
    insert.insertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    insert.item.text = text.data();
    insert.item.state = INDEXTOSTATEIMAGEMASK(kChecked);
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    // This pointer is the link from tree item to overlay; overlayOf reads it back, and
    // moveItemBefore carries it over to the new item.
    insert.item.param = LPARAM(overlay);
    auto made = reinterpret_cast<HTREEITEM>(SendMessage(tree(), TVM_INSERTITEMW, 0, LPARAM(&insert)));
    // Selected before it is shown, because showOverlay publishes bounds that return to whichever
    // overlay is selected.
    selectItem(made);
    showOverlay(overlay);
    overlay->enabled = true;
}

// Sets both the pane's selection and the tree's caret. The two can differ for a while: a right
// click or the start of a drag moves only the caret, and the buttons go on working on selected_.
void COverlaysWnd::selectItem(HTREEITEM item)
{
    selected_ = item;
    SendMessage(tree(), TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
}

// Gives null for a null item or when the tree does not answer for it, so callers can pass
// selected_ unchecked.
mwOverlayTexture* COverlaysWnd::overlayOf(HTREEITEM item) const
{
    if (!item)
        return nullptr;
    TVITEMW query;
    query.mask = TVIF_PARAM | TVIF_HANDLE;
    query.item = item;
    if (!SendMessage(tree(), TVM_GETITEMW, 0, LPARAM(&query)))
        return nullptr;
    return reinterpret_cast<mwOverlayTexture*>(query.param);
}

bool COverlaysWnd::stateChecked(HTREEITEM item) const
{
    TVITEMW query;
    query.mask = TVIF_STATE | TVIF_HANDLE;
    query.item = item;
    query.stateMask = TVIS_STATEIMAGEMASK;
    SendMessage(tree(), TVM_GETITEMW, 0, LPARAM(&query));
    // The state image index sits in bits 12 to 15, so 2 is compared as 0x2000. The mask keeps
    // other state bits, such as the selection, out of the comparison.
    return (query.state & TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(kChecked);
}

void COverlaysWnd::setStateChecked(HTREEITEM item, bool checked)
{
    TVITEMW change;
    change.mask = TVIF_STATE | TVIF_HANDLE;
    change.item = item;
    change.state = INDEXTOSTATEIMAGEMASK(checked ? kChecked : kUnchecked);
    change.stateMask = TVIS_STATEIMAGEMASK;
    SendMessage(tree(), TVM_SETITEMW, 0, LPARAM(&change));
}

// Brings the outline, trackbar and buttons in line with an overlay. Its item must be selected
// already: the published bounds come back through onOverlayBoundsChanged and are applied to the
// overlay of selected_, which would otherwise receive another overlay's bounds.
void COverlaysWnd::showOverlay(mwOverlayTexture* overlay)
{
    if (!overlay)
        return;
    double north, south, east, west;
    overlay->getBounds(north, south, east, west);
    setOverlayOutline(north, south, east, west);
    const double t = overlay->getTransparency();
    if (t >= 0.0 && t <= 1.0) {
        // Rounds down to a whole step; 0.5 lands on half of kTransparencySteps. A value outside 0
        // to 1 leaves the trackbar where it is.
        const int position = int(t * kTransparencySteps);
        if (SendMessage(trackbar(), TBM_GETPOS, 0, 0) != position)
            SendMessage(trackbar(), TBM_SETPOS, 1, position);
    }
    setPlacementControlsEnabled(overlay->isPlacementEditable());
    setSaveEnabled(overlay->modified());
}

// Publishes the four edges. Only north is notified among them, which is enough for this pane,
// since onOverlayBoundsChanged reads all four whichever one changed. The overlay.updated value is
// set after the last edge.
void COverlaysWnd::setOverlayOutline(double north, double south, double east, double west)
{
    const double values[4] = { north, south, east, west };
    for (int i = 0; i < 4; ++i) {
        if (mwValue* value = findValue(kOutlinePaths[i])) {
            value->setDouble(values[i]);
            if (i == 0)
                value->notifyChanged();
        }
    }
    if (mwValue* updated = findValue(u"overlay.updated")) {
        updated->setInt(1);
        updated->notifyChanged();
    }
}

void COverlaysWnd::setPlacementControlsEnabled(bool on)
{
    SendMessage(GetChildWindow(kPlacement), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    // Covers the labels, edits and buttons of the placement group. Save is left out because it
    // depends on unsaved changes, and the Placement box itself lies below the range, so it can be
    // ticked again.
    for (int index = 9; index <= 20; ++index) {
        if (index != kSave && GetChildWindow(index))
            EnableWindow(GetChildWindow(index), on);
    }
    // Publishes the same state, so that watchers of this value follow the check box.
    if (mwValue* enable = findValue(u"overlay.enable")) {
        enable->setBool(on);
        enable->notifyChanged();
    }
}

void COverlaysWnd::setSaveEnabled(bool modified)
{
    if (HWND button = GetChildWindow(kSave))
        EnableWindow(button, modified);
}

// Reads an edit as a finite number: "12.5abc" gives 12.5, while "abc", an empty edit and "1e999"
// give 0.
double COverlaysWnd::readEditDouble(int index) const
{
    // Like wcstod in the C locale: blanks, then the longest number there is;
    // no number, or one that is not finite, counts as 0.
    const std::string text = toUtf8(GetWindowText(GetChildWindow(index)));
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return 0.0;
    // from_chars takes neither leading blanks nor a plus sign, so both are stepped over first.
    // Unlike wcstod it does not depend on the locale either.
    if (text[start] == '+')
        ++start;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    (void)end;
    return error == std::errc() && std::isfinite(value) ? value : 0.0;
}

void COverlaysWnd::setEditDouble(int index, double value)
{
    // Negative zero compares equal to 0.0 and becomes plain zero here, so it is not shown with a
    // minus sign.
    if (value == 0.0 || !std::isfinite(value))
        value = 0.0;
    SetWindowText(GetChildWindow(index), formatText(u"%.8f", value));
}

// Takes the bounds as the edits show them, rounded to eight decimals. It runs for the Apply button
// and for every watched change, so refused bounds go to the log and not into a box;
// onApplyPlacement does its own check and shows one.
void COverlaysWnd::applyBoundsFromEdits()
{
    const double north = readEditDouble(kNorth), south = readEditDouble(kSouth);
    const double west = readEditDouble(kWest), east = readEditDouble(kEast);
    mwOverlayTexture* overlay = overlayOf(selected_);
    if (!overlay)
        return;
    // No region between the bounds: the texture matrix would divide by zero.
    if (!mwOverlayTexture::boundsUsable(north, south, east, west)) {
        logPrintf(
            gNoticeChannel, u"overlay bounds refused: north %f south %f east %f west %f\n", north, south, east, west);
        return;
    }
    overlay->setBounds(north, south, east, west);
    setSaveEnabled(overlay->modified());
}

void COverlaysWnd::onApplyPlacement()
{
    // Out-of-range entries are pulled to the nearest limit: a north of 95 becomes 90, a west of
    // -200 becomes -180. The usability test comes after this, since clamping can make two edges
    // equal.
    const double north = std::clamp(readEditDouble(kNorth), -90.0, 90.0);
    const double south = std::clamp(readEditDouble(kSouth), -90.0, 90.0);
    const double east = std::clamp(readEditDouble(kEast), -180.0, 180.0);
    const double west = std::clamp(readEditDouble(kWest), -180.0, 180.0);
    if (!mwOverlayTexture::boundsUsable(north, south, east, west)) {
        // Nothing changes: not the edits, the outline nor the overlay.
        showBox(kNoRegionBox, kErrorBox);
        return;
    }
    // The edits are written back first because applyBoundsFromEdits reads its numbers from them,
    // not from these variables.
    setEditDouble(kNorth, north);
    setEditDouble(kSouth, south);
    setEditDouble(kEast, east);
    setEditDouble(kWest, west);
    setOverlayOutline(north, south, east, west);
    applyBoundsFromEdits();
}

int COverlaysWnd::boundsChanged(const mwValue*, void* context)
{
    // The context is the pane that createChildren passed to addWatch.
    static_cast<COverlaysWnd*>(context)->onOverlayBoundsChanged();
    return 1;
}

// Carries published bounds into the edits and on to the selected overlay, whoever changed them. An
// edge whose value does not exist keeps the text its edit has.
void COverlaysWnd::onOverlayBoundsChanged()
{
    const int edits[4] = { kNorth, kSouth, kEast, kWest };
    for (int i = 0; i < 4; ++i) {
        mwValue* value = findValue(kOutlinePaths[i]);
        if (!value)
            continue;
        value->evaluate();
        setEditDouble(edits[i], value->getDouble());
    }
    applyBoundsFromEdits();
}

// Places the selected overlay around the centre of the view, as large as the surrounding sample
// points allow, with the picture's proportions kept on the ground. Nothing happens without a
// selected overlay or a picked centre.
void COverlaysWnd::fitOverlayToView()
{
    mwOverlayTexture* overlay = overlayOf(selected_);
    double centreLongitude = 0, centreLatitude = 0;
    if (!overlay || !picker_ || !picker_(0.0, 0.0, centreLongitude, centreLatitude))
        return;
    // Starts above any distance between two picked points, so that the first sample replaces it.
    double distance = 10000.0;
    for (int k = 0; k <= 4; ++k) {
        // s runs from -0.7 to 0.1 in steps of 0.2. The four points repeat that stretch on each
        // side of a square around the centre, which makes 20 samples. The nearest one decides the
        // half width.
        const double s = 0.2 * k - 0.7;
        const double points[4][2] = { { s, -0.7 }, { 0.7, s }, { -s, 0.7 }, { -0.7, -s } };
        for (const auto& point : points) {
            double longitude = 0, latitude = 0;
            picker_(point[0], point[1], longitude, latitude);
            distance = std::min(distance, std::hypot(longitude - centreLongitude, latitude - centreLatitude));
        }
    }
    const double width = overlay->imageWidth();
    const double height = overlay->imageHeight();
    // A degree of longitude shrinks with the cosine of the latitude, so the height shrinks with
    // it. A 400 by 200 picture on the equator with distance 0.1 gets 0.05, which is 9 degrees
    // north and south and 18 east and west. At 60 degrees latitude the cosine halves the height to
    // 4.5 degrees each way.
    const double halfHeight = width > 0 ? height / width * std::cos(centreLatitude * M_PI) * distance : 0.0;
    const double north = (centreLatitude + halfHeight) * 180.0;
    const double south = (centreLatitude - halfHeight) * 180.0;
    const double east = (centreLongitude + distance) * 180.0;
    const double west = (centreLongitude - distance) * 180.0;
    setOverlayOutline(north, south, east, west);
    // Set directly as well, so the overlay has its bounds at once for the flyTo in loadOverlay,
    // without waiting for the watch.
    overlay->setBounds(north, south, east, west);
}

void COverlaysWnd::onSavePlacement()
{
    mwOverlayTexture* overlay = overlayOf(selected_);
    if (!overlay || !overlay->modified())
        return;
    reportSavePlacement(overlay->saveDescriptor());
    // The button follows what the overlay says about itself after the save, not the returned
    // status.
    setSaveEnabled(overlay->modified());
}

// Shared by the Save button and by the question before a deletion. Two failures have their own
// box; others only leave a log line with the low byte of the status.
void COverlaysWnd::reportSavePlacement(Status status)
{
    if (status == kOverlayEmptyFile)
        showBox(40155, kErrorBox);
    else if (status == kOverlayWriteFailed)
        showBox(40154, kErrorBox);
    else if (status != kStatusSuccess)
        logPrintf(gNoticeChannel, u"OnSavePlacement(): Unhandled error %d\n", int(status & 0xFF));
}

void COverlaysWnd::onPlacementChecked()
{
    // Read from the control, which holds the state after the click.
    const bool checked = SendMessage(GetChildWindow(kPlacement), BM_GETCHECK, 0, 0) == BST_CHECKED;
    mwOverlayTexture* overlay = overlayOf(selected_);
    if (overlay)
        overlay->setPlacementEditable(checked);
    // With nothing selected this also clears the check mark the click has just set.
    setPlacementControlsEnabled(checked && overlay);
}

void COverlaysWnd::onTransparencyScrolled()
{
    const double position = double(SendMessage(trackbar(), TBM_GETPOS, 0, 0));
    mwOverlayTexture* overlay = overlayOf(selected_);
    if (!overlay)
        return;
    // The reverse of the step count in showOverlay: half of kTransparencySteps gives 0.5.
    overlay->setTransparency(float(position / kTransparencySteps));
    setSaveEnabled(overlay->modified());
}

// Removes an overlay together with its item and returns whether that happened. Unsaved changes
// bring up a question first: Cancel keeps everything, Yes saves, No drops the changes.
bool COverlaysWnd::deleteOverlayItem(HTREEITEM item)
{
    mwOverlayTexture* overlay = overlayOf(item);
    if (!overlay)
        return false;
    if (overlay->modified()) {
        const int answer = showBox(40148, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            return false;
        if (answer == IDYES)
            reportSavePlacement(overlay->saveDescriptor());
    }
    auto sibling = [&](WPARAM relation) {
        return reinterpret_cast<HTREEITEM>(SendMessage(tree(), TVM_GETNEXTITEM, relation, LPARAM(item)));
    };
    // Looked up while the item still exists. The one above is preferred: from A, B, C, deleting B
    // selects A, and deleting A selects B.
    HTREEITEM next = sibling(TVGN_PREVIOUS);
    if (!next)
        next = sibling(TVGN_NEXT);
    // The selection moves away before the overlay is removed, so that neither selected_ nor the
    // published bounds refer to it afterwards.
    if (next) {
        selectItem(next);
        showOverlay(overlayOf(next));
    } else {
        selected_ = nullptr;
        setPlacementControlsEnabled(false);
        setSaveEnabled(false);
    }
    removeOverlay(&overlay);
    SendMessage(tree(), TVM_DELETEITEM, 0, LPARAM(item));
    return true;
}

// Moves an item by copying it, deleting it and inserting the copy, since a tree view has no
// message for moving. Handles to the old item are dead afterwards; the new one is returned, or
// null when nothing was moved.
HTREEITEM COverlaysWnd::moveItemBefore(HTREEITEM source, HTREEITEM target)
{
    if (!source || !target || source == target)
        return nullptr;
    char16_t text[kMaxItemText + 1] = {};
    TVITEMW copy;
    copy.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM | TVIF_HANDLE;
    copy.item = source;
    copy.text = text;
    copy.textMax = int(kMaxItemText);
    // Asks for all state bits, so the check mark moves along with the item.
    copy.stateMask = ~0u;
    if (!SendMessage(tree(), TVM_GETITEMW, 0, LPARAM(&copy)))
        return nullptr;
    auto related = [&](HTREEITEM of, WPARAM relation) {
        return reinterpret_cast<HTREEITEM>(SendMessage(tree(), TVM_GETNEXTITEM, relation, LPARAM(of)));
    };
    const bool wasSelected = selected_ == source;
    HTREEITEM parent = related(target, TVGN_PARENT);
    SendMessage(tree(), TVM_DELETEITEM, 0, LPARAM(source));
    // Read only after the deletion, because the source may have been the item just above the
    // target. Moving A before B in A, B, C finds nothing above B by now, and the copy goes in
    // first.
    HTREEITEM previous = related(target, TVGN_PREVIOUS);
    TVINSERTSTRUCTW insert;
    insert.parent = parent ? parent : TVI_ROOT;
    insert.insertAfter = previous ? previous : TVI_FIRST;
    insert.item = copy;
    // The handle belonged to the deleted item; the tree gives the inserted one its own.
    insert.item.mask &= ~UINT(TVIF_HANDLE);
    insert.item.item = nullptr;
    auto made = reinterpret_cast<HTREEITEM>(SendMessage(tree(), TVM_INSERTITEMW, 0, LPARAM(&insert)));
    // The list of overlays is put into the same order as the tree.
    moveOverlayBefore(reinterpret_cast<mwOverlayTexture*>(copy.param), overlayOf(target));
    // The deleted item's handle must not stay the pane's selection.
    if (wasSelected)
        selectItem(made);
    return made;
}

// --- Tree and drag ---

HTREEITEM COverlaysWnd::itemAtCursor(UINT* flags) const
{
    TVHITTESTINFO hit;
    GetCursorPos(&hit.pt);
    ScreenToClient(tree(), &hit.pt);
    auto item = reinterpret_cast<HTREEITEM>(SendMessage(tree(), TVM_HITTEST, 0, LPARAM(&hit)));
    if (flags)
        *flags = hit.flags;
    return item;
}

LRESULT COverlaysWnd::onTreeNotify(const NMHDR& header)
{
    switch (header.code) {
    case NM_CLICK: {
        UINT flags = 0;
        HTREEITEM item = itemAtCursor(&flags);
        if (!item)
            break;
        selectItem(item);
        mwOverlayTexture* overlay = overlayOf(item);
        // A click on the state image switches visibility, and a click elsewhere on the item just
        // selects it. The image and the overlay's enabled flag are changed together so that they
        // agree.
        if (flags & TVHT_ONITEMSTATEICON) {
            const bool checked = !stateChecked(item);
            setStateChecked(item, checked);
            showOverlay(overlay);
            if (overlay)
                overlay->enabled = checked;
        } else
            showOverlay(overlay);
        break;
    }
    case NM_DBLCLK: {
        HTREEITEM item = itemAtCursor();
        selectItem(item);
        // Only a visible overlay is flown to; a double click on a hidden one just selects it.
        if (item && stateChecked(item))
            if (mwOverlayTexture* overlay = overlayOf(item))
                overlay->flyTo();
        break;
    }
    case TVN_BEGINDRAGW: {
        const auto& notice = reinterpret_cast<const NMTREEVIEWW&>(header);
        HTREEITEM item = notice.itemNew.item;
        SendMessage(tree(), TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
        dragImage_ = reinterpret_cast<HIMAGELIST>(SendMessage(tree(), TVM_CREATEDRAGIMAGE, 0, LPARAM(item)));
        // Without a drag image no drag starts. Capture, timer and dragging_ are still untouched at
        // this point, so there is nothing to undo.
        if (!dragImage_)
            break;
        POINT cursor {};
        GetCursorPos(&cursor);
        ImageList_BeginDrag(dragImage_, 0, 0, 0);
        ImageList_DragEnter(nullptr, cursor.x, cursor.y);
        // The capture brings later mouse moves and the button release to this window instead of
        // the tree, also when the cursor leaves it.
        SetCapture(window());
        dragSource_ = item;
        dropTarget_ = nullptr;
        dragging_ = true;
        autoScroll_ = {};
        SetCursor(LoadCursor(nullptr, kIdcNo));
        SetTimer(window(), kScrollTimer, kScrollTimerMs, nullptr);
        break;
    }
    case NM_RCLICK: {
        HTREEITEM item = itemAtCursor();
        if (!item || !menu_)
            break;
        // Only the caret moves to the clicked item while the menu is open. Since selected_ is
        // unchanged, it can restore the caret when the menu is left without a command.
        SendMessage(tree(), TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
        POINT cursor {};
        GetCursorPos(&cursor);
        const UINT command = UINT(TrackPopupMenu(
            GetSubMenu(menu_, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window(), nullptr));
        if (command == kDeleteCommand)
            deleteOverlayItem(item);
        else if (selected_)
            SendMessage(tree(), TVM_SELECTITEM, TVGN_CARET, LPARAM(selected_));
        break;
    }
    default:
        break;
    }
    return 0;
}

// Follows the cursor during a drag: scrolls near an edge, then marks the item the source would be
// put before. Both mouse moves and the scroll timer call it.
void COverlaysWnd::onDragMove()
{
    // The drag image is taken off the screen while the tree scrolls and repaints, and put back at
    // the end; otherwise it would leave traces.
    ImageList_DragLeave(nullptr);
    HTREEITEM item = itemAtCursor();
    if (item && item != dragSource_) {
        // Within an item's height of an edge the tree scrolls that way, and
        // the timer keeps it scrolling while the cursor stays there.
        POINT cursor {};
        GetCursorPos(&cursor);
        POINT inTree = cursor;
        ScreenToClient(tree(), &inTree);
        RECT client {};
        GetClientRect(tree(), &client);
        // With items 16 high in a client area 200 high, y from 0 to 15 scrolls up and from 184 on
        // scrolls down. The vertical edges are tested first, so a corner scrolls vertically.
        const int margin = int(SendMessage(tree(), TVM_GETITEMHEIGHT, 0, 0));
        UINT message = 0;
        WPARAM direction = 0;
        if (inTree.y < client.top + margin)
            message = WM_VSCROLL, direction = SB_LINEUP;
        else if (inTree.y >= client.bottom - margin)
            message = WM_VSCROLL, direction = SB_LINEDOWN;
        else if (inTree.x < client.left + margin)
            message = WM_HSCROLL, direction = SB_LINELEFT;
        else if (inTree.x >= client.right - margin)
            message = WM_HSCROLL, direction = SB_LINERIGHT;
        if (message) {
            // The mark is cleared before the scroll, and dropTarget_ with it, so that the code
            // below sets the mark anew for the item that is then under the cursor.
            SendMessage(tree(), TVM_SETINSERTMARK, 0, 0);
            SendMessage(tree(), TVM_SELECTITEM, TVGN_DROPHILITE, 0);
            dropTarget_ = nullptr;
            SendMessage(tree(), message, direction, 0);
            // A point other than zero is the sign for WM_TIMER to keep calling this method.
            autoScroll_ = inTree;
            item = itemAtCursor();
        } else
            autoScroll_ = {};
    }
    // The dragged item is no target for itself: over it, as over empty space, the cursor shows
    // that dropping does nothing.
    HTREEITEM target = item && item != dragSource_ ? item : nullptr;
    if (target != dropTarget_) {
        if (target) {
            if (!dropTarget_)
                SetCursor(LoadCursor(nullptr, IDC_ARROW));
            // The zero wParam puts the mark before the item, which is where moveItemBefore
            // inserts.
            SendMessage(tree(), TVM_SETINSERTMARK, 0, LPARAM(target));
        } else {
            SendMessage(tree(), TVM_SETINSERTMARK, 0, 0);
            SetCursor(LoadCursor(nullptr, kIdcNo));
        }
        dropTarget_ = target;
    }
    // Pending painting is finished first, so that it does not draw over the drag image.
    UpdateWindow(window());
    POINT cursor {};
    GetCursorPos(&cursor);
    ImageList_DragEnter(nullptr, cursor.x, cursor.y);
}

void COverlaysWnd::onDragEnd()
{
    // Each button release over the pane arrives here, also one that ends no drag.
    if (!dragging_) {
        MessageBeep(0);
        return;
    }
    // The image leaves the screen and the drag ends before the list is destroyed and the tree
    // changes.
    ImageList_DragLeave(nullptr);
    ImageList_EndDrag();
    if (dragImage_) {
        ImageList_Destroy(dragImage_);
        dragImage_ = nullptr;
    }
    // Uses dragSource_ and dropTarget_, which is why they are cleared only at the end.
    if (dropTarget_)
        moveItemBefore(dragSource_, dropTarget_);
    else
        MessageBeep(0);
    KillTimer(window(), kScrollTimer);
    ReleaseCapture();
    dragging_ = false;
    autoScroll_ = {};
    SendMessage(tree(), TVM_SELECTITEM, TVGN_DROPHILITE, 0);
    SendMessage(tree(), TVM_SETINSERTMARK, 0, 0);
    UpdateWindow(tree());
    dragSource_ = nullptr;
    dropTarget_ = nullptr;
}

// --- Commands ---

void COverlaysWnd::onOpenFile()
{
    const FileDialogFilter filter { { u"Jpeg Images (*.jpg, *.jpeg)", u"*.jpg;*.jpeg" },
        { u"Geo Images (*.mwa) ", u"*.mwa" }, { u"All (*.*) ", u"*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff;*.mwa" } };
    std::u16string chosen;
    if (showOpenFileDialog(filter, u".png", chosen) != kStatusSuccess)
        return;
    if (isMwaExtension(findExtension(chosen))) {
        // A descriptor is handed over like a dropped one: written as the
        // hand-off value and read at once by this (the running) instance.
        writeHandOffValue({ chosen });
        if (renderWndHooks().postArgsToRunningInstance)
            renderWndHooks().postArgsToRunningInstance();
        return;
    }
    mwOverlayTexture* overlay = nullptr;
    loadOverlay(chosen, &overlay);
}

void COverlaysWnd::onOpenAddress()
{
    std::u16string address;
    if (!askOverlayAddress(uiResourceModule(), window(), address))
        return;
    // Trailing blanks would become part of the extension and fail the picture test. Leading ones
    // cannot occur, as the dialog accepts only text that begins with "http:".
    while (!address.empty() && (address.back() == u' ' || address.back() == u'\t'))
        address.pop_back();
    mwOverlayTexture* overlay = nullptr;
    loadOverlay(address, &overlay);
}

// Routes messages to the methods above. True means the message is answered with result; what is
// not taken here goes on to the sub-view chain, as do all messages of other map ids' callers
// through the early false.
bool COverlaysWnd::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return false;
    switch (message) {
    case WM_SHOWWINDOW:
        result = 0;
        return true;
    case WM_MOUSEMOVE:
        if (dragging_)
            onDragMove();
        result = 0;
        return true;
    case WM_LBUTTONUP:
        onDragEnd();
        result = 0;
        return true;
    case WM_TIMER:
        // A zero point means the cursor is not at an edge, so the tick does nothing.
        if (wParam == kScrollTimer && dragging_ && autoScroll_.x != 0 && autoScroll_.y != 0)
            onDragMove();
        result = 0;
        return true;
    case WM_HSCROLL:
        // The trackbar reports its moves as horizontal scrolling of the parent, with its own
        // handle in lParam. The message still goes on to the chain afterwards.
        if (HWND(lParam) == trackbar())
            onTransparencyScrolled();
        break;
    case WM_NOTIFY:
        if (lParam && reinterpret_cast<const NMHDR*>(lParam)->idFrom == uintptr_t(idBase() + kTree)) {
            result = onTreeNotify(*reinterpret_cast<const NMHDR*>(lParam));
            return true;
        }
        break;
    case WM_COMMAND:
        // Taking off idBase() turns the control id back into the item index. Items without a case
        // here, such as the edits, go to the chain.
        switch (int(LOWORD(wParam)) - idBase()) {
        case kOpenFile:
            onOpenFile();
            break;
        case kOpenAddress:
            onOpenAddress();
            break;
        case kPlacement:
            onPlacementChecked();
            break;
        case kApply:
            onApplyPlacement();
            break;
        case kSave:
            onSavePlacement();
            break;
        case kFit:
            fitOverlayToView();
            break;
        default:
            return ProcessSubViewChain(window, message, wParam, lParam, result);
        }
        result = 0;
        return true;
    default:
        break;
    }
    return ProcessSubViewChain(window, message, wParam, lParam, result);
}

// --- The program's loaders ---

COverlaysWnd* frameOverlaysPane()
{
    MainFrame* frame = MainFrame::current();
    CDataWnd* data = frame ? frame->dataWindow(0) : nullptr;
    // The cast gives null when pane 1 is of another type, so callers need just one test.
    return data ? dynamic_cast<COverlaysWnd*>(data->pane(1)) : nullptr;
}

// Connects two routes to loadOverlay: handed-over arguments and files dropped on the globe. The
// pane is looked up at each call and not captured, so neither loader holds a pointer to a pane
// that is gone. Without a pane, handed-over paths go to loadHandedOverlay and dropped ones are
// ignored.
void installOverlayLoaders()
{
    setOverlayLoader([](const std::u16string& path) {
        COverlaysWnd* pane = frameOverlaysPane();
        if (!pane) {
            loadHandedOverlay(path);
            return;
        }
        mwOverlayTexture* overlay = nullptr;
        // The pointer is tested as well because an overlay with missing bounds, or one just
        // downloaded, is kept under a status other than kStatusSuccess.
        if (pane->loadOverlay(path, &overlay) == kStatusSuccess || overlay) {
            logPrintf(gNoticeChannel, u"handOffArguments: overlaid \"%s\"\n", path.c_str());
            requestLabelFrame();
        }
    });
    renderWndHooks().loadOverlay = [](const std::u16string& path) {
        if (COverlaysWnd* pane = frameOverlaysPane()) {
            mwOverlayTexture* overlay = nullptr;
            if (pane->loadOverlay(path, &overlay) == kStatusSuccess || overlay) {
                logPrintf(gNoticeChannel, u"dropped overlay \"%s\" loaded\n", path.c_str());
                requestLabelFrame();
            }
        }
    };
}

// Undoes installOverlayLoaders: dropped files lose their loader, while handed-over paths fall back
// to loadHandedOverlay, which needs no pane.
void removeOverlayLoaders()
{
    renderWndHooks().loadOverlay = nullptr;
    // Drawing services that are gone already took the loader with them.
    if (hasOverlayLoader())
        setOverlayLoader(loadHandedOverlay);
}

} // namespace ui
