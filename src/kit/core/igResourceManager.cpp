/*
 * Manages the loaded directories of a resource object and a table of named memory alignments. A
 * directory sits in _directoryList, which holds a counted reference, and, if it has a name, in
 * _byName, which holds bare pointers for lookup. addDirectory fills both and unloadDirectory must
 * empty both together, or the lookup would return a dead pointer. The image directory is made on
 * first request and carries an extra reference in its own member. One resource object can be
 * installed as the core one for the whole program.
 */
#include "kit/core/igResourceManager.h"

#include "kit/core/KitFields.h"
#include "kit/core/igDataList.h"
#include "kit/core/igQueue.h"
#include "kit/core/igThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Not counted: whoever installs a resource object must keep it alive for as long as it is set
// here.
igResource* gCoreResource = nullptr;

void declareResourceFields()
{
    using R = igResource;
    igMetaObject* cls = R::_Meta;
    kit::appendObjectRef(cls, "_imageDirectory", IG_OFFSET(R, _imageDirectory), igDirectory::getClassMeta());
    // Constructed with the object, which is why addDirectory uses the list without a null check.
    // The alignment lists lack this flag and stay null until registerMemoryType needs them.
    kit::appendObjectRef(cls, "_directoryList", IG_OFFSET(R, _directoryList), igDirectoryList::getClassMeta(),
        { .construct = true, .stored = false });
    kit::appendField<igStringMetaField>(cls, "_relativeFilePath", IG_OFFSET(R, _relativeFilePath));
    kit::appendField<igStringMetaField>(cls, "_absoluteFilePath", IG_OFFSET(R, _absoluteFilePath));
    kit::appendField<igBoolMetaField>(cls, "_asyncLoadState", IG_OFFSET(R, _asyncLoadState));
    kit::appendObjectRef(cls, "_loadQueue", IG_OFFSET(R, _loadQueue), igQueue::getClassMeta());
    kit::appendObjectRef(cls, "_loadThread", IG_OFFSET(R, _loadThread), igThread::getClassMeta());
    kit::appendField<igBoolMetaField>(cls, "_autoCompatibility", IG_OFFSET(R, _autoCompatibility))->setDefault32(1);
    kit::appendObjectRef(cls, "_alignmentStrings", IG_OFFSET(R, _alignmentStrings), igStringObjectList::getClassMeta(),
        { .stored = false });
    kit::appendObjectRef(
        cls, "_alignmentValues", IG_OFFSET(R, _alignmentValues), igIntList::getClassMeta(), { .stored = false });
    kit::appendField<igBoolMetaField>(
        cls, "_postProcessAsyncronousFilesState", IG_OFFSET(R, _postProcessAsyncronousFilesState))
        ->setDefault32(1);
}

void registerResourceClasses()
{
    igDirectory::getClassMeta();
    igDirectoryList::getClassMeta();
    igQueue::getClassMeta();
    igThread::getClassMeta();
    igStringObjectList::getClassMeta();
    igIntList::getClassMeta();
}

} // namespace

IG_DEFINE_CLASS(igResource, igObject, false, &declareResourceFields, &registerResourceClasses, nullptr)

igDirectory* igResource::findDirectory(const char* name)
{
    if (name == nullptr)
        return nullptr;
    igDirectory* found = nullptr;
    // Asking for the image directory creates it when there is none, unlike other names, which give
    // null when unknown.
    if (std::strcmp(name, kImageDirectoryName) == 0) {
        found = getImageDirectory();
    } else if (auto named = _byName.find(name); named != _byName.end()) {
        // Several directories may share a name; the one added first wins. The vector has an
        // element because unloadDirectory erases an entry as soon as it runs empty.
        found = named->second.front();
    }
    // The caller receives a reference of its own and must release it.
    igAddRef(found);
    return found;
}

// The index uses the name held at this moment, so the name must be set beforehand. A directory
// without one is listed but cannot be found by name.
void igResource::addDirectory(igDirectory* directory)
{
    if (directory == nullptr)
        return;
    _directoryList->append(directory);
    if (directory->_name != nullptr)
        _byName[directory->_name].push_back(directory);
}

void igResource::unloadDirectory(const char* name)
{
    igDirectory* directory = findDirectory(name);
    if (directory == nullptr)
        return;
    // The test sees the count before the decrement: 2 becomes 1 and the directory stays, 1 becomes
    // 0 and it is taken out.
    if (directory->_loadedRefCount-- <= 1) {
        auto named = _byName.find(name);
        if (named != _byName.end()) {
            std::vector<igDirectory*>& same = named->second;
            // Matches the pointer and not just the name, so another directory of the same name
            // stays findable.
            if (auto at = std::find(same.begin(), same.end(), directory); at != same.end())
                same.erase(at);
            if (same.empty())
                _byName.erase(named);
        }
        for (int32_t i = 0; i < _directoryList->getCount(); ++i) {
            if (_directoryList->get(i) == directory) {
                _directoryList->removePointer(i);
                // The list's reference goes with the slot; removePointer
                // leaves the slot after the new last element cleared.
                directory->release();
                break;
            }
        }
        // This member holds the reference from creation, separate from the list's. Clearing it
        // makes the next getImageDirectory build a fresh one.
        if (directory == _imageDirectory) {
            _imageDirectory->release();
            _imageDirectory = nullptr;
        }
    }
    // Returns the reference taken by findDirectory, which kept the object alive through the
    // removal above. It comes last because the directory may be destroyed here.
    directory->release();
}

igDirectory* igResource::getImageDirectory()
{
    if (_imageDirectory == nullptr) {
        _imageDirectory = igDirectory::create();
        if (_imageDirectory == nullptr)
            return nullptr;
        // Naming comes before adding, since addDirectory files the directory under its name.
        _imageDirectory->setName(kImageDirectoryName);
        addDirectory(_imageDirectory);
    }
    std::fflush(stdout);
    return _imageDirectory;
}

// Names and alignments are parallel lists: each registration appends to both, so entry i of one
// belongs to entry i of the other. A repeated name is appended again, not replaced.
void igResource::registerMemoryType(const char* name, int32_t alignment)
{
    if (_alignmentStrings == nullptr) {
        _alignmentStrings = igStringObjectList::create();
        _alignmentValues = igIntList::create();
        if (_alignmentStrings == nullptr || _alignmentValues == nullptr)
            return;
    }
    igStringObj* text = igStringObj::create();
    text->set(name);
    _alignmentStrings->append(text);
    // The list keeps its own reference, so the one from creation is given up here.
    text->release();
    _alignmentValues->append(alignment);
}

int32_t igResource::getMemoryTypeCount() const
{
    return _alignmentStrings != nullptr ? _alignmentStrings->getCount() : 0;
}

// Directories can outlive this object through references held elsewhere, so those that point back
// to it have that pointer cleared. Directories managed by another object are left alone.
void igResource::userDestruct()
{
    _byName.clear();
    if (_directoryList == nullptr)
        return;
    for (int32_t i = 0; i < _directoryList->getCount(); ++i) {
        auto* directory = static_cast<igDirectory*>(_directoryList->get(i));
        if (directory != nullptr && directory->_managingResource == this)
            directory->_managingResource = nullptr;
    }
}

igResource* igResource::getCore()
{
    return gCoreResource;
}

void igResource::setCore(igResource* manager)
{
    gCoreResource = manager;
}
