// igMetaField: the description of one member of a kit class (offset, size,
// default, and the method numbers that steer reset, copies and compares), and
// the plain value field types. The reference types are in igRefMetaField.h.
//
// Method numbers:      reset             copy             compare
//   0                  resetField        copyDeep         isAlikeExact
//   1                  (none)            copyBits         isAlikeDeep
//   2                  copyDefaultBits   copyDuplicate    isAlikeShallow
//   3                  keepField         copyReset        isAlikeAlways
//   4                  (none)            copySkip         false
#pragma once

#include "kit/core/igClass.h"

class igMetaField : public igObject {
    IG_DECLARE_CLASS(igMetaField)

    // Field operations. Values live at object + _offset.
    virtual igMetaField* getTypePrototype();
    virtual uint16_t getSize();
    virtual uint32_t getStride();
    virtual int getAlignment();
    virtual void resetField(igObject* object);
    virtual void keepField(igObject* object);
    virtual void copyDefaultBits(igObject* object);
    virtual void initField(igObject* object);
    virtual void releaseField(igObject* object);
    virtual void constructField(igObject* object);
    virtual void destructField(igObject* object);
    virtual void setDefault(const void* value);
    virtual void copyDeep(igObject* destination, igObject* source);
    virtual void copyBits(igObject* destination, igObject* source);
    virtual void copyDuplicate(igObject* destination, igObject* source);
    virtual void copyReset(igObject* destination, igObject* source);
    virtual void copySkip(igObject* destination, igObject* source);
    virtual void dumpField(igObject* object, int depth, const char* indent);
    virtual void walkField(igObject* object, igWalkCallback callback, void* argument);
    virtual int addToDirectory(igObject* object, kit::BinaryDirectory* directory);
    virtual int compareValues(igObject* a, igObject* b);
    virtual bool isAlikeExact(igObject* a, igObject* b);
    virtual bool isAlikeDeep(igObject* a, igObject* b);
    virtual bool isAlikeShallow(igObject* a, igObject* b);
    virtual bool isAlikeAlways(igObject* a, igObject* b);
    virtual uint32_t getBinarySize(igObject* object);
    virtual uint32_t writeBinary(const void* value, uint8_t* buffer, kit::BinaryDirectory* directory, bool swap);
    virtual uint32_t readBinary(void* value, const uint8_t* buffer, kit::BinaryDirectory* directory, bool swap);
    virtual void swapValues(void* values, int count);
    virtual void swapField(igObject* object);
    virtual int parseField(igObject* object, const char* text, kit::BinaryDirectory* directory);
    // Text results are interned strings with one reference for the caller.
    virtual const char* formatField(igObject* object, kit::BinaryDirectory* directory);
    virtual int parseValue(void* value, const char* text, kit::BinaryDirectory* directory);
    virtual const char* formatValue(const void* value, kit::BinaryDirectory* directory);
    virtual const char* formatValues(
        const void* first, int count, kit::BinaryDirectory* directory, const char* prefix = nullptr, int width = -1);
    virtual void parseValues(void* first, const char* text, int count, kit::BinaryDirectory* directory);

    void onPostRead() override { ensureDefaultStorage(); }
    // Whether the default pass made the value (a reference with _construct),
    // so the reset pass of construction leaves it alone.
    virtual bool constructsReferent() const { return false; }

    void setFieldInfo(const char* name, igMetaField** externalStorage, int offset, igMetaObject* cls);
    void ensureDefaultStorage();
    void finishField();
    void setDefault32(uint32_t value) { setDefault(&value); }
    void setDefault64(uint64_t value) { setDefault(&value); }
    void setFieldName(const char* interned);
    void resetByMethod(igObject* object);
    void copyByMethod(igObject* destination, igObject* source, int method);
    void copyShallowByMethod(igObject* destination, igObject* source)
    {
        copyByMethod(destination, source, _shallowCopyMethod);
    }
    void copyDeepByMethod(igObject* destination, igObject* source)
    {
        copyByMethod(destination, source, _deepCopyMethod);
    }
    void copyConstructByMethod(igObject* destination, igObject* source)
    {
        copyByMethod(destination, source, _constructCopyMethod);
    }
    bool compareByMethod(igObject* a, igObject* b, int method);
    bool compareExactByMethod(igObject* a, igObject* b) { return compareByMethod(a, b, _isAlikeExactlyMethod); }
    bool compareDeepByMethod(igObject* a, igObject* b) { return compareByMethod(a, b, _isAlikeDeepMethod); }
    bool compareShallowByMethod(igObject* a, igObject* b) { return compareByMethod(a, b, _isAlikeShallowMethod); }
    // Writes or reads the field inside a record; the bytes to advance (the
    // value rounded up to 4, plus 4 for a tagged record's tag).
    uint32_t writeInRecord(igObject* object, uint8_t* position, kit::BinaryDirectory* directory, bool swap);
    uint32_t readInRecord(igObject* object, const uint8_t* position, kit::BinaryDirectory* directory, bool swap);

    char* fieldAddress(igObject* object) const { return reinterpret_cast<char*>(object) + _offset; }
    // Creates the type's prototype descriptor (post-registration callback of
    // every concrete field type).
    static void createTypePrototype(igMetaObject* type);

    int32_t _offset = 0;
    const char* _fieldName = nullptr;
    int16_t _typeIndex = -1;
    int16_t _internalIndex = -1;
    uint16_t _size = 0;
    igMetaObject* _parentMetaObject = nullptr;
    igMetaField** _externalEnumStorage = nullptr;
    void* _default = nullptr;
    int8_t _resetMethod = 0;
    bool _isRunTime = false;
    bool _persistent = true;
    int8_t _shallowCopyMethod = 1;
    int8_t _deepCopyMethod = 0;
    int8_t _constructCopyMethod = 0;
    int8_t _isAlikeExactlyMethod = 0;
    int8_t _isAlikeDeepMethod = 1;
    int8_t _isAlikeShallowMethod = 2;
    void* _invarianceFunction = nullptr;
};

// A plain value type: size, alignment and the scanf/printf formats of its
// text form; swapValues reverses each value's bytes.
#define IG_PLAIN_FIELD_TYPE(Class, Parent)                                                                             \
    class Class : public Parent {                                                                                      \
        IG_DECLARE_CLASS(Class)                                                                                        \
        uint16_t getSize() override;                                                                                   \
        int getAlignment() override;                                                                                   \
        int parseValue(void* value, const char* text, kit::BinaryDirectory* directory) override;                       \
        const char* formatValue(const void* value, kit::BinaryDirectory* directory) override;                          \
    };

IG_PLAIN_FIELD_TYPE(igBoolMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igCharMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igUnsignedCharMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igShortMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igUnsignedShortMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igIntMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igUnsignedIntMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igLongMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igUnsignedLongMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igFloatMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igDoubleMetaField, igMetaField)
IG_PLAIN_FIELD_TYPE(igEnumMetaField, igMetaField)

// Arrays of _num values of their parent's type; swapping works per element.
#define IG_ARRAY_FIELD_TYPE(Class, Parent)                                                                             \
    class Class : public Parent {                                                                                      \
        IG_DECLARE_CLASS(Class)                                                                                        \
        uint16_t getSize() override;                                                                                   \
        void swapValues(void* values, int count) override;                                                             \
        int32_t _num = 1;                                                                                              \
    };

IG_ARRAY_FIELD_TYPE(igBoolArrayMetaField, igBoolMetaField)
IG_ARRAY_FIELD_TYPE(igUnsignedCharArrayMetaField, igUnsignedCharMetaField)
IG_ARRAY_FIELD_TYPE(igIntArrayMetaField, igIntMetaField)
IG_ARRAY_FIELD_TYPE(igEnumArrayMetaField, igEnumMetaField)

// Opaque bytes whose size and alignment the declaring class sets. Its text is
// the field's name and is not meant to round-trip.
class igStructMetaField : public igMetaField {
    IG_DECLARE_CLASS(igStructMetaField)
    uint16_t getSize() override;
    int getAlignment() override;
    int parseValue(void* value, const char* text, kit::BinaryDirectory* directory) override;
    const char* formatValue(const void* value, kit::BinaryDirectory* directory) override;
    int32_t _structSize = 1; // the re-declared _size
    int32_t _alignment = 1;
};

// Creates a descriptor of FieldType for a member of cls (the first steps of a
// field declaration); the caller sets its default and flags, then appends it
// with igMetaObject::appendField.
template <class FieldType>
FieldType* igDeclareField(igMetaObject* cls, const char* name, int offset, igMetaField** externalStorage = nullptr)
{
    FieldType* field = FieldType::create();
    if (field != nullptr)
        field->setFieldInfo(name, externalStorage, offset, cls);
    return field;
}
