// Runs part of a test in a child process with a fixed time to finish, so code
// that blocks (a FIFO opened for reading, a device read to its end) fails its
// case instead of hanging the whole run. The child hands its answer back as
// bytes through a pipe. The time is a bound on a hang, never a wait: a child
// that works answers at once.
#pragma once

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

struct ChildAnswer {
    bool finished = false; // false: the child was still busy when its alarm rang, or died
    std::string bytes;
};

inline ChildAnswer runInChild(const std::function<std::string()>& body, unsigned seconds = 20)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return {};
    }
    if (child == 0) {
        close(channel[0]);
        alarm(seconds);
        const std::string answer = body();
        size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t written = write(channel[1], answer.data() + sent, answer.size() - sent);
            if (written <= 0)
                _exit(1);
            sent += static_cast<size_t>(written);
        }
        _exit(0);
    }
    close(channel[1]);
    ChildAnswer result;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        result.bytes.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

} // namespace testsupport
