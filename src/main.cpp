// The viewer's entry point. The kit core starts before main (its service
// steps: configuration, reports, resources, search path, timer) and shuts
// down at exit; main prepares the process, installs the window side and runs
// the application shell.
#include "app/AppMain.h"
#include "app/HandOff.h"
#include "app/StartupLock.h"
#include "data/NodeCache.h"
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "ui/WindowSide.h"
#include "win32OGL/igOglVisualContext.h"

#include <malloc.h>

namespace {

KitCoreStartup gKitCore;

// Mesa's drivers (llvmpipe above all) allocate and free staging memory of
// tens of megabytes as they draw. With glibc's default thresholds each free
// hands the top of the heap back to the kernel and the next draw faults it in
// again, page by page: small draws from client arrays ran six times slower.
// The heap keeps up to 64 MiB of freed memory, and blocks below 32 MiB come
// from the heap: the values glibc's own adaptive thresholds grow to at most.
// A policy for the whole process, so it is set here, before anything draws.
void keepHeapForTheDriver()
{
    constexpr int kMmapThreshold = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kMmapThreshold);
}

void installProgramWindowSide(mwValue* root)
{
    WindowSideHooks hooks;
    hooks.handOffArguments = handOffArguments;
    hooks.underNodeCacheLock = [](const std::function<void()>& change) {
        if (NodeCache* cache = getNodeCache()) {
            ScopedLock hold(cache->cacheLock());
            change();
        } else {
            change();
        }
    };
    hooks.instanceFolder = instanceFolder();
    installWindowSide(root, std::move(hooks));
}

} // namespace

int main(int argc, char** argv)
{
    keepHeapForTheDriver();
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    const int status = appMain(argc, argv, installProgramWindowSide);
    closeWindowSide();
    return status;
}
