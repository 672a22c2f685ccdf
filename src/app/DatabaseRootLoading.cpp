#include "app/DatabaseRootLoading.h"

#include "app/UiFacade.h"
#include "common/registry/Arena.h"
#include "common/registry/Value.h"
#include "data/DatabaseRoot.h"
#include "data/DatabaseRootLoadSettings.h"
#include "data/NodeCache.h"

namespace {

const DatabaseRoot* gDatabaseRoot = nullptr;

constexpr win::UINT kStopBox = 0x10 | 0x40000 | 0x10000; // stop icon, topmost, foreground

} // namespace

Status loadProgramDatabaseRoot(NodeCache& cache, mwValue* root)
{
    gDatabaseRoot = nullptr;
    mwArena* arena = currentArena();
    DatabaseRootLoadSettings settings;
    if (arena != nullptr && arena->rootBlock != nullptr)
        settings = readDatabaseRootLoadSettings(*arena->rootBlock);
    Status status = kStatusSuccess;
    DatabaseRootFailure failure = DatabaseRootFailure::None;
    gDatabaseRoot = loadDatabaseRoot(cache, root, settings, &status, &failure);
    if (gDatabaseRoot != nullptr)
        return kStatusSuccess;
    if (failure == DatabaseRootFailure::Internal) {
        showErrorBox(40043, 40045, kStopBox);
    } else {
        std::u16string host;
        if (mwValue* value = root != nullptr ? root->find(u"server.host") : nullptr;
            value != nullptr && value->kind() == mwKind::String && value->getString() != nullptr)
            host = value->getString();
        showErrorBox(40044, 40045, kStopBox, { host });
    }
    return 0xE0000001;
}

const DatabaseRoot* programDatabaseRoot() { return gDatabaseRoot; }
