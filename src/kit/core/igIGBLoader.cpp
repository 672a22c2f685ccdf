// Loading scene files by name: the resource manager's directory loading and
// the resolution of external directory entries. A directory is loaded once
// and counted; an external entry first asks the directory of its name, then
// reads that file on its own. A directory whose load is under way is never
// loaded again from inside that load, so files that name each other (or
// themselves) fail instead of recursing; a file whose read failed is not
// read again within the same load.
//
// Runs on the thread that owns the kit's object graph.
#include "kit/core/igIGBFile.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igReport.h"
#include "kit/core/igResourceManager.h"

#include <string>

namespace {

// Joined paths are built in a buffer of this size; a longer one is taken as
// not found.
constexpr size_t kPathCapacity = 2048;

// One process-wide switch: the report handler may silence the warning of an
// unresolved external entry for the rest of the run.
bool gUnresolvedWarningEnabled = true;

bool readJoined(igIGBFile* file, const char* folder, const char* name)
{
    std::string path = folder != nullptr && folder[0] != '\0' ? std::string(folder) + "/" + name : std::string(name);
    if (path.size() >= kPathCapacity)
        return false;
    return file->readFile(path.c_str()) > 0;
}

void assignString(igObject* object, const char* field, const char* text)
{
    static_cast<igStringMetaField*>(object->_meta->findField(field))->assign(object, text);
}

// Reads the entry's directory file on its own (not registered with the
// manager) and takes the entry of its name, or the file's "root".
bool loadFromFile(igExternalDirEntry* entry, igIGBUserLoadFunction userLoad)
{
    const char* name = entry->_directoryName;
    if (name == nullptr)
        return false;
    // The names are tried as given and beside the referring file.
    std::string tried = std::string(entry->_externalFilePath != nullptr ? entry->_externalFilePath : "") + '\n' + name;
    if (kit::failedEarlierInThisLoad(tried.c_str()))
        return false;
    igIGBFile* file = igIGBFile::createInPool(entry->getMemoryPool());
    if (file == nullptr)
        return false;
    file->_userLoadFunction = userLoad;
    if (file->readFile(name) == 0 && entry->_externalFilePath != nullptr)
        readJoined(file, entry->_externalFilePath, name);
    if (!file->_validState)
        kit::rememberFailedInThisLoad(tried.c_str());
    igObject* found = file->_validState ? file->findObject(entry->_entryName) : nullptr;
    if (found == nullptr && file->_validState)
        found = file->findObject("root");
    entry->setRef(found);
    file->release();
    return entry->_ref != nullptr;
}

bool loadThroughResource(igExternalDirEntry* entry, igIGBUserLoadFunction userLoad)
{
    igResource* manager = igResource::getCore();
    if (manager == nullptr || entry->_directoryName == nullptr)
        return false;
    igDirectory* directory = manager->findDirectory(entry->_directoryName);
    if (directory == nullptr) {
        directory = igDirectory::createInPool(entry->getMemoryPool());
        if (directory == nullptr)
            return false;
        directory->setName(entry->_directoryName);
        manager->addDirectory(directory);
    }
    // A directory still loading is the one that asks: no answer from it.
    if (directory->_loadPendingState) {
        directory->release();
        return false;
    }
    // An answer the directory already holds (a file's entry or a copy made
    // below) is taken as it is.
    if (directory->resolveEntry(entry)) {
        directory->release();
        return true;
    }
    loadFromFile(entry, userLoad);
    if (entry->_ref == nullptr && userLoad != nullptr)
        userLoad(entry);
    if (entry->_ref == nullptr) {
        directory->release();
        return false;
    }
    // Remember the answer in the manager's directory, so the next lookup of
    // this directory and entry name reads no file.
    auto* copy = igExternalDirEntry::createInPool(entry->getMemoryPool());
    if (copy != nullptr) {
        assignString(copy, "_directoryName", entry->_directoryName);
        assignString(copy, "_entryName", entry->_entryName);
        assignString(copy, "_externalFilePath", entry->_externalFilePath);
        copy->_entryIndex = entry->_entryIndex;
        copy->setName(entry->_entryName);
        copy->_refType = igDirEntry::kExternalRef;
        copy->setRef(entry->_ref);
        copy->_index = directory->_count;
        directory->append(copy);
        copy->release();
    }
    directory->release();
    return true;
}

} // namespace

void kit::resolveExternalEntry(igExternalDirEntry* entry, igIGBFile* file)
{
    assignString(entry, "_externalFilePath", file->_basePath != nullptr ? file->_basePath : "");
    loadThroughResource(entry, file->_userLoadFunction);
    if (entry->_ref == nullptr && gUnresolvedWarningEnabled) {
        int answer
            = igReportWarning("igIGBFile::readFile() - External Entry \"%s\" failed to load with base path (\"%s\")\n",
                entry->_entryName != nullptr ? entry->_entryName : "", entry->_externalFilePath);
        if (answer == IG_REPORT_SILENCE)
            gUnresolvedWarningEnabled = false;
    }
}

igDirectory* igResource::loadDirectory(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (igDirectory* found = findDirectory(name)) {
        bool loading = found->_loadPendingState;
        found->release();
        if (loading)
            return nullptr;
        ++found->_loadedRefCount;
        return found;
    }
    igIGBFile* file = igIGBFile::create();
    if (file == nullptr)
        return nullptr;
    file->_validState = false;
    file->_loadPendingState = true;
    file->setName(name);
    file->_managingResource = this;
    file->_loadedRefCount = 1;
    addDirectory(file);
    readDirectoryFile(file);
    file->_loadPendingState = false;
    file->release();
    return file;
}

igDirectory* igResource::readDirectoryFile(igIGBFile* file)
{
    if (file == nullptr || file->_name == nullptr)
        return file;
    std::string name = file->_name;
    if (_relativeFilePath != nullptr && _relativeFilePath[0] != '\0'
        && readJoined(file, _relativeFilePath, name.c_str()))
        return file;
    if (_absoluteFilePath != nullptr && _absoluteFilePath[0] != '\0'
        && readJoined(file, _absoluteFilePath, name.c_str()))
        return file;
    readJoined(file, nullptr, name.c_str());
    return file;
}

void igResource::applySceneInfo(const char* name)
{
    if (!_autoCompatibility)
        return;
    if (igDirectory* directory = findDirectory(name)) {
        // No scene wrapper, scene info or node class is part of this kit, so
        // marking the directory is all there is to do.
        directory->_compatibleState = true;
        directory->release();
    }
}
