// Geocoder replies as a server may send them: the bytes are the body of a
// finished lookup, handed over as the HTTP thread does and shown as the main
// thread does. The reply may set root.geocodeResponse and nothing else, and
// the autopilot target it leaves must be a finite position on the globe.
#include "RegistryUnderTest.h"
#include "app/Geocoder.h"
#include "common/base/MemoryBlock.h"
#include "common/registry/Value.h"
#include "net/HttpRequest.h"
#include "net/SearchConnection.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::u16string text(mwValue* value)
{
    const char16_t* s = value != nullptr ? value->getString() : nullptr;
    return s != nullptr ? s : u"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    RegistryUnderTest registry;
    mwValue* root = registry.root();
    installGeocoder(root, nullptr);
    geocodeAddress() = { u"1 Main St", u"city, state, zip/postal", u"country" };
    mwValue* host = root->find(u"geoServer.host");
    mwValue* altitude = root->find(u"vectors.targetAltitude");
    const std::u16string hostBefore = text(host);
    const float altitudeBefore = altitude->getFloat();

    auto* request = new HttpRequest(HttpRequest::kVerbGet, u"/geocoder/geocoder.dll", 0);
    if (size > 0) {
        MemoryBlock* body = getSearchArena()->allocate(request, size);
        require(body != nullptr && body->data != nullptr);
        std::memcpy(body->data, bytes, size);
        body->size = size;
        request->setResponseBody(body);
        body->release();
    }
    onGeocodeReply(nullptr, request, 0);
    request->release();
    showGeocodeResult(nullptr, nullptr);
    registry.nextFrameReadingAll();

    require(text(host) == hostBefore);
    require(altitude->getFloat() == altitudeBefore);
    const double latitude = root->find(u"export.autopilot.latitude")->getDouble();
    const double longitude = root->find(u"export.autopilot.longitude")->getDouble();
    require(std::isfinite(latitude) && std::fabs(latitude) <= 90.0);
    require(std::isfinite(longitude) && std::fabs(longitude) <= 180.0);
    installGeocoder(nullptr, nullptr);
    return 0;
}
