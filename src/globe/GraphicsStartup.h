// Graphics start-up: makes the two singletons every renderer relies on (the
// scene's label manager and the texture table, with the icon fetcher behind
// it), puts the visual context into the base state the frame passes save and
// restore around their own changes, and shows one cleared grey frame. Main
// thread, with the visual context current.
#pragma once

#include "common/base/Status.h"

#include <functional>
#include <string>

class IconFetcher;
class LabelManager;
class TextureTable;
class igVisualContext;

struct GraphicsOptions {
    // Folder of the PNG resources 138-143 ("png-<id>.png"); empty: none.
    std::string resourceFolder;
    // Folder of "bitmap-<id>.png"; "." when empty.
    std::string bitmapFolder;
    // Where downloaded icons go; empty: "icons" in the local user folder.
    std::string iconFolder;
    // Makers of the singletons; tests hand in ones that fail.
    std::function<LabelManager*()> makeLabelManager;
    std::function<TextureTable*()> makeTextureTable;
};

// 0 on success; 0xE0000006 when a singleton cannot be made, with nothing
// left made.
Status initGraphics(igVisualContext* context, const GraphicsOptions& options = {});

// Frees what initGraphics made; nothing when it made nothing.
void shutdownGraphics();

// The singletons; null outside initGraphics .. shutdownGraphics.
LabelManager* sceneLabelManager();
TextureTable* textureTable();
IconFetcher* iconFetcher();
// The driver's largest anisotropy (0 without the extension), read at start-up.
float driverMaxAnisotropy();
