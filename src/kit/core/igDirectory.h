// igDirectory: the table of what one scene file holds, an object list of
// entries in file order, with the directories loaded for its external
// references and its infos (named objects describing the content). The
// scene-file reader fills it; the resource manager keeps loaded directories
// by name. Lookups by name answer the first match in directory order.
//
// Directories belong to the thread that owns the kit's object graph.
#pragma once

#include "kit/core/igDirectoryEntries.h"
#include "kit/core/igObjectList.h"

#include <cstdint>

class igDirectory;
class igResource;

// A named side object of a directory. getFieldValue answers the value of one
// of its fields by name, which external info entries take as their referent.
class igInfo : public igNamedObject {
    IG_DECLARE_CLASS(igInfo)

    // The value of the field called name: its bytes (at most 8), zero-extended;
    // 0 for a null name or when no field has it.
    virtual uint64_t getFieldValue(const char* name);

    igDirectory* _directory = nullptr; // not counted
    bool _resolveState = true;
};

class igInfoList : public igObjectList {
    IG_DECLARE_CLASS(igInfoList)
    igMetaObject* getElementMeta() override;
};

class igDirectoryList : public igObjectList {
    IG_DECLARE_CLASS(igDirectoryList)
    igMetaObject* getElementMeta() override;
};

class igDirectory : public igObjectList {
    IG_DECLARE_CLASS(igDirectory)

    igMetaObject* getElementMeta() override;

    // Interns name as the directory's name.
    void setName(const char* name);
    igDirEntry* getEntry(int32_t index) const { return static_cast<igDirEntry*>(get(index)); }
    // The first entry named name (byte for byte); null for a null name.
    igDirEntry* findEntry(const char* name) const;
    void* findRef(const char* name) const;
    // The referent of the first entry named name when that is an object entry.
    igObject* findObject(const char* name) const;
    igInfo* findInfo(const char* name) const;
    // Gives entry the referent of the entry it names (by _entryName, or by
    // _entryIndex when it has no name); true when a referent was set. A
    // memory entry is never taken: external entries hold objects only.
    virtual bool resolveEntry(igExternalDirEntry* entry);
    // Appends info (counted) and makes this its directory.
    void addInfo(igInfo* info);
    // Gives every entry referring to oldObject, and every object-reference
    // field holding it in the objects of object entries, newObject instead.
    // Takes over one reference to each; the number of replacements.
    int replaceReference(igObject* oldObject, igObject* newObject);
    // Once per directory: objects stored under an abstract class turn into
    // their concrete form (igObject::onLoaded with the stored class).
    void makeConcrete();

    void userDestruct() override;

    const char* _name = nullptr;
    igDirectoryList* _externalDirectoryList = nullptr; // created with the directory
    igInfoList* _infoList = nullptr; // created with the directory
    igResource* _managingResource = nullptr; // not counted
    bool _loadPendingState = false;
    bool _validState = true;
    bool _compatibleState = false;
    int32_t _loadedRefCount = 0;
    igShortListList* _metaFieldPerObjectIndices = nullptr;
    bool _concreteState = false;
};
