// The on-screen control tree: read once at start-up from the GUI file in the
// install folder (root.guiFile, "gui.ini"), placed in pixels in the band
// under the 3D view, with the co-brand and legend switches applied. Deleted
// at shutdown. Main thread only.
#pragma once

#include <string>

class mwDrawable;
class mwTransformable;
class mwValue;

// Mode bits of the drawables this file sets.
inline constexpr unsigned kGuiHiddenBit = 0x10000;
inline constexpr unsigned kGuiActiveBit = 0x2000000;
inline constexpr unsigned kGuiPassiveBit = 0x4000000;

// Reads the tree from the file at path (UTF-8 text form); an empty frame when
// the path is empty, the file cannot be read or holds no drawable. The root's
// toggle is on and its update has run.
mwDrawable* readGuiTree(const std::string& path);

// Scale (2/W, 2/H, 1), position (0, G/H - 1, 0) and offset 0 for a window of
// W = sizeX by H = sizeY + guiSizeY pixels with a band of G = guiSizeY pixels;
// then its geometry is updated. Nothing for a W or H of 0 or less.
void placeGuiTree(mwDrawable* gui, int sizeX, int sizeY, int guiSizeY);

// Shows "cobrand" or "altcobrand" (when both exist) and makes the legend's
// "earth" and "terrain" passive when lockEarthAndTerrain.
void applyGuiSwitches(mwDrawable* gui, bool useMyCobrand, bool lockEarthAndTerrain);

// The GUI tree from the settings under root (root.guiFile, root.view.sizex,
// sizey, root.gui.sizey, root.useMyCobrand, root.gui.lockEarthAndTerrain),
// the file relative to installFolder. Becomes guiRoot().
mwDrawable* createGuiRoot(mwValue* root, const std::u16string& installFolder);
void destroyGuiRoot();
mwDrawable* guiRoot();
