/*
 * Picks the screen mode nearest to a wanted one and switches the X server to it through RandR.
 * Listing flattens the server's sizes and refresh rates into one vector, choosing works on that
 * vector alone and answers an index into it, and setting joins the two before it asks the server
 * for the change. The size index stored in each mode links a choice back to the server's own
 * table. No state is kept between calls, so setting reads the screen configuration afresh.
 */
#include "platform/glx/GlxDisplayMode.h"

#include "common/base/Log.h"
#include "platform/glx/PixelFormatChoice.h"
#include "platform/glx/XErrorTrap.h"

#include <X11/extensions/Xrandr.h>

#include <array>

namespace {

constexpr int kAttributes = 4; // width, height, bits per pixel, frequency

// The order here is the order of priority in chooseDisplayMode: width is filtered first, frequency
// last.
std::array<int, kAttributes> valuesOf(const DisplayMode& mode)
{
    return { mode.width, mode.height, mode.bitsPerPixel, mode.frequency };
}

bool hasRandr(Display* display)
{
    int eventBase = 0, errorBase = 0;
    return display != nullptr && XRRQueryExtension(display, &eventBase, &errorBase);
}

} // namespace

// Works in two passes: the first finds a target value for each attribute on its own, the second
// narrows the modes attribute by attribute towards those targets. The targets may come from
// different modes, so no single mode need match them all.
int chooseDisplayMode(const std::vector<DisplayMode>& modes, const DisplayMode& wanted)
{
    if (modes.empty())
        return -1;
    const std::array<int, kAttributes> want = valuesOf(wanted);
    // The target of each attribute: the value closest to the wanted one.
    std::array<int, kAttributes> target = want;
    std::array<int, kAttributes> bestDifference;
    bestDifference.fill(kNoDifference);
    for (const DisplayMode& mode : modes) {
        const std::array<int, kAttributes> have = valuesOf(mode);
        bool allExact = true;
        for (int a = 0; a < kAttributes; ++a) {
            const int difference = have[a] - want[a];
            // An exact match has difference 0 and is final; later modes cannot replace it.
            if (bestDifference[a] != 0 && isCloserDifference(difference, bestDifference[a])) {
                bestDifference[a] = difference;
                target[a] = have[a];
            }
            // This looks at the best difference so far, not at this mode's own. Wanting 1024x768,
            // a 1024x600 mode and an 800x768 mode together settle width and height; once all four
            // are settled, further modes cannot move a target and the loop may stop.
            allExact = allExact && bestDifference[a] == 0;
        }
        if (allExact)
            break;
    }
    std::vector<size_t> survivors(modes.size());
    for (size_t i = 0; i < modes.size(); ++i)
        survivors[i] = i;
    for (int a = 0; a < kAttributes; ++a) {
        std::vector<int> values;
        values.reserve(survivors.size());
        for (size_t i : survivors)
            values.push_back(valuesOf(modes[i])[a]);
        std::vector<size_t> kept;
        // The filter answers positions within values, which shrinks each round, so they are mapped
        // back through survivors to indices into modes.
        for (size_t position : filterByCloseness(values, target[a]))
            kept.push_back(survivors[position]);
        survivors = std::move(kept);
    }
    return survivors.empty() ? -1 : static_cast<int>(survivors.front());
}

// Gives one entry per size and rate: a size with rates 60 and 75 yields two entries sharing the
// index s. Without RandR or a configuration the list is empty and current is left untouched.
std::vector<DisplayMode> listDisplayModes(Display* display, int screen, DisplayMode* current)
{
    std::vector<DisplayMode> modes;
    if (!hasRandr(display))
        return modes;
    Window root = RootWindow(display, screen);
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
    if (config == nullptr)
        return modes;
    // Each mode gets this same depth, so bits per pixel cannot tell one listed mode from another.
    const int depth = DefaultDepth(display, screen);
    int sizeCount = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &sizeCount);
    for (int s = 0; sizes != nullptr && s < sizeCount; ++s) {
        int rateCount = 0;
        short* rates = XRRConfigRates(config, s, &rateCount);
        if (rates == nullptr || rateCount <= 0) {
            // A size without rates is still listed, with frequency 0.
            modes.push_back({ sizes[s].width, sizes[s].height, depth, 0, s });
            continue;
        }
        for (int r = 0; r < rateCount; ++r)
            modes.push_back({ sizes[s].width, sizes[s].height, depth, rates[r], s });
    }
    if (current != nullptr) {
        Rotation rotation = 0;
        const int s = XRRConfigCurrentConfiguration(config, &rotation);
        *current = DisplayMode {};
        if (sizes != nullptr && s >= 0 && s < sizeCount)
            *current = { sizes[s].width, sizes[s].height, depth, XRRConfigCurrentRate(config), s };
    }
    // The sizes and rates belong to config; their values have been copied into modes by now.
    XRRFreeScreenConfigInfo(config);
    return modes;
}

bool setClosestDisplayMode(Display* display, int screen, DisplayMode wanted)
{
    DisplayMode current;
    const std::vector<DisplayMode> modes = listDisplayModes(display, screen, &current);
    // A frequency of 0 asks for the present rate; left as 0 it would be matched like a real one.
    if (wanted.frequency == 0)
        wanted.frequency = current.frequency;
    const int chosen = chooseDisplayMode(modes, wanted);
    if (chosen < 0)
        return false;
    const DisplayMode& mode = modes[static_cast<size_t>(chosen)];
    // Nothing to switch to: the server offers only the mode it has.
    if (mode.sizeIndex == current.sizeIndex && mode.frequency == current.frequency)
        return false;
    Window root = RootWindow(display, screen);
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
    if (config == nullptr)
        return false;
    Rotation rotation = 0;
    // Read only to hand the present rotation back unchanged with the new mode.
    XRRConfigCurrentConfiguration(config, &rotation);
    XErrorTrap trap(display);
    const int status = XRRSetScreenConfigAndRate(
        display, config, root, mode.sizeIndex, rotation, static_cast<short>(mode.frequency), CurrentTime);
    // A refusal may come as an X error or as a status other than success, so both are checked.
    const bool changed = trap.sync() == Success && status == RRSetConfigSuccess;
    XRRFreeScreenConfigInfo(config);
    if (!changed)
        logPrintf(gErrorChannel, u"the X server refuses the display mode %dx%d at %d Hz\n", mode.width, mode.height,
            mode.frequency);
    return changed;
}
