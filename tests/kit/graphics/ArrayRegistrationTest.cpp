/*
 * Checks that array classes can be found by name and that instantiating an abstract one yields the
 * concrete class registered for it. Each case goes from the class getter to the name lookup,
 * creates an object, and then reads the created and the written class name from the object's meta
 * data. The core is started and shut down around the test, because the lookups depend on its
 * registry.
 */
#include "kit/core/igCore.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igMetaObject.h"
#include "kit/core/igRefMetaField.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igPrimLengthArray.h"
#include "kit/graphics/igVertexArray.h"

#include <gtest/gtest.h>

namespace {

class ArrayRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { coreStartup(); }
    void TearDown() override { coreShutdown(); }
};

// Creating an abstract array class by name gives its one concrete class, which
// is written under the name older readers know.
TEST_F(ArrayRegistrationTest, AbstractClassesCreateTheirImplementation)
{
    struct Case {
        igMetaObject* (*getter)();
        const char* name;
        const char* created;
        const char* written;
    };
    const Case cases[] = {
        { &igVertexArray::getClassMeta, "igVertexArray", "igOglVertexArray1_1", "igVertexArray1_1" },
        { &igVertexArray1_1::getClassMeta, "igVertexArray1_1", "igOglVertexArray1_1", "igVertexArray1_1" },
        { &igIndexArray::getClassMeta, "igIndexArray", "igOglIndexArray", "igIndexArray" },
        { &igPrimLengthArray::getClassMeta, "igPrimLengthArray", "igPrimLengthArray1_1", "igPrimLengthArray1_1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igMetaObject* meta = c.getter();
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(coreFindMetaObject(c.name), meta);
        igObject* object = coreFindMetaObject(c.name)->createInstance();
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->_meta->_name, c.created);
        // The write proxy is optional; without one an object is written under its own class name,
        // as igOglIndexArray would be if it had none.
        igMetaObject* written = object->_meta->_writeProxy != nullptr ? object->_meta->_writeProxy() : object->_meta;
        EXPECT_STREQ(written->_name, c.written);
        // A new instance carries one reference, owned by the caller, so the single release below
        // balances it.
        EXPECT_EQ(object->getRefCount(), 1u);
        object->release();
    }
    auto* weights = static_cast<igMemoryRefMetaField*>(igVertexArray1_1::getClassMeta()->findField("_blendWeights"));
    ASSERT_NE(weights, nullptr);
    EXPECT_GE(weights->_alignmentType, 0);
}

} // namespace
