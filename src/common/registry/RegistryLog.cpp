/*
 * Passes messages to a replaceable sink, or keeps them in a bounded queue while the log is held.
 * One mutex guards the sink, its context and the queue, and it is released before the sink runs,
 * so a sink may itself log or install another sink without a deadlock. Releasing the log replays
 * the queue through registryLog, and so to the sink installed by then.
 */
#include "common/registry/RegistryLog.h"

#include "common/base/Format.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The log channels, and standard output for the few messages that go there.
void defaultSink(RegistryChannel channel, std::u16string_view text, void*)
{
    // A view need not end in a null character, which "%s" requires, hence the copy.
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

// Messages kept while the log is held (holdRegistryLog).
struct HeldMessage {
    RegistryChannel channel;
    std::u16string text;
};
bool holding = false;
std::vector<HeldMessage> held;
size_t droppedWhileHeld = 0;

} // namespace

void setRegistryLogSink(RegistryLogSink sink, void* context)
{
    std::lock_guard<std::mutex> guard(sinkMutex);
    currentSink = sink ? sink : defaultSink;
    currentContext = sink ? context : nullptr;
}

void holdRegistryLog()
{
    std::lock_guard<std::mutex> guard(sinkMutex);
    holding = true;
}

void releaseRegistryLog()
{
    std::vector<HeldMessage> messages;
    size_t dropped;
    {
        std::lock_guard<std::mutex> guard(sinkMutex);
        // Cleared before the replay below, or registryLog would put the messages straight back
        // into the queue.
        holding = false;
        messages.swap(held);
        dropped = droppedWhileHeld;
        droppedWhileHeld = 0;
    }
    for (const HeldMessage& message : messages)
        registryLog(message.channel, message.text);
    // With 1003 messages held, the first 1000 are sent and this line reports 3.
    if (dropped > 0)
        registryPrintf(
            RegistryChannel::Error, u"%d more registry messages of start-up were dropped\n", static_cast<int>(dropped));
}

void registryLog(RegistryChannel channel, std::u16string_view text)
{
    RegistryLogSink sink;
    void* context;
    {
        std::lock_guard<std::mutex> guard(sinkMutex);
        if (holding && channel != RegistryChannel::StandardOutput) {
            if (held.size() < kMaxHeldRegistryMessages)
                held.push_back({ channel, std::u16string(text) });
            else
                ++droppedWhileHeld;
            return;
        }
        // Sink and context are copied together under the lock, so a sink is never called with
        // another's context. A call under way may still use the former pair after a new sink is
        // installed.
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
