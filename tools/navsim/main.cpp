// navsim: replays input listener calls against the navigation over the bare
// globe, at 60 frames a second on a fake clock, and prints the view after
// every frame. A script is plain text, one command a line ('#' starts a
// comment):
//
//   size W H [CONTROLWIDTH]        the window's size (embedded layout)
//   separate on|off                the separate-window layout and mouse
//   key CODE down|up               a key event (CODE: a number, a letter, or
//                                  left right up down pgup pgdn space esc
//                                  minus equals f1..f12, joined by '+' to
//                                  ctrl, shift, repeat)
//   hold CODE FRAMES               key down, FRAMES frames, key up
//   frames N                       N frames
//   press BUTTON X Y | release BUTTON X Y | move X Y
//                                  mouse in window pixels, y from the bottom
//   drag BUTTON X0 Y0 X1 Y1 STEPS  press, STEPS moves one frame apart, release
//   spacemouse TX TY TZ RX RY RZ   3D-mouse motion
//   joystick PAIR X Y              joystick axes
//   set PATH VALUE                 a number setting ("set gui.dlon 10")
//   expect FIELD MIN MAX           after the run: longitude latitude altitude
//                                  tilt heading within [MIN, MAX]
//
// Exit status: 0 when every expectation held, 1 when one failed, 2 for a
// script that cannot be read or holds a bad line (reported with its number).
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "navigation/Cameras.h"
#include "navigation/InputHandler.h"
#include "navigation/InputSettings.h"
#include "navigation/MotionModel.h"
#include "navigation/NavigationCommands.h"
#include "navigation/PlaceCycling.h"
#include "navigation/ViewState.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60.0;
// No script needs more: a typo of a few digits must not run for hours.
constexpr long kMaxFrames = 1000000;
constexpr long kMaxScriptBytes = 1 << 20;

struct Expectation {
    std::string field;
    double min, max;
    int line;
};

class Simulator {
public:
    Simulator()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/navsim.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("navsim: mkdtemp");
            std::exit(2);
        }
        folder = pattern;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8(folder), fromUtf8(folder));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        metresToRadii = static_cast<float>(0.001 / 6378.137);
        setInputSettingsRoot(arena->root);
        createCameras(arena->root, nullptr, [this] { return now; });
        wireViewControllerCallbacks(&queue);
        // No overlay owner runs here to place the overlay's handles; left on,
        // its unplaced handles would catch every press ("set overlay.enable 1"
        // turns it on again).
        writeBool(u"overlay.enable", false);
        getInputHandler().Enable();
        getInputHandler().OnSize(800, 600, 0, 0, 800, 0);
        // The first step consumes what the schema wrote.
        frame(false);
    }
    ~Simulator()
    {
        destroyCameras();
        setInputSettingsRoot(nullptr);
        block.reset();
        arena.reset();
        std::filesystem::remove_all(folder);
    }

    // One pass of the main loop.
    void frame(bool print = true)
    {
        ++changeCounter;
        frameStep = kFrame;
        now += kFrame;
        queue.dispatch();
        applyNavigationSettings();
        ViewState* view = cameras().viewState;
        if (view->current != nullptr)
            view->current->update();
        ++frames;
        if (print)
            std::printf("%ld %.9f %.9f %.9f %.6f %.6f\n", frames, view->longitude, view->latitude, view->altitude,
                view->tilt, view->heading);
    }

    double field(const std::string& name) const
    {
        const ViewState* view = cameras().viewState;
        if (name == "longitude")
            return view->longitude;
        if (name == "latitude")
            return view->latitude;
        if (name == "altitude")
            return view->altitude;
        if (name == "tilt")
            return view->tilt;
        if (name == "heading")
            return view->heading;
        return NAN;
    }

    long frames = 0;

private:
    std::string folder;
    mwChangeQueue queue;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    double now = 100.0;
};

bool parseNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

bool parseCount(const std::string& text, long max, long& out)
{
    double v;
    if (!parseNumber(text, v) || v < 0 || v > static_cast<double>(max) || v != std::floor(v))
        return false;
    out = static_cast<long>(v);
    return true;
}

bool parseKey(const std::string& text, uint32_t& code)
{
    struct Name {
        const char* name;
        uint32_t code;
    };
    static const Name names[] = { { "left", inputkey::kLeft }, { "right", inputkey::kRight }, { "up", inputkey::kUp },
        { "down", inputkey::kDown }, { "pgup", inputkey::kPageUp }, { "pgdn", inputkey::kPageDown },
        { "space", inputkey::kSpace }, { "esc", inputkey::kEscape }, { "minus", inputkey::kMinus },
        { "equals", inputkey::kEquals }, { "ctrl", inputkey::kCtrl }, { "shift", inputkey::kShift },
        { "repeat", inputkey::kRepeat } };
    code = 0;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, '+')) {
        bool known = false;
        for (const Name& n : names) {
            if (part == n.name) {
                code |= n.code;
                known = true;
            }
        }
        long f;
        if (!known && part.size() >= 2 && part[0] == 'f' && parseCount(part.substr(1), 12, f) && f >= 1) {
            code |= inputkey::kF1 + static_cast<uint32_t>(f - 1);
            known = true;
        }
        if (!known && part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) {
            code |= static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(part[0])));
            known = true;
        }
        long number;
        if (!known && parseCount(part, 0xFFFFF, number)) {
            code |= static_cast<uint32_t>(number);
            known = true;
        }
        if (!known)
            return false;
    }
    return !text.empty();
}

bool parseInts(const std::vector<std::string>& words, size_t from, size_t count, std::vector<int>& out)
{
    if (words.size() != from + count)
        return false;
    out.clear();
    for (size_t i = from; i < words.size(); ++i) {
        double v;
        if (!parseNumber(words[i], v) || std::fabs(v) > 1e6)
            return false;
        out.push_back(static_cast<int>(v));
    }
    return true;
}

// Runs one line; false for a bad line.
bool run(Simulator& sim, const std::vector<std::string>& w, std::vector<Expectation>& expectations, int line)
{
    InputHandler& input = getInputHandler();
    const std::string& op = w[0];
    std::vector<int> n;
    if (op == "size" && (parseInts(w, 1, 2, n) || parseInts(w, 1, 3, n))) {
        input.OnSize(n[0], n[1], 0, 0, n.size() > 2 ? n[2] : n[0], 0);
        return true;
    }
    if (op == "separate" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        writeBool(u"separateWindow", w[1] == "on");
        return true;
    }
    uint32_t code;
    if (op == "key" && w.size() == 3 && parseKey(w[1], code) && (w[2] == "down" || w[2] == "up")) {
        input.OnKey(code, w[2] == "down");
        return true;
    }
    long count;
    if (op == "hold" && w.size() == 3 && parseKey(w[1], code) && parseCount(w[2], kMaxFrames, count)) {
        input.OnKey(code, true);
        for (long i = 0; i < count; ++i)
            sim.frame();
        input.OnKey(code, false);
        return true;
    }
    if (op == "frames" && w.size() == 2 && parseCount(w[1], kMaxFrames, count)) {
        for (long i = 0; i < count; ++i)
            sim.frame();
        return true;
    }
    const bool separate = readBool(u"separateWindow");
    auto button = [&](int b, bool down, int x, int y) {
        if (separate)
            input.OnMouseButtonPixels(b, down, x, y);
        else
            input.OnMouseButton(b, down, x, y, 0, 0);
    };
    auto move = [&](int x, int y) {
        if (separate)
            input.OnMouseMovePixels(x, y);
        else
            input.OnMouseMove(x, y, 0, 0);
    };
    if ((op == "press" || op == "release") && parseInts(w, 1, 3, n)) {
        button(n[0], op == "press", n[1], n[2]);
        return true;
    }
    if (op == "move" && parseInts(w, 1, 2, n)) {
        move(n[0], n[1]);
        return true;
    }
    if (op == "drag" && parseInts(w, 1, 6, n) && n[5] > 0 && n[5] <= 10000) {
        button(n[0], true, n[1], n[2]);
        for (int i = 1; i <= n[5]; ++i) {
            move(n[1] + (n[3] - n[1]) * i / n[5], n[2] + (n[4] - n[2]) * i / n[5]);
            sim.frame();
        }
        button(n[0], false, n[3], n[4]);
        return true;
    }
    if (op == "spacemouse" && w.size() == 7) {
        std::vector<int> a;
        if (!parseInts(w, 1, 6, a))
            return false;
        input.OnSpaceMouseMotion(a[0], a[1], a[2], a[3], a[4], a[5]);
        return true;
    }
    double x, y;
    if (op == "joystick" && w.size() == 4 && parseCount(w[1], 8, count) && parseNumber(w[2], x)
        && parseNumber(w[3], y)) {
        input.OnJoystickAxes(static_cast<int>(count), static_cast<float>(x), static_cast<float>(y));
        return true;
    }
    if (op == "set" && w.size() == 3 && parseNumber(w[2], x)) {
        mwValue* value = inputSetting(fromUtf8(w[1]).c_str());
        if (value == nullptr || value->isStruct())
            return false;
        setSettingNumber(value, x);
        return true;
    }
    if (op == "expect" && w.size() == 4 && !std::isnan(sim.field(w[1])) && parseNumber(w[2], x)
        && parseNumber(w[3], y)) {
        expectations.push_back({ w[1], x, y, line });
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--script") != 0) {
        std::fprintf(stderr, "usage: navsim --script FILE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "navsim: cannot read %s\n", argv[2]);
        return 2;
    }
    std::vector<std::vector<std::string>> lines;
    std::string text;
    long bytes = 0;
    while (std::getline(in, text)) {
        bytes += static_cast<long>(text.size()) + 1;
        if (bytes > kMaxScriptBytes) {
            std::fprintf(stderr, "navsim: %s: script longer than %ld bytes\n", argv[2], kMaxScriptBytes);
            return 2;
        }
        if (const size_t hash = text.find('#'); hash != std::string::npos)
            text.resize(hash);
        std::stringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        lines.push_back(std::move(w));
    }

    Simulator sim;
    std::vector<Expectation> expectations;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;
        if (!run(sim, lines[i], expectations, static_cast<int>(i + 1))) {
            std::fprintf(stderr, "navsim: %s:%zu: bad line\n", argv[2], i + 1);
            return 2;
        }
    }
    int status = 0;
    for (const Expectation& e : expectations) {
        const double v = sim.field(e.field);
        if (!(v >= e.min && v <= e.max)) {
            std::fprintf(stderr, "navsim: %s:%d: %s is %.9f, not within [%g, %g]\n", argv[2], e.line, e.field.c_str(),
                v, e.min, e.max);
            status = 1;
        }
    }
    return status;
}
