/*
 * Checks which cache folder is chosen when the user's registry value, the machine's or neither is
 * present. For each row the parent prepares the registry files and environment, then a child
 * process resolves the folder and reports through a pipe. The answer also carries the stored user
 * value and whether the folder exists, so a row verifies the choice and its side effects together.
 */
#include "data/CacheDirectory.h"

#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/base/WinRegistry.h"
#include "platform/registry/AtomicFile.h"
#include "platform/registry/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using testsupport::runInChild;
using testsupport::ScopedEnv;
using testsupport::ScratchFolder;

// The folders and registry keys resolve once per process, so each case runs
// in a process of its own and sends back "directory|user CachePath|exists".
std::string resolveInAFreshProcess(const std::string& presetUserPath)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "pipe failed";
    const int status = runInChild([&] {
        ::close(channel[0]);
        const std::u16string userKey = u"Software\\Quorvex\\" + std::u16string(getProductName());
        // An empty preset leaves the value unset instead of storing an empty string.
        if (!presetUserPath.empty())
            regSetString(kHiveCurrentUser, userKey.c_str(), u"CachePath", fromUtf8(presetUserPath).c_str());
        const std::string directory = toUtf8(resolveCacheDirectory());
        char16_t stored[260] = {};
        regGetString(kHiveCurrentUser, userKey.c_str(), u"CachePath", stored, sizeof stored);
        const std::string answer = directory + "|" + toUtf8(stored) + "|"
            + (std::filesystem::is_directory(directory) ? "exists" : "missing");
        // A short write counts as a failure, so a truncated answer is not compared as if it were
        // whole.
        return ::write(channel[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1;
    });
    ::close(channel[1]);
    // The parent has closed its own write end by now; otherwise the read loop would never see end
    // of file.
    std::string answer;
    char chunk[512];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, static_cast<size_t>(got));
    ::close(channel[0]);
    return status == 0 ? answer : "child failed";
}

TEST(CacheDirectory, ComesFromTheUserThenTheMachineThenTheLocalFolder)
{
    ScratchFolder folder;
    ScopedEnv machine { "OV3D_MACHINE_REGISTRY", folder / "machine-registry" };
    ScopedEnv home { "HOME", folder / "home" };
    ScopedEnv config { "XDG_CONFIG_HOME", folder / "config" };
    ScopedEnv cache { "XDG_CACHE_HOME", folder / "cache" };
    const std::string local = folder / "cache/Quorvex/Ostravelian 3D Pelorn";
    const std::string machinePath = folder / "machine-cache";
    const std::string userPath = folder / "user-cache";

    const struct {
        const char* name;
        bool machineValue;
        std::string presetUser;
        std::string expected;
    } rows[] = {
        { "neither: the local folder, written for the user", false, "", local },
        { "the machine's", true, "", machinePath },
        { "the user's before the machine's", true, userPath, userPath },
    };
    for (const auto& row : rows) {
        // Resolving stores the choice for the user, so the first row's local folder would win over
        // the machine's path in the second row if this stayed.
        std::filesystem::remove_all(folder / "config");
        ASSERT_EQ(platform::writeFileAtomically(folder / "machine-registry",
                      "[SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn]\n\"InstallRoot\" = string:\"/opt/ov3d\"\n"
                          + (row.machineValue ? "\"CachePath\" = string:\"" + machinePath + "\"\n" : std::string())),
            0);
        // The path is expected twice, as the resolved folder and as the stored user value: the
        // second row wants machinePath|machinePath|exists although no user value was preset.
        EXPECT_EQ(resolveInAFreshProcess(row.presetUser), row.expected + "|" + row.expected + "|exists") << row.name;
    }
}

} // namespace
