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
#include "win32OGL/DriverHeapPolicy.h"
#include "win32OGL/igOglVisualContext.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include <X11/Xlib.h>

namespace {

KitCoreStartup gKitCore;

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
    // Before any other Xlib call: the splash and the proxy dialog hold
    // connections of their own on other threads, and Mesa's GLX needs Xlib's
    // locks once more than one thread talks to a server.
    XInitThreads();
    keepHeapForTheDriver();
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    const int status = appMain(argc, argv, installProgramWindowSide);
    closeWindowSide();
    return status;
}
