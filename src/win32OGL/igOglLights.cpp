// Lights of the OpenGL visual context: records in a handle table, each
// holding an OpenGL light slot only while enabled. A light's colours and
// placement are kept and sent again whenever it is switched on.
#include "win32OGL/igOglVisualContext.h"

#include "platform/gl/GlApi.h"

#include <cstring>

namespace {

// GL_SPOT_EXPONENT runs 0..128; the kit's falloff 0..1.
constexpr float kSpotExponentScale = 128.0f;
// OpenGL takes a cone half-angle of 0 to 90 degrees, or exactly 180, which means no cone: the
// light shines in all directions.
constexpr float kNoSpotCutoff = 180.0f;

// Tells whether the driver knows GL_LIGHT_MODEL_COLOR_CONTROL. Only the end of the name is
// compared, so the extension is found under whatever vendor prefix it carries, as in
// GL_EXT_separate_specular_color.
bool hasSeparateSpecular(GlApi& gl)
{
    // Matched with the trailing blank, so a longer name does not count.
    const char* extensions = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    if (extensions == nullptr)
        return false;
    // The added blank lets the last name of the list match too, when the driver ends its string
    // without one.
    std::string text = std::string(extensions) + " ";
    return text.find("separate_specular_color ") != std::string::npos;
}

} // namespace

// Starts with an empty handle table. The OpenGL slots are not made here: setupLightSlots sizes
// them once the driver's light limit is known, and until then no light can be enabled.
void igOglVisualContext::initLightState()
{
    _lights = kit::HandleTable<igOglLightRecord>(kLightTableSize);
    _currentMaterial = igOglMaterialRecord {};
}

// Makes no OpenGL calls. With the slot list empty, a later attempt to enable a light finds no slot
// and returns false.
void igOglVisualContext::releaseLightState()
{
    _lights = kit::HandleTable<igOglLightRecord>(0);
    _lightSlots.clear();
}

// Takes no OpenGL slot, so more lights may exist than the driver can show at once; the slot limit
// counts only when a light is enabled.
int igOglVisualContext::createLight(int type)
{
    igOglLightRecord record;
    record.type = type;
    return _lights.take(record);
}

void igOglVisualContext::destroyLight(int light)
{
    igOglLightRecord* record = _lights.find(light);
    if (record == nullptr)
        return;
    // Switching off must come before the release, because setLightEnabled looks the handle up
    // again. Otherwise the slot would stay marked with a dead handle and be lost to other lights.
    if (record->enabled)
        setLightEnabled(light, false);
    _lights.release(light);
}

// Enabling claims a slot and sends the whole record to it; disabling gives the slot back. False
// means an unknown handle or, when enabling, no free slot or no GL table. Only the unknown handle
// sets the last error.
bool igOglVisualContext::setLightEnabled(int light, bool on)
{
    igOglLightRecord* record = _lights.find(light);
    if (record == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_BAD_HANDLE, "win32OGL/context", __LINE__);
        return false;
    }
    // A repeated request ends here; enabling twice would otherwise claim a second slot and leave
    // the first one occupied.
    if (record->enabled == on)
        return true;
    GlApi* gl = api();
    if (!on) {
        if (gl != nullptr) {
            GLenum number = GL_LIGHT0 + record->glLight;
            gl->Disable(number);
            // Slot parameters outlive the light. A directional light that takes this slot next
            // sends no cutoff of its own, so the cone is removed now.
            if (record->type == IG_GFX_LIGHT_TYPE_SPOT) {
                gl->Lightf(number, GL_SPOT_CUTOFF, kNoSpotCutoff);
                gl->Lightf(number, GL_SPOT_EXPONENT, 0);
            }
        }
        record->enabled = false;
        // The slot list may have been cleared or resized since the light was enabled, so the
        // stored number is checked before it is used as an index.
        if (record->glLight >= 0 && record->glLight < static_cast<int>(_lightSlots.size()))
            _lightSlots[record->glLight] = -1;
        return true;
    }
    int slot = -1;
    // A slot holds the handle of its light, or -1 when free; the lowest free one is taken. With
    // slots 5, -1, 7, -1 the light gets slot 1, which is GL_LIGHT1.
    for (size_t i = 0; i < _lightSlots.size(); ++i) {
        if (_lightSlots[i] < 0) {
            slot = static_cast<int>(i);
            break;
        }
    }
    // Nothing has been changed yet, so the light simply stays disabled and the caller may try
    // again after another light is switched off.
    if (slot < 0 || gl == nullptr)
        return false;
    // The slot number must be in the record before sendLightPlacement runs, which works out the
    // OpenGL light from it.
    _lightSlots[slot] = light;
    record->glLight = slot;
    record->enabled = true;

    GLenum number = GL_LIGHT0 + slot;
    gl->Lightfv(number, GL_DIFFUSE, &record->diffuse.x);
    gl->Lightfv(number, GL_SPECULAR, &record->specular.x);
    gl->Lightfv(number, GL_AMBIENT, &record->ambient.x);
    // This and the two light-model calls below act on the whole context, not on this light.
    // Drivers without the extension would answer the unknown parameter with an error.
    if (hasSeparateSpecular(*gl))
        gl->LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    // OpenGL starts with a global ambient of 0.2 grey; black leaves ambient light to the enabled
    // lights alone.
    static constexpr GLfloat kNoAmbient[4] = { 0, 0, 0, 1 };
    gl->LightModelfv(GL_LIGHT_MODEL_AMBIENT, kNoAmbient);
    gl->LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    sendLightPlacement(*record);
    // Enabled last, so that the slot never lights anything with its previous owner's values.
    gl->Enable(number);
    return true;
}

// Sends position and direction as captured, under an identity model-view.
void igOglVisualContext::sendLightPlacement(igOglLightRecord& light)
{
    // Needs a GL table and a valid glLight; setLightEnabled makes sure of both before the call.
    GlApi* gl = api();
    GLenum number = GL_LIGHT0 + light.glLight;
    igVec3f position = { light.position.x, light.position.y, light.position.z };
    igVec3f direction = { light.direction.x, light.direction.y, light.direction.z };
    // OpenGL multiplies a position or spot direction by the current model-view when it is given.
    // The capture matrix is applied by hand below, so anything but identity here would transform
    // the light twice.
    pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
    igVec3f moved;
    if (light.type == IG_GFX_LIGHT_TYPE_DIRECTIONAL) {
        moved.transformVector(direction, light.captureMatrix);
        // A w of 0 tells OpenGL the light is infinitely far away in this direction; the w of 1
        // below marks a real place.
        GLfloat values[4] = { moved.x, moved.y, moved.z, 0 };
        gl->Lightfv(number, GL_POSITION, values);
    } else {
        moved.transformPoint(position, light.captureMatrix);
        GLfloat place[4] = { moved.x, moved.y, moved.z, 1 };
        gl->Lightfv(number, GL_POSITION, place);
        if (light.type == IG_GFX_LIGHT_TYPE_SPOT) {
            moved.transformVector(direction, light.captureMatrix);
            GLfloat aim[4] = { moved.x, moved.y, moved.z, 0 };
            gl->Lightfv(number, GL_SPOT_DIRECTION, aim);
        }
    }
    popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    if (light.type == IG_GFX_LIGHT_TYPE_POINT)
        gl->Lightf(number, GL_SPOT_CUTOFF, kNoSpotCutoff);
    // OpenGL ignores attenuation for a light with w 0, so directional lights skip it.
    if (light.type != IG_GFX_LIGHT_TYPE_DIRECTIONAL) {
        gl->Lightf(number, GL_CONSTANT_ATTENUATION, light.attenuation[0]);
        gl->Lightf(number, GL_LINEAR_ATTENUATION, light.attenuation[1]);
        gl->Lightf(number, GL_QUADRATIC_ATTENUATION, light.attenuation[2]);
    }
    if (light.type == IG_GFX_LIGHT_TYPE_SPOT) {
        gl->Lightf(number, GL_SPOT_CUTOFF, light.spotCutoff);
        // A falloff of 0.5 becomes exponent 64; anything outside 0 to 1 leaves the range OpenGL
        // accepts.
        gl->Lightf(number, GL_SPOT_EXPONENT, light.spotFalloff * kSpotExponentScale);
    }
}

bool igOglVisualContext::getLightEnabled(int light)
{
    const igOglLightRecord* record = _lights.find(light);
    return record != nullptr && record->enabled;
}

// Returns -1 for an unknown handle.
int igOglVisualContext::getLightType(int light)
{
    const igOglLightRecord* record = _lights.find(light);
    return record != nullptr ? record->type : -1;
}

// Defines a setter and a getter for one colour. The setter always stores, but sends only while the
// light is enabled: a disabled light's glLight may by now belong to another light. The getter
// leaves the output untouched for an unknown handle.
#define IG_OGL_LIGHT_COLOR(Name, member, parameter)                                                                    \
    void igOglVisualContext::setLight##Name(int light, const igVec4f& color)                                           \
    {                                                                                                                  \
        igOglLightRecord* record = _lights.find(light);                                                                \
        if (record == nullptr)                                                                                         \
            return;                                                                                                    \
        record->member = color;                                                                                        \
        if (record->enabled && api() != nullptr)                                                                       \
            api()->Lightfv(GL_LIGHT0 + record->glLight, parameter, &record->member.x);                                 \
    }                                                                                                                  \
    void igOglVisualContext::getLight##Name(int light, igVec4f* color)                                                 \
    {                                                                                                                  \
        if (const igOglLightRecord* record = _lights.find(light))                                                      \
            *color = record->member;                                                                                   \
    }

// These make setLightDiffuse, getLightDiffuse and their ambient and specular counterparts;
// searching for those names finds no written-out definition.
IG_OGL_LIGHT_COLOR(Diffuse, diffuse, GL_DIFFUSE)
IG_OGL_LIGHT_COLOR(Ambient, ambient, GL_AMBIENT)
IG_OGL_LIGHT_COLOR(Specular, specular, GL_SPECULAR)

void igOglVisualContext::setLightPosition(int light, const igVec3f& position)
{
    igOglLightRecord* record = _lights.find(light);
    if (record == nullptr)
        return;
    record->position.x = position.x;
    record->position.y = position.y;
    record->position.z = position.z;
    // A directional light is placed by its direction, so the position is only stored and the
    // capture matrix, which serves the direction, is left alone.
    if (record->type == IG_GFX_LIGHT_TYPE_DIRECTIONAL)
        return;
    if (record->enabled) {
        record->captureMatrix = igMatrix44fIdentity;
        if (GlApi* gl = api())
            gl->Lightfv(GL_LIGHT0 + record->glLight, GL_POSITION, &record->position.x);
    } else {
        // Remembers the model-view in force now, so that enabling the light later places it where
        // it was set, whatever matrix is current by then.
        record->captureMatrix = *_mvMat->top();
    }
}

void igOglVisualContext::getLightPosition(int light, igVec3f* position)
{
    if (const igOglLightRecord* record = _lights.find(light))
        *position = { record->position.x, record->position.y, record->position.z };
}

void igOglVisualContext::setLightDirection(int light, const igVec3f& direction)
{
    igOglLightRecord* record = _lights.find(light);
    if (record == nullptr)
        return;
    // A directional light shines along its direction; OpenGL places it at the
    // far end of that direction, hence the negation.
    float sign = record->type == IG_GFX_LIGHT_TYPE_DIRECTIONAL ? -1.0f : 1.0f;
    // A directional light shining straight down, (0, -1, 0), is stored as (0, 1, 0), pointing up
    // towards its source. Spot directions keep their sign.
    record->direction.x = sign * direction.x;
    record->direction.y = sign * direction.y;
    record->direction.z = sign * direction.z;
    if (record->type == IG_GFX_LIGHT_TYPE_POINT)
        return;
    // OpenGL reads four floats for GL_POSITION, so the w stored with the direction goes along;
    // GL_SPOT_DIRECTION reads three.
    GLenum parameter = record->type == IG_GFX_LIGHT_TYPE_SPOT ? GL_SPOT_DIRECTION : GL_POSITION;
    if (record->enabled) {
        record->captureMatrix = igMatrix44fIdentity;
        if (GlApi* gl = api())
            gl->Lightfv(GL_LIGHT0 + record->glLight, parameter, &record->direction.x);
    } else {
        // Position and direction share this one matrix: for a spot light, the later of the two
        // calls decides it for both.
        record->captureMatrix = *_mvMat->top();
    }
}

void igOglVisualContext::getLightDirection(int light, igVec3f* direction)
{
    if (const igOglLightRecord* record = _lights.find(light))
        *direction = { record->direction.x, record->direction.y, record->direction.z };
}

void igOglVisualContext::setLightSpotCutoff(int light, float degrees)
{
    igOglLightRecord* record = _lights.find(light);
    if (record == nullptr)
        return;
    record->spotCutoff = degrees;
    if (record->enabled && api() != nullptr)
        api()->Lightf(GL_LIGHT0 + record->glLight, GL_SPOT_CUTOFF, degrees);
}

float igOglVisualContext::getLightSpotCutoff(int light)
{
    const igOglLightRecord* record = _lights.find(light);
    return record != nullptr ? record->spotCutoff : 0;
}

void igOglVisualContext::setLightSpotFalloff(int light, float falloff)
{
    igOglLightRecord* record = _lights.find(light);
    if (record == nullptr)
        return;
    // Kept in the kit's range and scaled only when sent, so the getter returns exactly what was
    // set.
    record->spotFalloff = falloff;
    if (record->enabled && api() != nullptr)
        api()->Lightf(GL_LIGHT0 + record->glLight, GL_SPOT_EXPONENT, falloff * kSpotExponentScale);
}

float igOglVisualContext::getLightSpotFalloff(int light)
{
    const igOglLightRecord* record = _lights.find(light);
    return record != nullptr ? record->spotFalloff : 0;
}

// OpenGL divides the light by constant + linear * d + quadratic * d * d at distance d. With 1, 0
// and 0.25, a point 2 units away gets 1 / (1 + 0 + 1), half the light.
void igOglVisualContext::setLightAttenuation(int light, float constant, float linear, float quadratic)
{
    igOglLightRecord* record = _lights.find(light);
    if (record == nullptr)
        return;
    record->attenuation[0] = constant;
    record->attenuation[1] = linear;
    record->attenuation[2] = quadratic;
    if (record->enabled && api() != nullptr) {
        GLenum number = GL_LIGHT0 + record->glLight;
        api()->Lightf(number, GL_CONSTANT_ATTENUATION, constant);
        api()->Lightf(number, GL_LINEAR_ATTENUATION, linear);
        api()->Lightf(number, GL_QUADRATIC_ATTENUATION, quadratic);
    }
}

void igOglVisualContext::getLightAttenuation(int light, float* constant, float* linear, float* quadratic)
{
    // For an unknown handle the three outputs keep their old values, so callers should set them
    // beforehand.
    if (const igOglLightRecord* record = _lights.find(light)) {
        *constant = record->attenuation[0];
        *linear = record->attenuation[1];
        *quadratic = record->attenuation[2];
    }
}
