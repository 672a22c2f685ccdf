// kitcore_probe --root DIR: starts the kit core with DIR as its root (its
// "zoredoz.ini" and working folder) and prints what the start-up made of it:
// the CORE values, the file search path and the number of registered classes.
#include "kit/core/KitStartup.h"
#include "kit/core/igCore.h"
#include "kit/core/igFile.h"
#include "kit/core/igInternalObjectList.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igReport.h"
#include "kit/core/igStringObj.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kitcore_probe --root DIR\n");
    return 2;
}

const char* textOf(const igStringObj* text)
{
    return text != nullptr && text->getBuffer() != nullptr ? text->getBuffer() : "";
}

void printCore(const igCore& core)
{
    std::printf("CORE values:\n");
    if (core.registry != nullptr) {
        for (const igRegistryValue* value : core.registry->_valueTable) {
            if (value != nullptr && value->_section == igRegistry::CORE)
                std::printf("  %s=%s\n", textOf(value->_valueName), textOf(value->_value));
        }
    }
    std::printf("showLeaksOnExit: %s\n", core.showLeaksOnExit ? "true" : "false");
    std::printf("stringPoolStatisticsLevel: %d\n", core.stringPoolStatisticsLevel);
    std::printf("report level: %d\n", igReportHandler::getLevel());
    std::printf("search path: %s\n", igFile::getSearchFilePath());
    __internalObjectList* classes = coreGetClassList();
    std::printf("registered classes: %d\n", classes != nullptr ? classes->getCount() : 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--root") != 0)
        return usage();
    const char* root = argv[2];
    if (::chdir(root) != 0) {
        std::fprintf(stderr, "kitcore_probe: cannot enter %s\n", root);
        return 1;
    }
    ::setenv("IG_ROOT", root, 1);

    KitCoreStartup kit;
    igCore* core = coreGet();
    if (core == nullptr) {
        std::fprintf(stderr, "kitcore_probe: the kit core did not start\n");
        return 1;
    }
    igFlushOutput();
    printCore(*core);
    std::fflush(stdout);
    return 0;
}
