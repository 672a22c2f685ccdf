// The kit's file names: which paths a name is tried under, in order, and the
// form in which a kit path reaches the file system.
//
// A name is absolute when it begins with '/' or '\' or holds ':' (a drive);
// it has folders when it holds '/' or '\'. An absolute name is tried alone;
// a name with folders first as given, then under each search-path element;
// any other name only under the elements. Elements are the texts between
// commas of the search path: "." stands for the bare name, any other element
// gets a '/' unless it already ends in '/' or '\'. An empty element (two
// commas in a row, a trailing comma) is skipped rather than read as the
// root folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kit {

// The candidate paths of name under searchPath, in the order they are tried,
// at most maxCandidates of them. A candidate of pathCapacity bytes or more
// (NUL included) is left out; an element of elementLimit characters or more
// ends the list.
std::vector<std::string> fileCandidates(
    const char* name, const char* searchPath, size_t pathCapacity, size_t elementLimit, int maxCandidates);

// The kit's install root: rootDir when given, else $IG_ROOT, else empty;
// when not empty it ends in '/' or '\'.
std::string rootFolder(const char* rootDir);

// A kit path as the file system takes it: every '\' becomes '/'.
std::string fileSystemPath(const char* kitPath);

} // namespace kit
