// The entries of a kit directory: each names one referent of a scene file.
// igObjectDirEntry holds a kit object, igMemoryDirEntry a raw memory block,
// and the three external entries point into other files (by directory and
// entry name or index, by position in the file's external-directory list, or
// by a field of a named info there). Object and external entries keep a
// counted reference to their referent; the others only point.
//
// The reading hooks do nothing here: the scene-file reader overrides them.
// Entries belong to the thread that owns the kit's object graph.
#pragma once

#include "kit/core/igStringObj.h"

class igDirectory;

class igDirEntry : public igNamedObject {
    IG_DECLARE_CLASS(igDirEntry)

    // The kind of referent in _refType.
    enum RefType : int32_t { kExternalRef = 0, kMemoryRef = 1, kObjectRef = 2 };
    // _resolveMethod of the external entries.
    static constexpr int32_t kResolveExternal = 2;

    // Stores the referent (plain store; counted in object and external entries).
    virtual void setRef(void* referent) { _ref = referent; }
    // The reader's passes over each entry of the file being read.
    virtual void createRef(igDirectory*) { }
    virtual void linkExternal(igDirectory*) { }
    virtual void readRefV3(igDirectory*) { }
    virtual void readRef(igDirectory*) { }
    virtual void readMemory(igDirectory*) { }
    virtual void fixupRef(igDirectory*) { }

    void userConstruct() override;

    int32_t _index = -1; // position in the directory where it is recorded
    int32_t _resolveMethod = 0;
    int32_t _refType = kExternalRef;
    void* _ref = nullptr;
};

// Holds its object by a counted reference.
class igObjectDirEntry : public igDirEntry {
    IG_DECLARE_CLASS(igObjectDirEntry)

    void setRef(void* referent) override;
    igObject* getObject() const { return static_cast<igObject*>(_ref); }
    // Keeps a counted reference to cls and names it ("NoMeta" for null).
    void setTypeMeta(igMetaObject* cls);

    void userDestruct() override { setRef(nullptr); }

    igMetaObject* _typeMeta = nullptr; // the referent's class as stored
    const char* _typeMetaName = nullptr;
    int32_t _majorVersion = 0;
    int32_t _minorVersion = 0;
    int32_t _typeMetaIndex = -1; // in the file's class table
};

class igMemoryDirEntry : public igDirEntry {
    IG_DECLARE_CLASS(igMemoryDirEntry)

    int32_t _memSize = 0; // bytes
    int32_t _memTypeSize = -1;
    igMetaField* _memType = nullptr; // element type; characters by default
    int32_t _memTypeIndex = -1; // in the file's table of field types
    bool _refCounted = true; // object references in the block hold references
    int32_t _alignmentTypeIndex = -1; // in the file's table of memory alignments

    // Not fields. Set by the scene-file reader: whether the entry frees its
    // block (no field of a loaded object took it over), and whether the
    // block holds counted object references the entry then releases.
    bool _ownsBlock = false;
    bool _blockCountsObjects = false;

    void userDestruct() override;
};

// A referent by directory name and entry name (or index), resolved through
// the kit's resource manager.
class igExternalDirEntry : public igDirEntry {
    IG_DECLARE_CLASS(igExternalDirEntry)

    void setRef(void* referent) override;

    void userConstruct() override;
    void userDestruct() override { setRef(nullptr); }

    const char* _directoryName = nullptr;
    const char* _entryName = nullptr;
    int32_t _entryIndex = 0; // used when _entryName is null
    const char* _externalFilePath = nullptr; // folder of the referring file
};

// A referent by position in the reading file's external-directory list.
class igExternalIndexedEntry : public igDirEntry {
    IG_DECLARE_CLASS(igExternalIndexedEntry)

    int32_t _directoryIndex = 0;
    int32_t _entryIndex = 0;
    igMetaObject* _entryType = nullptr;
    int32_t _entryTypeIndex = -1;
    igMetaObject* _objectType = nullptr;
    int32_t _objectTypeIndex = -1;
};

// A referent given by the field _key of the info _infoName in an external
// directory.
class igExternalInfoEntry : public igDirEntry {
    IG_DECLARE_CLASS(igExternalInfoEntry)

    const char* _key = nullptr;
    int32_t _directoryIndex = -1;
    const char* _infoName = nullptr;
};
