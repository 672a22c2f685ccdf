/*
 * Holds the services in force and the rules for which links may leave the program. The base
 * openUrl goes to launchUrlOpener, which lets a URL reach runOpener only after isOpenableUrl
 * accepts it; runOpener then starts the program and waits for its exit.
 */
#include "common/shell/ShellServices.h"

#include "common/base/Utf8.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

mwChangeQueue* mainChangeQueue = nullptr;

namespace {

ShellServices baseServices;
ShellServices* installed = &baseServices;

// The prefix must be given in lower case, because only the letters of text are folded.
bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Printable ASCII only: a control character could end the argument early in
// a helper that passes it on, and the browser has no use for the rest.
bool plainAscii(std::u16string_view text)
{
    for (char16_t c : text) {
        if (c <= 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool ShellServices::openUrl(const std::u16string& url)
{
    return launchUrlOpener(url);
}

ShellServices& shellServices()
{
    return *installed;
}

void setShellServices(ShellServices* services)
{
    // Null selects the base object, so installed always points somewhere and shellServices can
    // dereference it.
    installed = services != nullptr ? services : &baseServices;
}

bool isOpenableWebUrl(std::u16string_view url)
{
    if (!plainAscii(url))
        return false;
    std::u16string_view rest;
    if (startsWithNoCase(url, u"http://"))
        rest = url.substr(7);
    else if (startsWithNoCase(url, u"https://"))
        rest = url.substr(8);
    else
        return false;
    // A host must follow: "http:///x" and "http://" name none.
    return !rest.empty() && rest.front() != u'/' && rest.front() != u'?' && rest.front() != u'#';
}

bool isOpenableUrl(std::u16string_view url)
{
    if (isOpenableWebUrl(url))
        return true;
    // "mailto:" itself is 7 characters long, so at least one more must follow.
    return plainAscii(url) && startsWithNoCase(url, u"mailto:") && url.size() > 7;
}

bool runOpener(const char* program, const std::string& argument)
{
    std::string name = program;
    std::string first = argument;
    char* argv[] = { name.data(), first.data(), nullptr };
    pid_t child = 0;
    if (posix_spawnp(&child, name.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from being left unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool launchUrlOpener(std::u16string_view url)
{
    return isOpenableUrl(url) && runOpener("xdg-open", toUtf8(url));
}
