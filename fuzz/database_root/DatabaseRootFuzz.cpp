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
#include <memory>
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

// The text of the subtrees a server may set.
std::u16string inside(mwValue* root)
{
    std::u16string out;
    for (const mwValue* allowed : databaseRootWritableSubtrees(root))
        const_cast<mwValue*>(allowed)->writeText(out, true, 0);
    return out;
}

// Building the settings tree costs far more than a decode: it is built once
// and built again only after an input changed what a server may set, so the
// next input starts from the same tree. Texts of the fresh tree are kept.
struct Registry {
    std::unique_ptr<RegistryUnderTest> registry;
    std::u16string outsideText;
    std::u16string insideText;

    mwValue* root()
    {
        if (!registry) {
            registry = std::make_unique<RegistryUnderTest>();
            if (databaseRootWritableSubtrees(registry->root()).size() != 3)
                std::abort(); // a subtree the server sets is missing from the settings tree
            outsideText.clear();
            outside(registry->root(), registry->root(), outsideText, 0);
            insideText = inside(registry->root());
        }
        return registry->root();
    }
    void resetIfChanged()
    {
        if (inside(registry->root()) != insideText)
            registry.reset();
    }
};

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

    static Registry registry;
    mwValue* settings = registry.root();
    applyDatabaseRootSettings(root, settings);
    registry.registry->nextFrameReadingAll();
    std::u16string after;
    outside(settings, settings, after, 0);
    if (after != registry.outsideText)
        std::abort();
    registry.resetIfChanged();
    return 0;
}
