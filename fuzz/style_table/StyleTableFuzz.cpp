// Feeds arbitrary bytes as registry text for root.export.style and
// root.export.provider, builds the style table from them and looks up a
// spread of attribute values, checking the table's promises.
#include "common/dbase/DrawableStyleTable.h"
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void dropMessages(RegistryChannel, std::u16string_view, void*) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setRegistryLogSink(dropMessages, nullptr);
    mwArena arena;
    arena.initTables();
    mwValue* root = arena.makeBareRoot();
    mwValue* exportStruct = mwValue::create(gStructType, u"export", root, nullptr);
    mwValue* style = mwValue::create(gStructType, u"style", exportStruct, nullptr);
    mwValue* attributes = mwValue::create(gStructType, u"attr", style, nullptr);
    mwValue* ranges = mwValue::create(gStructType, u"range", style, nullptr);
    mwValue* provider = mwValue::create(gStructType, u"provider", exportStruct, nullptr);
    mwValue* info = mwValue::create(gStructType, u"info", provider, nullptr);
    root->readText(std::string_view(reinterpret_cast<const char*>(data), size), mwReadPolicy::trustedFile());

    DrawableStyleTable table(attributes, ranges, info);
    const int32_t probes[] = { INT32_MIN, -1, 0, 1, 5, 7, 8, 10, 11, 100, 1000, INT32_MAX };
    for (int32_t value : probes) {
        if (table.lookup(value) == nullptr)
            std::abort();
    }
    // The ranges are sorted and disjoint, and each names a style other than the default.
    const auto& kept = table.ranges();
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].end < kept[i].start || kept[i].style == nullptr || kept[i].style == table.defaultStyle())
            std::abort();
        if (i > 0 && kept[i].start <= kept[i - 1].end)
            std::abort();
        if (table.lookup(kept[i].start) != kept[i].style || table.lookup(kept[i].end) != kept[i].style)
            std::abort();
    }
    return 0;
}
