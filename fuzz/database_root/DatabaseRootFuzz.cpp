// Feeds arbitrary bytes to the database-root decoder as the fetcher hands a
// packet over, then reads a decoded body into the program's settings tree the
// way the loader does. A decode either fails, leaving the root as it was, or
// yields the packet's own key; whatever the body says, nothing outside the
// subtrees a server may set changes.
#include "../RegistryUnderTest.h"

#include "common/registry/Value.h"
#include "data/DatabaseRoot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool serverMaySet(mwValue* value, mwValue* root)
{
    for (const mwValue* allowed : databaseRootWritableSubtrees(root)) {
        for (const mwValue* v = value; v; v = v->parent) {
            if (v == allowed)
                return true;
        }
    }
    return false;
}

// The text of every value a server may not set, with names.
void outside(mwValue* value, mwValue* root, std::u16string& out, int depth)
{
    if (serverMaySet(value, root))
        return;
    if (!value->isStruct() || depth > 64) {
        value->writeText(out, true, 0);
        return;
    }
    out += u'{';
    for (int32_t i = 0; i < value->childCount(); ++i)
        outside(value->childAt(i), root, out, depth + 1);
    out += u'}';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DatabaseRoot root;
    root.body = "kept";
    const Status status = decodeDatabaseRoot(data, size, root);
    if (status != kStatusSuccess) {
        if (root.body != "kept")
            std::abort();
        return 0;
    }
    if (size < kDatabaseRootBodyOffset || std::memcmp(root.key.data(), data + 8, kDatabaseRootKeyBytes) != 0)
        std::abort();

    RegistryUnderTest registry;
    if (databaseRootWritableSubtrees(registry.root()).size() != 3)
        std::abort(); // a subtree the server sets is missing from the settings tree
    std::u16string before;
    outside(registry.root(), registry.root(), before, 0);
    applyDatabaseRootSettings(root, registry.root());
    registry.nextFrameReadingAll();
    std::u16string after;
    outside(registry.root(), registry.root(), after, 0);
    if (before != after)
        std::abort();
    return 0;
}
