// Field types for the math values, so kit classes can hold vectors and
// matrices as fields: copied, compared, written and swapped like any other
// plain value. A value is a run of 4-byte floats in element order; its text
// form is the floats separated by commas (a matrix one row per line).
#pragma once

#include "kit/core/igMetaField.h"

#define IG_MATH_FIELD_TYPE(Class)                                                                                      \
    class Class : public igMetaField {                                                                                 \
        IG_DECLARE_CLASS(Class)                                                                                        \
        uint16_t getSize() override;                                                                                   \
        int getAlignment() override;                                                                                   \
        void swapValues(void* values, int count) override;                                                             \
        int parseValue(void* value, const char* text, kit::BinaryDirectory* directory) override;                       \
        const char* formatValue(const void* value, kit::BinaryDirectory* directory) override;                          \
    };

IG_MATH_FIELD_TYPE(igVec3fMetaField)
IG_MATH_FIELD_TYPE(igVec4fMetaField)
IG_MATH_FIELD_TYPE(igMatrix44fMetaField)

#undef IG_MATH_FIELD_TYPE
