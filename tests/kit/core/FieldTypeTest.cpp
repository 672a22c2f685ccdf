/*
 * Checks field types through the prototype each metaobject holds: numbers and strings are written
 * out as text or binary records and must read back the same. Two small test classes add object
 * reference fields in the callbacks they pass to IG_DEFINE_CLASS, and their instances show how
 * assigning, copying and releasing change reference counts. Strings obtained from the pool carry a
 * reference, which the tests give back once they have finished with the text.
 */
#include "KitFixture.h"

#include "kit/core/igMetaField.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringObj.h"
#include "kit/core/igStringPool.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using FieldTypeTest = KitFixture;

// The text of a value through a type's prototype.
std::string format(igMetaObject* type, const void* value)
{
    const char* text = type->_typePrototype->formatValue(value, nullptr);
    // The text is copied before its pool reference is released, since the pointer must not be used
    // afterwards. A null result becomes an empty string.
    std::string result = text != nullptr ? text : "";
    if (text != nullptr)
        igStringPool::release(text);
    return result;
}

TEST_F(FieldTypeTest, PlainTypesFormatAndParseWithTheirOwnFormats)
{
    struct Case {
        igMetaObject* type;
        int64_t value; // the low bytes hold the value
        const char* text;
        int consumed;
    };
    const Case cases[] = {
        { igUnsignedIntMetaField::_Meta, 5, "5d", 2 }, // "%ud": unsigned, then a literal d
        { igIntMetaField::_Meta, -12, "-12", 3 },
        { igShortMetaField::_Meta, -3, "-3", 2 },
        { igUnsignedShortMetaField::_Meta, 7, "7", 1 },
        { igCharMetaField::_Meta, 'A', "A", 1 },
        { igLongMetaField::_Meta, int64_t { 1 } << 40, "1099511627776", 13 },
        { igEnumMetaField::_Meta, 4, "4", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->_name);
        EXPECT_EQ(format(c.type, &c.value), c.text);
        int64_t parsed = 0;
        // The result counts the characters taken, literals of the format included: "5d" gives 2
        // because the trailing d is matched as well.
        EXPECT_EQ(c.type->_typePrototype->parseValue(&parsed, c.text, nullptr), c.consumed);
        // The comparison covers just the width of the type. For -3 as a short the low two bytes
        // match, while the upper six are 0xFF in the table and still zero in parsed.
        size_t size = c.type->_typePrototype->getSize();
        EXPECT_EQ(std::memcmp(&parsed, &c.value, size), 0);
    }
    float weight = 1.5f;
    EXPECT_EQ(format(igFloatMetaField::_Meta, &weight), "1.500000");
    double quarter = 0.25;
    EXPECT_EQ(format(igDoubleMetaField::getClassMeta(), &quarter), "0.25");
    // Text that does not parse reports 0 characters and must leave the destination as it was.
    int untouched = 9;
    EXPECT_EQ(igIntMetaField::_Meta->_typePrototype->parseValue(&untouched, "x", nullptr), 0);
    EXPECT_EQ(untouched, 9);
}

TEST_F(FieldTypeTest, SwapReversesEachValueAndLeavesBytesAlone)
{
    auto* ints = igIntArrayMetaField::create();
    // The element count is set before finishField, and the size follows from it: 3 elements of 4
    // bytes make 12.
    ints->_num = 3;
    ints->finishField();
    EXPECT_EQ(ints->getSize(), 12);
    uint32_t values[3] = { 0x01020304, 0x05060708, 0x0A0B0C0D };
    // The count of 1 stands for one field value, which is the whole array, so this single call
    // reverses all three integers.
    ints->swapValues(values, 1);
    EXPECT_EQ(values[0], 0x04030201u);
    EXPECT_EQ(values[1], 0x08070605u);
    EXPECT_EQ(values[2], 0x0D0C0B0Au);
    ints->release();

    auto* bytes = igUnsignedCharArrayMetaField::create();
    bytes->_num = 4;
    bytes->finishField();
    unsigned char raw[4] = { 1, 2, 3, 4 };
    bytes->swapValues(raw, 1);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[3], 4);
    bytes->release();
}

TEST_F(FieldTypeTest, StringRecordsHoldAPaddedLengthWordAndTheText)
{
    igMetaField* strings = igStringMetaField::_Meta->_typePrototype;
    struct Case {
        const char* text;
        uint32_t word;
        uint32_t bytes;
    };
    // The word is the text with its terminator, rounded up to a multiple of 4: "abc" needs 4,
    // "abcd" needs 5 and gets 8. The record adds 4 bytes for the word itself, so null is a lone
    // zero word.
    for (const Case& c : { Case { "abc", 4, 8 }, Case { "abcd", 8, 12 }, Case { nullptr, 0, 4 } }) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "null");
        const char* value = c.text != nullptr ? igStringPool::getDefault()->intern(c.text) : nullptr;
        uint8_t record[16] = {};
        EXPECT_EQ(strings->writeBinary(&value, record, nullptr, false), c.bytes);
        uint32_t word;
        std::memcpy(&word, record, 4);
        EXPECT_EQ(word, c.word);
        const char* read = nullptr;
        EXPECT_EQ(strings->readBinary(&read, record, nullptr, false), c.bytes);
        EXPECT_EQ(read, value); // interned again: the same pointer
        // Reading took a reference of its own, which is given back separately from the one intern
        // returned.
        if (read != nullptr)
            igStringPool::release(read);
        if (value != nullptr)
            igStringPool::release(value);
    }
}

TEST_F(FieldTypeTest, ReferenceTextNamesDirectoryIndices)
{
    igMetaField* raw = igRawRefMetaField::_Meta->_typePrototype;
    // One null and one non-null pointer; with these arguments both print the index -1.
    void* values[2] = { nullptr, &values };
    const char* text = raw->formatValues(values, 2, nullptr, "p", -1);
    EXPECT_STREQ(text, "p     {{ Reference[ -1 ]p     { Reference[ -1 ]");
    igStringPool::release(text);
}

// An object reference that counts: copying the bits shares the target and
// adds a reference; a constructed reference makes its own target.
class igTestHolder : public igObject {
    IG_DECLARE_CLASS(igTestHolder)
    igObject* _shared = nullptr;
    igObject* _made = nullptr;
};

// Runs while igTestHolder is registered. The target class and the construct flag of _made are set
// before the field is appended; create() then fills _made with an igStringObj.
void declareHolderFields()
{
    igMetaObject* cls = igTestHolder::_Meta;
    auto* shared = igDeclareField<igObjectRefMetaField>(cls, "_shared", IG_OFFSET(igTestHolder, _shared));
    cls->appendField(shared);
    auto* made = igDeclareField<igObjectRefMetaField>(cls, "_made", IG_OFFSET(igTestHolder, _made));
    made->_metaObject = igStringObj::getClassMeta();
    made->_construct = true;
    cls->appendField(made);
}

IG_DEFINE_CLASS(igTestHolder, igObject, false, &declareHolderFields, nullptr, nullptr)

TEST_F(FieldTypeTest, ObjectReferencesCountConstructAndRelease)
{
    igTestHolder* first = igTestHolder::create();
    ASSERT_NE(first->_made, nullptr);
    EXPECT_EQ(first->_made->_meta, igStringObj::_Meta);
    EXPECT_EQ(first->_made->getRefCount(), 1u);

    igStringObj* target = igStringObj::create();
    static_cast<igObjectRefMetaField*>(igTestHolder::_Meta->findField("_shared"))->assign(first, target);
    // One reference from create and one from the field.
    EXPECT_EQ(target->getRefCount(), 2u);
    igTestHolder* second = igTestHolder::create();
    igMetaField* sharedField = igTestHolder::_Meta->findField("_shared");
    sharedField->copyBits(second, first);
    EXPECT_EQ(second->_shared, target);
    EXPECT_EQ(target->getRefCount(), 3u);
    sharedField->copyDeep(second, first); // both hold objects: deep copy into the held one
    EXPECT_EQ(second->_shared, target);

    igObject* made = first->_made;
    // The extra reference keeps the object alive once its holder is gone, so its count can still
    // be read: 2 while first exists, 1 after it is released.
    made->addRef();
    first->release();
    second->release();
    EXPECT_EQ(target->getRefCount(), 1u);
    EXPECT_EQ(made->getRefCount(), 1u);
    made->release();
    target->release();
}

// A class whose field refers to its own class: registration re-enters once
// and returns at once, the outer call completes the class.
class igTestLinked : public igObject {
    IG_DECLARE_CLASS(igTestLinked)
    igObject* _next = nullptr;
};

void declareLinkedFields()
{
    igMetaObject* cls = igTestLinked::_Meta;
    auto* next = igDeclareField<igObjectRefMetaField>(cls, "_next", IG_OFFSET(igTestLinked, _next));
    // Registration of this class is still running here, yet the call already returns the
    // metaobject that the field needs as its target.
    next->_metaObject = igTestLinked::getClassMeta();
    cls->appendField(next);
}

IG_DEFINE_CLASS(igTestLinked, igObject, false, &declareLinkedFields, nullptr, nullptr)

TEST_F(FieldTypeTest, FieldOfItsOwnClassDoesNotRecurse)
{
    igMetaObject* meta = igTestLinked::getClassMeta();
    ASSERT_TRUE(meta->isRegistered());
    EXPECT_EQ(meta->_validity & igMetaObject::kInProgress, 0);
    EXPECT_EQ(static_cast<igObjectRefMetaField*>(meta->findField("_next"))->_metaObject, meta);
    igTestLinked* first = igTestLinked::create();
    static_cast<igObjectRefMetaField*>(meta->findField("_next"))->assign(first, igTestLinked::create());
    first->_next->release(); // the field holds the only reference now
    EXPECT_EQ(meta->_instanceCount, 2);
    first->release();
    // Releasing first also drops the reference in _next, so both instances go and the count falls
    // from 2 to 0.
    EXPECT_EQ(meta->_instanceCount, 0);
}

} // namespace
