// A registry without schema or files: an arena with its tables and a bare
// root, and the registry's messages captured per channel.
#pragma once

#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"
#include "platform/registry/AtomicFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The whole file, or "" when it cannot be read.
inline std::string fileBytes(const std::string& path)
{
    std::string bytes;
    return platform::readWholeFile(path, bytes, size_t { 1 } << 30) == 0 ? bytes : std::string();
}

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest()
    {
        changeCounter = 1;
        mainThreadId = 0;
        arena.initTables();
        root = arena.makeBareRoot();
        setRegistryLogSink(&RegistryTest::capture, this);
    }
    ~RegistryTest() override { setRegistryLogSink(nullptr, nullptr); }

    // Everything logged on a channel so far, joined.
    std::u16string logged(RegistryChannel channel) const
    {
        std::u16string all;
        for (const auto& entry : messages)
            if (entry.first == channel)
                all += entry.second;
        return all;
    }
    bool loggedContains(RegistryChannel channel, std::u16string_view text) const
    {
        return logged(channel).find(text) != std::u16string::npos;
    }

    // Reads text into a struct with a policy (trusted by default).
    mwValue* readInto(mwValue* into, std::u16string_view text, const mwReadPolicy& policy = mwReadPolicy::trustedFile())
    {
        std::u16string copy(text);
        const char16_t* cursor = copy.c_str();
        size_t remaining = copy.size();
        return into->read(cursor, remaining, policy);
    }

    static std::string utf8(std::u16string_view text) { return toUtf8(text); }
    // The whole file, or "" when it cannot be read.
    static std::string fileBytes(const std::string& path)
    {
        std::string bytes;
        return platform::readWholeFile(path, bytes, size_t { 1 } << 30) == 0 ? bytes : std::string();
    }

    mwArena arena;
    mwValue* root = nullptr;
    std::vector<std::pair<RegistryChannel, std::u16string>> messages;

private:
    static void capture(RegistryChannel channel, std::u16string_view text, void* context)
    {
        static_cast<RegistryTest*>(context)->messages.emplace_back(channel, std::u16string(text));
    }
};
