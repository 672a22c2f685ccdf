// The viewer's entry point. The kit core starts before main (its service
// steps: configuration, reports, resources, search path, timer) and shuts
// down at exit. The main loop and the windows belong to the application
// shell; until it is built the program only says so.
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "win32OGL/igOglVisualContext.h"

#include <cstdio>

namespace {

KitCoreStartup gKitCore;

} // namespace

int main()
{
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    std::puts("ov3d: the libraries and tests are built; the viewer itself is not yet built.");
    return 0;
}
