// A plug-in that misbehaves on request, by the name asked for:
//   "release-all"  allocates, hands the memory back, reports success
//   "huge"         asks for more than any packet may be, reports success
//   "twice"        allocates twice; the second allocation is the packet
//   "fail"         reports failure after writing a packet
//   anything else  serves the name itself as the packet
// Init refuses a database path of "refuse". The root is "ROOT".
#include "data/plugin/FlatFilePluginApi.h"

#include <cstring>
#include <string>

#define QFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int32_t serve(QffSink* sink, const std::string& bytes)
{
    void* data = sink->calls->allocate(sink, bytes.size());
    if (!data)
        return -1;
    std::memcpy(data, bytes.data(), bytes.size());
    return 0;
}
} // namespace

QFF_EXPORT int32_t QffWinInit(const char* databasePath, const char*, const char*)
{
    return std::string(databasePath) == "refuse" ? 5 : 0;
}

QFF_EXPORT int32_t QffWinReadRoot(QffSink* sink, int32_t*)
{
    return serve(sink, "ROOT");
}

QFF_EXPORT int32_t QffWinReadPacket(const char* name, QffSink* sink, int32_t* result)
{
    const std::string asked(name);
    *result = 12345; // never read by the program
    if (asked.find("release-all") != std::string::npos) {
        void* data = sink->calls->allocate(sink, 64);
        sink->calls->release(sink, data);
        return 0;
    }
    if (asked.find("huge") != std::string::npos) {
        sink->calls->allocate(sink, size_t(1) << 40);
        return 0;
    }
    if (asked.find("twice") != std::string::npos) {
        serve(sink, "first packet, dropped");
        return serve(sink, "second");
    }
    if (asked.find("fail") != std::string::npos) {
        serve(sink, "written but failed");
        return 2;
    }
    return serve(sink, asked);
}
