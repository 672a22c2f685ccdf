// Feeds arbitrary bytes to the database-root decoder as the fetcher hands a
// packet over, then reads a decoded body into the program's settings tree the
// way the loader does. A decode either fails, leaving the root as it was, or
// yields the packet's own key; whatever the body says, nothing outside the
// subtrees a server may set changes from the freshly built tree.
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

// The text of everything a server may not set in a fresh tree: every input
// starts from the same tree (RegistryUnderTest puts it back after each), so
// it is taken once.
const std::u16string& freshOutsideText(mwValue* fresh)
{
    static const std::u16string text = [fresh] {
        if (databaseRootWritableSubtrees(fresh).size() != 4)
            std::abort(); // a subtree the server sets is missing from the settings tree
        std::u16string out;
        outside(fresh, fresh, out, 0);
        return out;
    }();
    return text;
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
    mwValue* settings = registry.root();
    const std::u16string& fresh = freshOutsideText(settings);
    applyDatabaseRootSettings(root, settings);
    registry.nextFrameReadingAll();
    std::u16string after;
    outside(settings, settings, after, 0);
    if (after != fresh)
        std::abort();
    return 0;
}
