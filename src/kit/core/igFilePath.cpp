/*
 * Computes the paths under which a file name is tried, the install root and the file system form
 * of a kit path. It works on strings alone and opens or tests no file: igStandardFile::openNamed
 * walks the list from fileCandidates and passes each entry through fileSystemPath before opening
 * it.
 */
#include "kit/core/igFilePath.h"

#include <cstdlib>
#include <cstring>

namespace kit {

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Appends prefix + name when it fits the path buffer; false when the list is
// full.
bool addCandidate(std::vector<std::string>& candidates, std::string path, size_t pathCapacity, int maxCandidates)
{
    if (static_cast<int>(candidates.size()) >= maxCandidates)
        return false;
    // The strict comparison leaves a byte for the NUL: with 260, a path of 259 characters still
    // fits. A longer one is dropped with true, so the search goes on.
    if (path.size() < pathCapacity)
        candidates.push_back(std::move(path));
    return true;
}

} // namespace

// For "tex/a.igb" and "data,.,," the list is "tex/a.igb", "data/tex/a.igb", "tex/a.igb";
// duplicates are kept.
std::vector<std::string> fileCandidates(
    const char* name, const char* searchPath, size_t pathCapacity, size_t elementLimit, int maxCandidates)
{
    std::vector<std::string> candidates;
    if (name == nullptr)
        return candidates;
    bool absolute = isSeparator(name[0]) || std::strchr(name, ':') != nullptr;
    bool hasFolders = std::strpbrk(name, "/\\") != nullptr;
    if (absolute || hasFolders) {
        addCandidate(candidates, name, pathCapacity, maxCandidates);
        if (absolute)
            return candidates;
    }
    const char* element = searchPath != nullptr ? searchPath : "";
    while (*element != '\0') {
        const char* comma = std::strchr(element, ',');
        size_t length = comma != nullptr ? static_cast<size_t>(comma - element) : std::strlen(element);
        if (length >= elementLimit)
            break;
        std::string prefix(element, length);
        if (prefix == ".") {
            prefix.clear();
        } else if (!prefix.empty() && !isSeparator(prefix.back())) {
            prefix += '/';
        }
        // Tests the element's own length, because "." also leaves an empty prefix but must yield
        // the bare name.
        if (length != 0 && !addCandidate(candidates, prefix + name, pathCapacity, maxCandidates))
            break;
        if (comma == nullptr)
            break;
        element = comma + 1;
    }
    return candidates;
}

std::string rootFolder(const char* rootDir)
{
    std::string root;
    if (rootDir != nullptr && rootDir[0] != '\0')
        root = rootDir;
    else if (const char* environmentRoot = std::getenv("IG_ROOT"))
        root = environmentRoot;
    if (!root.empty() && root.back() != '/' && root.back() != '\\')
        root += '/';
    return root;
}

std::string fileSystemPath(const char* kitPath)
{
    std::string path = kitPath != nullptr ? kitPath : "";
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

} // namespace kit
