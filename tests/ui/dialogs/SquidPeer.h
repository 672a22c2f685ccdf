// squid requiring Basic (user alice, password s3cret), started on a free
// loopback port by the HTTP tests' peer script for as long as the object
// lives. It forwards to any host on loopback. port() is 0 when it did not
// start; the script says why on standard error.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace dialogtest {

class SquidPeer {
public:
    SquidPeer()
    {
        std::string name = (std::filesystem::temp_directory_path() / "squid_peer.XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            return;
        folder_ = name;
        if (run({ "start", folder_.string(), "squid" }) != 0)
            return;
        std::ifstream env(folder_ / "env");
        const std::string prefix = "export OV3D_SQUID_BASIC_PORT=";
        for (std::string line; std::getline(env, line);)
            if (line.rfind(prefix, 0) == 0)
                port_ = uint16_t(std::atoi(line.c_str() + prefix.size()));
    }
    ~SquidPeer()
    {
        if (folder_.empty())
            return;
        run({ "stop", folder_.string() });
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    SquidPeer(const SquidPeer&) = delete;
    SquidPeer& operator=(const SquidPeer&) = delete;
    uint16_t port() const { return port_; }

private:
    static int run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), { "bash", std::string(OV3D_SOURCE_DIR) + "/tests/net/peers/peers.sh" });
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder_;
    uint16_t port_ = 0;
};

} // namespace dialogtest
