/*
 * Defines a small kit class with one field of each math type and checks how the kit describes and
 * handles those fields. The tests fetch a field by name through fieldOf() and let it format, parse
 * or byte-swap raw values that need not belong to an object. The last test works on whole objects
 * instead, which the kit creates, clones, compares and resets by way of the same fields. All of it
 * needs the core running, as the class is registered with the kit.
 */
#include "KitFixture.h"

#include "kit/core/igInternalObjectList.h"
#include "kit/core/igMath.h"
#include "kit/core/igMathMetaFields.h"
#include "kit/core/igStringPool.h"

#include <cstring>
#include <string>

// A kit class holding one value of each math field type; the matrix defaults
// to the identity.
class igTestPose : public igObject {
    IG_DECLARE_CLASS(igTestPose)

    igVec3f _position {};
    igVec4f _color {};
    igMatrix44f _transform {};
};

namespace {

// Handed to IG_DEFINE_CLASS below to describe the members to the kit. A member missing here would
// still exist in C++, but findField could not find it.
void declarePoseFields()
{
    using P = igTestPose;
    igMetaObject* cls = P::_Meta;
    cls->appendField(igDeclareField<igVec3fMetaField>(cls, "_position", IG_OFFSET(P, _position)));
    cls->appendField(igDeclareField<igVec4fMetaField>(cls, "_color", IG_OFFSET(P, _color)));
    auto* transform = igDeclareField<igMatrix44fMetaField>(cls, "_transform", IG_OFFSET(P, _transform));
    // The initializer in the class gives zeros, so the identity has to come from the field's
    // default. Both create() and reset() are expected to apply it.
    transform->setDefault(&igMatrix44fIdentity);
    cls->appendField(transform);
}

} // namespace

IG_DEFINE_CLASS(igTestPose, igObject, false, &declarePoseFields, nullptr, nullptr)

namespace {

using MathFieldTest = KitFixture;

// The text a field writes for a value, releasing the interned string.
std::string formatted(igMetaField* field, const void* value)
{
    // The caller has to give the interned string back, and its text may be gone after that, so it
    // is copied first.
    const char* text = field->formatValue(value, nullptr);
    std::string copy = text != nullptr ? text : "(null)";
    igStringPool::release(text);
    return copy;
}

// The name must be one that declarePoseFields adds, since callers use the result without checking
// for null.
igMetaField* fieldOf(const char* name)
{
    return igTestPose::getClassMeta()->findField(name);
}

// The sizes are 3, 4 and 16 floats of 4 bytes each. The alignment is that of a single float for
// all three, so even a matrix field may begin at any multiple of 4.
TEST_F(MathFieldTest, TypesDescribeRunsOfFloats)
{
    struct Case {
        igMetaObject* (*meta)();
        uint16_t size;
    } cases[] = {
        { &igVec3fMetaField::getClassMeta, 12 },
        { &igVec4fMetaField::getClassMeta, 16 },
        { &igMatrix44fMetaField::getClassMeta, 64 },
    };
    for (const Case& c : cases) {
        igMetaObject* type = c.meta();
        ASSERT_NE(type, nullptr);
        SCOPED_TRACE(type->_name);
        EXPECT_EQ(type->_parent, igMetaField::getClassMeta());
        igMetaField* prototype = type->_typePrototype;
        ASSERT_NE(prototype, nullptr);
        EXPECT_EQ(prototype->getSize(), c.size);
        EXPECT_EQ(prototype->getAlignment(), 4);
        // Registration put the prototype on the kit's list of field types.
        EXPECT_EQ(coreGetPrototypeList()->get(prototype->_internalIndex), prototype);
    }
}

// Numbers are written with six decimals and joined by commas. A matrix puts a line break before
// each row and ends its last row with a line break where the others have a comma.
TEST_F(MathFieldTest, WritesTheFloatsInElementOrder)
{
    const igVec3f position { 1, -2.5f, 0.25f };
    const igVec4f color { 0, 0.5f, 1, 0.75f };
    igMatrix44f matrix;
    // Element i holds the value i, so a transposed order would show in the text.
    for (int i = 0; i < 16; ++i)
        matrix[i] = static_cast<float>(i);
    struct Case {
        const char* field;
        const void* value;
        const char* text;
    } cases[] = {
        { "_position", &position, "1.000000,-2.500000,0.250000" },
        { "_color", &color, "0.000000,0.500000,1.000000,0.750000" },
        { "_transform", &matrix,
            "\n0.000000,1.000000,2.000000,3.000000,\n4.000000,5.000000,6.000000,7.000000,"
            "\n8.000000,9.000000,10.000000,11.000000,\n12.000000,13.000000,14.000000,15.000000\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatted(fieldOf(c.field), c.value), c.text) << c.field;
}

TEST_F(MathFieldTest, WrittenTextReadsBack)
{
    igMatrix44f matrix;
    matrix.makeRotation(0.5f, -0.25f, 1);
    // Has to follow makeRotation, which fills the matrix from scratch.
    matrix.setTranslation({ 100, -200, 0.5f });
    const igVec3f position { 3.5f, -1, 1e3f };
    const igVec4f color { 0.125f, 0.25f, 0.5f, 1 };
    struct Case {
        const char* field;
        const void* value;
        size_t size;
    } cases[] = {
        { "_position", &position, sizeof position },
        { "_color", &color, sizeof color },
        { "_transform", &matrix, sizeof matrix },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        igMetaField* field = fieldOf(c.field);
        const std::string text = formatted(field, c.value);
        alignas(16) float readBack[16] = {};
        const int consumed = field->parseValue(readBack, text.c_str(), nullptr);
        // Everything but a trailing line break is consumed.
        EXPECT_EQ(consumed, static_cast<int>(text.size() - (text.back() == '\n' ? 1 : 0)));
        const auto* expected = static_cast<const float*>(c.value);
        // Six decimals can be off by 5e-7, so the rotation elements do not come back exactly; 1e-6
        // leaves room for that.
        for (size_t i = 0; i < c.size / sizeof(float); ++i)
            EXPECT_NEAR(readBack[i], expected[i], 1e-6) << "element " << i;
    }
}

// Parsing is all or nothing: too few numbers, or semicolons for commas, give 0. The matrix text
// has 15 of its 16 numbers, so even the last one missing must leave the target untouched.
TEST_F(MathFieldTest, ShortTextReadsNothing)
{
    struct Case {
        const char* field;
        const char* text;
    } cases[] = {
        { "_position", "1,2" },
        { "_position", "" },
        { "_color", "1,2,3" },
        { "_color", "1;2;3;4" },
        { "_transform", "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.text + "'");
        // Has room for a matrix in every case, so for the vectors the check also covers the floats
        // behind the value.
        alignas(16) float value[16];
        for (float& v : value)
            v = 42;
        EXPECT_EQ(fieldOf(c.field)->parseValue(value, c.text, nullptr), 0);
        for (float v : value)
            EXPECT_EQ(v, 42); // untouched
    }
}

TEST_F(MathFieldTest, SwapReversesEachFloatOnItsOwn)
{
    for (const char* name : { "_position", "_color", "_transform" }) {
        SCOPED_TRACE(name);
        igMetaField* field = fieldOf(name);
        const int floats = field->getSize() / 4;
        // Two values back to back: the swap covers both.
        alignas(16) uint8_t bytes[128];
        // Two matrices of 64 bytes fill the buffer exactly. Each byte holds its own index, which
        // tells where it came from after the swap.
        for (int i = 0; i < 2 * floats * 4; ++i)
            bytes[i] = static_cast<uint8_t>(i);
        field->swapValues(bytes, 2);
        // Byte b of float f began as 4f + b, so its place now holds 4f + 3 - b: bytes 4, 5, 6, 7
        // of float 1 become 7, 6, 5, 4. Reversing a whole value at once would mix bytes of
        // different floats.
        for (int f = 0; f < 2 * floats; ++f) {
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(bytes[f * 4 + b], f * 4 + 3 - b) << "float " << f << " byte " << b;
        }
    }
}

TEST_F(MathFieldTest, ObjectsDefaultCopyAndCompareTheirMathFields)
{
    igTestPose* pose = igTestPose::create();
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(std::memcmp(&pose->_transform, &igMatrix44fIdentity, sizeof(igMatrix44f)), 0);
    pose->_position = { 1, 2, 3 };
    pose->_color = { 0.1f, 0.2f, 0.3f, 0.4f };
    pose->_transform.makeTranslation({ 7, 8, 9 });

    igObject* copy = pose->clone(1);
    ASSERT_NE(copy, nullptr);
    auto* cloned = static_cast<igTestPose*>(copy);
    EXPECT_EQ(std::memcmp(&cloned->_transform, &pose->_transform, sizeof(igMatrix44f)), 0);
    EXPECT_EQ(cloned->_color.w, 0.4f);
    EXPECT_TRUE(pose->isAlikeExactly(cloned));
    // Element 13 is the y translation, 8 until now, so a change in a single float must be enough
    // to tell the two apart.
    cloned->_transform[13] = 0;
    EXPECT_FALSE(pose->isAlikeExactly(cloned));

    // Brings back the defaults of the fields, which differ: zeros for the position, the identity
    // for the matrix.
    pose->reset();
    EXPECT_EQ(pose->_position.y, 0);
    EXPECT_EQ(std::memcmp(&pose->_transform, &igMatrix44fIdentity, sizeof(igMatrix44f)), 0);
    copy->release();
    pose->release();
}

} // namespace
