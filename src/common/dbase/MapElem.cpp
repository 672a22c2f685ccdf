#include "common/dbase/MapElem.h"

#include "common/base/TaggedMemory.h"
#include "common/dbase/DrawableServices.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVertexFormat.h"

namespace {

// A RefString block starts with two references so that a holder that
// releases once keeps it; an element is the only holder of its texts, so it
// gives back both and leaves nothing behind in the arena.
void dropText(RefString& text)
{
    while (!text.isNull())
        text.release();
}

} // namespace

mwArea::mwArea()
    : mwDrawable(0)
{
}

mwArea::~mwArea() = default;

mwPolyLine::mwPolyLine()
    : mwDrawable(0)
{
}

mwSite::mwSite()
{
    texId = kDefaultTexId;
}

mwSite::~mwSite()
{
    dropText(phone);
    dropText(address);
    dropText(url1);
    dropText(url2);
    dropText(url3);
}

mwStreet::mwStreet() = default;

mwLandmark::mwLandmark() = default;

mwLandmark::~mwLandmark()
{
    dropText(text);
    dropText(iconName);
    tagFree(dataBlock);
}

uint32_t packetVerticesPerPoint(const mwDrawable& element)
{
    switch (element.getTypeCode()) {
    case mwStreet::kTypeCode:
    case mwPolyLine::kTypeCode:
    case mwArea::kTypeCode:
        return 2;
    case mwSite::kTypeCode:
    case mwLandmark::kTypeCode:
        return 4;
    default:
        return 0;
    }
}

void prepareElementGeometry(mwDrawable& element, const Vec3d& tileCorner, int index)
{
    const uint32_t vertices = packetVerticesPerPoint(element) * element.numPt;
    if (element.vertexArray == nullptr && vertices > 0) {
        igVertexArray* array = igVertexArray::create();
        if (array != nullptr) {
            igVertexFormat format;
            format.setFields(igVertexFormat::kFieldPosition);
            if (array->configure(&format, vertices, IG_GFX_USAGE_FREQUENT_UPDATES, drawableServices().visualContext)
                < 0) {
                // Without vertices the element draws nothing, which is all a
                // refused array can mean.
                array->release();
                array = nullptr;
            }
        }
        element.vertexArray = array;
    }
    element.updateGeometry(tileCorner, index);
}

bool registerMapElementDrawables()
{
    return registerDrawableFactory(u"<mwArea>", []() -> mwDrawable* { return new mwArea(); })
        && registerDrawableFactory(u"<mwPolyLine>", []() -> mwDrawable* { return new mwPolyLine(); })
        && registerDrawableFactory(u"<mwSite>", []() -> mwDrawable* { return new mwSite(); })
        && registerDrawableFactory(u"<mwStreet>", []() -> mwDrawable* { return new mwStreet(); });
}
