// The business-search pane with no display: the installed categories, the
// query each search writes, the history that previous and next walk (also
// after the categories were rebuilt under it), the radius between its bounds,
// the results count, the default command, and clearing the results while the
// results view holds them.
#include "SearchFixture.h"

#include "ui/TreeHelpers.h"

#include <cmath>
#include <limits>

namespace {

using namespace searchtest;

const std::u16string_view kInstalledCategories[] = { u"Banks", u"Bars/Clubs", u"Cleaners", u"Clinics",
    u"Colleges and Universities", u"Convenience Stores", u"Dining", u"Elementary and Secondary Schools", u"Florists",
    u"Grocery Stores", u"Laundromats", u"Libraries", u"Lodging", u"Parks", u"Post Offices", u"Schools" };

TEST_F(SearchTest, InstalledCategoriesAreTheOnesTheSearchKnows)
{
    makePane();
    HWND tree = pane->categoryTree();
    const std::vector<std::u16string> texts = topLevelTexts(tree);
    ASSERT_EQ(texts, std::vector<std::u16string>(std::begin(kInstalledCategories), std::end(kInstalledCategories)));
    for (HTREEITEM item = treeNext(tree, nullptr, TVGN_ROOT); item; item = treeNext(tree, item, TVGN_NEXT)) {
        mwValue* category = ui::getItemValue(tree, item);
        ASSERT_NE(category, nullptr);
        EXPECT_EQ(category->getInt(), categoryCode(itemText(tree, item))) << toUtf8(itemText(tree, item));
        EXPECT_NE(category->getInt(), 0);
    }
    // The form starts empty, with nowhere to go in the history.
    EXPECT_EQ(pane->historyIndex(), -1);
    EXPECT_FALSE(enabled(CSearchWnd::kPrevious));
    EXPECT_FALSE(enabled(CSearchWnd::kNext));
    EXPECT_TRUE(visible(CSearchWnd::kCategoryTree));
    EXPECT_FALSE(visible(CSearchWnd::kResultsTree));
    for (int hidden :
        { CSearchWnd::kRadiusLabel, CSearchWnd::kRadiusNote, CSearchWnd::kRadiusTrackbar, CSearchWnd::kRadiusText })
        EXPECT_FALSE(visible(hidden)) << hidden;
}

TEST_F(SearchTest, EachSearchWritesItsQueryAndStartsIt)
{
    makePane();
    struct Case {
        const char16_t* category; // null: none selected
        const char16_t* name;
        bool combine;
        std::u16string categories; // what the search reads afterwards
        int siccode;
        bool clear;
    };
    const Case cases[] = {
        { u"Post Offices", u"", false, u"Post Offices", 43, true },
        { u"Bars/Clubs", u"Joe's & Sons", true, u"Bars/Clubs", 581301, false },
        // Nothing selected: the code goes back to 0 and the last category text stays.
        { nullptr, u"Bakery", false, u"Bars/Clubs", 0, true },
    };
    int expectedStarts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.name));
        at(u"export.search.fullSearch").setBool(true);
        search(c.category, c.name, c.combine);
        EXPECT_EQ(starts, ++expectedStarts);
        EXPECT_EQ(text(u"export.search.categories"), c.categories);
        EXPECT_EQ(at(u"export.search.siccode").getInt(), c.siccode);
        EXPECT_EQ(text(u"export.search.name"), c.name);
        EXPECT_EQ(at(u"searchControl.clear").getBool(), c.clear);
        EXPECT_FALSE(at(u"export.search.fullSearch").getBool());
    }
    EXPECT_EQ(pane->historyIndex(), 2);
}

TEST_F(SearchTest, NewSearchAfterGoingBackReplacesTheNextEntryAndKeepsTheOneAfter)
{
    makePane();
    search(u"Banks", u"a", false);
    search(u"Dining", u"b", true);
    search(u"Parks", u"c", false);
    ASSERT_EQ(pane->historyIndex(), 2);
    EXPECT_TRUE(enabled(CSearchWnd::kPrevious));
    EXPECT_FALSE(enabled(CSearchWnd::kNext));

    // Each step back shows the older search in the form and searches again.
    struct Step {
        int index;
        const char16_t* category;
        const char16_t* name;
        bool combine;
        int siccode;
        bool previousEnabled;
    };
    const Step back[] = {
        { 1, u"Dining", u"b", true, 581208, true },
        { 0, u"Banks", u"a", false, 602101, false },
    };
    for (const Step& step : back) {
        SCOPED_TRACE(step.index);
        fillForm(u"Lodging", u"typed over", !step.combine);
        const int before = starts;
        command(CSearchWnd::kPrevious);
        EXPECT_EQ(pane->historyIndex(), step.index);
        EXPECT_EQ(selectedCategory(), step.category);
        HWND tree = pane->categoryTree();
        EXPECT_EQ(treeNext(tree, nullptr, TVGN_FIRSTVISIBLE), treeNext(tree, nullptr, TVGN_CARET));
        EXPECT_EQ(GetWindowText(pane->nameBox()), step.name);
        EXPECT_EQ(combineChecked(), step.combine);
        EXPECT_EQ(starts, before + 1);
        EXPECT_EQ(text(u"export.search.categories"), step.category);
        EXPECT_EQ(at(u"export.search.siccode").getInt(), step.siccode);
        EXPECT_EQ(text(u"export.search.name"), step.name);
        EXPECT_EQ(at(u"searchControl.clear").getBool(), !step.combine);
        EXPECT_EQ(enabled(CSearchWnd::kPrevious), step.previousEnabled);
        EXPECT_TRUE(enabled(CSearchWnd::kNext));
    }
    // At the first entry previous does nothing.
    const int before = starts;
    command(CSearchWnd::kPrevious);
    EXPECT_EQ(pane->historyIndex(), 0);
    EXPECT_EQ(starts, before);

    search(u"Lodging", u"d", false);
    ASSERT_EQ(pane->historyIndex(), 1);
    const auto& history = pane->history();
    ASSERT_TRUE(history[0] && history[1] && history[2]);
    EXPECT_EQ(history[0]->name, u"a");
    EXPECT_EQ(history[1]->name, u"d");
    EXPECT_EQ(history[1]->category->name, u"Lodging");
    EXPECT_EQ(history[2]->name, u"c");
    EXPECT_TRUE(enabled(CSearchWnd::kNext));

    command(CSearchWnd::kNext);
    EXPECT_EQ(pane->historyIndex(), 2);
    EXPECT_EQ(selectedCategory(), u"Parks");
    EXPECT_EQ(GetWindowText(pane->nameBox()), u"c");
    EXPECT_EQ(text(u"export.search.name"), u"c");
    // Past the last entry next does nothing; the empty entries after it are no searches.
    const int atEnd = starts;
    command(CSearchWnd::kNext);
    EXPECT_EQ(pane->historyIndex(), 2);
    EXPECT_EQ(starts, atEnd);
}

TEST_F(SearchTest, HistoryGrowsPastItsFirstEntries)
{
    makePane();
    const int searches = CSearchWnd::kInitialHistory + 2;
    for (int i = 0; i < searches; ++i)
        search(nullptr, fromUtf8(std::to_string(i)).c_str(), false);
    EXPECT_EQ(pane->historyIndex(), searches - 1);
    command(CSearchWnd::kPrevious);
    EXPECT_EQ(text(u"export.search.name"), fromUtf8(std::to_string(searches - 2)));
}

TEST_F(SearchTest, PreviousFindsTheCategoryAgainAfterTheCategoriesWereRebuilt)
{
    makePane();
    search(u"Libraries", u"lib", true);
    search(u"Banks", u"b", false);

    // The categories are read anew: every value the tree showed is freed.
    mwValue& categories = at(u"export.categories");
    auto rebuild = [&](std::vector<std::pair<const char16_t*, int>> entries) {
        while (categories.childCount() > 0)
            categories.childAt(categories.childCount() - 1)->destroy();
        for (auto [name, code] : entries)
            mwValue::create(findType(u"<mwInt>"), name, &categories, nullptr)->setInt(code);
        categories.notifyChanged();
        pane->Refresh(CSearchWnd::kRefreshCategories);
    };
    // Same names, another order, and a namesake of another code.
    rebuild({ { u"Aquariums", 1 }, { u"Libraries", 99 }, { u"Banks", 602101 }, { u"Libraries", 8231 } });

    command(CSearchWnd::kPrevious);
    ASSERT_EQ(pane->historyIndex(), 0);
    HWND tree = pane->categoryTree();
    HTREEITEM selected = treeNext(tree, nullptr, TVGN_CARET);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(itemText(tree, selected), u"Libraries");
    EXPECT_EQ(ui::getItemValue(tree, selected), categories.childAt(3));
    EXPECT_EQ(GetWindowText(pane->nameBox()), u"lib");
    EXPECT_TRUE(combineChecked());
    EXPECT_EQ(at(u"export.search.siccode").getInt(), 8231);

    // A category that is gone selects nothing; the entry still searches for it.
    rebuild({ { u"Libraries", 8231 } });
    command(CSearchWnd::kNext);
    ASSERT_EQ(pane->historyIndex(), 1);
    EXPECT_EQ(treeNext(tree, nullptr, TVGN_CARET), nullptr);
    EXPECT_EQ(GetWindowText(pane->nameBox()), u"b");
    EXPECT_FALSE(combineChecked());
    EXPECT_EQ(text(u"export.search.categories"), u"Banks");
    EXPECT_EQ(at(u"export.search.siccode").getInt(), 602101);
}

TEST_F(SearchTest, RadiusFollowsTheSettingBetweenItsBounds)
{
    makePane();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double radius;
        bool ranged; // root.export.search.radius gets the bounds 10..20 (kept from then on)
        int position;
        std::u16string text;
        double recorded;
    };
    const Case cases[] = {
        { 12.7, false, 12, u"13", 12.0 },
        { 50, false, 50, u"50", 50.0 },
        // Outside the bounds, or no number: the slider and the text stay.
        { 50.5, false, 50, u"50", 50.0 },
        { nan, false, 50, u"50", 50.0 },
        { 12.7, true, 13, u"13", 12.6 },
        { 20, true, 50, u"20", 20.0 },
        { 9.99, true, 50, u"20", 20.0 },
    };
    bool ranged = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        mwValue& radius = at(u"export.search.radius");
        if (c.ranged && !ranged)
            radius.addMeta(makeDoubleRange(10, 20));
        ranged = c.ranged;
        radius.setDouble(c.radius);
        radius.notifyChanged();
        pane->Refresh(CSearchWnd::kRefreshRadius);
        EXPECT_EQ(SendMessage(pane->radiusTrackbar(), TBM_GETPOS, 0, 0), c.position);
        EXPECT_EQ(GetWindowText(pane->radiusText()), c.text);
        search(nullptr, u"", false);
        EXPECT_NEAR(pane->history()[size_t(pane->historyIndex())]->radius, c.recorded, 1e-9);
        EXPECT_NEAR(at(u"export.search.radius").getDouble(), c.recorded, 1e-9);
    }
}

TEST_F(SearchTest, CountTextNamesTheResults)
{
    makePane();
    const std::pair<int, std::u16string> cases[] = { { 2, u"2 Results" }, { 1, u"1 Result" }, { 0, u"" } };
    for (const auto& [count, expected] : cases) {
        SCOPED_TRACE(count);
        clearSearch();
        giveResults(count);
        pane->Refresh(CSearchWnd::kRefreshResults);
        EXPECT_EQ(GetWindowText(pane->resultsCount()), expected);
        EXPECT_EQ(int(topLevelTexts(pane->resultsTree()).size()), count);
    }
}

TEST_F(SearchTest, DefaultCommandStartsASearchOnlyFromTheForm)
{
    makePane();
    command(CSearchWnd::kShowResults);
    ASSERT_TRUE(pane->resultsShown());
    EXPECT_TRUE(visible(CSearchWnd::kResultsTree));
    EXPECT_TRUE(visible(CSearchWnd::kBack));
    EXPECT_FALSE(visible(CSearchWnd::kCategoryTree));
    EXPECT_FALSE(visible(CSearchWnd::kSearch));

    EXPECT_FALSE(pane->OnDefaultAction());
    dispatch();
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(pane->historyIndex(), -1);

    command(CSearchWnd::kBack);
    ASSERT_FALSE(pane->resultsShown());
    EXPECT_TRUE(visible(CSearchWnd::kCategoryTree));
    EXPECT_FALSE(visible(CSearchWnd::kResultsTree));
    fillForm(u"Clinics", u"", false);
    EXPECT_TRUE(pane->OnDefaultAction());
    dispatch();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(at(u"export.search.siccode").getInt(), 801104);
}

TEST_F(SearchTest, ClearingEmptiesTheResultsTreeBeforeTheResultsGo)
{
    makePane();
    giveResults(2);
    command(CSearchWnd::kShowResults);
    HWND tree = pane->resultsTree();
    ASSERT_EQ(topLevelTexts(tree), (std::vector<std::u16string> { u"Shop 0", u"Shop 1" }));
    // A selected result is highlighted on the globe through the tree's item.
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(treeNext(tree, nullptr, TVGN_ROOT)));

    pane->OnClearResults();
    // The search frees its results only when its watcher runs: until then the
    // tree must not hold them again.
    EXPECT_TRUE(topLevelTexts(tree).empty());
    EXPECT_FALSE(pane->resultsShown());
    EXPECT_TRUE(visible(CSearchWnd::kCategoryTree));
    EXPECT_EQ(GetWindowText(pane->resultsCount()), u"");
    EXPECT_EQ(at(u"export.results").childCount(), 2);

    dispatch();
    EXPECT_EQ(at(u"export.results").childCount(), 0);
    // What the watchers ask for next, and the user looking at the results again.
    pane->Refresh(CSearchWnd::kRefreshAll);
    command(CSearchWnd::kShowResults);
    EXPECT_TRUE(topLevelTexts(tree).empty());
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, 0);
    EXPECT_EQ(GetWindowText(pane->resultsCount()), u"");
}

} // namespace
