// Feeds arbitrary bytes to the GUI tree reader as UTF-8 text, then lays the
// tree out, measures, picks and writes it, and reads what it wrote again.
#include "GenericDrawables.h"

#include "common/base/Utf8.h"
#include "common/dbase/DrawableText.h"
#include "common/registry/RegistryLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

void dropMessages(RegistryChannel, std::u16string_view, void*) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setRegistryLogSink(dropMessages, nullptr);
    generic_drawables::registerAll();
    const std::u16string text = fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    DrawableReader reader(text);
    std::unique_ptr<mwDrawable> tree(readDrawable(reader));
    if (!tree)
        return 0;
    tree->update(2);
    BoxQuery box;
    tree->getBounds(&box);
    tree->pick(Vec3d { 0.1, -0.2, 0 }, nullptr);
    tree->needsRedraw();
    std::u16string written;
    tree->write(written, 0);
    DrawableReader again(written);
    std::unique_ptr<mwDrawable> copy(readDrawable(again));
    return 0;
}
