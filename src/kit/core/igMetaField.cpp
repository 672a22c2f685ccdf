/*
 * Treats a field as _size raw bytes at fieldAddress(object) and supplies the default way to reset,
 * copy, compare, swap, store and print it. The ByMethod functions turn a method number into one of
 * several virtual calls, so a field type changes a behaviour by overriding the call and leaves the
 * dispatch alone. The byte operations use the cached _size, so ensureDefaultStorage or finishField
 * must have run after anything that changes getSize. The plain, array and struct types further
 * down mostly override size, alignment, text and swapping, and each gets a prototype through
 * createTypePrototype.
 */
#include "kit/core/igMetaField.h"

#include "kit/core/ClassSystemFields.h"
#include "kit/core/RecordWords.h"
#include "kit/core/igCore.h"
#include "kit/core/igInternalObjectList.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringPool.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Text values are printed into a buffer of this size, then interned.
constexpr size_t kFieldFormatBufferSize = 1024;

// Reverses each of count adjacent elements of size bytes on its own, leaving their order alone:
// with size 2, the bytes 1 2 3 4 become 2 1 4 3. Single bytes have no order to change.
void reverseBytes(void* values, int count, size_t size)
{
    if (size <= 1)
        return;
    auto* bytes = static_cast<unsigned char*>(values);
    for (int i = 0; i < count; ++i, bytes += size)
        std::reverse(bytes, bytes + size);
}

// The result carries a string pool reference that the receiver has to release.
const char* internText(const char* text)
{
    return igStringPool::getDefault()->intern(text);
}

} // namespace

IG_DEFINE_BOOTSTRAP_CLASS(igMetaField, igObject, true, &kit::declareMetaFieldFields, nullptr)

igMetaField* igMetaField::getTypePrototype()
{
    return _meta != nullptr ? _meta->_typePrototype : nullptr;
}

// The base describes no value type, hence no bytes here and -1 as alignment; concrete types
// override both. The stride follows getSize unless it is overridden too.
uint16_t igMetaField::getSize()
{
    return 0;
}
uint32_t igMetaField::getStride()
{
    return getSize();
}
int igMetaField::getAlignment()
{
    return -1;
}

// A field without default storage keeps its present value. This has the same effect as
// copyDefaultBits here, but they are separate virtual calls for separate reset methods, so a type
// can override one without the other.
void igMetaField::resetField(igObject* object)
{
    if (_default != nullptr)
        std::memcpy(fieldAddress(object), _default, _size);
}

void igMetaField::keepField(igObject*) { }

void igMetaField::copyDefaultBits(igObject* object)
{
    if (_default != nullptr)
        std::memcpy(fieldAddress(object), _default, _size);
}

void igMetaField::initField(igObject*) { }
void igMetaField::releaseField(igObject*) { }
void igMetaField::constructField(igObject*) { }
void igMetaField::destructField(igObject*) { }

// A null value makes sure the storage exists and leaves its content as it is. The storage step
// must come first, as it also refreshes _size, the length of the copy.
void igMetaField::setDefault(const void* value)
{
    ensureDefaultStorage();
    if (value != nullptr && _default != nullptr)
        std::memcpy(_default, value, _size);
}

// For raw bytes the deep, bitwise and duplicate copies coincide; they are separate so that types
// whose bytes refer to something else can tell them apart. memmove also permits an object to be
// copied onto itself.
void igMetaField::copyDeep(igObject* destination, igObject* source)
{
    std::memmove(fieldAddress(destination), fieldAddress(source), _size);
}

void igMetaField::copyBits(igObject* destination, igObject* source)
{
    std::memmove(fieldAddress(destination), fieldAddress(source), _size);
}

void igMetaField::copyDuplicate(igObject* destination, igObject* source)
{
    std::memmove(fieldAddress(destination), fieldAddress(source), _size);
}

// The source plays no part: the destination field is put back according to its own reset method.
void igMetaField::copyReset(igObject* destination, igObject*)
{
    resetByMethod(destination);
}

void igMetaField::copySkip(igObject*, igObject*) { }

void igMetaField::dumpField(igObject* object, int, const char* indent)
{
    const char* text = formatValue(fieldAddress(object), nullptr);
    std::printf("%s%s = %s\n", indent, _fieldName != nullptr ? _fieldName : "", text != nullptr ? text : "");
    // formatValue hands over a reference with its text, so it is dropped once printed.
    if (text != nullptr)
        igStringPool::release(text);
}

void igMetaField::walkField(igObject*, igWalkCallback, void*) { }

int igMetaField::addToDirectory(igObject*, kit::BinaryDirectory*)
{
    return _persistent ? 0 : -1;
}

// Tells equal (0) from different (1) and gives no ordering, so the result is no use for sorting.
int igMetaField::compareValues(igObject* a, igObject* b)
{
    return compareExactByMethod(a, b) ? 0 : 1;
}

bool igMetaField::isAlikeExact(igObject* a, igObject* b)
{
    return std::memcmp(fieldAddress(a), fieldAddress(b), _size) == 0;
}

bool igMetaField::isAlikeDeep(igObject* a, igObject* b)
{
    return isAlikeExact(a, b);
}
bool igMetaField::isAlikeShallow(igObject* a, igObject* b)
{
    return isAlikeExact(a, b);
}
bool igMetaField::isAlikeAlways(igObject*, igObject*)
{
    return true;
}

// Must agree with what writeInRecord answers, so both leave out fields that are run-time or not
// persistent, and both round up to a record word.
uint32_t igMetaField::getBinarySize(igObject*)
{
    return _persistent && !_isRunTime ? kit::roundUpToRecordWord(_size) : 0;
}

uint32_t igMetaField::writeBinary(const void* value, uint8_t* buffer, kit::BinaryDirectory*, bool swap)
{
    std::memcpy(buffer, value, _size);
    // Swaps the copy in the buffer, so the object's own value keeps the machine's byte order.
    // Reading likewise copies first and then swaps the destination.
    if (swap)
        swapValues(buffer, 1);
    return _size;
}

uint32_t igMetaField::readBinary(void* value, const uint8_t* buffer, kit::BinaryDirectory*, bool swap)
{
    std::memcpy(value, buffer, _size);
    if (swap)
        swapValues(value, 1);
    return _size;
}

// Takes each value as a single number of _size bytes. A type made of several elements has to
// override this, or reversing the whole value would also reverse the order of its elements.
void igMetaField::swapValues(void* values, int count)
{
    reverseBytes(values, count, _size);
}

void igMetaField::swapField(igObject* object)
{
    swapValues(fieldAddress(object), 1);
}

int igMetaField::parseField(igObject* object, const char* text, kit::BinaryDirectory* directory)
{
    return parseValue(fieldAddress(object), text, directory);
}

const char* igMetaField::formatField(igObject* object, kit::BinaryDirectory* directory)
{
    return formatValue(fieldAddress(object), directory);
}

int igMetaField::parseValue(void*, const char*, kit::BinaryDirectory*)
{
    return 0;
}
const char* igMetaField::formatValue(const void*, kit::BinaryDirectory*)
{
    return nullptr;
}

// Joins the texts of count values lying getStride() bytes apart. A value whose text is null adds
// nothing, and each text's reference is released once appended.
const char* igMetaField::formatValues(const void* first, int count, kit::BinaryDirectory* directory, const char*, int)
{
    std::string text;
    const char* value = static_cast<const char*>(first);
    for (int i = 0; i < count; ++i, value += getStride()) {
        const char* one = formatValue(value, directory);
        if (one != nullptr) {
            text += one;
            igStringPool::release(one);
        }
    }
    return internText(text.c_str());
}

// parseValue answers how many characters it used, and the next value starts right there. A value
// that answers 0 leaves the text in place, so the following value tries the same characters.
void igMetaField::parseValues(void* first, const char* text, int count, kit::BinaryDirectory* directory)
{
    char* value = static_cast<char*>(first);
    for (int i = 0; i < count; ++i, value += getStride())
        text += parseValue(value, text, directory);
}

void igMetaField::setFieldInfo(const char* name, igMetaField** externalStorage, int offset, igMetaObject* cls)
{
    const char* interned = internText(name);
    setFieldName(interned);
    // Gives back the reference from internText, after setFieldName has put the name in the field;
    // releasing it earlier could drop the string while it is still needed.
    igStringPool::release(interned);
    _externalEnumStorage = externalStorage;
    _offset = offset;
    _parentMetaObject = cls;
    ensureDefaultStorage();
}

// Refreshes _size from the virtual getSize and keeps the present block if it is large enough,
// default value included. Otherwise the block is replaced by a zeroed one and the old default is
// lost: an int array going from _num 1 to 3 needs 12 bytes instead of 4, so its default has to be
// set again. If the allocation fails, _default is null and resets leave fields alone.
void igMetaField::ensureDefaultStorage()
{
    _size = getSize();
    if (_default != nullptr && getMemoryPool()->getBlockSize(_default) >= _size)
        return;
    if (_default != nullptr)
        this->free(_default);
    _default = this->calloc(1, _size);
}

// Links the field to its type through the prototype's index in the core's prototype list, or -1
// while the type has no prototype. The null passed to setDefault keeps a default that was set
// earlier.
void igMetaField::finishField()
{
    igMetaField* prototype = getTypePrototype();
    _typeIndex = prototype != nullptr ? prototype->_internalIndex : -1;
    _size = getSize();
    setDefault(nullptr);
}

void igMetaField::setFieldName(const char* interned)
{
    igAssignString(&_fieldName, interned);
}

// Method 0 resets, 2 copies the default bits and 3 keeps the value through an overridable call.
// Other numbers leave the field untouched without any call.
void igMetaField::resetByMethod(igObject* object)
{
    switch (_resetMethod) {
    case 0:
        resetField(object);
        break;
    case 2:
        copyDefaultBits(object);
        break;
    case 3:
        keepField(object);
        break;
    default:
        break;
    }
}

// The numbers choose deep, bitwise, duplicate, reset and skip, in that order from 0. An unknown
// number leaves the destination as it was.
void igMetaField::copyByMethod(igObject* destination, igObject* source, int method)
{
    switch (method) {
    case 0:
        copyDeep(destination, source);
        break;
    case 1:
        copyBits(destination, source);
        break;
    case 2:
        copyDuplicate(destination, source);
        break;
    case 3:
        copyReset(destination, source);
        break;
    case 4:
        copySkip(destination, source);
        break;
    default:
        break;
    }
}

// An unknown method counts as different, whereas method 3 makes any two values alike.
bool igMetaField::compareByMethod(igObject* a, igObject* b, int method)
{
    switch (method) {
    case 0:
        return isAlikeExact(a, b);
    case 1:
        return isAlikeDeep(a, b);
    case 2:
        return isAlikeShallow(a, b);
    case 3:
        return isAlikeAlways(a, b);
    default:
        return false;
    }
}

// Answers how far the record position advances, which is 0 for a field that is left out.
// writeBinary reports the bare value size and the rounding is added here, so overrides of
// writeBinary need not care about padding; the padding is counted but not filled.
uint32_t igMetaField::writeInRecord(igObject* object, uint8_t* position, kit::BinaryDirectory* directory, bool swap)
{
    if (!_persistent || _isRunTime)
        return 0;
    return kit::roundUpToRecordWord(writeBinary(fieldAddress(object), position, directory, swap));
}

uint32_t igMetaField::readInRecord(
    igObject* object, const uint8_t* position, kit::BinaryDirectory* directory, bool swap)
{
    if (!_persistent)
        return 0;
    // Rounded just as in writing, so that the next field is looked for where it was put.
    return kit::roundUpToRecordWord(readBinary(fieldAddress(object), position, directory, swap));
}

// Runs at most once with effect per type, since an existing prototype ends it. If no instance can
// be created, the type stays without one.
void igMetaField::createTypePrototype(igMetaObject* type)
{
    if (type->_typePrototype != nullptr)
        return;
    auto* prototype = static_cast<igMetaField*>(type->createInstance());
    if (prototype == nullptr)
        return;
    type->_typePrototype = prototype;
    __internalObjectList* prototypes = coreGetPrototypeList();
    prototypes->append(prototype);
    // The index is that of the entry just appended. It has to be set before finishField, which
    // finds this same prototype through its class and copies the index into _typeIndex.
    prototype->_internalIndex = static_cast<int16_t>(prototypes->getCount() - 1);
    prototype->finishField();
}

// Plain value types: size, alignment and the text formats. The formats are
// the kit's own: "%ud" is the unsigned conversion followed by a literal d,
// and the unsigned 64-bit type prints through the signed conversion.
namespace {

// Answers the characters used, or 0 with the value untouched when nothing converts. The format
// ends in %n, which fills consumed but is not counted in sscanf's result, so one successful
// conversion gives 1: "42," read with "%d%n" stores 42 and answers 2. Parsing into a local and
// copying the bytes puts no alignment demand on value.
template <class Value> int parseWith(void* value, const char* text, const char* format)
{
    int consumed = 0;
    Value parsed {};
    if (std::sscanf(text, format, &parsed, &consumed) < 1)
        return 0;
    std::memcpy(value, &parsed, sizeof parsed);
    return consumed;
}

// Printed is the type that the format expects as a variadic argument, such as int for a 16-bit
// value or double for a float. The text is interned because the local buffer ends with the call.
template <class Value, class Printed = Value> const char* formatWith(const void* value, const char* format)
{
    Value stored;
    std::memcpy(&stored, value, sizeof stored);
    char buffer[kFieldFormatBufferSize];
    std::snprintf(buffer, sizeof buffer, format, static_cast<Printed>(stored));
    return internText(buffer);
}

} // namespace

// Define is the macro that defines the class, passed in because some types use the bootstrap form
// and others the ordinary one. The hook at its end is what gives each type its prototype.
#define IG_PLAIN_FIELD_TYPE_BODY(Define, Class, Value, Printed, ParseFormat, PrintFormat)                              \
    Define(Class, igMetaField, false, nullptr, nullptr, &igMetaField::createTypePrototype) uint16_t Class::getSize()   \
    {                                                                                                                  \
        return sizeof(Value);                                                                                          \
    }                                                                                                                  \
    int Class::getAlignment()                                                                                          \
    {                                                                                                                  \
        return alignof(Value);                                                                                         \
    }                                                                                                                  \
    int Class::parseValue(void* value, const char* text, kit::BinaryDirectory*)                                        \
    {                                                                                                                  \
        return parseWith<Value>(value, text, ParseFormat);                                                             \
    }                                                                                                                  \
    const char* Class::formatValue(const void* value, kit::BinaryDirectory*)                                           \
    {                                                                                                                  \
        return formatWith<Value, Printed>(value, PrintFormat);                                                         \
    }

// With "%c" the text is the character itself and not its number: a stored 65 prints as A. An
// unsigned 42 prints as "42d", and reading that back uses 3 characters. A float 1.5 prints as
// "1.500000". Changing a format alters the text form, so the parse and print formats have to
// change together.
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_BOOTSTRAP_CLASS_WITH_HOOK, igBoolMetaField, char, int, "%c%n", "%c")
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_BOOTSTRAP_CLASS_WITH_HOOK, igCharMetaField, char, int, "%c%n", "%c")
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_CLASS, igUnsignedCharMetaField, char, int, "%c%n", "%c")
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_BOOTSTRAP_CLASS_WITH_HOOK, igShortMetaField, int16_t, int, "%hd%n", "%hd")
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_BOOTSTRAP_CLASS_WITH_HOOK, igUnsignedShortMetaField, int16_t, int, "%hd%n", "%hd")
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_BOOTSTRAP_CLASS_WITH_HOOK, igIntMetaField, int32_t, int, "%d%n", "%d")
IG_PLAIN_FIELD_TYPE_BODY(
    IG_DEFINE_BOOTSTRAP_CLASS_WITH_HOOK, igUnsignedIntMetaField, uint32_t, unsigned, "%ud%n", "%ud")
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_CLASS, igLongMetaField, int64_t, int64_t, "%" SCNd64 "%n", "%" PRId64)
IG_PLAIN_FIELD_TYPE_BODY(
    IG_DEFINE_BOOTSTRAP_CLASS_WITH_HOOK, igUnsignedLongMetaField, int64_t, int64_t, "%" SCNd64 "%n", "%" PRId64)
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_CLASS, igFloatMetaField, float, double, "%f%n", "%f")
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_CLASS, igDoubleMetaField, double, double, "%lg%n", "%g")
IG_PLAIN_FIELD_TYPE_BODY(IG_DEFINE_BOOTSTRAP_CLASS_WITH_HOOK, igEnumMetaField, int32_t, int, "%d%n", "%d")

// Arrays: _num values of the parent type; integers swap one by one.
namespace {

// The default of 1 makes an array field behave like a single value until _num is set.
template <class Class> void declareArrayFields()
{
    auto* num = igDeclareField<igIntMetaField>(Class::_Meta, "_num", IG_OFFSET(Class, _num));
    num->setDefault32(1);
    Class::_Meta->appendField(num);
}

} // namespace

// With 4-byte elements and _num 3, getSize answers 12, and swapping 2 such values reverses 6
// elements one by one. The byte count has to fit 16 bits, and _num has to be set before the
// field's default storage is made. Alignment comes from the parent, so it is that of one element.
#define IG_ARRAY_FIELD_TYPE_BODY(Class, Parent, elementSize)                                                           \
    IG_DEFINE_CLASS(Class, Parent, false, &declareArrayFields<Class>, nullptr, &igMetaField::createTypePrototype)      \
    uint16_t Class::getSize()                                                                                          \
    {                                                                                                                  \
        return static_cast<uint16_t>(elementSize * _num);                                                              \
    }                                                                                                                  \
    void Class::swapValues(void* values, int count)                                                                    \
    {                                                                                                                  \
        reverseBytes(values, count* _num, elementSize);                                                                \
    }

IG_ARRAY_FIELD_TYPE_BODY(igBoolArrayMetaField, igBoolMetaField, 1)
IG_ARRAY_FIELD_TYPE_BODY(igUnsignedCharArrayMetaField, igUnsignedCharMetaField, 1)
IG_ARRAY_FIELD_TYPE_BODY(igIntArrayMetaField, igIntMetaField, 4)
IG_ARRAY_FIELD_TYPE_BODY(igEnumArrayMetaField, igEnumMetaField, 4)

// Structs re-declare _size as an int (the struct's byte count) next to their
// alignment; the inherited 16-bit _size keeps the value getSize answers.
namespace {

// The inherited _size entry is looked up before its replacement of the same name is made, so that
// its position can be found without doubt. Replacing it in place leaves the other fields at their
// positions, while _alignment is new and goes to the end.
void declareStructFields()
{
    igMetaObject* cls = igStructMetaField::_Meta;
    igMetaField* inherited = cls->findField("_size");
    auto* size = igDeclareField<igIntMetaField>(cls, "_size", IG_OFFSET(igStructMetaField, _structSize));
    size->setDefault32(1);
    size->finishField();
    cls->replaceField(cls->findFieldPosition(inherited), size);
    auto* alignment = igDeclareField<igIntMetaField>(cls, "_alignment", IG_OFFSET(igStructMetaField, _alignment));
    alignment->setDefault32(1);
    cls->appendField(alignment);
}

} // namespace

IG_DEFINE_CLASS(igStructMetaField, igMetaField, false, &declareStructFields, nullptr, &igMetaField::createTypePrototype)

uint16_t igStructMetaField::getSize()
{
    return static_cast<uint16_t>(_structSize);
}
int igStructMetaField::getAlignment()
{
    return _alignment;
}

// Stores nothing and claims the whole text, so parseValues moves to the end of the text after one
// struct.
int igStructMetaField::parseValue(void*, const char* text, kit::BinaryDirectory*)
{
    return static_cast<int>(std::strlen(text));
}

// The field's name stands in for the struct's content. The added reference balances the release
// that dumpField and formatValues do on the text they receive; without it they would use up the
// field's own.
const char* igStructMetaField::formatValue(const void*, kit::BinaryDirectory*)
{
    if (_fieldName != nullptr)
        igStringPool::addReference(_fieldName);
    return _fieldName;
}
