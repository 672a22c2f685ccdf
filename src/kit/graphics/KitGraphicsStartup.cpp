/*
 * Registers the graphics classes by calling the getClassMeta function of each in table order.
 * kitGraphicsStartup walks the table for the effect of the calls, and kitGraphicsClassGetters
 * hands out the same table, so a caller can visit the same classes in the same order. Both rely on
 * the null entry at the end, as no count is kept.
 */
#include "kit/graphics/KitGraphicsStartup.h"

#include "kit/graphics/igClut.h"
#include "kit/graphics/igContextExtensions.h"
#include "kit/graphics/igController.h"
#include "kit/graphics/igFileImagePng.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageConvert.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igPointSpriteExt.h"
#include "kit/graphics/igPrimLengthArray.h"
#include "kit/graphics/igTgaLoader.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"

namespace {

// Parents before children, so each registration finds its parent ready.
constexpr igGraphicsClassGetter kGetters[] = {
    &igClut::getClassMeta,
    &igImage::getClassMeta,
    &igMemoryImage::getClassMeta,
    &igFileImage::getClassMeta,
    &igOglImage::getClassMeta,
    &igFileImagePng::getClassMeta,
    &igImageUtils::getClassMeta,
    &igImageLoader::getClassMeta,
    &igTgaLoader::getClassMeta,
    &igImageConvert::getClassMeta,
    &igOglImageConvert::getClassMeta,
    &igVertexArray::getClassMeta,
    &igVertexArray1_1::getClassMeta,
    &igOglVertexArray1_1::getClassMeta,
    &igIndexArray::getClassMeta,
    &igOglIndexArray::getClassMeta,
    &igPrimLengthArray::getClassMeta,
    &igPrimLengthArray1_1::getClassMeta,
    &igVisualContext::getClassMeta,
    &igBlendEquationExt::getClassMeta,
    &igDecalExt::getClassMeta,
    &igDisableExt::getClassMeta,
    &igLineWidthExt::getClassMeta,
    &igMultiTextureExt::getClassMeta,
    &igScissorExt::getClassMeta,
    &igUserUCodeExt::getClassMeta,
    &igPointSpriteExt::getClassMeta,
    &igEventProducer::getClassMeta,
    &igEventProducerList::getClassMeta,
    &igInterfaceManager::getClassMeta,
    &igDefaultInterfaceManager::getClassMeta,
    &igController::getClassMeta,
    &igWin32Controller::getClassMeta,
    &igControllerList::getClassMeta,
    &igControllerManager::getClassMeta,
    &igWin32ControllerManager::getClassMeta,
    nullptr,
};

} // namespace

// The table is a constant of static lifetime, so the pointer stays valid and is not the caller's
// to free. Callers stop at the null entry.
const igGraphicsClassGetter* kitGraphicsClassGetters()
{
    return kGetters;
}

void kitGraphicsStartup()
{
    // The entry is tested before it is called, so the closing null is never called. A null placed
    // earlier would cut off every class after it; a new getter therefore goes before the last
    // entry and after its parent.
    for (const igGraphicsClassGetter* getter = kGetters; *getter != nullptr; ++getter)
        (*getter)();
}
