#include "common/registry/RegistryLog.h"

#include "common/base/Format.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// The log channels, and standard output for the few messages that go there.
void defaultSink(RegistryChannel channel, std::u16string_view text, void*)
{
    const std::u16string message(text);
    switch (channel) {
    case RegistryChannel::Error:
        logPrintf(gErrorChannel, u"%s", message.c_str());
        break;
    case RegistryChannel::Notice:
        logPrintf(gNoticeChannel, u"%s", message.c_str());
        break;
    case RegistryChannel::StandardOutput: {
        const std::string bytes = toUtf8(text);
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        break;
    }
    }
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
    RegistryLogSink sink;
    void* context;
    {
        std::lock_guard<std::mutex> guard(sinkMutex);
        sink = currentSink;
        context = currentContext;
    }
    sink(channel, text, context);
}

void registryPrintf(RegistryChannel channel, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::u16string text = formatTextV(format, args);
    va_end(args);
    registryLog(channel, text);
}
