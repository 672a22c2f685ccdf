// Feeds arbitrary bytes to the hand-off reader's view-file road, as a file
// given on the command line or by a second start. Whatever the text, the
// registry outside the reader's scratch struct keeps its shape, the view it
// sends the autopilot to is finite, and the next frame reads every value.
#include "RegistryUnderTest.h"
#include "app/HandOff.h"
#include "common/registry/ReadPolicy.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The place template's view values, as data/templates.ini has them.
constexpr char kPlaceTemplate[] = "<mwTemplate> [<mwPlace>] { <mwDouble> [longitude] 0 <mwDouble> [latitude] 0 "
                                  "<mwDouble> [altitude] 3 <mwDouble> [rotatude] 0 <mwDouble> [attitude] 0 "
                                  "<mwDouble> [viewLongitude] 0 <mwDouble> [viewLatitude] 360 }";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegistryUnderTest registry;
    registry.root()->find(u"templates")->readText(kPlaceTemplate, mwReadPolicy::trustedFile());
    mwValue* root = registry.root();
    const int32_t children = root->childCount();
    openViewText(std::string_view(reinterpret_cast<const char*>(data), size), root);
    if (root->childCount() != children || root->find(u"contents") != nullptr)
        std::abort();
    for (const char16_t* field : { u"export.autopilot.longitude", u"export.autopilot.latitude",
             u"export.autopilot.altitude", u"export.autopilot.rotatude", u"export.autopilot.attitude" }) {
        mwValue* value = root->find(field);
        if (value != nullptr && value->kind() == mwKind::Double && !std::isfinite(value->getDouble()))
            std::abort();
    }
    registry.nextFrameReadingAll();
    return 0;
}
