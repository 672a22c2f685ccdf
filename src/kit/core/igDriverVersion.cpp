/*
 * Registers the four 16-bit parts of a driver version as reflected fields and prints them as one
 * dotted, zero-padded text.
 */
#include "kit/core/igDriverVersion.h"

#include "kit/core/igMetaField.h"
#include "kit/core/igStringObj.h"

#include <utility>

namespace {

void declareDriverVersionFields()
{
    igMetaObject* cls = igDriverVersion::_Meta;
    for (auto [name, offset] : { std::pair { "_v1", IG_OFFSET(igDriverVersion, _v1) },
             std::pair { "_v2", IG_OFFSET(igDriverVersion, _v2) }, std::pair { "_v3", IG_OFFSET(igDriverVersion, _v3) },
             std::pair { "_v4", IG_OFFSET(igDriverVersion, _v4) } })
        cls->appendField(igDeclareField<igUnsignedShortMetaField>(cls, name, offset));
}

} // namespace

IG_DEFINE_CLASS(igDriverVersion, igObject, false, &declareDriverVersionFields, nullptr, nullptr)

void igDriverVersion::format(igStringObj* out, bool hexadecimal) const
{
    if (out == nullptr)
        return;
    if (hexadecimal) {
        // Parts 4, 14, 10 and 1234 give "0004.000E.000A.04D2" here and "00004.00014.00010.01234"
        // in decimal; the widths hold the largest 16-bit value, FFFF or 65535.
        out->printf("%04hX.%04hX.%04hX.%04hX", _v1, _v2, _v3, _v4);
    } else {
        out->printf("%05hu.%05hu.%05hu.%05hu", _v1, _v2, _v3, _v4);
    }
}
