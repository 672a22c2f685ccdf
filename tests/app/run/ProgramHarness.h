// What the tests of the program as a user starts it stand on: an X server
// of their own, one start of the program in a test folder with its logs,
// frames and exit status, and the checks of an ordered end (the log's
// shutdown steps in order, a disk cache that checks out).
#pragma once

#include "data/e2e/NginxPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace programrun {

namespace fs = std::filesystem;

inline constexpr int kStartMilliseconds = 120000; // ASan and a software rasteriser are slow to start
inline constexpr const char* kProduct = "Quorvex/Ostravelian 3D Pelorn";

inline std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs done() after every change in folder (files made, written, closed) and
// at least every 200 ms, until it holds or the time is up.
inline bool waitUntil(const fs::path& folder, const std::function<bool()>& done, int milliseconds = kStartMilliseconds)
{
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0)
        inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        pollfd event { watch, POLLIN, 0 };
        poll(&event, watch >= 0 ? 1 : 0, 200);
        char drain[4096];
        while (watch >= 0 && read(watch, drain, sizeof drain) > 0) { }
        ok = done();
    }
    if (watch >= 0)
        close(watch);
    return ok;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // top row first
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline bool readPpm(const fs::path& path, Picture& picture)
{
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    file >> magic >> picture.width >> picture.height >> maximum;
    file.get();
    if (magic != "P6" || picture.width <= 0 || picture.height <= 0 || maximum != 255)
        return false;
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    file.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return file.gcount() == static_cast<std::streamsize>(picture.rgb.size());
}

// An X server of the test's own (Xvfb), on the display it picks.
class OwnXServer {
public:
    OwnXServer()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        const std::string fd = std::to_string(ready[1]);
        std::vector<std::string> argv { "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "+extension", "GLX",
            "-noreset", "-nolisten", "tcp" };
        std::vector<char*> argp;
        for (std::string& a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argp.data(), environ) != 0)
            pid_ = -1;
        close(ready[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        char c;
        pollfd readable { ready[0], POLLIN, 0 };
        while (pid_ > 0 && poll(&readable, 1, 30000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~OwnXServer() { kill(); }
    const std::string& display() const { return display_; }
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// One start of the program in the test's folders.
class Program {
public:
    // extraEnv adds to or replaces the test's environment; removedEnv takes
    // variables out of it (a box that really opens: no scripted answers).
    Program(const fs::path& top, std::vector<std::string> arguments, std::map<std::string, std::string> extraEnv = {},
        const std::vector<std::string>& removedEnv = {})
        : top_(top)
    {
        fs::create_directories(top / "frames");
        std::vector<std::string> argv { PROGRAM, "-errFile", (top / "err.txt").string(), "-logFile",
            (top / "log.txt").string(), "-errNoBuf", "1", "-logNoBuf", "1", "-frameGrabber.capture", "1",
            "-frameGrabber.recordPath", (top / "frames").string() };
        argv.insert(argv.begin() + 1, arguments.begin(), arguments.end()); // files first, options after
        std::map<std::string, std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const size_t equals = text.find('=');
            if (equals != std::string::npos)
                env[text.substr(0, equals)] = text.substr(equals + 1);
        }
        env["XDG_CONFIG_HOME"] = (top / "config").string();
        env["XDG_CACHE_HOME"] = (top / "cache").string();
        env["XDG_RUNTIME_DIR"] = (top / "run").string();
        env["FONTCONFIG_FILE"] = std::string(OV3D_SOURCE_DIR) + "/tests/support/fonts/fonts.conf";
        env["OV3D_SCRIPTED_BOXES"] = "";
        // Fonts and llvmpipe's JIT in one process crash LeakSanitizer's tracer.
        env["GALLIUM_DRIVER"] = "softpipe";
        for (auto& [name, value] : extraEnv)
            env[name] = value;
        for (const std::string& name : removedEnv)
            env.erase(name);
        fs::create_directories(top / "run");
        std::vector<std::string> envText;
        for (auto& [name, value] : env)
            envText.push_back(name + "=" + value);
        std::vector<char*> argp, envp;
        for (std::string& a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(
            &actions, 1, (top / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, PROGRAM, &actions, nullptr, argp.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) { kill(pid_, number); }
    // The exit status, or -1 when the program has not ended in time.
    int wait(int milliseconds = kStartMilliseconds)
    {
        const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        pollfd ended { descriptor, POLLIN, 0 };
        if (descriptor < 0 || poll(&ended, 1, milliseconds) != 1) {
            if (descriptor >= 0)
                close(descriptor);
            return -1;
        }
        close(descriptor);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    size_t frames() const
    {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(top_ / "frames"))
            count += entry.path().extension() == ".ppm" ? 1 : 0;
        return count;
    }
    // Waits for `count` frames written (while the program runs).
    bool waitForFrames(size_t count)
    {
        return waitUntil(top_ / "frames", [&] { return frames() >= count || !running(); }) && frames() >= count;
    }
    bool waitForLog(const std::string& text)
    {
        return waitUntil(top_, [&] { return log().find(text) != std::string::npos || !running(); })
            && log().find(text) != std::string::npos;
    }
    std::string log() const { return readText(top_ / "log.txt"); }
    std::string errors() const { return readText(top_ / "err.txt") + readText(top_ / "stdout.txt"); }
    fs::path lastFrame() const
    {
        fs::path last;
        for (const auto& entry : fs::directory_iterator(top_ / "frames"))
            if (entry.path().extension() == ".ppm" && entry.path() > last)
                last = entry.path();
        return last;
    }

private:
    fs::path top_;
    pid_t pid_ = -1;
};

class ProgramRun : public ::testing::Test {
protected:
    ProgramRun()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/program_run.XXXXXX";
        top = mkdtemp(pattern.data());
    }
    ~ProgramRun() override
    {
        if (!HasFailure())
            fs::remove_all(top);
        else
            std::fprintf(stderr, "kept %s\n", top.c_str());
    }

    fs::path userFolder() const { return top / "config" / kProduct; }
    fs::path cacheFolder() const { return top / "cache" / kProduct; }

    // The globe's picture: imagery at the centre of the view (the globe's
    // disc lies there at start-up) and background in its corners. Frames
    // come until the imagery has arrived, or the time is up.
    void expectGlobe(Program& program)
    {
        Picture picture;
        auto showsImagery = [&] {
            if (!readPpm(program.lastFrame(), picture) || picture.width <= 100 || picture.height <= 200)
                return false;
            // The Pacific is blue, and its deep water at the finer levels is
            // dark: a patch's mean, not one pixel's brightness, tells imagery
            // from the black disc of a globe without it.
            const int cx = picture.width / 2, cy = (picture.height - 100) / 2;
            long red = 0, blue = 0, pixels = 0;
            for (int y = cy - 7; y <= cy + 7; ++y)
                for (int x = cx - 7; x <= cx + 7; ++x) {
                    red += picture.at(x, y)[0];
                    blue += picture.at(x, y)[2];
                    ++pixels;
                }
            return blue > 12 * pixels && blue > 2 * red;
        };
        ASSERT_TRUE(waitUntil(top / "frames", [&] { return showsImagery() || !program.running(); }) && showsImagery())
            << program.lastFrame() << "\n"
            << program.errors();
        // The view is the window less the control band of 100 rows below it.
        const int viewHeight = picture.height - 100;
        for (auto [cx, cy] : { std::pair { 12, 12 }, std::pair { picture.width - 13, 12 },
                 std::pair { 12, viewHeight - 13 }, std::pair { picture.width - 13, viewHeight - 13 } }) {
            int dark = 0;
            for (int y = cy - 4; y <= cy + 4; ++y)
                for (int x = cx - 4; x <= cx + 4; ++x) {
                    const uint8_t* p = picture.at(x, y);
                    dark += p[0] < 40 && p[1] < 40 && p[2] < 40;
                }
            EXPECT_GE(dark, 70) << "corner " << cx << "," << cy; // a star or two may shine there
        }
    }

    // Frames come until the program stops drawing (an idle program draws
    // none): no new frame for 3 seconds. The last frame then.
    Picture stillFrame(Program& program)
    {
        Picture picture;
        EXPECT_TRUE(program.waitForFrames(3)) << program.errors();
        for (size_t count = program.frames();;) {
            const bool drew = waitUntil(
                top / "frames", [&] { return program.frames() > count || !program.running(); }, 3000);
            EXPECT_TRUE(program.running()) << program.errors();
            if (!drew || !program.running())
                break;
            count = program.frames();
        }
        EXPECT_TRUE(readPpm(program.lastFrame(), picture));
        return picture;
    }

    // SIGTERM ends the run in order; the disk cache checks out afterwards.
    void expectOrderedShutdown(Program& program)
    {
        program.signal(SIGTERM);
        expectOrderedEnd(program);
    }

    void expectOrderedEnd(Program& program, int milliseconds = kStartMilliseconds)
    {
        EXPECT_EQ(program.wait(milliseconds), 0) << program.errors();
        const std::string log = program.log();
        const size_t banner = log.find("Quorvex Corp. Quorvex ");
        const size_t root = log.find("Attempting to load the dbroot.v");
        const size_t fetcher = log.find("shutting down: statistics, fetcher, disk cache");
        const size_t cache = log.find("shutting down: node cache");
        const size_t done = log.find("shutdown complete");
        EXPECT_NE(root, std::string::npos);
        EXPECT_NE(banner, std::string::npos);
        EXPECT_LT(root, banner);
        EXPECT_LT(banner, fetcher);
        EXPECT_LT(fetcher, cache);
        EXPECT_LT(cache, done);
        EXPECT_NE(done, std::string::npos) << log;
        expectCacheChecksOut();
    }

    void expectCacheChecksOut()
    {
        const std::string output = (top / "fsck.txt").string();
        const std::string command
            = std::string(DISKCACHE) + " fsck '" + cacheFolder().string() + "' > '" + output + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << readText(output);
        EXPECT_NE(readText(output).find("OK"), std::string::npos) << readText(output);
    }

    void writeUserLocal(const std::string& text)
    {
        fs::create_directories(userFolder());
        std::ofstream(userFolder() / "local.ini") << text;
    }

    fs::path top;
};

} // namespace programrun
