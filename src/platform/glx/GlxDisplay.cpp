#include "platform/glx/GlxDisplay.h"

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace {

bool isGlDriverLibrary(std::string_view path)
{
    std::string_view name = path.substr(path.rfind('/') + 1); // npos + 1 is 0: the whole path
    // The vendor library and the dispatch library hold thread-local storage:
    // unloaded, they leave dangling thread-local blocks behind, which the
    // leak checker's thread walk trips over at exit.
    return name.find("_dri.so") != std::string_view::npos || name.starts_with("libgallium")
        || name.find("swrast") != std::string_view::npos || name.starts_with("libGLX_mesa")
        || name.starts_with("libglapi");
}

int collectDriver(dl_phdr_info* info, size_t, void* found)
{
    if (info->dlpi_name != nullptr && isGlDriverLibrary(info->dlpi_name))
        static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
    return 0; // go on to the next object
}

} // namespace

std::vector<std::string> loadedGlDriverLibraries()
{
    std::vector<std::string> found;
    dl_iterate_phdr(collectDriver, &found);
    return found;
}

void keepGlDriversLoaded()
{
    for (const std::string& path : loadedGlDriverLibraries()) {
        // RTLD_NOLOAD only finds the library already there; RTLD_NODELETE
        // sticks to it, so the reference taken here can be given back at once.
        if (void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(handle);
    }
}

void closeGlxDisplay(Display* display)
{
    if (display == nullptr)
        return;
    keepGlDriversLoaded();
    XCloseDisplay(display);
}
