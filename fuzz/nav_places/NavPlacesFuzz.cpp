// User place trees through place cycling: bytes build and edit a myPlaces
// tree (places with and without a latitude, nested and empty folders,
// deletions, non-finite numbers) between N, P and F-key requests. Every
// request must read only places in the tree, and every fly-to it writes must
// carry the fixed heading.
#include "RegistryUnderTest.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "navigation/InputSettings.h"
#include "navigation/PlaceCycling.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

double number(uint8_t b)
{
    switch (b % 8) {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return std::numeric_limits<double>::infinity();
    case 2:
        return -1e308;
    default:
        return (b - 128) / 2.0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    RegistryUnderTest registry;
    setInputSettingsRoot(registry.root());
    resetPlaceCycling();
    mwValue* myPlaces = registry.root()->find(u"export.places.myPlaces");
    require(myPlaces != nullptr);
    mwType* placeType = findType(u"<mwPlace>");
    if (placeType == nullptr)
        placeType = makeTemplateType(u"<mwPlace>", gStructType);
    mwValue* rotatude = registry.root()->find(u"export.autopilot.rotatude");

    // The folders open for adding, innermost last.
    std::vector<mwValue*> open { myPlaces };
    for (size_t i = 0; i < size; ++i) {
        const uint8_t op = bytes[i];
        const uint8_t arg = i + 1 < size ? bytes[i + 1] : 0;
        mwValue* folder = open.back();
        switch (op % 9) {
        case 0: { // a place
            mwValue* place = mwValue::create(placeType, u"place", folder, nullptr);
            if (arg & 1)
                mwValue::create(gDoubleType, u"latitude", place, nullptr)->setDouble(number(arg));
            if (arg & 2)
                mwValue::create(gDoubleType, u"longitude", place, nullptr)->setDouble(number(arg >> 2));
            if (arg & 4)
                mwValue::create(gIntType, u"altitude", place, nullptr)->setInt(arg);
            ++i;
            break;
        }
        case 1: // a folder, opened
            open.push_back(mwValue::create(gStructType, u"folder", folder, nullptr));
            break;
        case 2: // close a folder
            if (open.size() > 1)
                open.pop_back();
            break;
        case 3: { // delete a child of the open folder
            if (folder->childCount() > 0) {
                mwValue* child = folder->childAt(arg % folder->childCount());
                // Folders still open below the child go with it.
                for (size_t k = 1; k < open.size(); ++k) {
                    for (mwValue* v = open[k]; v != nullptr; v = v->parent) {
                        if (v == child) {
                            open.resize(k);
                            break;
                        }
                    }
                    if (open.size() == k)
                        break;
                }
                child->destroy();
            }
            ++i;
            break;
        }
        case 4: // many nested folders at once
            for (int k = 0; k < arg * 4; ++k)
                open.push_back(mwValue::create(gStructType, u"deep", open.back(), nullptr));
            ++i;
            break;
        case 5:
            nextPlace();
            break;
        case 6:
            previousPlace();
            break;
        case 7:
            flyToPlaceByIndex(arg % 16 - 2);
            ++i;
            break;
        default: { // a non-struct value among the places
            mwValue::create(gDoubleType, u"stray", folder, nullptr)->setDouble(number(arg));
            ++i;
            break;
        }
        }
        if (rotatude->changeStamp != 0 && rotatude->getDouble() != 0.0)
            require(rotatude->getDouble() == 20.0);
        ++changeCounter;
    }
    std::vector<mwValue*> found;
    require(collectPlaces(myPlaces, kMaxCycledPlaces, found) <= kMaxCycledPlaces);
    setInputSettingsRoot(nullptr);
    return 0;
}
