/*
 * Registers the test classes with the object model by hand. Each class macro is given a function
 * that describes the members to the class's _Meta: type, offset, default, and how the field is
 * reset, copied, constructed or destroyed. igTestThingChild passes no such function and so
 * declares no fields of its own. The destruction hooks write to a shared log that tests can read
 * back.
 */
#include "TestClasses.h"

#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringObj.h"

// Filled in by declareThingFields through the external argument. scratch() reads the offset from
// it, so it must not be called before the class is registered.
igMetaField* igTestThing::scratchField = nullptr;
// One log for all instances. The hooks only append, so entries pile up until a test clears it.
std::string igTestThing::destructionLog;
igMetaField* igTestLayout::runTimeInt = nullptr;
igMetaField* igTestLayout::runTimeDouble = nullptr;

namespace {

template <class FieldType>
FieldType* append(igMetaObject* cls, const char* name, int offset, igMetaField** external = nullptr)
{
    auto* field = igDeclareField<FieldType>(cls, name, offset, external);
    cls->appendField(field);
    return field;
}

igMetaField* objectPrototype()
{
    return igObjectRefMetaField::_Meta->_typePrototype;
}

void declareThingFields()
{
    using T = igTestThing;
    igMetaObject* cls = T::_Meta;
    auto* count = igDeclareField<igIntMetaField>(cls, "_count", IG_OFFSET(T, _count));
    // Defaults are set before appendField, here and for the other fields that have one. The append
    // helper has no room for that step, so these fields are declared and appended separately.
    count->setDefault32(7);
    cls->appendField(count);
    append<igFloatMetaField>(cls, "_weight", IG_OFFSET(T, _weight));
    append<igStringMetaField>(cls, "_label", IG_OFFSET(T, _label));
    append<igObjectRefMetaField>(cls, "_child", IG_OFFSET(T, _child))->_metaObject = igNamedObject::getClassMeta();
    auto* items = append<igMemoryRefMetaField>(cls, "_items", IG_OFFSET(T, _items));
    items->_memType = objectPrototype();
    items->_destruct = true;
    // A run-time field has no C++ member, so the 0 is no real position. Accessors go through the
    // _offset of the stored field instead.
    auto* scratch = igDeclareField<igIntMetaField>(cls, "_scratch", 0, &T::scratchField);
    scratch->_isRunTime = true;
    scratch->setDefault32(3);
    cls->appendField(scratch);
}

void declareLayoutFields()
{
    using L = igTestLayout;
    igMetaObject* cls = L::_Meta;
    auto* kept = igDeclareField<igIntMetaField>(cls, "_kept", IG_OFFSET(L, _kept));
    kept->_resetMethod = 3;
    kept->setDefault32(1);
    cls->appendField(kept);
    append<igIntMetaField>(cls, "_skipped", IG_OFFSET(L, _skipped))->_shallowCopyMethod = 4;
    auto* resetOnCopy = igDeclareField<igIntMetaField>(cls, "_resetOnCopy", IG_OFFSET(L, _resetOnCopy));
    resetOnCopy->_shallowCopyMethod = 3;
    resetOnCopy->setDefault32(9);
    cls->appendField(resetOnCopy);
    auto* ints = append<igMemoryRefMetaField>(cls, "_ints", IG_OFFSET(L, _ints));
    ints->_memType = igIntMetaField::_Meta->_typePrototype;
    ints->_construct = true;
    ints->_destruct = true;
    // Deliberately uneven: 10 bytes hold two 4-byte ints and leave 2 bytes over.
    ints->_memSize = 10;
    auto* objects = append<igMemoryRefMetaField>(cls, "_objects", IG_OFFSET(L, _objects));
    objects->_memType = objectPrototype();
    objects->_construct = true;
    objects->_destruct = true;
    objects->_memSize = 3 * sizeof(void*);
    // A 4-byte int comes before an 8-byte double, so the run-time layout meets a change of
    // alignment.
    append<igIntMetaField>(cls, "_a", 0, &L::runTimeInt)->_isRunTime = true;
    append<igDoubleMetaField>(cls, "_b", 0, &L::runTimeDouble)->_isRunTime = true;
}

} // namespace

IG_DEFINE_CLASS(igTestThing, igObject, false, &declareThingFields, nullptr, nullptr)
IG_DEFINE_CLASS(igTestThingChild, igTestThing, false, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igTestLayout, igObject, false, &declareLayoutFields, nullptr, nullptr)

void igTestThing::onDestroy()
{
    destructionLog += "onDestroy;";
}

void igTestThing::userDestruct()
{
    // Records whether the child reference was still set when this hook ran, which shows its order
    // relative to the release of the fields.
    destructionLog += _child != nullptr ? "userDestruct(child set);" : "userDestruct;";
}
