/*
 * Declares the fields of the directory entry classes to the kit's class system and implements how
 * entries take hold of their referents and let go of them. Each class definition hands over its
 * declaring function, which ties field names to member offsets and, for some, to defaults. Object
 * and external entries send setRef through one counting helper, and the null they pass at
 * destruction gives the reference back. Memory entries keep the plain store of igDirEntry and free
 * their block at destruction only if they own it.
 */
#include "kit/core/igDirectoryEntries.h"

#include "kit/core/KitFields.h"
#include "kit/core/igMalloc.h"
#include "kit/core/igMetaObject.h"

namespace {

void declareDirEntryFields()
{
    using E = igDirEntry;
    igMetaObject* cls = E::_Meta;
    // The default is passed as an unsigned bit pattern: -1 becomes 0xFFFFFFFF, which the int32_t
    // member reads back as -1. It has to agree with the member's initialiser in the class.
    kit::appendField<igIntMetaField>(cls, "_index", IG_OFFSET(E, _index), false)
        ->setDefault32(static_cast<uint32_t>(-1));
    kit::appendField<igEnumMetaField>(cls, "_resolveMethod", IG_OFFSET(E, _resolveMethod), false);
    kit::appendField<igEnumMetaField>(cls, "_refType", IG_OFFSET(E, _refType), false);
    kit::appendField<igRawRefMetaField>(cls, "_ref", IG_OFFSET(E, _ref), false);
}

// The referent of an object or external entry: a counted kit object.
void redeclareObjectRef(igMetaObject* cls)
{
    // igDirEntry declares _ref as a raw pointer. The redeclaration describes the same member,
    // hence the offset taken from igDirEntry, as an object reference, to agree with the counting
    // that setRef does in these classes.
    auto* ref = kit::redeclareField<igObjectRefMetaField>(cls, "_ref", IG_OFFSET(igDirEntry, _ref), false);
    ref->_metaObject = igObject::getClassMeta();
}

void declareObjectDirEntryFields()
{
    using E = igObjectDirEntry;
    igMetaObject* cls = E::_Meta;
    kit::appendObjectRef(cls, "_typeMeta", IG_OFFSET(E, _typeMeta), igMetaObject::getClassMeta(), { .stored = false });
    // The same text that setTypeMeta writes for a null class, so an entry never given a class and
    // one whose class was cleared read alike.
    kit::appendField<igStringMetaField>(cls, "_typeMetaName", IG_OFFSET(E, _typeMetaName), false)
        ->setDefaultString("NoMeta");
    kit::appendField<igIntMetaField>(cls, "_majorVersion", IG_OFFSET(E, _majorVersion), false);
    kit::appendField<igIntMetaField>(cls, "_minorVersion", IG_OFFSET(E, _minorVersion), false);
    redeclareObjectRef(cls);
    kit::appendField<igIntMetaField>(cls, "_typeMetaIndex", IG_OFFSET(E, _typeMetaIndex))
        ->setDefault32(static_cast<uint32_t>(-1));
}

void declareMemoryDirEntryFields()
{
    using E = igMemoryDirEntry;
    igMetaObject* cls = E::_Meta;
    kit::appendField<igIntMetaField>(cls, "_memSize", IG_OFFSET(E, _memSize));
    kit::appendField<igIntMetaField>(cls, "_memTypeSize", IG_OFFSET(E, _memTypeSize), false)
        ->setDefault32(static_cast<uint32_t>(-1));
    // An object reference takes its default only through reset method 2.
    auto* memType = kit::appendObjectRef(
        cls, "_memType", IG_OFFSET(E, _memType), igMetaField::getClassMeta(), { .stored = false });
    // The default is the shared prototype field of the character type, so an entry without an
    // explicit element type describes plain characters.
    memType->setDefaultObject(igCharMetaField::getClassMeta()->_typePrototype);
    memType->_resetMethod = 2;
    kit::appendField<igIntMetaField>(cls, "_memTypeIndex", IG_OFFSET(E, _memTypeIndex))
        ->setDefault32(static_cast<uint32_t>(-1));
    kit::appendField<igBoolMetaField>(cls, "_refCounted", IG_OFFSET(E, _refCounted))->setDefault32(1);
    kit::appendField<igIntMetaField>(cls, "_alignmentTypeIndex", IG_OFFSET(E, _alignmentTypeIndex))
        ->setDefault32(static_cast<uint32_t>(-1));
}

void declareExternalDirEntryFields()
{
    using E = igExternalDirEntry;
    igMetaObject* cls = E::_Meta;
    redeclareObjectRef(cls);
    kit::appendField<igStringMetaField>(cls, "_directoryName", IG_OFFSET(E, _directoryName))
        ->setDefaultString("Virozeviv");
    // The index counts only when the name is null, so an entry left with this default is looked up
    // by name.
    kit::appendField<igStringMetaField>(cls, "_entryName", IG_OFFSET(E, _entryName))->setDefaultString("default");
    kit::appendField<igIntMetaField>(cls, "_entryIndex", IG_OFFSET(E, _entryIndex));
    kit::appendField<igStringMetaField>(cls, "_externalFilePath", IG_OFFSET(E, _externalFilePath), false)
        ->setDefaultString("");
}

void declareExternalIndexedEntryFields()
{
    using E = igExternalIndexedEntry;
    // _ref is not redeclared here or in igExternalInfoEntry: both inherit the plain setRef, so
    // their referent is not counted and must stay described as a raw pointer.
    igMetaObject* cls = E::_Meta;
    igMetaObject* classOfClasses = igMetaObject::getClassMeta();
    kit::appendField<igIntMetaField>(cls, "_directoryIndex", IG_OFFSET(E, _directoryIndex));
    kit::appendField<igIntMetaField>(cls, "_entryIndex", IG_OFFSET(E, _entryIndex));
    kit::appendObjectRef(cls, "_entryType", IG_OFFSET(E, _entryType), classOfClasses);
    kit::appendField<igIntMetaField>(cls, "_entryTypeIndex", IG_OFFSET(E, _entryTypeIndex))
        ->setDefault32(static_cast<uint32_t>(-1));
    kit::appendObjectRef(cls, "_objectType", IG_OFFSET(E, _objectType), classOfClasses);
    kit::appendField<igIntMetaField>(cls, "_objectTypeIndex", IG_OFFSET(E, _objectTypeIndex))
        ->setDefault32(static_cast<uint32_t>(-1));
}

void declareExternalInfoEntryFields()
{
    using E = igExternalInfoEntry;
    igMetaObject* cls = E::_Meta;
    kit::appendField<igStringMetaField>(cls, "_key", IG_OFFSET(E, _key));
    kit::appendField<igIntMetaField>(cls, "_directoryIndex", IG_OFFSET(E, _directoryIndex))
        ->setDefault32(static_cast<uint32_t>(-1));
    kit::appendField<igStringMetaField>(cls, "_infoName", IG_OFFSET(E, _infoName));
}

// Stores a counted reference to referent in slot.
void storeCounted(void*& slot, void* referent)
{
    auto* object = static_cast<igObject*>(referent);
    // The new reference is taken before the old one is dropped. When slot already holds the same
    // object with a count of 1, the count goes 1, 2, 1; the other order would reach 0 and destroy
    // the object about to be stored.
    igAddRef(object);
    igRelease(static_cast<igObject*>(slot));
    slot = object;
}

} // namespace

IG_DEFINE_CLASS(igDirEntry, igNamedObject, false, &declareDirEntryFields, nullptr, nullptr)
IG_DEFINE_CLASS(igObjectDirEntry, igDirEntry, false, &declareObjectDirEntryFields, nullptr, nullptr)
IG_DEFINE_CLASS(igMemoryDirEntry, igDirEntry, false, &declareMemoryDirEntryFields, nullptr, nullptr)
IG_DEFINE_CLASS(igExternalDirEntry, igDirEntry, false, &declareExternalDirEntryFields, nullptr, nullptr)
IG_DEFINE_CLASS(igExternalIndexedEntry, igDirEntry, false, &declareExternalIndexedEntryFields, nullptr, nullptr)
IG_DEFINE_CLASS(igExternalInfoEntry, igDirEntry, false, &declareExternalInfoEntryFields, nullptr, nullptr)

void igDirEntry::userConstruct()
{
    setName(nullptr);
}

void igObjectDirEntry::setRef(void* referent)
{
    storeCounted(_ref, referent);
}

void igObjectDirEntry::setTypeMeta(igMetaObject* cls)
{
    // Adding before releasing keeps cls alive when it is the class already held.
    igAddRef(cls);
    igRelease(_typeMeta);
    _typeMeta = cls;
    // The name is written through its reflected string field, not by a plain pointer store. The
    // lookup text must match the name declared in declareObjectDirEntryFields, because the result
    // is used without a test.
    auto* nameField = static_cast<igStringMetaField*>(_meta->findField("_typeMetaName"));
    nameField->assign(this, cls != nullptr ? cls->_name : "NoMeta");
}

void igMemoryDirEntry::userDestruct()
{
    if (!_ownsBlock || _ref == nullptr)
        return;
    if (_blockCountsObjects) {
        // The references live inside the block, so they are released before it is freed. Their
        // number comes from the block's allocated size, not from _memSize: 24 bytes with 8-byte
        // pointers give 3 releases.
        auto** elements = static_cast<igObject**>(_ref);
        size_t count = igGetMemorySize(_ref) / sizeof(igObject*);
        for (size_t i = 0; i < count; ++i)
            igRelease(elements[i]);
    }
    free(_ref);
    // Clearing both members makes a second call return at the first test instead of freeing the
    // block again.
    _ref = nullptr;
    _ownsBlock = false;
}

void igExternalDirEntry::setRef(void* referent)
{
    storeCounted(_ref, referent);
}

void igExternalDirEntry::userConstruct()
{
    igDirEntry::userConstruct();
    // Set after the base step, so that a new external entry is marked for external resolution
    // before a reader fills in its names.
    _resolveMethod = kResolveExternal;
    _refType = kExternalRef;
}
