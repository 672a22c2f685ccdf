// The side panes over the real settings tree, with no display: refreshes by
// message, the list and results-tree fillers, the flight from a result, the
// listing links that may reach the browser, results freed while a refresh is
// still posted, and the layers pane's rows and toggles.
#include "common/settings/SettingsFixture.h"
#include "ui/skinwindows/SkinFixture.h"

#include "GlobePacker.h"
#include "app/ResultsClearHook.h"
#include "common/dbase/MapElem.h"
#include "common/registry/Value.h"
#include "data/DatabaseRoot.h"
#include "globe/ChannelLodTable.h"
#include "platform/win/CommonControls.h"
#include "platform/win/ResourceBundle.h"
#include "ui/LayersWnd.h"
#include "ui/SkinImage.h"
#include "ui/SubViewWnd.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace win;
using ui::CLayersWnd;
using ui::CSubViewWnd;

const std::filesystem::path kSourceData = std::filesystem::path(OV3D_SOURCE_DIR) / "data";

// A pane with a results tree and a list of its own, recording what the base asks of it.
class ProbePane : public CSubViewWnd {
public:
    // Two child windows, a default refresh argument of 0 and no timer interval. The action count
    // is set by the test, and no action runs unless it is asked for.
    explicit ProbePane(int actionCount = 0)
        : CSubViewWnd(nullptr, 2, 0, 0, ui::WM_REFRESHDATA, ui::kRefreshTimerId)
        , actionCount_(actionCount)
    {
    }
    // The tree and the list each fill the pane.
    void ComputeLayout(const RECT& client) override
    {
        // Both children get the whole client area and overlap. The tests talk to them by message
        // and cursor position, so the overlap does not matter to them.
        for (int i = 0; i < 2; ++i) {
            item(i)->left = client.left;
            item(i)->top = client.top;
            item(i)->right = client.right;
            item(i)->bottom = client.bottom;
        }
    }
    bool createChildren(const RECT&) override
    {
        // The control ids follow the item indexes from the pane's base id, so tree and list can be
        // told apart. The set-up calls come after creation because they need the windows.
        item(0)->window = CreateWindowEx(
            0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 300, window(), uintptr_t(idBase()), nullptr);
        item(1)->window = CreateWindowEx(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 200, 300,
            window(), uintptr_t(idBase() + 1), nullptr);
        SetupResultsTree(item(0)->window);
        SetupList(item(1)->window);
        return true;
    }
    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override
    {
        // Only the tree's selection change and double click are handled here, and only in message
        // map 0. Everything else, such as the list's focus notification, goes on to the base's
        // chain, which would otherwise not see it.
        if (mapId == 0 && message == WM_NOTIFY && lParam) {
            const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
            if (header.from == tree() && header.code == TVN_SELCHANGEDW) {
                result = OnResultsTreeSelChanged(header);
                return true;
            }
            if (header.from == tree() && header.code == NM_DBLCLK) {
                result = OnResultsTreeDblClk(header);
                return true;
            }
        }
        return ProcessSubViewChain(window, message, wParam, lParam, result);
    }
    int GetActionCount() override { return actionCount_; }
    void OnFirstAction() override { actions.push_back(0); }
    void OnSecondAction() override { actions.push_back(1); }
    void Refresh(int argument) override
    {
        refreshes.push_back(argument);
        // While no results value is set, a refresh is only recorded and the tree stays as the test
        // filled it. The lifetime tests set it, so that a posted refresh really reads the results
        // again.
        if (results)
            RefreshResults(tree(), results);
    }
    int InsertListRow(HWND list, mwValue* value, int row, int sourceIndex) override
    {
        // The row number has no gaps while the source index is the child's place in the list, so
        // recording the latter shows which children were taken.
        sourceIndexes.push_back(sourceIndex);
        return CSubViewWnd::InsertListRow(list, value, row, sourceIndex);
    }
    HWND tree() const { return GetChildWindow(0); }
    HWND list() const { return GetChildWindow(1); }

    std::vector<int> refreshes;
    std::vector<int> actions;
    std::vector<int> sourceIndexes;
    mwValue* results = nullptr;

private:
    int actionCount_;
};

class RecordingLayers : public CLayersWnd {
public:
    RecordingLayers()
        : CLayersWnd(nullptr)
    {
    }
    // The flags are recorded first and the real refresh follows, so the pane is filled as it would
    // be without the recording.
    void Refresh(int flags) override
    {
        refreshes.push_back(flags);
        CLayersWnd::Refresh(flags);
    }
    std::vector<int> refreshes;
};

class Panes : public SettingsTest {
protected:
    // The templates, and the options where asked for, must lie in the install folder before
    // build() makes the settings tree from it.
    explicit Panes(bool installedOptions = false)
    {
        std::filesystem::copy_file(kSourceData / "templates.ini", install / "templates.ini");
        if (installedOptions)
            std::filesystem::copy_file(kSourceData / "options.ini", install / "options.ini");
        build();
        // A window class can be registered once in a process, while this constructor runs for each
        // test. The static makes the later fixtures skip the call.
        static bool registered = RegisterClass({ 0, skintest::recordingProc, nullptr, u"SkinTestWindow" });
        (void)registered;
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES };
        InitCommonControlsEx(&init);
        // Time moves only when a test adds to the clock, so timers run at chosen moments. The
        // destructor takes the pointer back before the clock member dies.
        setClock(&clock);
        ui::setSkinResourceModule(
            openResourceModule(kSourceData, "orrinres", "en", std::filesystem::path(OV3D_BINARY_DIR) / "data"));
    }
    // A test's panes are locals of its body and are gone by now, so a window may already be
    // destroyed and is asked about first. The queue is then emptied before the sites are deleted,
    // so no late message finds a freed one.
    ~Panes() override
    {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (IsWindow(*it))
                DestroyWindow(*it);
        skintest::pump();
        for (mwSite* site : sites)
            delete site;
        ui::setSkinResourceModule(nullptr);
        setClock(nullptr);
    }
    HWND create(CSubViewWnd& pane, RECT rect = { 0, 0, 200, 300 })
    {
        HWND made = pane.CreateSkinWindow(nullptr, rect, u"", WS_POPUP | WS_VISIBLE, 0, 0);
        EXPECT_NE(made, nullptr);
        windows.push_back(made);
        return made;
    }
    // A listing on the globe, shown as a result named after it.
    mwSite* site(
        const char16_t* name, const char16_t* phone = u"", const char16_t* address = u"", const char16_t* url = u"")
    {
        // The fixture owns the site through its list and deletes it at the end. A test that
        // deletes one earlier must take it out of that list, as clearResults does.
        auto* made = new mwSite();
        made->name = name;
        made->pos = { 0.25, -0.125, 0 };
        made->phone.assign(phone);
        made->address.assign(address);
        made->url1.assign(url);
        sites.push_back(made);
        return made;
    }
    mwValue* resultList(const char16_t* path, const std::vector<mwSite*>& shown)
    {
        // The previous children go first, so one path can be filled again and again. Each new
        // child refers to a site without copying it, which is why a test can watch the sites for
        // changes made through the tree.
        mwValue& list = at(path);
        list.clearChildren();
        for (mwSite* s : shown) {
            mwValue* ref = mwValue::create(gObjectRefType, nullptr, nullptr, nullptr);
            ref->initObjectRef(s);
            list.appendChild(ref);
        }
        return &list;
    }
    // A layer entry: icon, visibility, channel, listed, legend.
    mwValue* layer(mwValue& parent, const char16_t* name, const char16_t* icon, float visible, bool listed = true)
    {
        // The order of these children is part of the format: the tests read them by position, 0
        // for the icon, 1 for the visibility, 2 for the channel, 3 for listed and 4 for the
        // legend.
        mwValue* entry = mwValue::create(findType(u"<mwStruct>"), name, &parent, nullptr);
        mwValue::create(findType(u"<mwString>"), u"icon", entry, nullptr)->storeString(icon);
        mwValue::create(findType(u"<mwFloat>"), u"weight", entry, nullptr)->setFloat(visible);
        mwValue::create(findType(u"<mwInt>"), u"channel", entry, nullptr)->setInt(1);
        mwValue::create(findType(u"<mwBool>"), u"listed", entry, nullptr)->setBool(listed);
        mwValue::create(findType(u"<mwString>"), u"legend", entry, nullptr);
        return entry;
    }
    static std::vector<std::u16string> rowTexts(HWND list)
    {
        // The buffer is cleared for each row, so a row without text gives an empty string and not
        // the text of the row before.
        std::vector<std::u16string> out;
        const int count = int(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            char16_t buffer[64] = {};
            LVITEMW item;
            item.mask = LVIF_TEXT;
            item.item = row;
            item.text = buffer;
            item.textMax = 64;
            SendMessage(list, LVM_GETITEMW, 0, LPARAM(&item));
            out.emplace_back(buffer);
        }
        return out;
    }
    static LVITEMW row(HWND list, int index)
    {
        LVITEMW item;
        item.mask = LVIF_PARAM | LVIF_IMAGE | LVIF_STATE | LVIF_INDENT;
        item.item = index;
        // The list reports only the state bits named in this mask, so the focus and selection must
        // be asked for here.
        item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        EXPECT_TRUE(SendMessage(list, LVM_GETITEMW, 0, LPARAM(&item))) << index;
        return item;
    }
    static std::u16string itemText(HWND tree, HTREEITEM item)
    {
        char16_t buffer[300] = {};
        TVITEMW query;
        query.mask = TVIF_TEXT | TVIF_HANDLE;
        query.item = item;
        query.text = buffer;
        query.textMax = 300;
        SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&query));
        return buffer;
    }
    // Relations such as the root, the caret or the first visible item need no starting item, so
    // callers pass null for those.
    static HTREEITEM next(HWND tree, HTREEITEM item, WPARAM relation)
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
    }

    skintest::ManualClock clock;
    std::vector<HWND> windows;
    std::vector<mwSite*> sites;
};

// ---------------------------------------------------------------------------
// Refresh part and pane operations

TEST_F(Panes, RefreshMessageUsesThePanesDefaultArgumentForZero)
{
    ProbePane pane;
    RecordingLayers layers;
    create(pane);
    create(layers);
    // Creating the layers pane may already have refreshed it; what was recorded until now is
    // dropped.
    layers.refreshes.clear();
    struct Case {
        CSubViewWnd* pane;
        std::vector<int>* seen;
        LPARAM lParam;
        int expected;
    } cases[] = {
        { &pane, &pane.refreshes, 0, 0 },
        { &pane, &pane.refreshes, 4, 4 },
        { &layers, &layers.refreshes, 0, 2 },
        { &layers, &layers.refreshes, 1, 1 },
    };
    // A zero in the message stands for the pane's own default, which is 0 for the probe and 2 for
    // the layers pane. Any other value is passed on as it is, so 4 arrives as 4.
    for (const Case& c : cases) {
        c.seen->clear();
        SendMessage(c.pane->window(), ui::WM_REFRESHDATA, 0, c.lParam);
        EXPECT_EQ(*c.seen, std::vector<int> { c.expected }) << c.lParam;
    }
    // A posted refresh runs only when the queue is served; RefreshNow at once.
    pane.refreshes.clear();
    // RequestRefresh posts a zero, which becomes the default 0 when the message runs. The queue
    // keeps its order, so 7 comes first.
    pane.PostRefresh(7);
    pane.RequestRefresh();
    EXPECT_TRUE(pane.refreshes.empty());
    skintest::pump();
    EXPECT_EQ(pane.refreshes, (std::vector<int> { 7, 0 }));
    layers.refreshes.clear();
    layers.RefreshNow();
    EXPECT_EQ(layers.refreshes, std::vector<int> { 2 });
    EXPECT_TRUE(pane.IsRefreshEnabled());
}

// No pane of the program refreshes on a timer; the refresh part still can.
TEST_F(Panes, APeriodicRefreshRunsOnlyWithAnIntervalAndWhileTheWindowLives)
{
    struct TimedPane : CSubViewWnd {
        // The default argument is 3, so a refresh made by the timer can be told from a zero. An
        // interval of 0 means no timer.
        TimedPane(UINT interval)
            : CSubViewWnd(nullptr, 0, 3, interval, ui::WM_REFRESHDATA, ui::kRefreshTimerId)
        {
        }
        void Refresh(int argument) override { refreshes.push_back(argument); }
        std::vector<int> refreshes;
    } timed(50), untimed(0);
    create(timed);
    create(untimed);
    // 120 is past the interval of 50, so the timer is due at the next pump. How often it runs is
    // left open: at least once, and with the default argument.
    clock.value += 120;
    skintest::pump();
    EXPECT_FALSE(timed.refreshes.empty());
    for (int argument : timed.refreshes)
        EXPECT_EQ(argument, 3);
    EXPECT_TRUE(untimed.refreshes.empty());
    // The timer belongs to the window. The same step of the clock as before would run it again if
    // it had outlived the window.
    DestroyWindow(timed.window());
    timed.refreshes.clear();
    clock.value += 120;
    skintest::pump();
    EXPECT_TRUE(timed.refreshes.empty()) << "the timer goes with the window";
}

TEST_F(Panes, ActionsAndActionImages)
{
    ProbePane pane(2);
    // The pane has two actions, so 2 is the first index past the end. It and -1 run nothing and
    // record nothing.
    for (int index : { 0, 1, 2, -1 })
        pane.DoAction(index);
    EXPECT_EQ(pane.actions, (std::vector<int> { 0, 1 }));

    struct Case {
        int index;
        bool nullIds;
        int count;
        bool answer;
    } cases[] = {
        { 0, false, 4, true },
        { 1, false, 5, true },
        { 0, false, 3, false },
        { 2, false, 4, false }, // the index at the action count
        { -1, false, 4, false },
        { 0, true, 4, false },
    };
    // An accepted call clears exactly the slots it was told of: index 0 with count 4 clears four
    // and leaves the fifth at 9. A refused call, for a bad index, a null array or fewer than four
    // slots, leaves all of them at 9.
    for (const Case& c : cases) {
        int ids[5] = { 9, 9, 9, 9, 9 };
        EXPECT_EQ(pane.PrepareActionImages(c.index, c.nullIds ? nullptr : ids, c.count), c.answer) << c.index;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(ids[i], c.answer && i < c.count ? 0 : 9) << c.index << " slot " << i;
    }
    // With no actions index 0 is already out of range, so the images are refused, and there is no
    // default action to run.
    ProbePane none;
    int ids[4] = { 9, 9, 9, 9 };
    EXPECT_FALSE(none.GetActionImages(0, ids, 4));
    EXPECT_FALSE(none.PrepareActionImages(0, ids, 4));
    EXPECT_FALSE(none.OnDefaultAction());
}

TEST_F(Panes, PaneTakesItsDataWindowsColoursAndTheDefaultControlColour)
{
    ui::CPanelWnd dataWindow(6, 200);
    dataWindow.SetColors(0x123456, 0x654321);
    ProbePane lone;
    struct OwnedPane : CSubViewWnd {
        explicit OwnedPane(ui::CPanelWnd* owner)
            : CSubViewWnd(owner, 1, 0, 0, ui::WM_REFRESHDATA, ui::kRefreshTimerId)
        {
        }
    } owned(&dataWindow);
    // The owned pane answers with the colours of the panel it was given, while the pane without an
    // owner falls back to the system's window colour.
    EXPECT_EQ(owned.backgroundColor(), 0x123456u);
    EXPECT_EQ(owned.textColor(), 0x654321u);
    EXPECT_EQ(owned.color(0), 0x123456u);
    EXPECT_EQ(owned.dataWindow(), &dataWindow);
    EXPECT_EQ(lone.backgroundColor(), GetSysColor(COLOR_WINDOW));
    for (const CSubViewWnd* pane :
        { static_cast<const CSubViewWnd*>(&owned), static_cast<const CSubViewWnd*>(&lone) }) {
        // Both panes start with a single colour entry, for control id 0, whether or not they have
        // an owner.
        ASSERT_EQ(pane->controlColors().count(), 1u);
        const ui::ControlColor* entry = pane->controlColors().at(0);
        EXPECT_EQ(entry->controlId, 0);
        EXPECT_EQ(entry->background, 0x66CCCBu);
        EXPECT_EQ(entry->text, 0x000000u);
    }
}

TEST_F(Panes, ResultsHeaderFromTheSearchSettings)
{
    ProbePane pane;
    create(pane);
    // Only the window text is set and read, so the list's window can serve as the header.
    HWND header = pane.list();
    struct Case {
        const char16_t* categories; // null: never set
        const char16_t* name;
        const char16_t* text;
    } cases[] = {
        { nullptr, nullptr, u"\nNo Yellow Pages search specified" },
        { u"Banks", nullptr, u"Yellow Pages results for\nBanks\n\n" },
        { u"Dining", u"Rosa %s%n", u"Yellow Pages results for\nDining\nNamed: Rosa %s%n\n" },
        { nullptr, u"Bob", u"Yellow Pages results for\n\nNamed: Bob\n" },
    };
    for (const Case& c : cases) {
        // A null case stores an empty text with the flag true, standing for a search setting
        // nobody made.
        at(u"export.search.categories").storeString(c.categories ? c.categories : u"", c.categories == nullptr);
        at(u"export.search.name").storeString(c.name ? c.name : u"", c.name == nullptr);
        // With a name but no category the first line stays empty, giving two line breaks before
        // the name. The name with percent signs must come out unchanged, which shows that it is
        // not used as a format.
        pane.SetResultsHeader(header);
        EXPECT_EQ(GetWindowText(header), c.text);
    }
}

TEST_F(Panes, PopulateTreeFillsFoldersUnderTheirItems)
{
    ProbePane pane;
    create(pane);
    HWND tree = pane.tree();
    mwValue& places = at(u"export.places.myPlaces");
    mwValue* trips = mwValue::create(findType(u"<mwStruct>"), u"Trips", &places, nullptr);
    mwValue::create(findType(u"<mwStruct>"), u"Harbour", trips, nullptr);
    mwValue::create(findType(u"<mwDouble>"), u"note", trips, nullptr); // a leaf: no item
    mwValue::create(findType(u"<mwStruct>"), u"Home", &places, nullptr);
    // Trips gets an item with Harbour under it, and Home follows as its sibling. The number value
    // inside Trips is not a folder and gets none, so Harbour has no next item.
    pane.PopulateTree(tree, nullptr, &places, true, false, 1, nullptr);
    HTREEITEM first = next(tree, nullptr, TVGN_ROOT);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(itemText(tree, first), u"Trips");
    EXPECT_EQ(itemText(tree, next(tree, first, TVGN_NEXT)), u"Home");
    HTREEITEM child = next(tree, first, TVGN_CHILD);
    EXPECT_EQ(itemText(tree, child), u"Harbour");
    EXPECT_EQ(next(tree, child, TVGN_NEXT), nullptr);
    TVITEMW state;
    state.mask = TVIF_STATE | TVIF_HANDLE;
    state.item = first;
    state.stateMask = TVIS_EXPANDED;
    SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&state));
    EXPECT_TRUE(state.state & TVIS_EXPANDED);
    // Refilling under an item replaces its children only.
    mwValue::create(findType(u"<mwStruct>"), u"Ferry", trips, nullptr);
    // Harbour must appear once, not twice, so the old children are removed before the folder is
    // read again. Home stands beside the item, not under it, and has to survive.
    pane.PopulateTree(tree, first, trips, true, false, 0, nullptr);
    std::vector<std::u16string> children;
    for (HTREEITEM item = next(tree, first, TVGN_CHILD); item; item = next(tree, item, TVGN_NEXT))
        children.push_back(itemText(tree, item));
    EXPECT_EQ(children, (std::vector<std::u16string> { u"Harbour", u"Ferry" }));
    EXPECT_EQ(itemText(tree, next(tree, first, TVGN_NEXT)), u"Home");
}

TEST_F(Panes, ListFocusScrollsTheFocusedRowIntoView)
{
    ProbePane pane;
    // At 60 pixels high the list cannot show its 30 rows at once, so scrolling has an effect.
    create(pane, { 0, 0, 200, 60 });
    HWND list = pane.list();
    for (int i = 0; i < 30; ++i) {
        LVITEMW item;
        item.mask = LVIF_TEXT;
        item.item = i;
        item.text = const_cast<char16_t*>(u"row");
        SendMessage(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    LVITEMW focus;
    focus.state = focus.stateMask = LVIS_FOCUSED;
    // Row 25 gets the focus and the list is then scrolled back to the top, which leaves the
    // focused row out of view. That is the state in which gaining the focus has something to do.
    SendMessage(list, LVM_SETITEMSTATE, 25, LPARAM(&focus));
    SendMessage(list, WM_VSCROLL, SB_TOP, 0);
    ASSERT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0);
    NMHDR fromTree;
    sendNotify(pane.tree(), fromTree, NM_SETFOCUS);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0) << "a tree's focus scrolls nothing";
    NMHDR fromList;
    sendNotify(list, fromList, NM_SETFOCUS);
    const int top = int(SendMessage(list, LVM_GETTOPINDEX, 0, 0));
    // A row is in view when it is not above the top row and lies before the top row plus the rows
    // of a page. The exact top row is left open.
    const int perPage = int(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
    EXPECT_LE(top, 25);
    EXPECT_GT(top + perPage, 25);
}

// ---------------------------------------------------------------------------
// List fillers

TEST_F(Panes, FillListNumbersListedChildrenWithoutGaps)
{
    ProbePane pane;
    create(pane);
    mwValue& layers = at(u"export.layers");
    // Children 3, 5 and 8 are not listed.
    const std::vector<bool> listed { true, true, true, false, true, false, true, true, false, true };
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::u16string name = u"L" + std::u16string(1, char16_t(u'0' + i));
        layer(layers, name.c_str(), u"dot", 1.0f, listed[i]);
    }
    struct Case {
        int first, last;
        std::vector<int> sources;
        std::vector<std::u16string> rows;
    } cases[] = {
        { 2, 4, { 2, 4 }, { u"L2", u"L4" } },
        { 2, -1, { 2, 4, 6, 7, 9 }, { u"L2", u"L4", u"L6", u"L7", u"L9" } },
        { -3, 1, { 0, 1 }, { u"L0", u"L1" } },
        { 2, 40, { 2, 4, 6, 7, 9 }, { u"L2", u"L4", u"L6", u"L7", u"L9" } },
    };
    // Both ends of the range count, a last index of -1 or past the end means up to the end, and a
    // negative first index means 0. From 2 to 4, child 3 is passed over, so children 2 and 4
    // become rows 0 and 1.
    for (const Case& c : cases) {
        pane.sourceIndexes.clear();
        EXPECT_EQ(pane.FillList(pane.list(), &layers, c.first, c.last), int(c.rows.size())) << c.first << c.last;
        EXPECT_EQ(pane.sourceIndexes, c.sources) << c.first << "," << c.last;
        EXPECT_EQ(rowTexts(pane.list()), c.rows) << c.first << "," << c.last;
        // Each row carries its layer's value as item data. That is how a click finds the layer
        // again, as the row number alone does not name it.
        for (int r = 0; r < int(c.rows.size()); ++r)
            EXPECT_EQ(reinterpret_cast<mwValue*>(row(pane.list(), r).param), layers.childAt(c.sources[size_t(r)]));
    }
    EXPECT_EQ(pane.FillList(pane.list(), nullptr, 0, -1), 0);
    EXPECT_EQ(SendMessage(pane.list(), LVM_GETITEMCOUNT, 0, 0), 0) << "the old rows go even without a list";
}

TEST_F(Panes, LayerRowsTakeTheirIconPairAndVisibility)
{
    ProbePane pane;
    create(pane);
    mwValue& layers = at(u"export.layers");
    const std::pair<const char16_t*, int> icons[] = {
        { u"american-flag", 15 },
        { u"asian-flag", 14 },
        { u"auto", 1 },
        { u"auto-service", 13 },
        { u"bang", 2 },
        { u"bars", 9 },
        { u"building", 7 },
        { u"dining", 12 },
        { u"dot", 20 },
        { u"fast-food", 11 },
        { u"four-dollars", 17 },
        { u"french-flag", 10 },
        { u"italian-flag", 8 },
        { u"mexican-flag", 6 },
        { u"misc-dining", 5 },
        { u"note", 21 },
        { u"one-dollar", 0 },
        { u"parks", 3 },
        { u"recreation", 4 },
        { u"three-dollars", 18 },
        { u"transportation", 16 },
        { u"two-dollars", 19 },
        { u"no-such-icon", 2 },
        { u"Bars", 2 }, // ordinal: case counts
        { u"", 2 },
    };
    int rowIndex = 0;
    for (const auto& [icon, pair] : icons)
        for (float visible : { 0.0f, 1.0f, 0.5f }) {
            mwValue* entry = layer(layers, u"Row", icon, visible);
            const int made = pane.InsertLayerRow(pane.list(), entry, rowIndex, 0, false);
            ASSERT_EQ(made, rowIndex) << std::string(icon, icon + std::char_traits<char16_t>::length(icon));
            const LVITEMW got = row(pane.list(), made);
            // Each pair has its hidden picture at twice its number and the shown one right after
            // it. Pair 9 gives 18 and 19. An unknown, empty or differently cased icon name takes
            // pair 2, the same as "bang".
            EXPECT_EQ(got.image, 2 * pair + (visible != 0.0f ? 1 : 0));
            EXPECT_EQ(got.indent, 1);
            EXPECT_EQ(reinterpret_cast<mwValue*>(got.param), entry);
            ++rowIndex;
        }
    EXPECT_EQ(ui::layerIconPair(u"bars"), 9);

    // Hidden layers when only visible ones are wanted, no name, not a struct, none.
    mwValue* hidden = layer(layers, u"Hidden", u"bars", 0.0f);
    // -1 means that no row was made. The hidden layer is refused only because the last argument is
    // true; the loop above inserted hidden ones with false.
    EXPECT_EQ(pane.InsertLayerRow(pane.list(), hidden, 0, 0, true), -1);
    mwValue* unnamed = layer(layers, u"", u"bars", 1.0f);
    EXPECT_EQ(pane.InsertLayerRow(pane.list(), unnamed, 0, 0, false), -1);
    // The first child of a layer is its icon text, a value without fields of its own, so it cannot
    // be a layer row.
    EXPECT_EQ(pane.InsertLayerRow(pane.list(), hidden->childAt(0), 0, 0, false), -1);
    EXPECT_EQ(pane.InsertLayerRow(pane.list(), nullptr, 0, 0, false), -1);
    // The four refused calls left no row behind, so the count is still that of the loop.
    EXPECT_EQ(int(SendMessage(pane.list(), LVM_GETITEMCOUNT, 0, 0)), rowIndex);

    // A server's layer name is a row text, cut to the bound and never a format.
    std::u16string longName(600, u'n');
    longName.replace(0, 4, u"%s%n");
    mwValue* hostile = layer(layers, longName.c_str(), u"dot", 1.0f);
    const int made = pane.InsertLayerRow(pane.list(), hostile, 0, 0, false);
    // The row is inserted before the existing ones and pushes them down, so its text is read back
    // from row 0.
    ASSERT_EQ(made, 0);
    const std::u16string shown = rowTexts(pane.list())[0];
    EXPECT_EQ(shown.substr(0, 4), u"%s%n");
    EXPECT_LE(shown.size(), 255u);
}

// ---------------------------------------------------------------------------
// Results trees

struct ResultsCase {
    const char* name;
    std::vector<const char16_t*> names; // of the new results
    int highlighted; // index of a highlighted result, or -1
    const char16_t* oldSelection; // selected before the refill, or null
    const char16_t* selected; // expected selection, or null
    const char16_t* firstVisible; // expected first visible item, or null
};

// Joins the pane fixture to the case table, so each case gets a settings tree and sites of its
// own.
class ResultsRefill : public Panes, public ::testing::WithParamInterface<ResultsCase> { };

TEST_P(ResultsRefill, KeepsTheSelectionAcrossARefill)
{
    const ResultsCase& c = GetParam();
    ProbePane pane;
    create(pane, { 0, 0, 200, 20 }); // one row tall: the tree scrolls to what it is asked to show
    // The sites of the second fill are new objects even where the names agree. A selection that
    // survives the refill was therefore matched by name, not by pointer.
    std::vector<mwSite*> before { site(u"Alpha Books"), site(u"Bravo Bakery"), site(u"Charlie Cafe") };
    pane.RefreshResults(pane.tree(), resultList(u"export.results", before));
    if (c.oldSelection)
        for (HTREEITEM item = next(pane.tree(), nullptr, TVGN_ROOT); item; item = next(pane.tree(), item, TVGN_NEXT))
            if (itemText(pane.tree(), item) == c.oldSelection)
                SendMessage(pane.tree(), TVM_SELECTITEM, TVGN_CARET, LPARAM(item));

    std::vector<mwSite*> after;
    for (const char16_t* name : c.names)
        after.push_back(site(name));
    // The highlight is a bit in the site's mode, set here before the refill the way a selected
    // result carries it.
    if (c.highlighted >= 0)
        after[size_t(c.highlighted)]->mode |= kModeHighlight;
    pane.RefreshResults(pane.tree(), resultList(u"export.results", after));

    EXPECT_EQ(int(SendMessage(pane.tree(), TVM_GETCOUNT, 0, 0)), int(c.names.size()));
    // Without a highlight or a matching name nothing is selected, so there is no caret item. The
    // old selection must not fall to a neighbour.
    HTREEITEM caret = next(pane.tree(), nullptr, TVGN_CARET);
    if (c.selected)
        EXPECT_EQ(itemText(pane.tree(), caret), c.selected);
    else
        EXPECT_EQ(caret, nullptr);
    // In a pane one row high the first visible item is the one the tree was scrolled to, which
    // shows where the refill led the view.
    HTREEITEM first = next(pane.tree(), nullptr, TVGN_FIRSTVISIBLE);
    if (c.firstVisible)
        EXPECT_EQ(itemText(pane.tree(), first), c.firstVisible);
    else
        EXPECT_EQ(first, nullptr);
}

// The cases go down in rank. A highlighted result wins even though the old name is present too;
// next comes the old name in whatever case; then the top of the list with nothing selected. An
// empty list must leave neither a selection nor a visible item.
INSTANTIATE_TEST_SUITE_P(Cases, ResultsRefill,
    ::testing::Values(ResultsCase { "HighlightWinsOverName", { u"Bravo Bakery", u"Delta Deli", u"Echo Eats" }, 2,
                          u"Bravo Bakery", u"Echo Eats", u"Echo Eats" },
        ResultsCase { "OldSelectionIgnoringCase", { u"Xray", u"BRAVO bakery", u"Zulu" }, -1, u"Bravo Bakery",
            u"BRAVO bakery", u"BRAVO bakery" },
        ResultsCase { "NoMatchShowsTheFirst", { u"Xray", u"Yankee" }, -1, u"Bravo Bakery", nullptr, u"Xray" },
        ResultsCase { "EmptyList", {}, -1, u"Bravo Bakery", nullptr, nullptr }),
    [](const ::testing::TestParamInfo<ResultsCase>& info) { return std::string(info.param.name); });

TEST_F(Panes, ResultItemsCarryBoundedDetailLines)
{
    ProbePane pane;
    create(pane);
    // The address is longer than a line may be and begins with format codes. It must come out cut
    // to at most 255 characters with its first six unchanged.
    std::u16string longAddress(1000, u'a');
    longAddress.replace(0, 6, u"%n%s%x");
    mwSite* listing = site(u"Golf %s Shop", u"555-0100", longAddress.c_str(), u"\thttps://example.com/golf");
    mwSite* bare = site(u"Plain");
    mwValue* results = resultList(u"export.results", { listing, bare });
    HTREEITEM item = pane.InsertResultItem(pane.tree(), results->childAt(0), true);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(itemText(pane.tree(), item), u"Golf %s Shop");
    std::vector<std::u16string> lines;
    for (HTREEITEM line = next(pane.tree(), item, TVGN_CHILD); line; line = next(pane.tree(), line, TVGN_NEXT))
        lines.push_back(itemText(pane.tree(), line));
    // The lines follow a fixed order of telephone, address and link. A detail that is empty is
    // left out, so the plain listing has no children.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], u"555-0100");
    EXPECT_EQ(lines[1].substr(0, 6), u"%n%s%x");
    EXPECT_LE(lines[1].size(), 255u);
    EXPECT_EQ(lines[2], u"https://example.com/golf") << "one leading TAB skipped";
    HTREEITEM plain = pane.InsertResultItem(pane.tree(), results->childAt(1), false);
    EXPECT_EQ(next(pane.tree(), plain, TVGN_CHILD), nullptr) << "empty details make no lines";
    // A value that refers to no drawable gives no item at all.
    mwValue noDrawable;
    EXPECT_EQ(pane.InsertResultItem(pane.tree(), &noDrawable, false), nullptr);

    mwValue* value = nullptr;
    mwDrawable* drawable = nullptr;
    int line = 0;
    // A detail line resolves to the result it belongs to and says which line it is. The result's
    // own item gives the same drawable with the line number for the result itself.
    ASSERT_TRUE(pane.GetResultAtItem(pane.tree(), next(pane.tree(), item, TVGN_CHILD), &value, &drawable, &line));
    EXPECT_EQ(drawable, listing);
    EXPECT_EQ(value, results->childAt(0));
    EXPECT_EQ(line, ui::kLinePhone);
    ASSERT_TRUE(pane.GetResultAtItem(pane.tree(), item, &value, &drawable, &line));
    EXPECT_EQ(line, ui::kLineResult);
}

// Double clicks land where the cursor is: the item's row in screen coordinates.
void pointAtItem(HWND tree, HTREEITEM item)
{
    // The item's handle goes in through the first bytes of the rectangle, which the tree then
    // overwrites with the item's place.
    RECT rect {};
    *reinterpret_cast<HTREEITEM*>(&rect) = item;
    // The 1 asks for the place of the text alone, so a point two pixels from its left edge lies on
    // the label and not on the button or the indent before it.
    if (!SendMessage(tree, TVM_GETITEMRECT, 1, LPARAM(&rect)))
        rect = {}; // no such item: the top left corner
    POINT point { rect.left + 2, (rect.top + rect.bottom) / 2 };
    ClientToScreen(tree, &point);
    SetCursorPos(point.x, point.y);
}

// The notification carries no position, and the pane takes the item from where the cursor is.
// pointAtItem must therefore have been called before.
void doubleClick(HWND tree)
{
    NMHDR header;
    sendNotify(tree, header, NM_DBLCLK);
}

TEST_F(Panes, DoubleClickOnAResultFliesThereAndRecordsARecentPlace)
{
    ProbePane pane;
    create(pane);
    // These settings are the sources of the flight's values. Each has a number of its own, so a
    // value copied from the wrong place would show.
    at(u"velocities.autoPilot").setFloat(0.375f);
    at(u"vectors.targetAltitude").setFloat(0.5f);
    at(u"model.heading").setDouble(-0.25);
    at(u"model.longitude").setDouble(12.5);
    at(u"export.autopilot.attitude").setDouble(0.75);
    mwSite* target = site(u"Harbour Hotel");
    pane.RefreshResults(pane.tree(), resultList(u"export.results", { target }));
    pointAtItem(pane.tree(), next(pane.tree(), nullptr, TVGN_ROOT));
    const int recentBefore = at(u"export.places.recentPlaces").childCount();
    ASSERT_FALSE(at(u"saveRecentPlaces").getBool()); // read: no save is pending
    doubleClick(pane.tree());

    // The site's position is in half turns and the autopilot's in degrees: 0.25 times 180 is 45,
    // and -0.125 times 180 is -22.5.
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.longitude").getDouble(), 45.0);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.latitude").getDouble(), -22.5);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.velocitude").getDouble(), 0.375);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.altitude").getDouble(), 0.5);
    // The attitude was 0.75 before and is set back to 0 by the flight, while the heading of the
    // present view, -0.25, is kept.
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.attitude").getDouble(), 0.0);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.rotatude").getDouble(), -0.25);
    // Setting the flight alone would not show it; the draw flag is raised as well.
    EXPECT_TRUE(at(u"model.draw").getBool());
    mwValue& recent = at(u"export.places.recentPlaces");
    ASSERT_EQ(recent.childCount(), recentBefore + 1);
    mwValue* place = recent.childAt(recent.childCount() - 1);
    EXPECT_EQ(place->nameText(), u"Harbour Hotel");
    ASSERT_NE(place->find(u"iconID"), nullptr) << "made from the place template";
    // The camera it was flown from follows the template's fields.
    mwValue* appended = place->childAt(place->childCount() - 3);
    EXPECT_EQ(appended->nameText(), u"longitude");
    EXPECT_DOUBLE_EQ(appended->getDouble(), 12.5);
    EXPECT_TRUE(at(u"saveRecentPlaces").getBool());
}

// The browser opener the shell starts is found on PATH: a script that writes
// its arguments to a file stands in for it.
class ListingLinks : public Panes {
protected:
    ListingLinks()
    {
        opened = top / "opened";
        const std::filesystem::path bin = top / "bin";
        std::filesystem::create_directories(bin);
        // Both opener names get a script, so the test does not depend on which of them is tried.
        for (const char* name : { "xdg-open", "x-www-browser" }) {
            // Each argument is written on a line of its own, so a link that was split on the way
            // would show as two lines instead of one.
            std::ofstream(bin / name) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << opened.string()
                                      << "'; done\n";
            chmod((bin / name).c_str(), 0700);
        }
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        // The folder is put in front of the old path, so the scripts are found before an installed
        // opener while the shell's other tools stay within reach.
        setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
    }
    ~ListingLinks() override { setenv("PATH", savedPath.c_str(), 1); }
    std::string openedText() const { return read(opened); }

    std::filesystem::path opened;
    std::string savedPath;
};

// Spaces and tabs around a link are dropped, and what is left must begin with http or https. Other
// schemes, a leading dash and a space inside the link all stop it, so the opener does not run for
// those.
TEST_F(ListingLinks, OnlyTrimmedWebLinksReachTheBrowserAsOneArgument)
{
    struct Case {
        const char16_t* url;
        const char* opened; // what the opener receives, "" for nothing
    } cases[] = {
        { u"\t", "" },
        { u"\t\t", "" },
        { u"  https://example.com/shop  ", "https://example.com/shop\n" },
        { u"\thttp://example.com/a?b=c", "http://example.com/a?b=c\n" },
        { u"-http://example.com", "" },
        { u" --help", "" },
        { u"javascript:alert(1)", "" },
        { u"file:///etc/passwd", "" },
        { u"mailto:owner@example.com", "" },
        { u"http://example.com/a b", "" },
        { u"http://example.com/;rm -rf", "" },
    };
    ProbePane pane;
    create(pane);
    for (const Case& c : cases) {
        // The scripts append to the file, so the text of the case before has to go first.
        std::filesystem::remove(opened);
        mwSite* listing = site(u"Listing", u"", u"", c.url);
        pane.RefreshResults(pane.tree(), resultList(u"export.results", { listing }));
        HTREEITEM result = next(pane.tree(), nullptr, TVGN_ROOT);
        // The result is opened so that its line has a place on the screen for the cursor to point
        // at.
        SendMessage(pane.tree(), TVM_EXPAND, TVE_EXPAND, LPARAM(result));
        HTREEITEM urlLine = next(pane.tree(), result, TVGN_CHILD);
        const double longitudeBefore = at(u"export.autopilot.longitude").getDouble();
        // With the telephone and address empty, the link can be the only child. A link that is
        // blank makes no line, and then there is nothing to click.
        if (urlLine) {
            pointAtItem(pane.tree(), urlLine);
            doubleClick(pane.tree());
        }
        EXPECT_EQ(openedText(), c.opened) << toUtf8(c.url);
        EXPECT_EQ(at(u"export.autopilot.longitude").getDouble(), longitudeBefore) << "a link line is no flight";
    }
}

// ---------------------------------------------------------------------------
// Results freed while a refresh is still posted

class ResultsLifetime : public Panes {
protected:
    // Shows three results, the second selected (and so highlighted), and posts a refresh.
    void showAndSelect(ProbePane& pane)
    {
        create(pane);
        shown = { site(u"One"), site(u"Two"), site(u"Three") };
        pane.results = resultList(u"export.results", shown);
        pane.RefreshResults(pane.tree(), pane.results);
        HTREEITEM second = next(pane.tree(), next(pane.tree(), nullptr, TVGN_ROOT), TVGN_NEXT);
        SendMessage(pane.tree(), TVM_SELECTITEM, TVGN_CARET, LPARAM(second));
        // Selecting a result writes to its site, here the highlight bit. This is the write that
        // must not happen once the results are gone.
        ASSERT_TRUE(shown[1]->mode & kModeHighlight);
        // The refresh now waits in the queue, so the results are cleared between its posting and
        // its run.
        pane.RequestRefresh();
    }
    // What the search does when it clears: the hooks, then the results go.
    void clearResults(bool freeDrawables)
    {
        // The hooks run while the results still exist, so the panes can let go of their items
        // first. With the two lines exchanged, the tree would for a moment hold items whose
        // results are gone.
        runResultsClearHooks();
        at(u"export.results").clearChildren();
        if (freeDrawables) {
            for (mwSite* s : shown) {
                // The site leaves the fixture's list before it is deleted, or the destructor would
                // delete it a second time.
                sites.erase(std::find(sites.begin(), sites.end(), s));
                delete s;
            }
            shown.clear();
        }
    }
    // What a user can do to the tree before the refresh runs.
    static void touch(ProbePane& pane)
    {
        // A key, a selection and a double click each look up an item in their own way. On an
        // emptied tree there is no root item: the selection gets null and the cursor goes to the
        // tree's corner.
        SendMessage(pane.tree(), WM_KEYDOWN, VK_DOWN, 0);
        SendMessage(pane.tree(), TVM_SELECTITEM, TVGN_CARET, LPARAM(next(pane.tree(), nullptr, TVGN_ROOT)));
        pointAtItem(pane.tree(), next(pane.tree(), nullptr, TVGN_ROOT));
        doubleClick(pane.tree());
    }
    std::vector<mwSite*> shown;
};

TEST_F(ResultsLifetime, ClearedResultsAreNeverWrittenAgain)
{
    ProbePane pane;
    showAndSelect(pane);
    // The sites are kept alive here so that their contents can be read afterwards. The next test
    // frees them.
    clearResults(false);
    EXPECT_EQ(SendMessage(pane.tree(), TVM_GETCOUNT, 0, 0), 0) << "emptied before the results go";
    // Stand-ins for freed records: any write through an old item would change them.
    constexpr uint32_t kSentinel = 0xA5A5A5A5u;
    // Setting or clearing the highlight bit would change this pattern or be seen in the other
    // bits, so an equal value at the end means that the mode was left alone.
    for (mwSite* s : shown)
        s->mode = kSentinel;
    touch(pane);
    skintest::pump();
    // Without this the test could pass because nothing ran at all.
    EXPECT_EQ(pane.refreshes, std::vector<int> { 0 }) << "the posted refresh ran";
    for (mwSite* s : shown)
        EXPECT_EQ(s->mode, kSentinel) << toUtf8(s->name);
    EXPECT_EQ(SendMessage(pane.tree(), TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(ResultsLifetime, FreedResultsAreNotReachedByThePostedRefresh)
{
    // The same course as before, but the sites are really deleted, so reading one counts as well
    // as writing one. The longitude shows that the double click started no flight.
    ProbePane pane;
    showAndSelect(pane);
    const double longitude = at(u"export.autopilot.longitude").getDouble();
    clearResults(true); // under ASan a later touch of a freed site fails here
    touch(pane);
    skintest::pump();
    EXPECT_EQ(pane.refreshes, std::vector<int> { 0 });
    EXPECT_EQ(at(u"export.autopilot.longitude").getDouble(), longitude) << "no flight to a freed result";
    // New results after the clear show and resolve as usual.
    mwSite* fresh = site(u"Fresh");
    // The clear must not leave the pane unable to show results: a later fill gives items that
    // resolve again.
    pane.RefreshResults(pane.tree(), resultList(u"export.results", { fresh }));
    mwDrawable* drawable = nullptr;
    EXPECT_TRUE(pane.GetResultAtItem(pane.tree(), next(pane.tree(), nullptr, TVGN_ROOT), nullptr, &drawable, nullptr));
    EXPECT_EQ(drawable, fresh);
}

TEST_F(ResultsLifetime, AnItemOfAnEarlierFillResolvesToNothing)
{
    ProbePane pane;
    create(pane);
    mwSite* first = site(u"First");
    pane.RefreshResults(pane.tree(), resultList(u"export.results", { first }));
    TVITEMW query;
    query.mask = TVIF_PARAM | TVIF_HANDLE;
    query.item = next(pane.tree(), nullptr, TVGN_ROOT);
    SendMessage(pane.tree(), TVM_GETITEMW, 0, LPARAM(&query));
    // The item data stands for a result within one fill of the tree. It is kept here while the
    // second fill makes it out of date.
    const LPARAM oldHandle = query.param;
    pane.RefreshResults(pane.tree(), resultList(u"export.results", { site(u"Second") }));
    // An item that kept an old handle (re-inserted by hand) finds no drawable.
    TVINSERTSTRUCTW insert;
    insert.parent = TVI_ROOT;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.text = const_cast<char16_t*>(u"stale");
    insert.item.param = oldHandle;
    auto stale = reinterpret_cast<HTREEITEM>(SendMessage(pane.tree(), TVM_INSERTITEMW, 0, LPARAM(&insert)));
    // Starts as null and must still be null after the refused call, so a stale item cannot hand
    // out the new result in place of the old.
    mwDrawable* drawable = nullptr;
    EXPECT_FALSE(pane.GetResultAtItem(pane.tree(), stale, nullptr, &drawable, nullptr));
    EXPECT_EQ(drawable, nullptr);
    // A null item, as when nothing is selected, is refused in the same way.
    EXPECT_FALSE(pane.GetResultAtItem(pane.tree(), nullptr, nullptr, &drawable, nullptr)) << "no selection";
}

// ---------------------------------------------------------------------------
// Layers pane

class LayersPane : public Panes {
protected:
    // Ten layers L0..L9, the ones at `hidden` switched off, those at `unlisted` not listed.
    void fillLayers(std::vector<int> hidden = {}, std::vector<int> unlisted = {})
    {
        mwValue& layers = at(u"export.layers");
        for (int i = 0; i < 10; ++i) {
            const std::u16string name = u"L" + std::u16string(1, char16_t(u'0' + i));
            const bool off = std::find(hidden.begin(), hidden.end(), i) != hidden.end();
            const bool out = std::find(unlisted.begin(), unlisted.end(), i) != unlisted.end();
            // Even layers use the icon "parks", pair 3, and odd ones "bars", pair 9, so
            // neighbouring rows differ in their pictures.
            layer(layers, name.c_str(), i % 2 ? u"bars" : u"parks", off ? 0.0f : 1.0f, !out);
        }
    }
    static POINT rowPoint(HWND list, int index)
    {
        // The left field is an input first: it names the part of the row that is wanted, here the
        // icon. The list then overwrites it with the real edge.
        RECT rect {};
        rect.left = LVIR_ICON;
        SendMessage(list, LVM_GETITEMRECT, WPARAM(index), LPARAM(&rect));
        return { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 };
    }
    static void click(HWND list, POINT point)
    {
        // Press and release go straight to the list in its own coordinates, so the cursor's
        // position plays no part.
        SendMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
        SendMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
    }
    static float visibility(HWND list, int index)
    {
        // The value is reached through the row's item data, so the index counts rows. Child 1 of a
        // layer is its visibility.
        return reinterpret_cast<mwValue*>(row(list, index).param)->childAt(1)->getFloat();
    }
};

TEST_F(LayersPane, ListsLayersFromTheLimitWhoseFourthFieldIsTrue)
{
    fillLayers({}, { 4, 8 });
    // With the limit at 3 the list starts at child 3. Children 4 and 8 are not listed, which
    // leaves 3, 5, 6, 7 and 9.
    at(u"layerMapLimit").setInt(3);
    CLayersWnd pane(nullptr);
    create(pane);
    EXPECT_EQ(rowTexts(pane.list()), (std::vector<std::u16string> { u"L3", u"L5", u"L6", u"L7", u"L9" }));
    at(u"layerMapLimit").setInt(0);
    // A changed limit takes effect at the next refill. With 0 the first three layers join, and the
    // two that are not listed stay out.
    pane.Refresh(CLayersWnd::kRefreshLayers);
    EXPECT_EQ(rowTexts(pane.list()),
        (std::vector<std::u16string> { u"L0", u"L1", u"L2", u"L3", u"L5", u"L6", u"L7", u"L9" }));
    EXPECT_NE(SendMessage(pane.list(), LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0) << "strip 10100";
    EXPECT_EQ(GetDlgCtrlID(pane.list()), 400);
    EXPECT_EQ(GetDlgCtrlID(pane.resultsTree()), 403);
    EXPECT_EQ(GetDlgCtrlID(pane.countText()), 404);
    EXPECT_FALSE(IsWindowVisible(pane.resultsTree()));
    RECT list {};
    GetClientRect(pane.list(), &list);
    EXPECT_EQ(list.right, 200) << "the list fills the pane";
    EXPECT_EQ(pane.GetActionCount(), 0);
}

TEST_F(LayersPane, RowsGetTheFocusButNeverStaySelected)
{
    fillLayers();
    CLayersWnd pane(nullptr);
    create(pane);
    HWND list = pane.list();
    // The fill gives row 0 the focus, so the keyboard has a row to act on before the first click.
    // It is not selected.
    EXPECT_EQ(row(list, 0).state & (LVIS_FOCUSED | LVIS_SELECTED), UINT(LVIS_FOCUSED)) << "row 0 after the fill";
    click(list, rowPoint(list, 2));
    EXPECT_EQ(row(list, 2).state & (LVIS_FOCUSED | LVIS_SELECTED), UINT(LVIS_FOCUSED));
    EXPECT_EQ(row(list, 0).state & LVIS_SELECTED, 0u);
    // Starting from -1 makes the search begin at the first row, and the answer -1 means that no
    // row of the list is selected.
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1);
    // A refill keeps a focused row where there is one.
    pane.Refresh(CLayersWnd::kRefreshLayers);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 0);
}

TEST_F(LayersPane, ClickOnARowTogglesItsLayerAndIconButNotBelowTheRows)
{
    fillLayers({ 1 });
    CLayersWnd pane(nullptr);
    create(pane);
    HWND list = pane.list();
    // The flag starts out false, so it can be true below only if the click raised it to have the
    // globe drawn again.
    at(u"model.draw").setBool(false);
    // "bars" is pair 9: hidden 18, shown 19.
    EXPECT_EQ(row(list, 1).image, 18);
    click(list, rowPoint(list, 1));
    EXPECT_EQ(visibility(list, 1), 1.0f);
    EXPECT_EQ(row(list, 1).image, 19);
    EXPECT_TRUE(at(u"model.draw").getBool());

    RECT last {};
    last.left = LVIR_BOUNDS;
    // The last row's lower edge gives a point that is inside the list but on no row.
    SendMessage(list, LVM_GETITEMRECT, 9, LPARAM(&last));
    ASSERT_LT(last.bottom + 10, 300) << "room below the rows";
    // The click above has changed one layer, so the values are taken afresh and all ten are
    // compared after the click on empty space.
    std::vector<float> before;
    for (int i = 0; i < 10; ++i)
        before.push_back(visibility(list, i));
    click(list, { 20, last.bottom + 10 });
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(visibility(list, i), before[size_t(i)]) << i;
}

TEST_F(LayersPane, SpaceTwiceRestoresTheValueAndTheImage)
{
    fillLayers();
    CLayersWnd pane(nullptr);
    create(pane);
    HWND list = pane.list();
    click(list, rowPoint(list, 2)); // focus row 2 ("parks", pair 3), switching it off
    ASSERT_EQ(visibility(list, 2), 0.0f);
    const int image = row(list, 2).image;
    // Pair 3 has picture 6 when hidden and 7 when shown. The click switched the layer off, so two
    // presses of the space bar go to 7 and back to 6.
    EXPECT_EQ(image, 6);
    // The space bar acts on the focused row, which is row 2 since the click.
    SendMessage(list, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(visibility(list, 2), 1.0f);
    EXPECT_EQ(row(list, 2).image, 7);
    SendMessage(list, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(visibility(list, 2), 0.0f);
    EXPECT_EQ(row(list, 2).image, image);
}

TEST_F(LayersPane, ToggleNeedsAFocusedStructRow)
{
    CLayersWnd pane(nullptr);
    create(pane);
    HWND list = pane.list();
    EXPECT_FALSE(pane.toggleLayerItem(list, -1)) << "no rows, no focus";
    mwValue& layers = at(u"export.layers");
    // A plain number among the layers has no fields to switch. Its row is put in by hand, since
    // the list would be filled with layers only.
    mwValue* notStruct = mwValue::create(findType(u"<mwFloat>"), u"loose", &layers, nullptr);
    LVITEMW item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.text = const_cast<char16_t*>(u"loose");
    item.param = LPARAM(notStruct);
    SendMessage(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    EXPECT_FALSE(pane.toggleLayerItem(list, 0));
}

TEST_F(LayersPane, PlacesShowingCountText)
{
    // One place takes the singular. Zero and a negative count both give an empty text, so no "0
    // places" is shown.
    struct Case {
        int count;
        const char16_t* text;
    } cases[] = { { 0, u"" }, { 1, u"1 place showing" }, { 2, u"2 places showing" }, { -4, u"" } };
    for (const Case& c : cases)
        EXPECT_EQ(ui::placesShowingText(c.count), c.text) << c.count;

    CLayersWnd pane(nullptr);
    create(pane);
    for (int shown : { 0, 1, 2 }) {
        std::vector<mwSite*> places;
        for (int i = 0; i < shown; ++i)
            places.push_back(site(i ? u"Pier" : u"Dock"));
        resultList(u"export.nowShowing.places", places);
        // The zero stands for the pane's default of 2, which fills the results tree and its count;
        // no layers are needed for it.
        SendMessage(pane.window(), ui::WM_REFRESHDATA, 0, 0);
        EXPECT_EQ(GetWindowText(pane.countText()), ui::placesShowingText(shown)) << shown;
        EXPECT_EQ(int(SendMessage(pane.resultsTree(), TVM_GETCOUNT, 0, 0)), shown);
    }
}

// ---------------------------------------------------------------------------
// The installed layers

class InstalledLayers : public Panes {
protected:
    InstalledLayers()
        : Panes(true)
    {
    }
};

TEST_F(InstalledLayers, ListTheBundledGlobesChannels)
{
    mwValue& layers = at(u"export.layers");
    // The installed options give five layers. Their order matters because each layer's channel is
    // its place plus one, and the names are compared by place.
    ASSERT_EQ(layers.childCount(), 5);
    const char16_t* names[] = { u"coastlines", u"borders", u"rivers", u"islands", u"places" };
    for (int i = 0; i < 5; ++i) {
        mwValue* entry = layers.childAt(i);
        EXPECT_EQ(entry->nameText(), names[i]);
        EXPECT_EQ(entry->childAt(0)->kind(), mwKind::String);
        EXPECT_NE(ui::layerIconPair(entry->childAt(0)->getString()), ui::kUnknownLayerIconPair) << i;
        EXPECT_EQ(entry->childAt(1)->getFloat(), 1.0f);
        EXPECT_EQ(entry->childAt(2)->getInt(), i + 1);
        EXPECT_TRUE(entry->childAt(3)->getBool());
        EXPECT_EQ(entry->childAt(4)->kind(), mwKind::String);
    }
    // The table holds weights it has read from the settings, so it must be updated after each
    // change before a weight is asked for.
    ChannelLodTable table(&block->self);
    table.update(false);
    for (int channel = 1; channel <= 5; ++channel)
        EXPECT_EQ(table.getWeight(channel), 1.0f) << channel;
    // Switching a row off hides its channel on the next frame.
    CLayersWnd pane(nullptr);
    create(pane);
    ASSERT_EQ(rowTexts(pane.list()).size(), 5u);
    // Row 1 is borders, which is channel 2. Channel 1 is looked at too, to show that the neighbour
    // keeps its weight.
    ASSERT_TRUE(pane.toggleLayerItem(pane.list(), 1));
    table.update(false);
    EXPECT_EQ(table.getWeight(2), 0.0f);
    EXPECT_EQ(table.getWeight(1), 1.0f);
    // The bundled globe's database root sets the same layers when the program
    // connects: it adds to the installed entries instead of listing its own.
    block->self.readText(
        globepack::kDefaultRootBody, mwReadPolicy::untrusted(databaseRootWritableSubtrees(&block->self)));
    // Still five, so the globe's text was merged into the entries by name. Entries added beside
    // them would give more rows.
    ASSERT_EQ(layers.childCount(), 5);
    EXPECT_NE(ui::layerIconPair(layers.childAt(0)->childAt(0)->getString()), ui::kUnknownLayerIconPair);
    EXPECT_EQ(rowTexts(pane.list()).size(), 5u);
    // There, borders follow the legend's switch, which the globe reads before
    // the layer's own weight: the row switches what is drawn all the same,
    // from what is drawn, and shows it (pair hidden, shown).
    ASSERT_EQ(std::u16string(layers.childAt(1)->childAt(4)->getString()), u"borders");
    // The text read above changed what the rows stand for, so they are filled again before their
    // pictures are compared.
    pane.Refresh(CLayersWnd::kRefreshLayers);
    // The layer's own weight is tried at 0 and at 1 while the legend's switch is on. What is drawn
    // is the same both times, so the row must behave the same both times.
    for (float own : { 0.0f, 1.0f }) {
        layers.childAt(1)->childAt(1)->setFloat(own);
        at(u"export.legend.borders").setFloat(1.0f);
        ChannelLodTable drawn(&block->self);
        drawn.update(false);
        ASSERT_EQ(drawn.getWeight(2), 1.0f) << own;
        // Integer division drops the odd bit: with picture 19, 19 / 2 * 2 is the hidden picture 18
        // and one more is the shown 19. The check therefore needs no fixed pair number.
        const int image = row(pane.list(), 1).image;
        ASSERT_TRUE(pane.toggleLayerItem(pane.list(), 1));
        drawn.update(false);
        EXPECT_EQ(drawn.getWeight(2), 0.0f) << own;
        // The toggle has to write the legend's switch. Writing the layer's own weight alone would
        // leave the borders drawn.
        EXPECT_EQ(at(u"export.legend.borders").getFloat(), 0.0f);
        EXPECT_EQ(row(pane.list(), 1).image, image / 2 * 2) << own;
        ASSERT_TRUE(pane.toggleLayerItem(pane.list(), 1));
        drawn.update(false);
        EXPECT_EQ(drawn.getWeight(2), 1.0f) << own;
        EXPECT_EQ(row(pane.list(), 1).image, image / 2 * 2 + 1) << own;
    }
    // Every icon pair the table names has both of its cells in the strip.
    HIMAGELIST strip = CLayersWnd::LoadLayerImages();
    ASSERT_NE(strip, nullptr);
    // The highest pair in the icon table tested above is 21, whose pictures are 42 and 43, so a
    // strip of this length holds both cells of each pair.
    EXPECT_GE(ImageList_GetImageCount(strip), 75);
    // The list was loaded for this test and not given to a control, so it is destroyed here.
    ImageList_Destroy(strip);
}

} // namespace
