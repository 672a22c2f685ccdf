/*
 * Supplies the product's fixed names and default hosts as static text that callers need not free.
 */
#include "common/base/ProductIdentity.h"

#include <string>

namespace {

// Every server runs on this machine until real hosts are configured.
constexpr const char16_t* kDefaultHost = u"localhost";

} // namespace

const char16_t* getProductName()
{
    return u"Ostravelian 3D Pelorn";
}

const char16_t* getProductKey()
{
    // Built once, on the first call, and kept static because the returned pointer must stay valid
    // after the function returns.
    static const std::u16string key = std::u16string(u"SOFTWARE\\Quorvex\\") + getProductName();
    return key.c_str();
}

const char16_t* getApplicationId()
{
    return u"ov3d_pl";
}

const char16_t* getWebServerDefaultHost()
{
    return kDefaultHost;
}

const char16_t* getStreamServerDefaultHost()
{
    return kDefaultHost;
}

const char16_t* getGeoServerDefaultHost()
{
    return kDefaultHost;
}

const char16_t* getYpServerDefaultHost()
{
    return kDefaultHost;
}
