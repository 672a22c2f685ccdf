// The program's spine: appMain starts every service in a fixed order, runs
// the main loop and tears everything down again in a fixed order. Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

class mwValue;

// The argument vector start-up works on: the application id in place of the
// program path, then the words as the shell split them (a path with spaces
// stays one word).
std::vector<std::string> makeArgumentVector(int argc, const char* const* argv);

// Removes the first "-usecwd" after the application id; true when there was
// one (the later ones stay).
bool takeUseCurrentDirectory(std::vector<std::string>& arguments);

// The settings the glyph cache is made with, corrected as start-up does.
struct GlyphCacheSettings {
    int pageWidth = 1024;
    int pageHeight = 1024;
    int levels = 3;
    int fontPages = 1;
    int iconPages = 2;
};
GlyphCacheSettings correctGlyphCacheSettings(
    int mapWidth, int mapHeight, int mapNumLods, int fontMapCount, int iconMapCount, bool japanese);

// The first run's texture defaults: without the user's "myoptions.ini"
// (root.loadedMyOptions), with at least 255 MB of memory and 1024-texel
// textures and a clip size below 1024, the clip size becomes 512 and the
// anisotropy fraction the driver's largest, each notified and marked current
// (its operator does not recompute it). True when they were applied.
bool applyFirstRunTextureDefaults(mwValue* root, float driverMaxAnisotropy);

// SIGINT and SIGTERM ask for an ordered exit: the handler only records the
// request and wakes the main thread, whose pump or loop sets root.state.exit.
void installExitSignals();
bool exitRequestedBySignal();
// Asks for the same ordered exit as SIGINT and SIGTERM, from any thread (the
// window side calls it when the X server goes away).
void requestExit();
void clearExitRequest(); // tests

// Runs the program; 0 after a normal run or a hand-off to a running
// instance, 1 when start-up fails. installUi installs the window side's
// factories once the registry exists (the ui library lies above this one).
int appMain(int argc, const char* const* argv, const std::function<void(mwValue* root)>& installUi = {});
