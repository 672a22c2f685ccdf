// The machine's property texts for the driver database: the operating
// system and the processor's vendor and type, in the words the rules use.
#include "kit/core/CpuIdentity.h"
#include "kit/core/igDriverDatabase.h"
#include "kit/core/igStringObj.h"

#include <cstring>
#include <iterator>
#include <sys/utsname.h>

namespace {

const char* const kUnknown = "unknown";

// Vendor codes 1-4 of the processor identification, by code.
const char* const kVendorNames[] = { nullptr, "amd", "intel", "cyrix", "centaur" };

// The processor identification's type code already encodes vendor, family
// and model; the rules know these ranges of it by name:
//   amd 5/0-3 k5, amd 5/4-15 k6, amd 6 athlon, intel 4/0-5,7,8 486,
//   intel 5/1-4 pentium_1, intel 6/7,8,10,11 pentium_3, other intel 6
//   pentium_2, intel 15 pentium_4.
const char* typeName(uint32_t typeCode)
{
    switch (typeCode) {
    case 2:
        return "k5";
    case 3:
    case 4:
    case 5:
        return "k6";
    case 6:
        return "athlon";
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        return "486";
    case 14:
    case 15:
        return "pentium_1";
    case 16:
    case 17:
    case 18:
    case 20:
        return "pentium_2";
    case 19:
        return "pentium_3";
    case 21:
        return "pentium_4";
    default:
        return nullptr;
    }
}

bool answer(igStringObj* out, const char* name)
{
    if (out != nullptr)
        out->set(name != nullptr ? name : kUnknown);
    return name != nullptr;
}

const char* vendorName(uintptr_t vendorCode)
{
    return vendorCode < std::size(kVendorNames) ? kVendorNames[vendorCode] : nullptr;
}

} // namespace

// Rules written for other systems name their families; this one runs on
// Linux and says so, so that no rule meant for another system matches here.
bool getOsProperty(igStringObj* out)
{
    utsname names {};
    if (uname(&names) != 0 || std::strcmp(names.sysname, "Linux") != 0)
        return false;
    if (out != nullptr)
        out->set("linux");
    return true;
}

bool getCpuVendorProperty(igStringObj* out)
{
    return answer(out, vendorName(identifyCpu(0)));
}

bool getCpuTypeProperty(igStringObj* out)
{
    return answer(out, typeName(static_cast<uint32_t>(identifyCpu(1))));
}

bool kit::cpuVendorProperty(CpuIdentity& cpu, igStringObj* out)
{
    return answer(out, vendorName(cpu.query(0)));
}

bool kit::cpuTypeProperty(CpuIdentity& cpu, igStringObj* out)
{
    return answer(out, typeName(static_cast<uint32_t>(cpu.query(1))));
}
