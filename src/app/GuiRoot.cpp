#include "app/GuiRoot.h"

#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/dbase/DrawableText.h"
#include "common/dbase/Transformable.h"
#include "common/registry/Value.h"

#include <fstream>
#include <iterator>

namespace {

mwDrawable* gGuiRoot = nullptr;

// A GUI file larger than this is not ours: refused rather than read.
constexpr std::streamoff kMaxGuiFileBytes = 16 << 20;

mwDrawable* emptyFrame()
{
    if (mwDrawable* frame = createDrawable(u"<mwFrame>"))
        return frame;
    return new mwTransformable();
}

mwTransformable* asTransformable(mwDrawable* drawable)
{
    return drawable != nullptr && (drawable->getTypeCode() & mwTransformable::kTypeCode) != 0
        ? static_cast<mwTransformable*>(drawable)
        : nullptr;
}

bool readBool(mwValue* root, const char16_t* path, bool fallback)
{
    mwValue* value = root != nullptr ? root->find(path) : nullptr;
    return value != nullptr && value->kind() == mwKind::Bool ? value->getBool() : fallback;
}

int readInt(mwValue* root, const char16_t* path, int fallback)
{
    mwValue* value = root != nullptr ? root->find(path) : nullptr;
    if (value == nullptr)
        return fallback;
    switch (value->kind()) {
    case mwKind::Int:
        return value->getInt();
    case mwKind::Uint:
        return static_cast<int>(value->getUint());
    default:
        return fallback;
    }
}

} // namespace

mwDrawable* readGuiTree(const std::string& path)
{
    mwDrawable* gui = nullptr;
    if (!path.empty()) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            file.seekg(0, std::ios::end);
            const std::streamoff size = file.tellg();
            file.seekg(0, std::ios::beg);
            if (size > kMaxGuiFileBytes) {
                logPrintf(gErrorChannel, u"GUI file %S is too large\n", path.c_str());
            } else {
                std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                const std::u16string text = fromUtf8(bytes);
                DrawableReader reader(text);
                gui = readDrawable(reader);
            }
        }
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
            if (mwDrawable* child = legend->findChild(name))
                child->mode = (child->mode & ~kGuiActiveBit) | kGuiPassiveBit;
        }
    }
}

mwDrawable* createGuiRoot(mwValue* root, const std::u16string& installFolder)
{
    destroyGuiRoot();
    std::u16string file;
    if (mwValue* value = root != nullptr ? root->find(u"guiFile") : nullptr; value != nullptr
        && value->kind() == mwKind::String && value->getString() != nullptr)
        file = value->getString();
    std::string path;
    if (!file.empty())
        path = toUtf8(installFolder) + "/" + toUtf8(file);
    gGuiRoot = readGuiTree(path);
    placeGuiTree(gGuiRoot, readInt(root, u"view.sizex", 800), readInt(root, u"view.sizey", 600),
        readInt(root, u"gui.sizey", 0));
    applyGuiSwitches(gGuiRoot, readBool(root, u"useMyCobrand", true), readBool(root, u"gui.lockEarthAndTerrain", false));
    return gGuiRoot;
}

void destroyGuiRoot()
{
    delete gGuiRoot;
    gGuiRoot = nullptr;
}

mwDrawable* guiRoot() { return gGuiRoot; }
