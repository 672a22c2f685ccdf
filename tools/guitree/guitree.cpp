// guitree: reads a GUI tree file ("gui.ini" form) with stand-in classes.
//   guitree --roundtrip FILE   writes the tree read from FILE to standard output
//   guitree --dump FILE        prints the tree with each object's bounds after update
// Reader messages go to standard error. Exit status 1 when nothing was read.
#include "GenericDrawables.h"

#include "common/base/Utf8.h"
#include "common/dbase/DrawableText.h"
#include "common/registry/RegistryLog.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

void toStandardError(RegistryChannel, std::u16string_view text, void*)
{
    const std::string bytes = toUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

void dump(mwDrawable* drawable, int depth)
{
    BoxQuery box;
    drawable->getBounds(&box);
    std::printf("%*s%s [%s] pos %g %g %g size %g %g %g bounds %g %g %g .. %g %g %g\n", 2 * depth, "",
        toUtf8(drawable->getClassName()).c_str(), toUtf8(drawable->name).c_str(), drawable->pos.x, drawable->pos.y,
        drawable->pos.z, drawable->size.x, drawable->size.y, drawable->size.z, box.min.x, box.min.y, box.min.z,
        box.max.x, box.max.y, box.max.z);
    if (drawable->getTypeCode() & mwTransformable::kTypeCode) {
        auto* frame = static_cast<mwTransformable*>(drawable);
        for (uint16_t i = 0; i < frame->childCount; ++i)
            dump(frame->children[i], depth + 1);
    }
}

int usage()
{
    std::fprintf(stderr, "usage: guitree --roundtrip FILE | --dump FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    const bool roundTrip = std::strcmp(argv[1], "--roundtrip") == 0;
    if (!roundTrip && std::strcmp(argv[1], "--dump") != 0)
        return usage();
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::u16string text = fromUtf8(bytes);

    setRegistryLogSink(toStandardError, nullptr);
    generic_drawables::registerAll();
    DrawableReader reader(text);
    std::unique_ptr<mwDrawable> tree(readDrawable(reader));
    if (!tree)
        return 1;
    if (roundTrip) {
        std::u16string out;
        tree->write(out, 0);
        const std::string encoded = toUtf8(out);
        std::fwrite(encoded.data(), 1, encoded.size(), stdout);
        return 0;
    }
    tree->update(2);
    dump(tree.get(), 0);
    return 0;
}
