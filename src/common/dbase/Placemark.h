// mwPlacemark: the globe drawable of one of the user's places. A placemark is
// a site of a tiny square size carrying the place's name, icon, link and
// description, drawn, labelled, picked and flown to like any site. It lives
// in the "Placemarks" tree from createPlacemark until removePlacemark, which
// finds it again by its bounds: pos and size never change while it is there.
//
// The tree belongs to the globe, above this library: placemarks reach it
// through PlacemarkLayerHooks, which the application fills at start-up.
// Places come from files other people send, so a place whose position is no
// number or lies off the globe gives no placemark. Main thread only.
#pragma once

#include "common/base/RefString.h"
#include "common/dbase/MapElem.h"

#include <cstdint>

class BoxQuery;
class mwValue;

class mwPlacemark : public mwSite {
public:
    static constexpr uint32_t kTypeCode = 0x21000005;
    // Half the side of the placemark's square, in globe units (about two
    // metres on the ground).
    static constexpr double kHalfSize = 1e-7;

    mwPlacemark() = default;
    ~mwPlacemark() override;

    const char16_t* getClassName() const override { return u"mwPlacemark"; }
    uint32_t getTypeCode() const override { return kTypeCode; }

    RefString description;
};

// What placemarks ask of the "Placemarks" tree. The quad tree's own insert
// and remove on the tree's root node, over the whole globe's tile (-1, -1)
// to (1, 1); each answers false when the tree or its root node is missing,
// remove also when the placemark is not where its bounds say.
struct PlacemarkLayerHooks {
    bool (*present)() = nullptr;
    bool (*insert)(mwDrawable* placemark, const BoxQuery& bounds, float targetDepth, float startDepth) = nullptr;
    bool (*remove)(mwDrawable* placemark, const BoxQuery& bounds, float targetDepth, float startDepth) = nullptr;
};
void setPlacemarkLayerHooks(const PlacemarkLayerHooks& hooks);
const PlacemarkLayerHooks& placemarkLayerHooks();

// The placemark of a place value (type "<mwPlace>") put into the layer, or
// null for a value of another type, a missing layer, or a place whose
// longitude and latitude are not numbers within -180..180 and -90..90.
mwPlacemark* createPlacemark(mwValue* place);

// Takes the placemark out of the layer and deletes it. One the layer does not
// find is reported ("bad remove") and left alive. Null does nothing.
void removePlacemark(mwPlacemark* placemark);
