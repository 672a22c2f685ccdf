#include "app/ResultsClearHook.h"

#include "common/registry/Value.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

std::vector<ResultsClearHook*>& resultsClearHooks()
{
    static std::vector<ResultsClearHook*> hooks;
    return hooks;
}

} // namespace

ResultsClearHook::ResultsClearHook()
{
    assert(onRegistryThread());
    resultsClearHooks().push_back(this);
}

ResultsClearHook::~ResultsClearHook()
{
    auto& hooks = resultsClearHooks();
    hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
}

void runResultsClearHooks()
{
    assert(onRegistryThread());
    // A hook may destroy another view (and so unregister it) while it clears:
    // walk a copy and skip hooks that are gone by then.
    const std::vector<ResultsClearHook*> snapshot = resultsClearHooks();
    for (ResultsClearHook* hook : snapshot) {
        const auto& live = resultsClearHooks();
        if (std::find(live.begin(), live.end(), hook) != live.end())
            hook->clearResultViews();
    }
}

int resultsClearHookCount()
{
    return int(resultsClearHooks().size());
}
