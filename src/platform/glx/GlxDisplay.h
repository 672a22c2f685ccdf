// Closing an X display that GLX has used. Choosing an FBConfig loads Mesa's
// DRI driver into the process, and XCloseDisplay unloads it again; whatever
// the driver allocated once for the life of the process is then held only by
// code that is gone, and LeakSanitizer reports it as a leak in an
// "<unknown module>". Pinning every loaded driver library before the display
// closes keeps such memory reachable and names the library in any report.
//
// Main thread only, like every call on the display.
#pragma once

#include "platform/glx/XHeaders.h"

#include <string>
#include <vector>

// The paths of the GL driver libraries now loaded: DRI drivers ("*_dri.so"),
// Mesa's shared gallium library ("libgallium*"), the software rasteriser
// ("*swrast*"), Mesa's GLX vendor library ("libGLX_mesa*") and its dispatch
// library ("libglapi*").
std::vector<std::string> loadedGlDriverLibraries();

// Makes every loaded GL driver library stay loaded until the process ends.
void keepGlDriversLoaded();

// keepGlDriversLoaded, then XCloseDisplay; a null display does nothing. Every
// display that may have touched GLX is closed through this.
void closeGlxDisplay(Display* display);
