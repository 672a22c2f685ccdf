// Short forms of the field declarations kit classes make in their field-list
// functions: one call per field, appended in registration order, with the
// flags most fields share. A caller sets a default on the returned field.
#pragma once

#include "kit/core/igRefMetaField.h"

namespace kit {

template <class FieldType> FieldType* appendField(igMetaObject* cls, const char* name, int offset, bool stored = true)
{
    FieldType* field = igDeclareField<FieldType>(cls, name, offset);
    if (field == nullptr)
        return nullptr;
    field->_persistent = stored;
    cls->appendField(field);
    return field;
}

// A reference to an object of referentClass (or a class derived from it).
// A constructed reference gets a new referent with each object.
struct ObjectRefFlags {
    bool construct = false;
    bool counted = true;
    bool stored = true;
};

inline igObjectRefMetaField* appendObjectRef(
    igMetaObject* cls, const char* name, int offset, igMetaObject* referentClass, ObjectRefFlags flags = {})
{
    auto* field = igDeclareField<igObjectRefMetaField>(cls, name, offset);
    if (field == nullptr)
        return nullptr;
    field->_metaObject = referentClass;
    field->_construct = flags.construct;
    field->_refCounted = flags.counted;
    field->_persistent = flags.stored;
    cls->appendField(field);
    return field;
}

// Puts a new descriptor for the inherited field name at that field's
// position, so a class can give an inherited member another kind.
template <class FieldType>
FieldType* redeclareField(igMetaObject* cls, const char* name, int offset, bool stored = true)
{
    int position = cls->findFieldPosition(cls->findField(name));
    FieldType* field = igDeclareField<FieldType>(cls, name, offset);
    if (field == nullptr)
        return nullptr;
    field->_persistent = stored;
    field->finishField();
    if (position >= 0) {
        cls->replaceField(position, field);
    } else {
        cls->addField(field);
    }
    return field;
}

} // namespace kit
