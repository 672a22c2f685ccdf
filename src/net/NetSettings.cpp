/*
 * Keeps one process-wide copy of the HTTP settings behind a lock and mirrors the fields needed per
 * request in atomics, so those reads take no lock. Counts and stop requests raised on HTTP threads
 * are left in atomics and announced by an event on the main queue, whose dispatch collects them
 * and calls the hooks. Log lines take a separate lock and go to the installed sink or the system
 * channels. The helpers at the end convert, check, parse and wipe header text.
 */
#include "net/NetSettings.h"

#include "common/base/Log.h"
#include "common/registry/ChangeQueue.h"
#include "platform/waker/Waker.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex gSettingsLock;
HttpSettings gSettings;
std::mutex gSinkLock;
NetLogSink gSink;
std::atomic<uint64_t> gMessageCount { 0 };
// Counted but not yet handed to the main thread; an event is on its way
// whenever this is not zero.
std::atomic<uint64_t> gUnpublishedMessages { 0 };
std::atomic<mwChangeQueue*> gMainQueue { nullptr };
// Starts from the struct's own default, so the limit holds even before setHttpSettings is first
// called.
std::atomic<size_t> gMaxBodyBytes { HttpSettings().maxBodyBytes };
std::atomic<bool> gSecure { false };
std::atomic<bool> gLogRequests { false };

void writeLine(bool error, const char* format, va_list args)
{
    char buffer[4096];
    int length = vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0)
        return;
    // vsnprintf returns the length the whole text would have had: a 5000-character line gives
    // 5000, and min cuts it to the 4095 characters that are in the buffer.
    std::string_view line(buffer, std::min<size_t>(size_t(length), sizeof buffer - 1));
    // Held while the sink runs, so lines never interleave; a sink must therefore not call netLog
    // or setNetLogSink itself, as the mutex is not recursive.
    std::lock_guard guard(gSinkLock);
    if (gSink)
        gSink(error, line);
    else
        logPrintf(error ? gErrorChannel : gNoticeChannel, u"%S", std::string(line).c_str());
}

std::atomic<bool> gDisablePending { false };

// Main thread, from the queue's dispatch: applies what the HTTP threads left.
int runOnMainThread(const mwValue*, void*)
{
    std::function<void(uint64_t)> add;
    std::function<void()> disable;
    {
        // The hooks are copied here and called after the lock is released, so they may use the
        // settings functions themselves.
        std::lock_guard guard(gSettingsLock);
        add = gSettings.addMessages;
        disable = gSettings.disableNetwork;
    }
    // Taking the count and resetting it is one atomic step: an answer counted afterwards finds
    // zero and posts a new event, so none is lost or added twice.
    uint64_t added = gUnpublishedMessages.exchange(0);
    if (add && added > 0)
        add(added);
    if (gDisablePending.exchange(false) && disable)
        disable();
    return 1;
}

// The event carries no value: the main thread reads the state when it runs.
void postToMainThread(mwChangeQueue* queue)
{
    static const mwValue kNoValue;
    // Post before waking, so that the woken thread finds the event in the queue.
    queue->post(kNoValue, &runOnMainThread, nullptr);
    mainThreadWaker().wake();
}

} // namespace

void setHttpSettings(const HttpSettings& settings)
{
    std::lock_guard guard(gSettingsLock);
    gSettings = settings;
    gMaxBodyBytes = settings.maxBodyBytes;
    gSecure = settings.secure;
    gLogRequests = settings.logRequests;
    // Counts posted to a queue that is being replaced may never be
    // dispatched: the next count posts to the new one.
    if (gMainQueue.exchange(settings.mainQueue) != settings.mainQueue)
        gUnpublishedMessages = 0;
}

size_t httpMaxBodyBytes()
{
    return gMaxBodyBytes.load(std::memory_order_relaxed);
}

bool httpSecure()
{
    return gSecure.load(std::memory_order_relaxed);
}

HttpSettings getHttpSettings()
{
    std::lock_guard guard(gSettingsLock);
    return gSettings;
}

void disableHttpNetwork()
{
    mwChangeQueue* queue = gMainQueue.load();
    if (queue) {
        // Only the call that turns the flag on posts; repeated requests before the dispatch share
        // its event.
        if (!gDisablePending.exchange(true))
            postToMainThread(queue);
        return;
    }
    std::function<void()> disable = getHttpSettings().disableNetwork;
    if (disable)
        disable();
}

std::u16string defaultHttpLibrary(std::u16string_view value)
{
    std::lock_guard guard(gSettingsLock);
    // The default is stored in the shared settings, so later callers get the first value given
    // until setHttpSettings replaces it.
    if (gSettings.httpLibrary.empty())
        gSettings.httpLibrary = value;
    return gSettings.httpLibrary;
}

uint64_t httpMessageCount()
{
    return gMessageCount.load();
}

void countHttpMessage()
{
    gMessageCount.fetch_add(1);
    mwChangeQueue* queue = gMainQueue.load();
    // fetch_add returns the previous count: three answers in a burst see 0, 1 and 2, and only the
    // first posts. Without a queue only the total above grows.
    if (!queue || gUnpublishedMessages.fetch_add(1) != 0)
        return;
    postToMainThread(queue);
}

void setNetLogSink(NetLogSink sink)
{
    std::lock_guard guard(gSinkLock);
    gSink = std::move(sink);
}

void netLog(bool error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLine(error, format, args);
    va_end(args);
}

void netLogRequest(const char* format, ...)
{
    // Tested before any formatting, so a disabled notice costs one atomic load.
    if (!gLogRequests.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    writeLine(false, format, args);
    va_end(args);
}

namespace net {

std::optional<std::string> toLatin1(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c > 0xFF)
            return std::nullopt;
        out.push_back(char(c));
    }
    return out;
}

std::u16string fromLatin1(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    // The step through uint8_t stops sign extension: where char is signed, byte 0xE9 would
    // otherwise become 0xFFE9 instead of 0x00E9.
    for (char c : text)
        out.push_back(char16_t(uint8_t(c)));
    return out;
}

bool hasLineBreakOrNul(std::string_view text)
{
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool hasLineBreakOrNul(std::u16string_view text)
{
    for (char16_t c : text)
        if (c == u'\r' || c == u'\n' || c == 0)
            return true;
    return false;
}

std::string userAgent(const HttpSettings& settings)
{
    auto part = [](std::u16string_view text, const char* fallback) {
        std::string narrow = toLatin1(text).value_or("");
        return narrow.empty() || hasLineBreakOrNul(narrow) ? std::string(fallback) : narrow;
    };
    return part(settings.appName, "ov3d_unk") + "/" + part(settings.appVersion, "unk");
}

std::optional<int64_t> contentLengthOf(std::string_view line)
{
    constexpr std::string_view kName = "Content-Length";
    if (!startsWithNoCase(line, kName))
        return std::nullopt;
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    if (value.empty() || value.front() != ':')
        return std::nullopt; // another header whose name begins alike
    value.remove_prefix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    // Eighteen digits stay below 10^18, which fits int64_t, so the loop below cannot overflow.
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
    int64_t length = 0;
    for (char c : value)
        length = length * 10 + int64_t(c - '0');
    return length;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = char(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

void wipe(void* data, size_t size)
{
    if (data && size)
        explicit_bzero(data, size);
}

void wipe(std::string& text)
{
    // Wiping comes before clear, which resets the length and would leave nothing for wipe to
    // cover.
    wipe(text.data(), text.size());
    text.clear();
}

void wipe(std::u16string& text)
{
    // The size is in bytes: 64 characters are 128 bytes.
    wipe(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

} // namespace net
