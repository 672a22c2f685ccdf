// A settings tree built in an arena of its own, over empty install and user
// folders made for the test; the registry's messages are captured.
#pragma once

#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingsSchema.h"
#include "platform/registry/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// The tree is built by build() and not by the constructor, so a test can fill the folders first.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest()
    {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp() replaces the X's in place, so the pattern
        // must be a writable string.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/settings_test.XXXXXX";
        top = mkdtemp(pattern.data());
        install = top / "install";
        user = top / "user";
        std::filesystem::create_directories(install);
        std::filesystem::create_directories(user);
        // The sink keeps a pointer to this object, so the destructor has to take it back.
        setRegistryLogSink(&SettingsTest::capture, this);
    }
    ~SettingsTest() override
    {
        // Block before arena, and the sink last, so messages logged during teardown still find a
        // living log.
        block.reset();
        arena.reset();
        setRegistryLogSink(nullptr, nullptr);
        std::filesystem::remove_all(top);
    }

    // Builds the tree over the folders (once per test).
    mwRoot& build()
    {
        changeCounter = 1;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        // The folders must be set before buildSettingsSchema(), which reads the files in them.
        arena->setFolders(fromUtf8(install.string()), fromUtf8(user.string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        return *block;
    }

    // Replaces an existing file. The temporary stream closes at the end of the statement, so the
    // text is on disk for the next build().
    static void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
    // The whole file, or "" when it cannot be read.
    static std::string read(const std::filesystem::path& path)
    {
        std::string bytes;
        return platform::readWholeFile(path.string(), bytes, size_t { 1 } << 30) == 0 ? bytes : std::string();
    }
    mwValue& at(const char16_t* path)
    {
        mwValue* value = findValue(path);
        EXPECT_NE(value, nullptr) << toUtf8(path);
        // A missing path is reported above, and this stand-alone value lets the test run on
        // without a null reference.
        static mwValue missing;
        return value ? *value : missing;
    }
    bool logContains(std::u16string_view text) const { return log.find(text) != std::u16string::npos; }

    std::filesystem::path top;
    std::filesystem::path install;
    std::filesystem::path user;
    // Declared before block, so that block is also destroyed first by member order.
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    std::u16string log;

private:
    // Static, because the sink is a plain function; the context brings the object back.
    static void capture(RegistryChannel, std::u16string_view text, void* context)
    {
        static_cast<SettingsTest*>(context)->log += text;
    }
};
