/*
 * These tests write small ini files into a temporary install and user folder, build the settings
 * tree over them, and read the result back by path, through the root block, or from the captured
 * log. Files have to be written before build(), because building the tree is what reads them. The
 * expected values show which file won, and what is clamped, forced, refused or saved once the
 * files are in. Loops that build more than once drop the old block and arena first. Tests that
 * depend on per-process state run their build in a forked child and judge it by its exit code.
 */
#include "SettingsFixture.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

// One int setting, written into a file read into root.export or into root.
std::string exportEntry(int value)
{
    // The path is relative to root.export, so exportEntry(700) ends up at
    // export.options.screenResX.
    return "<mwInt> [options.screenResX] " + std::to_string(value) + "\n";
}
std::string rootEntry(int value)
{
    // Same setting as exportEntry() but with the full path, since this text goes into a file read
    // at the root.
    return "<mwInt> [export.options.screenResX] " + std::to_string(value) + "\n";
}

TEST_F(SettingsTest, WithoutFilesEveryKeyHoldsItsDefault)
{
    mwRoot& root = build();
    EXPECT_FALSE(root.loadedMyOptions.getBool());
    EXPECT_EQ(root.printing.maxResolution.getInt(), 1800);
    EXPECT_EQ(root.export_.options.maxPrintRes.getInt(), 1800);
    EXPECT_EQ(root.export_.layers.self.childCount(), 0);
    EXPECT_EQ(root.export_.style.self.childCount(), 2);
    EXPECT_EQ(std::u16string(root.serverPrefs.host.getString()), root.server.host.getString());
    // Both folders are empty here, so the build has to go through with files missing and only log
    // them.
    EXPECT_TRUE(logContains(u"could not open file"));
}

// Each file read later overrides the ones before it; the command line last.
TEST_F(SettingsTest, LaterFilesAndTheCommandLineOverrideEarlierOnes)
{
    // Every source writes its own number to the same key, so the value read back names the source
    // that won: 702 means local.ini came after both option files.
    write(install / "options.ini", exportEntry(700));
    write(user / "myoptions.ini", exportEntry(701));
    write(install / "local.ini", rootEntry(702));
    build();
    EXPECT_EQ(at(u"export.options.screenResX").getInt(), 702);
    EXPECT_TRUE(block->loadedMyOptions.getBool());

    // The program name comes first, then a dash with the full path, then the value as an argument
    // of its own.
    const char* argv[] = { "ov3d", "-export.options.screenResX", "703" };
    arena->readCommandLine(3, argv, nullptr);
    EXPECT_EQ(at(u"export.options.screenResX").getInt(), 703);
}

TEST_F(SettingsTest, TemplatesAndPlacesLandInTheirSubtrees)
{
    // The angle brackets belong to the template's name, which is why the lookup below asks for
    // "<mwPlace>" with them.
    write(install / "templates.ini", "<mwTemplate> [<mwPlace>] { <mwString> [label] \"\" }\n");
    // Both places files name their struct without a prefix; it lands under export.places.
    write(install / "myplaces.ini", "<mwStruct> [myPlaces] { <mwDouble> [home] 0.25 }\n");
    write(user / "recentplaces.ini", "<mwStruct> [recentPlaces] { <mwDouble> [last] 0.5 }\n");
    build();
    EXPECT_NE(findTemplate(u"<mwPlace>"), nullptr);
    EXPECT_DOUBLE_EQ(at(u"export.places.myPlaces.home").getDouble(), 0.25);
    EXPECT_DOUBLE_EQ(at(u"export.places.recentPlaces.last").getDouble(), 0.5);
    // Places read from the install folder are saved into the user folder.
    EXPECT_NE(read(user / "myplaces.ini").find("0.25"), std::string::npos);
}

// An operator bound to a value that cannot hold its result would write a
// number over a string pointer or a struct's child array.
TEST_F(SettingsTest, OperatorsOfAnotherKindAreRefusedFromFilesAndTheCommandLine)
{
    // Each binding is followed by a write that would give it a chance to act: a new text for
    // appName, and a new value for siteTypeVersion, which the operators read from. The plain write
    // of "abc" must still go through although the binding on the same key was refused.
    write(install / "local.ini",
        "[appName] (=<i> .siteTypeVersion)\n[appName] \"abc\"\n"
        "[view] (=<i> .siteTypeVersion)\n[siteTypeVersion] 0\n[view] (toggle<b> .siteTypeVersion)\n");
    mwRoot& root = build();
    const int viewChildren = root.view.self.childCount();
    ASSERT_GT(viewChildren, 0);
    EXPECT_EQ(std::u16string(root.appName.getString()), u"abc");
    EXPECT_EQ(root.view.self.childCount(), viewChildren);
    // 600 is the default. Reading it through view shows that the struct's children are still in
    // place.
    EXPECT_EQ(root.view.sizey.getInt(), 600);
    EXPECT_TRUE(logContains(u"refusing operator \"=<i>\" for appName"));
    EXPECT_TRUE(logContains(u"refusing operator \"toggle<b>\" for view"));

    // The files already logged the same refusal for appName, so without clearing, the last check
    // would pass even if the command line logged nothing.
    log.clear();
    // The operator is spread over two arguments, as a shell would split it at the space. The plain
    // value after it shows that reading resumes at the right argument.
    const char* argv[] = { "ov3d", "-appName", "(=<i>", ".siteTypeVersion)", "-appName", "xyz" };
    arena->readCommandLine(6, argv, nullptr);
    EXPECT_EQ(std::u16string(root.appName.getString()), u"xyz");
    EXPECT_TRUE(logContains(u"refusing operator \"=<i>\" for appName"));
}

TEST_F(SettingsTest, ASettingsFileThatIsAFolderIsSkipped)
{
    // A folder under the file's name fails with "could not read file", not with the "could not
    // open file" of a missing one.
    std::filesystem::create_directories(install / "local.ini");
    write(install / "options.ini", exportEntry(700));
    write(install / "myplaces.ini", "<mwStruct> [myPlaces] { <mwDouble> [home] 0.25 }\n");
    build();
    EXPECT_TRUE(logContains(u"could not read file " + fromUtf8((install / "local.ini").string())));
    EXPECT_EQ(at(u"export.options.screenResX").getInt(), 700);
    EXPECT_DOUBLE_EQ(at(u"export.places.myPlaces.home").getDouble(), 0.25) << "the files after it are read";
}

TEST_F(SettingsTest, LocalFileInTheUserFolderHidesTheInstallOne)
{
    // The install file also sets view.sizey, which the user file leaves alone. If both were
    // merged, sizey would be 300; the default 600 shows that the install file was not applied at
    // all.
    write(install / "local.ini", rootEntry(900) + "<mwInt> [view.sizey] 300\n");
    write(user / "local.ini", rootEntry(901));
    build();
    EXPECT_EQ(at(u"export.options.screenResX").getInt(), 901);
    EXPECT_EQ(at(u"view.sizey").getInt(), 600);
}

// A requested option takes effect at the next start and is saved; agreeing
// values leave "myoptions.ini" as it was.
TEST_F(SettingsTest, RequestedOptionsUpgradeOnlyWhenTheyDiffer)
{
    // The two numbers are the values in effect after the build; rewritten tells whether the file's
    // text must have changed.
    struct Case {
        const char* myoptions;
        int clipSize;
        float anisotropy;
        bool rewritten;
    };
    // A request for 1024 differs from the clip size of 512 in effect, so it is taken over and the
    // file is saved. A request for 512 changes nothing, so the file keeps its text. The anisotropy
    // case leaves the clip size at 512, so one request does not touch the other option.
    const Case cases[] = {
        { "<mwInt> [options.tex1.clipSizeRequested] 1024\n", 1024, 0.0f, true },
        { "<mwFloat> [options.anisotropyFracRequested] 0.5\n", 512, 0.5f, true },
        { "<mwInt> [options.tex1.clipSizeRequested] 512\n", 512, 0.0f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.myoptions);
        // The block must go before its arena. build() replaces the arena first, so without these
        // resets the previous block would outlive the arena it was built in. On the first round
        // both are null and nothing happens.
        block.reset();
        arena.reset();
        // Writing truncates, so what the previous case saved does not leak into this one.
        write(user / "myoptions.ini", c.myoptions);
        build();
        EXPECT_EQ(block->export_.options.tex1.clipSize.getInt(), c.clipSize);
        EXPECT_FLOAT_EQ(block->export_.options.anisotropyFrac.getFloat(), c.anisotropy);
        EXPECT_EQ(read(user / "myoptions.ini") != c.myoptions, c.rewritten);
    }
}

TEST_F(SettingsTest, PrintingSettingsAreClampedAndForcedAfterTheFiles)
{
    struct Case {
        int maxResolution, additionalLOD;
        int wantResolution, wantLOD;
    };
    // The resolution is held to 800..4800 and the extra level to 0..3: 100 rises to 800, 10000
    // falls to 4800, -2 becomes 0 and 7 becomes 3. The last case lies inside both ranges and
    // passes unchanged.
    const Case cases[] = { { 100, -2, 800, 0 }, { 10000, 7, 4800, 3 }, { 2000, 2, 2000, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxResolution);
        block.reset();
        arena.reset();
        write(user / "local.ini",
            "<mwInt> [printing.maxResolution] " + std::to_string(c.maxResolution)
                + "\n<mwInt> [printing.additionalLOD] " + std::to_string(c.additionalLOD)
                + "\n<mwInt> [printing.maxTileRes] 50\n<mwFloat> [printing.copyrightScale] 3\n"
                  "<mwBool> [export.options.highresPrinting] on\n");
        mwRoot& root = build();
        EXPECT_EQ(root.printing.maxResolution.getInt(), c.wantResolution);
        // The export option receives the clamped number, not the one from the file.
        EXPECT_EQ(root.export_.options.maxPrintRes.getInt(), c.wantResolution);
        EXPECT_EQ(root.printing.additionalLOD.getInt(), c.wantLOD);
        EXPECT_EQ(root.printing.maxTileRes.getInt(), 200);
        EXPECT_FLOAT_EQ(root.printing.copyrightScale.getFloat(), 1.0f);
        EXPECT_TRUE(root.printing.highResolution.getBool());
    }
    // A later write by the running system is kept.
    block->printing.maxTileRes.setInt(300);
    // 300 differs from the 200 left by the build, so a forced value coming back would show.
    EXPECT_EQ(block->printing.maxTileRes.getInt(), 300);
}

TEST_F(SettingsTest, LockedEarthAndTerrainTurnsTheTerrainLegendOn)
{
    // The file asks for a terrain legend of 0 on purpose: reading back 1 shows that the lock is
    // applied after the files and wins over them.
    write(user / "local.ini", "<mwBool> [gui.lockEarthAndTerrain] on\n<mwFloat> [export.legend.terrain] 0\n");
    mwRoot& root = build();
    EXPECT_FLOAT_EQ(root.export_.legend.terrain.getFloat(), 1.0f);
    EXPECT_TRUE(root.export_.legend.terrainStreaming.getBool());
}

TEST_F(SettingsTest, StaleTemporaryFilesAreDeletedAndNeverRead)
{
    // Each leftover holds a key named "stale" in a struct that real places files also fill, so
    // reading any of them would leave a trace under export.places.
    write(user / "tmyplaces.ini", "<mwStruct> [myPlaces] { <mwDouble> [stale] 1 }\n");
    write(user / "trecentplaces.ini", "<mwStruct> [recentPlaces] { <mwDouble> [stale] 1 }\n");
    write(user / "myplaces.ini.tmp", "<mwStruct> [myPlaces] { <mwDouble> [stale] 1 }\n");
    build();
    EXPECT_FALSE(std::filesystem::exists(user / "tmyplaces.ini"));
    EXPECT_FALSE(std::filesystem::exists(user / "trecentplaces.ini"));
    EXPECT_FALSE(std::filesystem::exists(user / "myplaces.ini.tmp"));
    // findValue() is called directly because a missing key is the wanted result here; at() would
    // report it as a failure.
    EXPECT_EQ(findValue(u"export.places.myPlaces.stale"), nullptr);
    EXPECT_EQ(findValue(u"export.places.recentPlaces.stale"), nullptr);
}

TEST_F(SettingsTest, RecentPlacesKeepTheNewestTen)
{
    std::string text = "<mwStruct> [recentPlaces] {\n";
    // Entries run from oldest to newest. Of place0 to place13 the first four are dropped, which
    // leaves place4 in front and place13 at index 9.
    for (int i = 0; i < 14; ++i)
        text += "<mwDouble> [place" + std::to_string(i) + "] " + std::to_string(i) + "\n";
    write(user / "recentplaces.ini", text + "}\n");
    mwValue& recent = build().export_.places.recentPlaces.self;
    // An assertion that stops the test, since childAt(9) below needs all ten children.
    ASSERT_EQ(recent.childCount(), 10);
    EXPECT_EQ(recent.firstChild()->nameText(), u"place4");
    EXPECT_EQ(recent.childAt(9)->nameText(), u"place13");
    // Room for the ten, so adding the newest drops the oldest.
    EXPECT_EQ(recent.data.children.capacity, 10);
}

// Keys with named constants read and write by the constant's name.
TEST_F(SettingsTest, ConstantNamesAreReadAndWritten)
{
    write(user / "local.ini",
        "<mwInt> [model.navMode] flyMode\n<mwInt> [tex1.minFilter] MIPMAP\n<mwInt> [tex1.magFilter] 3\n"
        "<mwInt> [proxy.type] SOCKS\n<mwInt> [proxy.port] 70000\n<mwInt> [glyphInfo.fontAttr] 3\n"
        "<mwInt> [export.options.Memory Usage] 64\n");
    build();
    // written is the text the value is saved as; null skips that check.
    struct Case {
        const char16_t* path;
        int stored;
        const char16_t* written;
    };
    // A number without a constant, such as 3 for tex1.magFilter, is written as digits. Font
    // attributes are bits joined with "|": 3 is italic (1) plus strike-out (2), and 5 further down
    // is italic (1) plus underline (4). A constant name containing spaces is written in quotes.
    const Case cases[] = {
        { u"model.navMode", 3, u"flyMode" },
        { u"tex1.minFilter", 5, u"MIPMAP" },
        { u"tex1.magFilter", 3, u"3" },
        { u"proxy.type", 1, nullptr }, // 1 is also the range's "max"
        { u"proxy.port", 70000, u"70000" },
        { u"glyphInfo.fontAttr", 3, u"italic|strike-out" },
        { u"export.options.Memory Usage", 64, u"\"large   (64  MB)\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.path));
        EXPECT_EQ(at(c.path).getInt(), c.stored);
        if (c.written) {
            EXPECT_EQ(at(c.path).getValueString(), c.written);
        }
    }
    at(u"glyphInfo.fontAttr").setInt(5);
    EXPECT_EQ(at(u"glyphInfo.fontAttr").getValueString(), u"italic|underline");
}

// The machine registry store is found once per process, so each case runs in
// a child with its own $OV3D_MACHINE_REGISTRY.
TEST_F(SettingsTest, ServerHostsComeFromTheMachineRegistryOrTheBuiltInDefault)
{
    const std::filesystem::path store = top / "machine-registry";
    // The store names only the stream server's host, so the web server's host must be the built-in
    // default in both cases.
    write(store, "[SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn]\n\"StreamServerHost\" = string:\"data.test\"\n");
    for (bool present : { true, false }) {
        SCOPED_TRACE(present);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The variable has to be set before build(), which leads to the one lookup of the
            // store. For the absent case it points at a path that does not exist.
            setenv("OV3D_MACHINE_REGISTRY", present ? store.c_str() : (top / "none").c_str(), 1);
            mwRoot& root = build();
            const std::u16string stream = root.server.host.getString();
            const bool ok = (present ? stream == u"data.test" : stream == getStreamServerDefaultHost())
                && stream == root.serverPrefs.host.getString()
                && std::u16string(root.webserver.host.getString()) == getWebServerDefaultHost();
            // _exit() skips the fixture's destructor, which would delete the folders the parent
            // still uses. The exit code carries the result, because a failed expectation in the
            // child would not reach the parent's test report.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WIFEXITED is checked first, so a child killed by a signal counts as a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace

namespace {

// A second step that does nothing; the test needs only the schema step to act.
void keepLogChannels(mwArena&) { }

// The process's start-up: the schema as startArena's step, over the folders
// the process resolves (once, hence the child), then the command line.
TEST_F(SettingsTest, StartArenaBuildsTheSchemaBeforeTheCommandLine)
{
    write(install / "options.ini", exportEntry(700));
    // The command line overrides sizex but not sizey, so 640 beside 1000 shows that both sources
    // were read, the file first.
    write(install / "local.ini", "<mwInt> [view.sizex] 1000\n<mwInt> [view.sizey] 1000\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("OV3D_MACHINE_REGISTRY", (top / "none").c_str(), 1);
        // XDG_CONFIG_HOME moves the user's configuration folder into the test's own, keeping the
        // real one out of it.
        setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
        // Without an install root in the machine registry, every folder is ".".
        if (chdir(install.c_str()) != 0)
            _exit(2);
        // The steps must be in place before startArena(), which runs them.
        setArenaSteps({ runSettingsSchema, keepLogChannels });
        // "view.mwa" has no dash, so it is collected as a file to open and files ends up with one
        // entry.
        const char* argv[] = { "ov3d", "view.mwa", "-view.sizex", "640" };
        std::vector<std::u16string> files;
        mwArena* process = startArena(4, argv, &files);
        const bool ok = process->rootBlock && findValue(u"view.sizex")->getInt() == 640
            && findValue(u"view.sizey")->getInt() == 1000 && findValue(u"export.options.screenResX")->getInt() == 700
            && files.size() == 1;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
