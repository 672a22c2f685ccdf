/*
 * Describes the members of the class system's own classes by appending field descriptors to each
 * class's _Meta object. The public functions each fill one class; the helpers build a descriptor
 * for a name and byte offset, set its default and flags and append it, or swap an inherited
 * descriptor for a copy with another default. The _Meta pointers are read as the functions run, so
 * the classes have to exist beforehand, and a parent's fields have to be declared before a
 * subclass redeclares them.
 */
#include "kit/core/ClassSystemFields.h"

#include "kit/core/igInternalObjectList.h"
#include "kit/core/igRefMetaField.h"

namespace kit {

namespace {

// Bytes of the block a list made through its class starts with: 4 slots.
constexpr int kListInitialBytes = __internalObjectList::kInitialSlots * static_cast<int>(sizeof(void*));

// Callers finish the default and flags on the result and then append it themselves.
template <class FieldType> FieldType* declare(igMetaObject* cls, const char* name, int offset)
{
    return igDeclareField<FieldType>(cls, name, offset);
}

// The default goes through the unsigned 32-bit setter, so -1 is handed over as 0xFFFFFFFF with its
// bits unchanged.
void appendInt(igMetaObject* cls, const char* name, int offset, int32_t value, bool persistent = true)
{
    auto* field = declare<igIntMetaField>(cls, name, offset);
    field->setDefault32(static_cast<uint32_t>(value));
    field->_persistent = persistent;
    cls->appendField(field);
}

void appendBool(igMetaObject* cls, const char* name, int offset, bool value)
{
    auto* field = declare<igBoolMetaField>(cls, name, offset);
    // setDefault takes an address, so the flag is first turned into one byte holding exactly 1 or
    // 0.
    char stored = value ? 1 : 0;
    field->setDefault(&stored);
    cls->appendField(field);
}

void appendChar(igMetaObject* cls, const char* name, int offset, int8_t value)
{
    auto* field = declare<igCharMetaField>(cls, name, offset);
    field->setDefault(&value);
    cls->appendField(field);
}

// Leaves the default and the copy methods as the descriptor came; a raw field that needs another
// copy method is built by hand, as _externalEnumStorage is.
void appendRaw(igMetaObject* cls, const char* name, int offset, bool persistent)
{
    auto* field = declare<igRawRefMetaField>(cls, name, offset);
    field->_persistent = persistent;
    cls->appendField(field);
}

// An object reference the field does not count; copies share the target.
igObjectRefMetaField* appendUncounted(igMetaObject* cls, const char* name, int offset, igMetaObject* target)
{
    auto* field = declare<igObjectRefMetaField>(cls, name, offset);
    field->_metaObject = target;
    field->_refCounted = false;
    field->_shallowCopyMethod = 1;
    field->_deepCopyMethod = 1;
    cls->appendField(field);
    // Handed back so that the caller can still set the construct, destruct and persistent flags
    // after the append.
    return field;
}

// Re-declares an inherited field with a new default for a method number:
// the subclass gets its own copy, the parent's descriptor stays as it was.
void redeclareChar(igMetaObject* cls, const char* name, int8_t value)
{
    igMetaField* inherited = cls->findField(name);
    // A name that is not found leaves the class unchanged without any report, so a misspelt name
    // or a parent declared too late just keeps the old default.
    if (inherited == nullptr)
        return;
    // Looked up while the inherited descriptor is still in the list; the copy then takes the same
    // position and the field order does not change.
    int position = cls->findFieldPosition(inherited);
    auto* own = static_cast<igMetaField*>(inherited->clone(1));
    if (own == nullptr)
        return;
    own->setDefault(&value);
    cls->replaceField(position, own);
}

// Works because a bool default is a single byte, the width redeclareChar passes.
void redeclareBool(igMetaObject* cls, const char* name, bool value)
{
    redeclareChar(cls, name, value ? 1 : 0);
}

} // namespace

// The class object filled here is itself an igMetaObject, so the offsets describe the very object
// they are appended to. The id, index, run-time size, instance count and the proxy and function
// pointers are marked not persistent.
void declareMetaObjectFields()
{
    using M = igMetaObject;
    igMetaObject* cls = M::_Meta;
    appendInt(cls, "_id", IG_OFFSET(M, _id), -1, false);
    appendInt(cls, "_index", IG_OFFSET(M, _index), -1, false);
    appendInt(cls, "_majorVersion", IG_OFFSET(M, _majorVersion), 0);
    appendInt(cls, "_minorVersion", IG_OFFSET(M, _minorVersion), 0);
    appendBool(cls, "_volatile", IG_OFFSET(M, _volatile), false);
    appendBool(cls, "_persistent", IG_OFFSET(M, _persistent), true);
    appendBool(cls, "_abstractState", IG_OFFSET(M, _abstractState), false);
    cls->appendField(declare<igStringMetaField>(cls, "_name", IG_OFFSET(M, _name)));
    appendInt(cls, "_runTimeSize", IG_OFFSET(M, _runTimeSize), -1, false);
    appendInt(cls, "_validity", IG_OFFSET(M, _validity), 0);
    auto* fields = appendUncounted(cls, "_metaFields", IG_OFFSET(M, _metaFields), __internalObjectList::_Meta);
    // None of these references is counted, so the flags alone tell them apart: _metaFields is both
    // constructed and destructed through its field, _instances and _templateObject are only
    // destructed, and _children and _parent set neither flag.
    fields->_construct = true;
    fields->_destruct = true;
    appendInt(cls, "_instanceCount", IG_OFFSET(M, _instanceCount), 0, false);
    auto* instances = appendUncounted(cls, "_instances", IG_OFFSET(M, _instances), __internalObjectList::_Meta);
    instances->_destruct = true;
    instances->_persistent = false;
    appendUncounted(cls, "_children", IG_OFFSET(M, _children), __internalObjectList::_Meta);
    appendUncounted(cls, "_parent", IG_OFFSET(M, _parent), M::_Meta);
    appendRaw(cls, "_abstractProxy", IG_OFFSET(M, _abstractProxy), false);
    appendRaw(cls, "_writeProxy", IG_OFFSET(M, _writeProxy), false);
    auto* templateObject = appendUncounted(cls, "_templateObject", IG_OFFSET(M, _templateObject), igObject::_Meta);
    templateObject->_destruct = true;
    templateObject->_persistent = false;
    appendInt(cls, "_sizeofSize", IG_OFFSET(M, _sizeofSize), -1);
    appendRaw(cls, "_setupFunction", IG_OFFSET(M, _setupFunction), false);
    appendRaw(cls, "_cleanupFunction", IG_OFFSET(M, _cleanupFunction), false);
    appendRaw(cls, "_instanceFunction", IG_OFFSET(M, _instanceFunction), false);
    appendRaw(cls, "_getMetaObjectFunction", IG_OFFSET(M, _getMetaObjectFunction), false);
    auto* alignment = declare<igUnsignedShortMetaField>(cls, "_requiredAlignment", IG_OFFSET(M, _requiredAlignment));
    alignment->setDefault32(4);
    cls->appendField(alignment);
}

// Has to run before the memory and string functions, which redeclare _shallowCopyMethod and
// _resetMethod from the descriptors made here.
void declareMetaFieldFields()
{
    using F = igMetaField;
    igMetaObject* cls = F::_Meta;
    appendInt(cls, "_offset", IG_OFFSET(F, _offset), 0);
    cls->appendField(declare<igStringMetaField>(cls, "_fieldName", IG_OFFSET(F, _fieldName)));
    auto* typeIndex = declare<igShortMetaField>(cls, "_typeIndex", IG_OFFSET(F, _typeIndex));
    typeIndex->setDefault32(0xFFFF); // -1 in 16 bits
    cls->appendField(typeIndex);
    auto* internalIndex = declare<igShortMetaField>(cls, "_internalIndex", IG_OFFSET(F, _internalIndex));
    internalIndex->setDefault32(0xFFFF);
    cls->appendField(internalIndex);
    cls->appendField(declare<igUnsignedShortMetaField>(cls, "_size", IG_OFFSET(F, _size)));
    // Not counted and never cloned: a copied descriptor names the same class.
    appendUncounted(cls, "_parentMetaObject", IG_OFFSET(F, _parentMetaObject), igMetaObject::_Meta);
    // Not made with appendRaw, since the deep copy method changes too: 1, the number
    // appendUncounted uses for references whose copies share the target.
    auto* external = declare<igRawRefMetaField>(cls, "_externalEnumStorage", IG_OFFSET(F, _externalEnumStorage));
    external->_persistent = false;
    external->_deepCopyMethod = 1;
    cls->appendField(external);
    auto* defaults = declare<igMemoryRefMetaField>(cls, "_default", IG_OFFSET(F, _default));
    defaults->_destruct = true;
    defaults->_persistent = false;
    cls->appendField(defaults);
    appendChar(cls, "_resetMethod", IG_OFFSET(F, _resetMethod), 0);
    appendBool(cls, "_isRunTime", IG_OFFSET(F, _isRunTime), false);
    appendBool(cls, "_persistent", IG_OFFSET(F, _persistent), true);
    // The shallow default of 1 is replaced by 2 in the memory and string classes; the deep default
    // of 0 is not redeclared by either.
    appendChar(cls, "_shallowCopyMethod", IG_OFFSET(F, _shallowCopyMethod), 1);
    appendChar(cls, "_deepCopyMethod", IG_OFFSET(F, _deepCopyMethod), 0);
    appendChar(cls, "_constructCopyMethod", IG_OFFSET(F, _constructCopyMethod), 0);
    appendChar(cls, "_isAlikeExactlyMethod", IG_OFFSET(F, _isAlikeExactlyMethod), 0);
    appendChar(cls, "_isAlikeDeepMethod", IG_OFFSET(F, _isAlikeDeepMethod), 1);
    appendChar(cls, "_isAlikeShallowMethod", IG_OFFSET(F, _isAlikeShallowMethod), 2);
    appendRaw(cls, "_invarianceFunction", IG_OFFSET(F, _invarianceFunction), false);
}

// Has to run before declareStringMetaFieldFields, which redeclares _destruct.
void declareRefMetaFieldFields()
{
    igMetaObject* cls = igRefMetaField::_Meta;
    appendBool(cls, "_construct", IG_OFFSET(igRefMetaField, _construct), false);
    appendBool(cls, "_destruct", IG_OFFSET(igRefMetaField, _destruct), false);
}

void declareObjectRefMetaFieldFields()
{
    using F = igObjectRefMetaField;
    igMetaObject* cls = F::_Meta;
    appendUncounted(cls, "_metaObject", IG_OFFSET(F, _metaObject), igMetaObject::_Meta);
    // References count by default; appendUncounted clears this flag on the descriptors it makes.
    appendBool(cls, "_refCounted", IG_OFFSET(F, _refCounted), true);
}

void declareMemoryRefMetaFieldFields()
{
    using F = igMemoryRefMetaField;
    igMetaObject* cls = F::_Meta;
    // Redeclaring swaps an entry in place, so it adds no field; the appended ones are new to this
    // class.
    redeclareChar(cls, "_shallowCopyMethod", 2);
    appendInt(cls, "_memSize", IG_OFFSET(F, _memSize), 0);
    appendUncounted(cls, "_memType", IG_OFFSET(F, _memType), igMetaField::_Meta);
    appendBool(cls, "_releaseOnCopy", IG_OFFSET(F, _releaseOnCopy), true);
    appendBool(cls, "_releaseOnReset", IG_OFFSET(F, _releaseOnReset), true);
    // Keeps the one-byte width of the inherited member.
    redeclareChar(cls, "_resetMethod", 3);
    // The object, memory and string classes each declare a _refCounted of their own, because the
    // fields declared for igRefMetaField do not include one.
    appendBool(cls, "_refCounted", IG_OFFSET(F, _refCounted), true);
    appendInt(cls, "_alignmentType", IG_OFFSET(F, _alignmentType), -1);
}

void declareStringMetaFieldFields()
{
    using F = igStringMetaField;
    igMetaObject* cls = F::_Meta;
    redeclareChar(cls, "_shallowCopyMethod", 2);
    // Changes the default for strings alone; the descriptor in igRefMetaField keeps false, and so
    // do the object and memory classes.
    redeclareBool(cls, "_destruct", true);
    appendBool(cls, "_refCounted", IG_OFFSET(F, _refCounted), true);
}

void declareInternalObjectListFields()
{
    using L = __internalObjectList;
    igMetaObject* cls = L::_Meta;
    auto* data = declare<igMemoryRefMetaField>(cls, "_data", IG_OFFSET(L, _data));
    data->_construct = true;
    data->_destruct = true;
    // With 8-byte pointers the 4 slots come to 32 bytes; the size is in bytes, while _count below
    // starts at 0 entries.
    data->_memSize = kListInitialBytes;
    // The element type is the raw reference class's prototype. If that class does not exist yet
    // the type stays null instead of being read through a null pointer, so the class should be set
    // up first.
    data->_memType = igRawRefMetaField::_Meta != nullptr ? igRawRefMetaField::_Meta->_typePrototype : nullptr;
    data->_persistent = false;
    cls->appendField(data);
    appendInt(cls, "_count", IG_OFFSET(L, _count), 0);
}

} // namespace kit
