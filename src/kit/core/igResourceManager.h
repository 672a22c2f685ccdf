// igResource: the kit's resource manager. It keeps every directory known by
// name (loaded ones and the image directory), counts how often each was
// loaded and drops it when the last user unloads it, and holds the table of
// named memory types whose alignments the scene-file reader uses. The kit
// core makes one at start-up (igResource::getCore).
//
// The manager belongs to the thread that owns the kit's object graph.
#pragma once

#include "kit/core/igDirectory.h"

#include <string>
#include <unordered_map>
#include <vector>

class igDataList;
class igIntList;
class igQueue;
class igStringObjectList;
class igThread;

class igResource : public igObject {
    IG_DECLARE_CLASS(igResource)

    // The name under which the image directory is known.
    static constexpr const char* kImageDirectoryName = "igImageDirectory";

    // The directory named name (the image directory, made on demand, for
    // kImageDirectoryName) with one added reference for the caller; null
    // when none is known.
    igDirectory* findDirectory(const char* name);
    // Keeps directory (counted) in the list of known directories. Its name
    // must not change while the manager knows it: lookups go by the name it
    // had here.
    void addDirectory(igDirectory* directory);
    // Drops one load of the directory named name; the last one removes it
    // from the list (and forgets the image directory when it is that).
    void unloadDirectory(const char* name);
    // The image directory, made on first use; no reference is added.
    igDirectory* getImageDirectory();

    // Scene-file loading (igIGBLoader.cpp). loadDirectory answers the
    // directory named name, reading its file on first demand, and counts one
    // more load; the directory stays registered, empty and not valid, when
    // its file cannot be read. A directory whose load is still under way is
    // not handed out again: null, so a file cannot load itself.
    igDirectory* loadDirectory(const char* name);
    // Reads file's _name from the relative folder, the absolute folder, then
    // as given, until one gives entries; file itself.
    igDirectory* readDirectoryFile(class igIGBFile* file);
    // The post-read step for the directory named name: marks it compatible.
    void applySceneInfo(const char* name);

    // Appends the memory type name with its alignment; duplicates are kept.
    void registerMemoryType(const char* name, int32_t alignment);
    int32_t getMemoryTypeCount() const;

    // The resource manager of the running kit, or null while it is down.
    static igResource* getCore();
    // Set by the kit's start-up and shutdown.
    static void setCore(igResource* manager);

    // The directories it knows forget their manager, which they point at
    // without counting: none may call back into a manager being destroyed.
    void userDestruct() override;

    igDirectory* _imageDirectory = nullptr;
    igDirectoryList* _directoryList = nullptr; // created with the manager
    const char* _relativeFilePath = nullptr; // first folder tried when loading
    const char* _absoluteFilePath = nullptr; // second folder tried
    bool _asyncLoadState = false;
    igQueue* _loadQueue = nullptr; // asynchronous loading is not used: stays null
    igThread* _loadThread = nullptr; // likewise
    bool _autoCompatibility = true;
    igStringObjectList* _alignmentStrings = nullptr; // memory-type names
    igIntList* _alignmentValues = nullptr; // their alignments, same order
    bool _postProcessAsyncronousFilesState = true;

private:
    // Not a field. The directories of _directoryList by name, each name's in
    // list order, so a lookup costs the same with 20,000 names as with 2.
    std::unordered_map<std::string, std::vector<igDirectory*>> _byName;
};
