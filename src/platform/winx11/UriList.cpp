#include "platform/winx11/UriList.h"

#include "common/base/Utf8.h"

#include <climits>

namespace win {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// C0 controls and DEL, raw or escaped: a NUL would cut the name short at the
// file system, and the others name files no user picked from a file manager.
bool isControlByte(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] + 32) : text[i]) != prefix[i])
            return false;
    return true;
}

// The local path of one URI; false when it is not one we take.
bool localPath(std::string_view uri, std::string_view hostName, std::u16string* out)
{
    constexpr std::string_view kScheme = "file:";
    if (!startsWithNoCase(uri, kScheme))
        return false;
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return false;
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost" && (hostName.empty() || host != hostName))
            return false; // a file on another machine
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return false;
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        char byte = rest[i];
        if (byte == '%') {
            if (rest.size() - i < 3)
                return false;
            int high = hexValue(rest[i + 1]), low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0)
                return false;
            byte = char(high << 4 | low);
            i += 2;
        }
        if (isControlByte(byte))
            return false;
        path.push_back(byte);
    }
    // PATH_MAX counts the terminating NUL.
    if (path.size() >= PATH_MAX)
        return false;
    // Valid UTF-8 converts back to the same bytes; anything invalid would
    // have become U+FFFD and name another file.
    std::u16string wide = fromUtf8(path);
    if (toUtf8(wide) != path)
        return false;
    *out = std::move(wide);
    return true;
}

} // namespace

std::vector<std::u16string> parseUriList(std::string_view list, std::string_view hostName)
{
    std::vector<std::u16string> paths;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        std::string_view line
            = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? list.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        std::u16string path;
        if (localPath(line, hostName, &path))
            paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace win
