#include "common/registry/RegistryLog.h"

#include "common/registry/TextCodec.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

void defaultSink(RegistryChannel channel, std::u16string_view text, void*)
{
    if (channel == RegistryChannel::Notice)
        return;
    std::string bytes = registry_text::encodeUtf8(text);
    std::FILE* out = channel == RegistryChannel::Error ? stderr : stdout;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
}

std::mutex sinkMutex;
RegistryLogSink currentSink = defaultSink;
void* currentContext = nullptr;

} // namespace

void setRegistryLogSink(RegistryLogSink sink, void* context)
{
    std::lock_guard<std::mutex> guard(sinkMutex);
    currentSink = sink ? sink : defaultSink;
    currentContext = sink ? context : nullptr;
}

void registryLog(RegistryChannel channel, std::u16string_view text)
{
    std::lock_guard<std::mutex> guard(sinkMutex);
    currentSink(channel, text, currentContext);
}
