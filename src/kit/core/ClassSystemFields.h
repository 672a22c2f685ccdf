// The field-list functions of the class system's own classes: igMetaObject,
// igMetaField and its reference types, and __internalObjectList. They live
// together because each describes members of the others.
#pragma once

namespace kit {

void declareMetaObjectFields();
void declareMetaFieldFields();
void declareRefMetaFieldFields();
void declareObjectRefMetaFieldFields();
void declareMemoryRefMetaFieldFields();
void declareStringMetaFieldFields();
void declareInternalObjectListFields();

} // namespace kit
