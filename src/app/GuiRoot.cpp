/*
 * Builds the on-screen control tree and keeps it as the single tree owned here. Creation drops the
 * old tree, reads the file or falls back to an empty frame, scales the root to the window and then
 * sets the mode bits of a few named children. Placement and switches work on the root only if its
 * type code marks it as transformable; otherwise they leave the tree as it was read.
 */
#include "app/GuiRoot.h"

#include "app/AppSettings.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/dbase/DrawableText.h"
#include "common/dbase/Transformable.h"
#include "common/registry/Value.h"
#include "platform/registry/AtomicFile.h"

#include <cerrno>
#include <string>

namespace {

mwDrawable* gGuiRoot = nullptr;

// A GUI file larger than this is not ours: refused rather than read.
constexpr size_t kMaxGuiFileBytes = 16 << 20;

mwDrawable* emptyFrame()
{
    // The plain transformable covers the case where the text form yields no drawable, so
    // readGuiTree() can use its result without a null test.
    if (mwDrawable* frame = createDrawable(u"<mwFrame>"))
        return frame;
    return new mwTransformable();
}

mwTransformable* asTransformable(mwDrawable* drawable)
{
    // The type bit has to be tested before the cast, because static_cast checks nothing at run
    // time.
    return drawable != nullptr && (drawable->getTypeCode() & mwTransformable::kTypeCode) != 0
        ? static_cast<mwTransformable*>(drawable)
        : nullptr;
}

} // namespace

mwDrawable* readGuiTree(const std::string& path)
{
    mwDrawable* gui = nullptr;
    std::string bytes;
    // An empty path is treated as a missing file, and a missing file is not logged: the frame
    // simply starts empty.
    const int error = path.empty() ? ENOENT : platform::readWholeFile(path, bytes, kMaxGuiFileBytes);
    if (error == 0) {
        const std::u16string text = fromUtf8(bytes);
        DrawableReader reader(text);
        gui = readDrawable(reader);
    } else if (error == EFBIG) {
        logPrintf(gErrorChannel, u"GUI file %S is too large\n", path.c_str());
    } else if (error == EINVAL) {
        logPrintf(gErrorChannel, u"GUI file %S is not a regular file\n", path.c_str());
    }
    if (gui == nullptr)
        gui = emptyFrame();
    gui->setToggle(true);
    gui->update(2);
    return gui;
}

void placeGuiTree(mwDrawable* gui, int sizeX, int sizeY, int guiSizeY)
{
    mwTransformable* root = asTransformable(gui);
    const double w = sizeX;
    const double h = static_cast<double>(sizeY) + guiSizeY;
    if (root == nullptr || w <= 0.0 || h <= 0.0)
        return;
    root->scale = { 2.0 / w, 2.0 / h, 1.0 };
    // Across the window's height of 2 units the band fills the lowest 2G/H, and this is its
    // middle. With 800 by 600 and a band of 100, H is 700, the scale is 0.0025 by about 0.00286
    // and y is about -0.857.
    root->pos = { 0.0, guiSizeY / h - 1.0, 0.0 };
    root->off = { 0.0, 0.0, 0.0 };
    root->updateGeometry(Vec3d { 0.0, 0.0, 0.0 }, -1);
}

void applyGuiSwitches(mwDrawable* gui, bool useMyCobrand, bool lockEarthAndTerrain)
{
    mwTransformable* root = asTransformable(gui);
    if (root == nullptr)
        return;
    mwDrawable* cobrand = root->findChild(u"cobrand");
    mwDrawable* alternative = root->findChild(u"altcobrand");
    // With only one of the two present neither is touched, so a lone brand keeps the mode it was
    // read with.
    if (cobrand != nullptr && alternative != nullptr) {
        mwDrawable* shown = useMyCobrand ? cobrand : alternative;
        mwDrawable* hidden = useMyCobrand ? alternative : cobrand;
        shown->mode &= ~kGuiHiddenBit;
        hidden->mode |= kGuiHiddenBit;
    }
    if (!lockEarthAndTerrain)
        return;
    if (mwTransformable* legend = asTransformable(root->findChild(u"legend"))) {
        for (const char16_t* name : { u"earth", u"terrain" }) {
            // Clears the active bit as it sets the passive one, so a child never carries both; its
            // other mode bits stay.
            if (mwDrawable* child = legend->findChild(name))
                child->mode = (child->mode & ~kGuiActiveBit) | kGuiPassiveBit;
        }
    }
}

mwDrawable* createGuiRoot(mwValue* root, const std::u16string& installFolder)
{
    destroyGuiRoot();
    const std::u16string file = settingText(root, u"guiFile");
    std::string path;
    // Without a file name the path stays empty, as joining would give the install folder itself.
    if (!file.empty())
        path = toUtf8(installFolder) + "/" + toUtf8(file);
    gGuiRoot = readGuiTree(path);
    placeGuiTree(gGuiRoot, static_cast<int>(settingNumber(root, u"view.sizex", 800)),
        static_cast<int>(settingNumber(root, u"view.sizey", 600)),
        static_cast<int>(settingNumber(root, u"gui.sizey", 0)));
    applyGuiSwitches(gGuiRoot, settingNumber(root, u"useMyCobrand", 1) != 0,
        settingNumber(root, u"gui.lockEarthAndTerrain", 0) != 0);
    return gGuiRoot;
}

void destroyGuiRoot()
{
    // The tree belongs to this file, so pointers from guiRoot() end here. Clearing the variable
    // makes a repeated call harmless.
    delete gGuiRoot;
    gGuiRoot = nullptr;
}

mwDrawable* guiRoot()
{
    return gGuiRoot;
}
