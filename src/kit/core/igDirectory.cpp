/*
 * Looks up a directory's entries by name and keeps the references between them consistent.
 * findEntry is the common base: findRef, findObject and resolveEntry start from its result and
 * differ in which entry types they accept. replaceReference and makeConcrete instead walk the
 * whole entry list and act on the objects the entries hold. Infos sit in a separate list with a
 * pointer back to their directory, and external directories are unloaded through the managing
 * resource when the directory is destroyed.
 */
#include "kit/core/igDirectory.h"

#include "kit/core/KitFields.h"
#include "kit/core/igResourceManager.h"

#include <algorithm>
#include <cstring>

namespace {

void declareInfoFields()
{
    igMetaObject* cls = igInfo::_Meta;
    // Uncounted because the directory's _infoList already counts its infos; a counted pointer back
    // would form a cycle that keeps both alive.
    kit::appendObjectRef(cls, "_directory", IG_OFFSET(igInfo, _directory), igDirectory::getClassMeta(),
        { .counted = false, .stored = false });
    kit::appendField<igBoolMetaField>(cls, "_resolveState", IG_OFFSET(igInfo, _resolveState))->setDefault32(1);
}

void declareDirectoryFields()
{
    using D = igDirectory;
    igMetaObject* cls = D::_Meta;
    kit::appendField<igStringMetaField>(cls, "_name", IG_OFFSET(D, _name));
    kit::appendObjectRef(cls, "_externalDirectoryList", IG_OFFSET(D, _externalDirectoryList),
        igDirectoryList::getClassMeta(), { .construct = true });
    kit::appendObjectRef(cls, "_infoList", IG_OFFSET(D, _infoList), igInfoList::getClassMeta(), { .construct = true });
    // Uncounted: a directory does not keep its manager alive.
    kit::appendObjectRef(
        cls, "_managingResource", IG_OFFSET(D, _managingResource), igResource::getClassMeta(), { .counted = false });
    kit::appendField<igBoolMetaField>(cls, "_loadPendingState", IG_OFFSET(D, _loadPendingState));
    kit::appendField<igBoolMetaField>(cls, "_validState", IG_OFFSET(D, _validState))->setDefault32(1);
    kit::appendField<igBoolMetaField>(cls, "_compatibleState", IG_OFFSET(D, _compatibleState));
    kit::appendField<igIntMetaField>(cls, "_loadedRefCount", IG_OFFSET(D, _loadedRefCount));
    kit::appendObjectRef(
        cls, "_metaFieldPerObjectIndices", IG_OFFSET(D, _metaFieldPerObjectIndices), igShortListList::getClassMeta());
    kit::appendField<igBoolMetaField>(cls, "_concreteState", IG_OFFSET(D, _concreteState));
}

// The classes a directory's content and its manager are made of.
void registerDirectoryClasses()
{
    igDirEntry::getClassMeta();
    igObjectDirEntry::getClassMeta();
    igMemoryDirEntry::getClassMeta();
    igExternalDirEntry::getClassMeta();
    igExternalIndexedEntry::getClassMeta();
    igExternalInfoEntry::getClassMeta();
    igInfo::getClassMeta();
    igInfoList::getClassMeta();
    igDirectoryList::getClassMeta();
    igShortListList::getClassMeta();
    igResource::getClassMeta();
}

// Gives null both for a null entry and for one of another type, so callers can pass a look-up
// result straight in and test once.
igObjectDirEntry* asObjectEntry(igDirEntry* entry)
{
    return entry != nullptr && entry->isOfType(igObjectDirEntry::getClassMeta()) ? static_cast<igObjectDirEntry*>(entry)
                                                                                 : nullptr;
}

} // namespace

IG_DEFINE_CLASS(igInfo, igNamedObject, false, &declareInfoFields, nullptr, nullptr)
IG_DEFINE_CLASS(igInfoList, igObjectList, false, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igDirectoryList, igObjectList, false, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igDirectory, igObjectList, false, &declareDirectoryFields, &registerDirectoryClasses, nullptr)

uint64_t igInfo::getFieldValue(const char* name)
{
    if (name == nullptr)
        return 0;
    // The search uses the object's actual class, so fields added by a class derived from igInfo
    // are found too.
    igMetaField* field = _meta->findField(name);
    if (field == nullptr)
        return 0;
    // The field's raw bytes are copied over a zeroed value, at most 8 of them. Narrow signed
    // fields are not sign-extended: on a little-endian machine a 4-byte -1 reads as 4294967295. A
    // result of 0 can also mean a null name or an unknown field.
    uint64_t value = 0;
    std::memcpy(
        &value, reinterpret_cast<const char*>(this) + field->_offset, std::min<size_t>(field->getSize(), sizeof value));
    return value;
}

igMetaObject* igInfoList::getElementMeta()
{
    return igInfo::getClassMeta();
}

igMetaObject* igDirectoryList::getElementMeta()
{
    return igDirectory::getClassMeta();
}

// The base entry class, so that object, memory and external entries can share one list.
igMetaObject* igDirectory::getElementMeta()
{
    return igDirEntry::getClassMeta();
}

// Assigns through the field descriptor instead of writing _name directly, leaving the handling of
// the old and new string to the string field type.
void igDirectory::setName(const char* name)
{
    static_cast<igStringMetaField*>(getClassMeta()->findField("_name"))->assign(this, name);
}

igDirEntry* igDirectory::findEntry(const char* name) const
{
    return static_cast<igDirEntry*>(findByStringField(igDirEntry::getClassMeta()->findField("_name"), name));
}

// The entry's type is not checked, so the result may be an object or a raw memory block. Null
// means no such entry or an entry with nothing in it.
void* igDirectory::findRef(const char* name) const
{
    igDirEntry* entry = findEntry(name);
    return entry != nullptr ? entry->_ref : nullptr;
}

igObject* igDirectory::findObject(const char* name) const
{
    // Only the entry findEntry returns is considered; if that one is not an object entry, the
    // result is null.
    igObjectDirEntry* entry = asObjectEntry(findEntry(name));
    return entry != nullptr ? entry->getObject() : nullptr;
}

igInfo* igDirectory::findInfo(const char* name) const
{
    if (_infoList == nullptr)
        return nullptr;
    return static_cast<igInfo*>(_infoList->findByStringField(igInfo::getClassMeta()->findField("_name"), name));
}

bool igDirectory::resolveEntry(igExternalDirEntry* entry)
{
    if (entry == nullptr)
        return false;
    igDirEntry* found = nullptr;
    // A name takes precedence over the index. If the name is not found, the index is not tried,
    // even when it is in range.
    if (entry->_entryName != nullptr) {
        found = findEntry(entry->_entryName);
    } else if (entry->_entryIndex >= 0 && entry->_entryIndex < _count) {
        found = getEntry(entry->_entryIndex);
    }
    // An external entry counts its referent, so it can only take over an
    // object: counting a raw memory block would write into the block.
    if (found == nullptr || found->isOfType(igMemoryDirEntry::getClassMeta()))
        return false;
    entry->setRef(found->_ref);
    // A matching entry that holds nothing itself still counts as unresolved.
    return entry->_ref != nullptr;
}

void igDirectory::addInfo(igInfo* info)
{
    if (info == nullptr || _infoList == nullptr)
        return;
    _infoList->append(info);
    info->_directory = this;
}

// Takes over one reference to each argument and releases both at the end, whether or not anything
// was replaced; a caller that still needs either object must hold its own. The search goes one
// level deep: the entries themselves and the reference fields of the objects they hold. One entry
// holding oldObject plus two fields of another entry's object pointing to it give 3.
int igDirectory::replaceReference(igObject* oldObject, igObject* newObject)
{
    int replaced = 0;
    if (oldObject != nullptr) {
        // Held across the scan so that each field can be tested by type; types derived from
        // igObjectRefMetaField match too.
        igMetaObject* referenceType = igObjectRefMetaField::getClassMeta();
        // igObject's own fields (its class and counts) are never scene references.
        const int firstOwnField = igObject::getClassMeta()->getFieldCount();
        for (int32_t i = 0; i < _count; ++i) {
            igDirEntry* entry = getEntry(i);
            if (entry == nullptr)
                continue;
            if (entry->_ref == oldObject) {
                entry->setRef(newObject);
                ++replaced;
            }
            // Only object entries are looked into: a memory block has no class to list its fields.
            igObjectDirEntry* objectEntry = asObjectEntry(entry);
            igObject* referent = objectEntry != nullptr ? objectEntry->getObject() : nullptr;
            if (referent == nullptr)
                continue;
            igMetaObject* cls = referent->_meta;
            for (int f = firstOwnField; f < cls->getFieldCount(); ++f) {
                igMetaField* field = cls->getField(f);
                if (!field->isOfType(referenceType))
                    continue;
                auto* reference = static_cast<igObjectRefMetaField*>(field);
                if (reference->objectIn(referent) == oldObject) {
                    // Assigning through the field lets it apply its own counting rule, since some
                    // reference fields are uncounted.
                    reference->assign(referent, newObject);
                    ++replaced;
                }
            }
        }
    }
    // Released only after the scan, so oldObject stays alive while its address is being compared
    // and its other references are dropped.
    igRelease(oldObject);
    igRelease(newObject);
    return replaced;
}

// Calls onLoaded on the objects whose entry type has an abstract proxy, passing that type. The
// work is done once per directory: entries added after _concreteState is set are not visited by a
// later call.
void igDirectory::makeConcrete()
{
    if (_concreteState)
        return;
    for (int32_t i = 0; i < _count; ++i) {
        igObjectDirEntry* entry = asObjectEntry(getEntry(i));
        if (entry == nullptr || entry->_typeMeta == nullptr || entry->_typeMeta->_abstractProxy == nullptr)
            continue;
        if (igObject* referent = entry->getObject())
            referent->onLoaded(entry->_typeMeta);
    }
    _concreteState = true;
}

void igDirectory::userDestruct()
{
    // Without a manager there is nobody to ask for the unloading.
    if (_managingResource == nullptr || _externalDirectoryList == nullptr)
        return;
    for (int32_t i = 0; i < _externalDirectoryList->getCount(); ++i) {
        auto* external = static_cast<igDirectory*>(_externalDirectoryList->get(i));
        // Unloading goes by name, so an external directory without one is skipped.
        if (external != nullptr && external->_name != nullptr)
            _managingResource->unloadDirectory(external->_name);
    }
}
