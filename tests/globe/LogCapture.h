// The notice channel written to a file of the test's own, read back line by
// line without the time prefix every line carries.
#pragma once

#include "common/base/Log.h"
#include "common/base/Utf8.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

class NoticeCapture {
public:
    NoticeCapture()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/notice.XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0)
            close(fd);
        path_ = pattern;
        openLogChannels(nullptr, true, fromUtf8(path_).c_str(), true);
    }
    ~NoticeCapture()
    {
        closeLogChannels();
        unlink(path_.c_str());
    }
    // Every line written so far, without its "seconds: " prefix.
    std::vector<std::string> lines() const
    {
        std::ifstream in(path_);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) {
            const size_t colon = line.find(": ");
            result.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
        }
        return result;
    }
    std::string text() const
    {
        std::string all;
        for (const std::string& line : lines())
            all += line + "\n";
        return all;
    }

private:
    std::string path_;
};
