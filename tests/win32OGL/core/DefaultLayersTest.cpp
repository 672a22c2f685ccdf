/*
 * Checks what a context reports for a set of render states at three moments: as registered in the
 * class metadata, right after construction, and after a full default reset. One table drives three
 * passes, and their order matters, since the reset overwrites the constructed values that the
 * second pass reads. Enum and boolean states are compared as floats so that one row type fits them
 * all.
 */
#include "VisualContextFixture.h"

#include "kit/core/igMetaField.h"

#include <cstring>
#include <functional>

namespace {

using DefaultLayersTest = VisualContextFixture;

// A state has three defaults, each laid over the one before: the registered
// field default, the context's own render-state defaults made at
// construction, and what setDefaultState(ALL) sets once a GL context exists.
struct Layers {
    const char* field;
    float registered;
    float constructed;
    float reset;
    std::function<float(igOglVisualContext*)> read;
};

// Reads the default from the metadata, so no instance is needed. The stored type is chosen by the
// name of the field's meta class; whatever is neither float nor bool is read as a 32-bit integer,
// so a field of another size needs its own branch here.
float registeredDefault(igMetaObject* cls, const char* name)
{
    igMetaField* field = cls->findField(name);
    // -12345 matches no value in the table, so a missing field or default fails the comparison
    // instead of dereferencing null.
    if (field == nullptr || field->_default == nullptr)
        return -12345;
    if (std::strcmp(field->_meta->_name, "igFloatMetaField") == 0)
        return *static_cast<const float*>(field->_default);
    if (std::strcmp(field->_meta->_name, "igBoolMetaField") == 0)
        return *static_cast<const bool*>(field->_default) ? 1.0f : 0.0f;
    return static_cast<float>(*static_cast<const int32_t*>(field->_default));
}

TEST_F(DefaultLayersTest, EachLayerOverridesTheOneBefore)
{
    const Layers cases[] = {
        { "_fogDensity", 1.0f, 0.01f, 0.0f, [](auto* c) { return c->getFogDensity(); } },
        { "_fogFar", 1.0f, 10000.0f, 1000.0f, [](auto* c) { return c->getFogEnd(); } },
        { "_fogMode", IG_GFX_FOG_MODE_LINEAR, IG_GFX_FOG_MODE_LINEAR, IG_GFX_FOG_MODE_EXP2,
            [](auto* c) { return float(c->getFogMode()); } },
        { "_cullFaceEnable", 0, 1, 0, [](auto* c) { return float(c->getCullFaceEnabled()); } },
        { "_specularEnable", 1, 0, 1, [](auto* c) { return float(c->getSpecularEnabled()); } },
        { "_shadingMode", IG_GFX_SHADING_MODE_FACET, IG_GFX_SHADING_MODE_SMOOTH, IG_GFX_SHADING_MODE_SMOOTH,
            [](auto* c) { return float(c->getShadingMode()); } },
        { "_depthTestFunc", IG_GFX_DEPTH_TEST_FUNCTION_NEVER, IG_GFX_DEPTH_TEST_FUNCTION_LEQUAL,
            IG_GFX_DEPTH_TEST_FUNCTION_LEQUAL, [](auto* c) { return float(c->getDepthFunction()); } },
        { "_stencilFunc", IG_GFX_STENCIL_FUNCTION_NEVER, IG_GFX_STENCIL_FUNCTION_ALWAYS, IG_GFX_STENCIL_FUNCTION_ALWAYS,
            [](auto* c) { return float(c->getStencilFunction()); } },
        { "_pointSize", 1.0f, 0.0f, 0.0f, [](auto* c) { return c->getPointSize(); } },
    };
    igMetaObject* cls = igOglVisualContext::getClassMeta();
    igOglVisualContext* context = makeContext();
    for (const Layers& entry : cases)
        EXPECT_FLOAT_EQ(registeredDefault(cls, entry.field), entry.registered) << entry.field;
    for (const Layers& entry : cases)
        EXPECT_FLOAT_EQ(entry.read(context), entry.constructed) << entry.field;
    context->setDefaultState(IG_GFX_DEFAULT_STATE_ALL);
    for (const Layers& entry : cases)
        EXPECT_FLOAT_EQ(entry.read(context), entry.reset) << entry.field;
}

} // namespace
