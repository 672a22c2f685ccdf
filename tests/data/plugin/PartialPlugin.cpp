// A plug-in that exports only its init call.
#include "data/plugin/FlatFilePluginApi.h"

extern "C" __attribute__((visibility("default"))) int32_t QffWinInit(const char*, const char*, const char*)
{
    return 0;
}
