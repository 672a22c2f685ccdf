// igDriverVersion: a display driver's four-part version, as the driver
// database's DRIVER property writes it.
#pragma once

#include "kit/core/igClass.h"

#include <cstdint>

class igStringObj;

class igDriverVersion : public igObject {
    IG_DECLARE_CLASS(igDriverVersion)

    // "%04hX.%04hX.%04hX.%04hX" when hexadecimal, else "%05hu.%05hu.%05hu.%05hu"
    // (the form the OpenGL back end uses).
    void format(igStringObj* out, bool hexadecimal) const;

    uint16_t _v1 = 0;
    uint16_t _v2 = 0;
    uint16_t _v3 = 0;
    uint16_t _v4 = 0;
};
