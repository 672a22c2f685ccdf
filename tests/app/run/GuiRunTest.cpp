// The program's seams and its on-screen controls, in the program itself on
// the X display of the test run: once start-up is done every seam whose
// implementation is built is filled (the program logs the list, and every
// seam setter declared under src/ must be on it).
#include "ProgramHarness.h"

#include <regex>
#include <set>

namespace {

using namespace programrun;

// The seams the program's log line names, with their states.
std::map<std::string, std::string> reportedSeams(const std::string& log)
{
    std::map<std::string, std::string> seams;
    const size_t start = log.find("seams:");
    if (start == std::string::npos)
        return seams;
    std::istringstream words(log.substr(start + 6, log.find('\n', start) - start - 6));
    std::string word;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals != std::string::npos)
            seams[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return seams;
}

// The setters of seams that src/ declares: free functions named set...Hooks,
// ...Hook, ...Source, ...Services, ...Root, ...Picker, ...Table, ...Insert,
// ...Loader, ...Sink or ...Factory.
std::set<std::string> declaredSeamSetters()
{
    const std::regex setter(
        R"(^[A-Za-z][\w:<>,\s\*&]*\b(set\w*(?:Hooks?|Source|Services|Root|Picker|Table|Insert|Loader|Sink|Factory))\()");
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(OV3D_SOURCE_DIR) / "src")) {
        if (entry.path().extension() != ".h")
            continue;
        std::ifstream header(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(header, line))
            if (std::regex_search(line, match, setter))
                names.insert(match[1]);
    }
    return names;
}

// A setter is on the list by its own name, or by the members of its hooks
// struct ("setRenderWndHooks" by "RenderWndHooks::...").
bool covered(const std::string& setter, const std::map<std::string, std::string>& seams)
{
    if (seams.count(setter) != 0)
        return true;
    const std::string members = setter.substr(3) + "::";
    return std::any_of(seams.begin(), seams.end(), [&](const auto& seam) { return seam.first.rfind(members, 0) == 0; });
}

class GuiRun : public ProgramRun { };

TEST_F(GuiRun, EverySeamIsListedAndEveryBuiltSeamIsFilledOnceStartUpIsDone)
{
    Program program(top, {});
    ASSERT_TRUE(program.waitForLog("seams:")) << program.errors();
    const std::map<std::string, std::string> seams = reportedSeams(program.log());
    for (const auto& [name, state] : seams) {
        EXPECT_TRUE(state == "set" || state == "pending" || state == "default") << name << " is " << state;
        EXPECT_EQ(program.errors().find("the seam " + name + " is not filled"), std::string::npos);
    }
    // The seams that the program's own parts fill, named as the code names them.
    for (const char* name : { "setGuiRoot", "InputHandler::guiLayout", "setScenePicker", "setMenuProviderTable",
             "GlobeScene::motionModelOverlay", "setShellServices", "setDrawableServices", "setWidgetTextureTable",
             "RenderWndHooks::openDevice" })
        EXPECT_EQ(seams.count(name) != 0 ? seams.at(name) : "missing", "set") << name;
    // setUiFactories sets the three factories that are listed one by one.
    for (const std::string& setter : declaredSeamSetters())
        EXPECT_TRUE(setter == "setUiFactories" || covered(setter, seams)) << setter << " is not on the seam list";
    expectOrderedShutdown(program);
}

} // namespace
