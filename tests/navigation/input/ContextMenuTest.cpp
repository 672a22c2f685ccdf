// The map-object menus built from packet and place strings, the link that
// may be opened, the commands, and the search circle.
#include "navigation/ContextMenu.h"
#include "app/BundleMenu.h"
#include "common/dbase/DrawableStyleTable.h"
#include "common/dbase/MapElem.h"
#include "data/ProviderTable.h"
#include "navigation/input/InputWorld.h"

#include <cmath>

namespace {

// A menu of the program's English resources.
std::vector<ShellMenuItem> bundleMenu(int id)
{
    // The static is set on the first call and shared by the later ones, so the English resources
    // are opened and parsed once however many menus the tests ask for. The caller gets its own
    // copy of the items and may change them.
    static const std::shared_ptr<win::ResourceModule> module
        = win::openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", "en");
    std::vector<ShellMenuItem> items;
    // EXPECT is used because an ASSERT can't return from a function that has a result. The null
    // check comes first, so a module that did not open fails here with the menu id instead of
    // being passed on.
    EXPECT_TRUE(module != nullptr && win::loadBundleMenu(module.get(), static_cast<win::UINT>(id), items)) << id;
    return items;
}

// Reduces a menu to its command ids in menu order, so one comparison checks which items exist, how
// many there are and where they stand.
std::vector<int> commands(const std::vector<ShellMenuItem>& items)
{
    std::vector<int> out;
    for (const ShellMenuItem& item : items)
        out.push_back(item.command);
    return out;
}

// Does the same for the item texts; an empty text keeps its place in the list, which is how a
// blank item can be checked.
std::vector<std::u16string> texts(const std::vector<ShellMenuItem>& items)
{
    std::vector<std::u16string> out;
    for (const ShellMenuItem& item : items)
        out.push_back(item.text);
    return out;
}

// Finds the first item with this command, or null when there is none. The pointer leads into the
// caller's vector, so it may be dereferenced only while that vector lives and is unchanged.
const ShellMenuItem* item(const std::vector<ShellMenuItem>& items, int command)
{
    for (const ShellMenuItem& i : items) {
        if (i.command == command)
            return &i;
    }
    return nullptr;
}

std::u16string repeat(char16_t c, size_t n)
{
    return std::u16string(n, c);
}

TEST(MenuTextTest, SiteItems)
{
    const std::u16string url64 = u"http://example.com/" + repeat(u'a', 64 - 19);
    ASSERT_EQ(url64.size(), 64u);
    // A site is given as name, address, phone, description and url, in that order. The other
    // fields are what its menu must show: which optional items survive, the link's text and
    // whether it can be picked.
    struct Case {
        const char* name;
        MapObjectMenuText site;
        bool phoneItem, addressItem;
        std::u16string link;
        bool linkEnabled;
    };
    const Case cases[] = {
        { "no phone", { u"Cafe", u"1 Main St", u"", u"", u"http://cafe.example/" }, false, true,
            u"http://cafe.example/", true },
        { "all fields", { u"Cafe", u"1 Main St", u"555", u"", u"https://cafe.example/x" }, true, true,
            u"https://cafe.example/x", true },
        { "64-character link is cut", { u"Cafe", u"", u"555", u"", url64 }, true, false, url64 + u"...", true },
        { "63 characters are not", { u"Cafe", u"", u"", u"", url64.substr(0, 63) }, false, false, url64.substr(0, 63),
            true },
        { "file link", { u"Cafe", u"", u"", u"", u"file:///etc/passwd" }, false, false, u"file:///etc/passwd", false },
        { "lookalike scheme", { u"Cafe", u"", u"", u"", u"httpx://cafe.example/" }, false, false,
            u"httpx://cafe.example/", false },
        { "script", { u"Cafe", u"", u"", u"", u"javascript:alert(1)" }, false, false, u"javascript:alert(1)", false },
        { "control character", { u"Cafe", u"", u"", u"", u"http://cafe.example/\n--x" }, false, false,
            u"http://cafe.example/\n--x", false },
        { "no host", { u"Cafe", u"", u"", u"", u"http:///x" }, false, false, u"http:///x", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy of the resource menu, since building removes the phone
        // and address items that have no text and a later case may need them.
        const std::vector<ShellMenuItem> items = buildSiteMenu(bundleMenu(kSiteMenuId), c.site);
        EXPECT_EQ(items.front().text, u"Cafe");
        EXPECT_EQ(item(items, kMenuPhone) != nullptr, c.phoneItem);
        EXPECT_EQ(item(items, kMenuAddress) != nullptr, c.addressItem);
        const ShellMenuItem* link = item(items, kMenuLink);
        // This has to stop the test, because the next lines read through the pointer.
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->text, c.link);
        EXPECT_EQ(link->enabled, c.linkEnabled);
        ASSERT_NE(item(items, kMenuAddToMyPlaces), nullptr);
        EXPECT_EQ(item(items, kMenuAddToMyPlaces)->text, u"Add to My Places") << "the resource text stays";
        // The menu and the opening code must agree: a link is enabled exactly when linkToOpen
        // returns something. The full url is passed here, not the shortened item text.
        EXPECT_EQ(linkToOpen(c.site.url).empty(), !c.linkEnabled);
    }
}

TEST(MenuTextTest, PlacemarkLines)
{
    // Ten characters longer than the 60-column limit and without a space, so the wrapping has no
    // word boundary to use and must cut inside the word.
    const std::u16string word70 = repeat(u'w', 70);
    struct Case {
        const char* name;
        std::u16string description;
        std::vector<std::u16string> lines;
    };
    // Bars and newlines both end a line, and two bars in a row give no blank line between them. In
    // the wrapping case each word with its space takes 10 columns: five words make 50, and the
    // sixth would bring the line to 60, so it starts the next line. The space before the break
    // stays at the end of the first line. The 70-letter word is cut after 60, and its last 10
    // letters go on with the following word.
    const Case cases[] = {
        { "a bar", u"a|b", { u"a", u"b" } },
        { "two bars", u"a||b", { u"a", u"b" } },
        { "newline", u"first\nsecond", { u"first", u"second" } },
        { "short text is one line", u"one two three", { u"one two three" } },
        { "a word over 60 is cut", word70 + u" x", { word70.substr(0, 60), word70.substr(60) + u" x" } },
        { "words wrap below 60", u"aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hhh",
            { u"aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee ", u"fffffffff ggggggggg hhh" } },
        { "empty", u"", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrapPlacemarkDescription(c.description), c.lines);
        // A newline left inside a line would end up in the text of a single menu item.
        for (const std::u16string& line : wrapPlacemarkDescription(c.description))
            EXPECT_EQ(line.find(u'\n'), std::u16string::npos);
    }
    MapObjectMenuText placemark { u"Home", u"", u"", u"a|b", u"" };
    // The placemark's resource menu holds just the name item, so the description lines and the
    // link seen below are appended by the builder.
    const std::vector<ShellMenuItem> items = buildPlacemarkMenu(bundleMenu(kPlacemarkMenuId), placemark);
    EXPECT_EQ(texts(items), (std::vector<std::u16string> { u"Home", u"a", u"b", u"" }));
    // Description lines are there to be read, not picked: they are disabled and share the command
    // kMenuDescription.
    EXPECT_FALSE(items[1].enabled);
    EXPECT_EQ(items[1].command, kMenuDescription);
    EXPECT_EQ(items.back().command, kMenuLink);
    EXPECT_FALSE(items.back().enabled) << "no link: a disabled empty item";
    EXPECT_EQ(items.front().command, kMenuName);
    // A resource menu that itself holds a link or description item shows
    // only the object's own: a stray enabled link would open nothing known.
    const std::vector<ShellMenuItem> stray
        = buildPlacemarkMenu({ { 1, u"Title", true }, { kMenuLink, u"Link", true }, { kMenuDescription, u"Text", true },
                                 { kMenuAddToMyPlaces, u"Add", true } },
            { u"Home", u"", u"", u"a", u"file:///etc/passwd" });
    // The resource's own link and description items are gone, and the object's are appended after
    // "Add". Without the removal the list would hold two links, one of them enabled.
    EXPECT_EQ(commands(stray), (std::vector<int> { kMenuName, kMenuAddToMyPlaces, kMenuDescription, kMenuLink }));
    EXPECT_FALSE(stray.back().enabled);
}

TEST(MenuTextTest, LandmarkLines)
{
    struct Case {
        const char* name;
        std::u16string description;
        std::vector<std::u16string> lines;
    };
    // Landmark text is cut at a fixed 50 columns without regard to words: 120 characters give 50,
    // 50 and 20. A text of exactly 50 must not produce an empty second line, and "\r\n" counts as
    // one break with neither character left in the lines.
    const Case cases[] = {
        { "50 columns", repeat(u'x', 120), { repeat(u'x', 50), repeat(u'x', 50), repeat(u'x', 20) } },
        { "newlines are not shown", u"one\r\ntwo\nthree", { u"one", u"two", u"three" } },
        { "exactly 50", repeat(u'y', 50), { repeat(u'y', 50) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrapLandmarkDescription(c.description), c.lines);
    }
    // The link has 19 + 120 = 139 characters. A landmark's link is cut at 100 and not at 64 as a
    // site's is.
    const std::u16string url = u"http://example.com/" + repeat(u'p', 120);
    const std::vector<ShellMenuItem> items
        = buildLandmarkMenu(bundleMenu(kLandmarkMenuId), { u"Tower", u"", u"", u"tall|x", url });
    const ShellMenuItem* link = item(items, kMenuLink);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text, url.substr(0, 100) + u"...");
    EXPECT_EQ(items.front().text, u"Tower");
    // The bar is kept as an ordinary character here, while in a placemark's description it would
    // split the text into two items.
    EXPECT_EQ(items.back().text, u"tall|x") << "the description follows the resource items";
    EXPECT_EQ(items.back().command, 0);
    EXPECT_TRUE(items.back().enabled);
    // With no url the landmark menu drops the link item entirely, whereas a placemark menu keeps a
    // disabled empty one. The menu is a temporary that lasts to the end of this statement, so its
    // item may be compared with null here but not kept.
    EXPECT_EQ(
        item(buildLandmarkMenu(bundleMenu(kLandmarkMenuId), { u"Tower", u"", u"", u"", u"" }), kMenuLink), nullptr);
}

TEST(MenuTextTest, LinksOpenWithTheQueryEncoded)
{
    struct Case {
        std::u16string url, opened;
    };
    // A space becomes %20, and the scheme is matched without regard to case but passed on as
    // written. An empty result means the link must not be opened: that covers other schemes such
    // as mailto and characters outside ASCII, which are refused and not encoded.
    for (const Case& c : { Case { u"http://a.example/p?q=a b", u"http://a.example/p?q=a%20b" },
             Case { u"HTTPS://a.example/", u"HTTPS://a.example/" }, Case { u"mailto:x@example.com", u"" },
             Case { u"http://a.example/\u00e9", u"" } }) {
        // The trace message is written to a narrow stream, which can't print UTF-16 text, so the
        // url is converted first.
        SCOPED_TRACE(toUtf8(c.url));
        EXPECT_EQ(linkToOpen(c.url), c.opened);
    }
}

// Each language's own folder must hold the map-object menus with the command
// ids the menus are filled through (a fallback to the base language would
// show English texts in a Japanese session).
TEST(BundleMenuTest, MapObjectMenusResolveInEveryLanguage)
{
    struct Case {
        int id;
        std::vector<int> commands;
    };
    // The order matters as well as the ids. The site menu must hold both the address and the phone
    // item because the builder removes what an object lacks, while the placemark menu needs only
    // its name item.
    const Case cases[] = {
        { kSiteMenuId, { kMenuName, kMenuAddress, kMenuPhone, kMenuLink, kMenuAddToMyPlaces } },
        { kPlacemarkMenuId, { kMenuName } },
        { kLandmarkMenuId, { kMenuName, kMenuLink, kMenuAddToMyPlaces } },
    };
    for (const char* language : { "en", "jp" }) {
        const std::shared_ptr<win::ResourceModule> module
            = win::openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", language);
        ASSERT_NE(module, nullptr) << language;
        // Comparing with an empty list, rather than asking whether it is empty, makes a failure
        // print the parser's messages.
        EXPECT_EQ(module->table.errors, std::vector<std::string>()) << language;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " menu " + std::to_string(c.id));
            // The parsed table is asked directly, so a menu found by some other route in
            // loadBundleMenu can't satisfy this check.
            EXPECT_EQ(module->table.menus.count(static_cast<win::UINT>(c.id)), 1u) << "the language's own entry";
            std::vector<ShellMenuItem> items;
            ASSERT_TRUE(win::loadBundleMenu(module.get(), static_cast<win::UINT>(c.id), items));
            EXPECT_EQ(commands(items), c.commands);
            for (const ShellMenuItem& i : items) {
                // A blank or disabled entry in a resource file would otherwise go unnoticed, as
                // the builders put their own texts in only some of the items.
                EXPECT_FALSE(i.text.empty());
                EXPECT_TRUE(i.enabled);
            }
        }
    }
}

TEST(BundleMenuTest, FirstSubmenuOnly)
{
    struct Case {
        const char* name;
        const char* text;
        bool loads;
        std::vector<int> commands;
        std::vector<bool> enabled;
    };
    // Only direct items of the first popup are loaded; "grayed" and "disabled" both give a
    // disabled item. The two failing cases expect the command -1, which is the item put in the
    // list beforehand: a failed load must leave the caller's list alone. The empty submenu counts
    // as a success and does clear it.
    const Case cases[] = {
        { "items of the first submenu",
            "menu 5\n popup \"a\"\n  item 1 \"x\"\n  item 2 \"y\" grayed\n  item 3 \"z\" disabled\n end\n"
            " popup \"b\"\n  item 9 \"w\"\n end\nend\n",
            true, { 1, 2, 3 }, { true, false, false } },
        { "separators and deeper submenus left out",
            "menu 5\n popup \"a\"\n  separator\n  popup \"deep\"\n   item 8 \"d\"\n  end\n  item 4 \"x\"\n end\nend\n",
            true, { 4 }, { true } },
        { "commands before the submenu skipped", "menu 5\n item 7 \"top\"\n popup \"a\"\n  item 1 \"x\"\n end\nend\n",
            true, { 1 }, { true } },
        { "an empty submenu loads empty", "menu 5\n popup \"a\"\n end\nend\n", true, {}, {} },
        { "no submenu", "menu 5\n item 1 \"x\"\nend\n", false, { -1 }, { true } },
        { "no such menu", "menu 6\n popup \"a\"\n  item 1 \"x\"\n end\nend\n", false, { -1 }, { true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win::ResourceModule module;
        ASSERT_TRUE(win::parseResourceText(c.text, "menus.txt", module.table)) << module.table.errors.front();
        // This marker item shows whether the call replaced the list or left it untouched.
        std::vector<ShellMenuItem> items { { -1, u"kept", true } };
        EXPECT_EQ(win::loadBundleMenu(&module, 5, items), c.loads);
        EXPECT_EQ(commands(items), c.commands);
        // The size check above doesn't stop the test when it fails, so the loop is bounded by both
        // lists.
        for (size_t i = 0; i < items.size() && i < c.enabled.size(); ++i)
            EXPECT_EQ(items[i].enabled, c.enabled[i]) << i;
    }
    // A null module must be reported as a failure. The output parameter can't bind to a plain
    // temporary, so one is made on the heap; it lives until the end of the statement.
    EXPECT_FALSE(win::loadBundleMenu(nullptr, 5, *std::make_unique<std::vector<ShellMenuItem>>()));
}

class ContextMenuTest : public InputWorld { };

TEST_F(ContextMenuTest, SiteCommands)
{
    auto* site = new mwSite();
    site->name = u"Cafe";
    site->address.assign(u"1 Main St");
    site->url1.assign(u"http://cafe.example/menu?day=mon fri");
    // Positions are in units of 180 degrees: 0.5 * 180 gives the longitude 90 and 0.25 * 180 the
    // latitude 45 that the saved placemark must have.
    site->pos = { 0.5, 0.25, 0 };
    site->texId = 7;

    // The answer is set before the menu opens, because openMenu acts on the picked command before
    // it returns.
    shell.menuAnswer = kMenuLink;
    openMenu(site);
    ASSERT_EQ(shell.menus.size(), 1u);
    EXPECT_EQ(item(shell.menus[0], kMenuPhone), nullptr);
    EXPECT_EQ(shell.opened, (std::vector<std::u16string> { u"http://cafe.example/menu?day=mon%20fri" }));

    shell.menuAnswer = kMenuAddToMyPlaces;
    // The right button is set as held so that the checks below can see the menu clear it.
    writeBool(u"mouse.right", true);
    openMenu(site);
    ASSERT_EQ(shell.placemarks.size(), 1u);
    EXPECT_EQ(shell.placemarks[0].longitude, 90);
    EXPECT_EQ(shell.placemarks[0].latitude, 45);
    // The description is made of the address and a line end. The site has no phone, and that must
    // not leave a blank line.
    EXPECT_EQ(shell.placemarks[0].description, u"1 Main St\r\n");
    EXPECT_EQ(shell.placemarks[0].icon, 7);
    EXPECT_TRUE(readBool(u"mouse.release"));
    EXPECT_FALSE(readBool(u"mouse.right"));
    // The count covers both menus opened so far, one for each, whichever command was picked.
    EXPECT_EQ(shell.mainWindowShown, 2);

    // A link the allow-list refuses is never opened, whatever the menu says.
    while (!site->url1.isNull()) // an element's texts hold two references
        site->url1.release();
    site->url1.assign(u"file:///home/user/.ssh/id_rsa");
    shell.menuAnswer = kMenuLink;
    openMenu(site);
    // The one entry is the link opened at the start of the test; the refused link adds none.
    EXPECT_EQ(shell.opened.size(), 1u);
    delete site;
}

TEST_F(ContextMenuTest, LandmarkDescriptionLimit)
{
    struct Case {
        size_t length;
        bool notice;
        size_t kept;
    };
    // The limit is 225 characters: 225 pass without a notice, 226 are cut by one and reported. The
    // long text shows that the result doesn't grow with the input.
    for (const Case& c : { Case { 225, false, 225 }, Case { 226, true, 225 }, Case { 4000, true, 225 } }) {
        SCOPED_TRACE(c.length);
        // The shell is shared by the three cases, so its records are emptied to let the counts
        // below speak for one menu.
        shell.notices.clear();
        shell.placemarks.clear();
        auto* mark = new mwLandmark();
        mark->name = u"Tower";
        mark->text.assign(repeat(u'd', c.length).c_str());
        shell.menuAnswer = kMenuAddToMyPlaces;
        openMenu(mark);
        // The checks that follow read only what the shell recorded, so the landmark can be deleted
        // before them and a failed ASSERT doesn't leak it.
        delete mark;
        EXPECT_EQ(shell.notices.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            EXPECT_EQ(shell.notices[0], u"NOTICE: Description is too long and will be truncated");
        }
        ASSERT_EQ(shell.placemarks.size(), 1u);
        EXPECT_EQ(shell.placemarks[0].description.size(), c.kept);
        EXPECT_EQ(shell.placemarks[0].icon, 0);
    }
}

TEST_F(ContextMenuTest, MenusComeFromTheResources)
{
    struct Case {
        const char* name;
        bool site;
        bool bundle;
        int loaded;
    };
    for (const Case& c : { Case { "site", true, true, kSiteMenuId }, Case { "landmark", false, true, kLandmarkMenuId },
             Case { "site without resources", true, false, kSiteMenuId },
             Case { "landmark without resources", false, false, kLandmarkMenuId } }) {
        SCOPED_TRACE(c.name);
        shell.menus.clear();
        shell.menuLoads.clear();
        shell.mainWindowShown = 0;
        // The saved pointer keeps the module alive while the shell has none, and is put back
        // before the checks so that the next case finds the resources again.
        std::shared_ptr<win::ResourceModule> saved = shell.bundle;
        if (!c.bundle)
            shell.bundle = nullptr;
        mwDrawable* object;
        if (c.site) {
            auto* site = new mwSite();
            site->name = u"Cafe";
            object = site;
        } else {
            auto* mark = new mwLandmark();
            mark->name = u"Tower";
            object = mark;
        }
        shell.menuAnswer = kMenuAddToMyPlaces;
        writeBool(u"mouse.right", true);
        openMenu(object);
        delete object;
        shell.bundle = saved;
        // The right menu id must be asked for even when there are no resources. The braces make a
        // list holding this one id, not a list of that length.
        EXPECT_EQ(shell.menuLoads, std::vector<int> { c.loaded });
        EXPECT_EQ(shell.menus.size(), c.bundle ? 1u : 0u) << "a menu that cannot be loaded is not shown";
        EXPECT_EQ(shell.placemarks.size(), c.bundle ? 1u : 0u);
        shell.placemarks.clear();
        // The window is shown and the right button cleared with or without a menu. If this were
        // skipped on a failed load, the button would stay held after the click.
        EXPECT_EQ(shell.mainWindowShown, 1);
        EXPECT_FALSE(readBool(u"mouse.right"));
        if (c.bundle) {
            EXPECT_EQ(shell.menus[0].front().text, c.site ? u"Cafe" : u"Tower");
        }
    }
}

// The statistics store stand-in: nothing kept.
class NoStore final : public StatisticsStore {
public:
    // A failing read means no saved statistics, so the counts checked below start from zero.
    Status read(std::vector<uint8_t>&) override { return kErrInvalidArgument; }
    Status write(const uint8_t*, size_t) override { return kStatusSuccess; }
};

TEST_F(ContextMenuTest, OpeningCountsTheCreditedProvider)
{
    // The table gets a pointer to this store, so the store is declared first and destroyed after
    // the table.
    NoStore store;
    ProviderTableSettings settings;
    // The order fixes the indexes used in the checks: provider 3 is at 0 and provider 7 at 1.
    for (int32_t id : { 3, 7 }) {
        ProviderSetting provider;
        provider.id = id;
        settings.providers.push_back(provider);
    }
    ProviderTableEnvironment environment;
    environment.store = &store;
    environment.now = [] { return 1000u; };
    ProviderTable table(settings, std::move(environment));
    setMenuProviderTable(&table);

    struct Case {
        const char* name;
        int32_t provider;
        bool site;
        bool bundle;
        std::vector<uint32_t> picks; // of providers 3 and 7
    };
    // The counts add up from case to case, so the order can't be changed: 7 gives 0 and 1, then 3
    // gives 1 and 1, the unknown 12 changes nothing, and 7 again gives 1 and 2. The last one shows
    // that a pick is counted although no menu appears.
    const Case cases[] = {
        { "site", 7, true, true, { 0, 1 } },
        { "landmark", 3, false, true, { 1, 1 } },
        { "unknown provider", 12, true, true, { 1, 1 } },
        { "picked even when the menu cannot load", 7, true, false, { 1, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawableStyle style;
        style.providerId = c.provider;
        // The two classes have no common pointer type of their own, so one side is cast to the
        // base for the conditional to compile.
        mwDrawable* object = c.site ? static_cast<mwDrawable*>(new mwSite()) : new mwLandmark();
        // The object only points at the style, a local of this pass; it is deleted before the
        // style goes out of scope.
        object->styleRecord = &style;
        std::shared_ptr<win::ResourceModule> saved = shell.bundle;
        if (!c.bundle)
            shell.bundle = nullptr;
        openMenu(object);
        shell.bundle = saved;
        delete object;
        EXPECT_EQ(table.provider(0).pickCount, c.picks[0]);
        EXPECT_EQ(table.provider(1).pickCount, c.picks[1]);
    }
    // The menu code holds the address of a local table, so it must be taken back before the test
    // returns.
    setMenuProviderTable(nullptr);
}

TEST(SearchCircleTest, RadiusAndPoles)
{
    // At the equator 28000 is a radius of one unit, so the circle around 0.1 runs from -0.9 to
    // 1.1. The 33 points make 32 steps, which puts a quarter turn at every eighth point.
    const std::vector<Vec3d> ring = searchCircle(0.1, 0, 28000, 33);
    ASSERT_EQ(ring.size(), 33u);
    EXPECT_NEAR(ring[0].x, 1.1, 1e-12);
    EXPECT_NEAR(ring[8].y, 1, 1e-12);
    EXPECT_NEAR(ring[16].x, -0.9, 1e-12);
    EXPECT_NEAR(ring[24].y, -1, 1e-12);
    // The last point must equal the first exactly, not just nearly, so that the ring closes
    // without a gap.
    EXPECT_EQ(ring[32].x, ring[0].x);
    EXPECT_EQ(ring[32].y, ring[0].y);
    // A latitude of 0.5 is 90 degrees, the pole, where the cosine used to widen longitudes goes to
    // zero. The points must still be finite numbers.
    for (double lat : { 0.5, -0.5 }) {
        for (const Vec3d& p : searchCircle(0, lat, 1000, 32))
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << lat;
    }
}

TEST_F(ContextMenuTest, SearchAreaFollowsTheRadius)
{
    wireViewControllerCallbacks(&queue);
    writeDouble(u"view.altFocusLon", 0.2);
    writeDouble(u"view.altFocusLat", 0);
    writeDouble(u"export.search.radius", 28000);
    // The writes take effect on the area when the queue is dispatched, so each check comes after a
    // dispatch.
    queue.dispatch();
    auto* area = static_cast<mwArea*>(at(u"export.search.object")->getPtr());
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->localPt.count, 32u);
    // The first point lies east of the focus by the radius: 0.2 + 1 = 1.2. Halving the radius to
    // 14000 below moves it to 0.2 + 0.5 = 0.7.
    EXPECT_NEAR(area->localPt.points[0].x, 1.2, 1e-12);
    writeDouble(u"export.search.radius", 14000);
    queue.dispatch();
    EXPECT_EQ(at(u"export.search.object")->getPtr(), area) << "one area, reused";
    EXPECT_NEAR(area->localPt.points[0].x, 0.7, 1e-12);
    // The field is emptied before the area is deleted, so that it doesn't keep a pointer to freed
    // memory.
    at(u"export.search.object")->data.p = nullptr;
    delete area;
}

} // namespace
