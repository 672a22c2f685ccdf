/*
 * Formats log messages and writes them to two statically stored channels that callers reach
 * through global pointers. Opening a channel sets its stream and publishes the pointer; closing
 * clears the pointers before the streams, and logging through a null pointer returns -1. Each
 * message looks up its flush choice afresh. Closing does not reset the live flush settings, so
 * they also govern channels opened later.
 */
#include "common/base/Log.h"

#include "common/base/Clock.h"
#include "common/base/Format.h"
#include "common/base/Utf8.h"

#include <atomic>
#include <cstdio>
#include <string>

struct LogChannel {
    FILE* stream = nullptr;
    bool ownsStream = false; // false for the standard error stream
    bool noBuffer = false; // the value given when the channel opened
    std::atomic<const bool*> noBufferSetting {}; // the live setting, once handed over
};

LogChannel* gErrorChannel = nullptr;
LogChannel* gNoticeChannel = nullptr;

namespace {

LogChannel errorChannel;
LogChannel noticeChannel;

bool hasText(const char16_t* text)
{
    return text != nullptr && text[0] != 0;
}

// Returns the channel, or null when it could not be opened.
LogChannel* openChannel(LogChannel& channel, const char* label, const char16_t* name, bool noBuffer, bool unbuffered)
{
    if (!hasText(name)) {
        std::printf("%s file = NULL\n", label);
        return nullptr;
    }
    const std::string path = toUtf8(name);
    std::printf("%s file %s\n", label, path.c_str());
    std::fflush(stdout);
    if (path == "stderr") {
        channel.stream = stderr;
        channel.ownsStream = false;
    } else {
        channel.stream = std::fopen(path.c_str(), "w");
        if (channel.stream == nullptr) {
            return nullptr;
        }
        channel.ownsStream = true;
        if (unbuffered) {
            // setvbuf has to come before any other operation on the stream, so it directly follows
            // the open.
            std::setvbuf(channel.stream, nullptr, _IONBF, 0);
        }
    }
    channel.noBuffer = noBuffer;
    return &channel;
}

void closeChannel(LogChannel& channel)
{
    if (channel.stream != nullptr && channel.ownsStream) {
        std::fclose(channel.stream);
    }
    channel.stream = nullptr;
    channel.ownsStream = false;
}

struct ChannelCloser {
    ~ChannelCloser() { closeLogChannels(); }
} channelCloser;

} // namespace

void openLogChannels(const char16_t* errFile, bool errNoBuf, const char16_t* logFile, bool logNoBuf)
{
    // The channel objects are reused, so a file still open would lose its only handle when its
    // stream is overwritten.
    closeLogChannels();
    gErrorChannel = openChannel(errorChannel, "error", errFile, errNoBuf, false);
    gNoticeChannel = openChannel(noticeChannel, "notice", logFile, logNoBuf, logNoBuf);
    std::fflush(stdout);
}

void setLogFlushSettings(const bool* errNoBuf, const bool* logNoBuf)
{
    // Only the address is kept, so the bool has to stay alive while messages are logged, or be
    // replaced by null first.
    errorChannel.noBufferSetting.store(errNoBuf, std::memory_order_release);
    noticeChannel.noBufferSetting.store(logNoBuf, std::memory_order_release);
}

void closeLogChannels()
{
    gErrorChannel = nullptr;
    gNoticeChannel = nullptr;
    closeChannel(errorChannel);
    closeChannel(noticeChannel);
}

int logPrintfV(LogChannel* channel, const char16_t* format, va_list args)
{
    if (channel == nullptr || channel->stream == nullptr) {
        return -1;
    }
    std::u16string line = formatText(u"%f: ", getSeconds());
    const size_t prefixLength = line.size();
    line += formatTextV(format, args);
    // Counts UTF-16 units before conversion: a line of 13 units with a 10-unit prefix gives 3,
    // however many bytes the message takes in UTF-8.
    const int messageLength = int(line.size() - prefixLength);
    const std::string bytes = toUtf8(line);
    std::fwrite(bytes.data(), 1, bytes.size(), channel->stream); // one locked call: lines never interleave
    const bool* setting = channel->noBufferSetting.load(std::memory_order_acquire);
    // The live value wins even when it is false: with true given at opening and a live false, the
    // message is not flushed here.
    if (setting != nullptr ? *setting : channel->noBuffer) {
        std::fflush(channel->stream);
    }
    return messageLength;
}

int logPrintf(LogChannel* channel, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = logPrintfV(channel, format, args);
    va_end(args);
    return written;
}
