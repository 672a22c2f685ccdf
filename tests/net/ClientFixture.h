// Shared pieces of the client tests: a completion that collects finished
// requests, and a fixture that resets the process-wide HTTP settings.
#pragma once

#include "net/HttpRequest.h"
#include "net/NetSettings.h"
#include "net/ProxyAuth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// The bytes of a body, empty for none.
inline std::string bodyText(const MemoryBlock* body)
{
    // The size is passed along, so zero bytes inside a body are kept.
    return body ? std::string(static_cast<const char*>(body->data), body->size) : std::string();
}

// A copy of what a request held when it completed, readable after the request itself is gone.
struct Finished {
    uintptr_t userValue;
    Status status;
    std::string body;
    std::vector<std::string> headers;
};

// Completions may come from another thread than the waiting test, so the list is touched only
// under the lock.
class Collector final : public HttpCompletion {
public:
    void onComplete(HttpRequest* request, uintptr_t) override
    {
        Finished finished { request->getUserValue(), request->getStatus(), {}, {} };
        finished.body = bodyText(request->getResponseBody());
        for (size_t i = 0; i < request->getResponseHeaderCount(); ++i)
            finished.headers.push_back(*request->getResponseHeader(i));
        // The copying above needs no lock; it is held just for the shared list.
        std::lock_guard guard(_lock);
        _done.push_back(finished);
        _changed.notify_all();
    }
    // Waits (at most 10 s) until count requests have finished.
    std::vector<Finished> wait(size_t count)
    {
        std::unique_lock lock(_lock);
        // The condition is tested before sleeping, so requests that finished earlier count.
        // Nothing is ever removed: count is the total since the collector was made, and the result
        // may hold more. After a timeout it holds fewer, so callers should check its size.
        _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _done.size() >= count; });
        return _done;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Finished> _done;
};

// Resets settings, proxies, credentials and the log for every test.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HttpSettings settings;
        // This callback and the log sink below hold a pointer to the fixture, so TearDown has to
        // replace both before the fixture is destroyed.
        settings.askProxyCredentials = [this](std::u16string_view scheme, std::u16string_view, std::u16string_view,
                                           char16_t* user, char16_t* password) {
            std::lock_guard guard(logLock);
            askedSchemes.emplace_back(scheme);
            // The extra character is the terminating zero; the caller's buffers must have room for
            // it.
            std::char_traits<char16_t>::copy(user, dialogueUser.c_str(), dialogueUser.size() + 1);
            std::char_traits<char16_t>::copy(password, dialoguePassword.c_str(), dialoguePassword.size() + 1);
            return 1;
        };
        settings.logRequests = true;
        setHttpSettings(settings);
        setProxySettingsSource(nullptr);
        clearProxyCredentials();
        setNetLogSink([this](bool, std::string_view line) {
            std::lock_guard guard(logLock);
            // No separator is added between lines, so tests should look for parts of the text.
            log += line;
        });
    }
    void TearDown() override
    {
        setNetLogSink(nullptr);
        setHttpSettings(HttpSettings());
        clearProxyCredentials();
    }
    void updateSettings(const std::function<void(HttpSettings&)>& change)
    {
        // Changes a copy and sets it whole, which keeps the other settings, the dialogue callback
        // among them.
        HttpSettings settings = getHttpSettings();
        change(settings);
        setHttpSettings(settings);
    }
    size_t asked()
    {
        std::lock_guard guard(logLock);
        return askedSchemes.size();
    }
    std::string logText()
    {
        std::lock_guard guard(logLock);
        return log;
    }

    // Guards the log and the asked schemes, which the callbacks fill; read them through asked()
    // and logText() while requests may be running.
    std::mutex logLock;
    std::string log;
    std::vector<std::u16string> askedSchemes;
    // Read at the moment of the question, so a test sets other values before it starts the
    // request.
    std::u16string dialogueUser = u"alice";
    std::u16string dialoguePassword = u"s3cret";
};
