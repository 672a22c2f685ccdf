/*
 * Defines three reflected field types, for 3-vectors, 4-vectors and 4x4 matrices, by treating each
 * value as a plain run of floats. One macro writes the same set of methods for each type; only the
 * class, the value type, the float count and the two text formats differ. Parsing and printing go
 * through two templates, while byte swapping is handed to the float field type, whose prototype
 * must exist by then.
 */
#include "kit/core/igMathMetaFields.h"

#include "kit/core/igMath.h"
#include "kit/core/igStringPool.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Text values are printed into a buffer of this size, then interned.
constexpr size_t kFormatBufferSize = 1024;
// The values are float runs, so 4-byte alignment is all a field needs.
constexpr int kFloatAlignment = 4;

// Answers the number of characters read, or 0 on failure. The number comes from the closing %n,
// which sscanf leaves out of its own result: "1,2,3;x" scans 3 and answers 5, while "1,2" scans 2
// and answers 0. An empty text gives EOF, which is not Count either.
template <size_t Count> int parseFloats(void* value, const char* text, const char* format)
{
    std::array<float, Count> parsed {};
    int consumed = 0;
    int scanned = 0;
    if constexpr (Count == 3) {
        scanned = std::sscanf(text, format, &parsed[0], &parsed[1], &parsed[2], &consumed);
    } else if constexpr (Count == 4) {
        scanned = std::sscanf(text, format, &parsed[0], &parsed[1], &parsed[2], &parsed[3], &consumed);
    } else {
        static_assert(Count == 16);
        auto& p = parsed;
        scanned = std::sscanf(text, format, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9],
            &p[10], &p[11], &p[12], &p[13], &p[14], &p[15], &consumed);
    }
    // A text that stops short leaves the value as it was.
    if (scanned != static_cast<int>(Count))
        return 0;
    std::memcpy(value, parsed.data(), sizeof parsed);
    return consumed;
}

template <size_t Count> const char* formatFloats(const void* value, const char* format)
{
    // Variadic arguments travel as double, so the floats are widened first; memcpy reads each one
    // without assuming that value is aligned.
    std::array<double, Count> f {};
    for (size_t i = 0; i < Count; ++i) {
        float element;
        std::memcpy(&element, static_cast<const char*>(value) + i * sizeof(float), sizeof element);
        f[i] = element;
    }
    // Large enough for the longest finite values: a float under %f takes at most 47 characters
    // (sign, 39 digits, point, 6 decimals), so 16 of them with 15 commas and 5 line breaks need
    // 772 plus the terminator.
    char buffer[kFormatBufferSize];
    if constexpr (Count == 3) {
        std::snprintf(buffer, sizeof buffer, format, f[0], f[1], f[2]);
    } else if constexpr (Count == 4) {
        std::snprintf(buffer, sizeof buffer, format, f[0], f[1], f[2], f[3]);
    } else {
        static_assert(Count == 16);
        std::snprintf(buffer, sizeof buffer, format, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],
            f[11], f[12], f[13], f[14], f[15]);
    }
    // The buffer ends with this call, so callers get the pool's string instead.
    return igStringPool::getDefault()->intern(buffer);
}

// Each float of each value swaps on its own, as the float type swaps.
void swapFloats(void* values, int count)
{
    // The count is already in floats here: two matrices arrive as 32.
    igFloatMetaField::getClassMeta()->_typePrototype->swapValues(values, count);
}

} // namespace

// The formats reach sscanf and snprintf as run-time arguments, so the number of %f in each must be
// kept equal to Count by hand, and ParseFormat must end in %n. The assertion rules out padding,
// which the copies and the swap would otherwise take for floats.
#define IG_MATH_FIELD_TYPE_BODY(Class, Value, Count, ParseFormat, PrintFormat)                                         \
    static_assert(sizeof(Value) == Count * sizeof(float));                                                             \
    IG_DEFINE_CLASS(Class, igMetaField, false, nullptr, nullptr, &igMetaField::createTypePrototype)                    \
    uint16_t Class::getSize()                                                                                          \
    {                                                                                                                  \
        return sizeof(Value);                                                                                          \
    }                                                                                                                  \
    int Class::getAlignment()                                                                                          \
    {                                                                                                                  \
        return kFloatAlignment;                                                                                        \
    }                                                                                                                  \
    void Class::swapValues(void* values, int count)                                                                    \
    {                                                                                                                  \
        swapFloats(values, count* Count);                                                                              \
    }                                                                                                                  \
    int Class::parseValue(void* value, const char* text, kit::BinaryDirectory*)                                        \
    {                                                                                                                  \
        return parseFloats<Count>(value, text, ParseFormat);                                                           \
    }                                                                                                                  \
    const char* Class::formatValue(const void* value, kit::BinaryDirectory*)                                           \
    {                                                                                                                  \
        return formatFloats<Count>(value, PrintFormat);                                                                \
    }

// The vector (1, 2, 3) prints as "1.000000,2.000000,3.000000" and parses back with 26 characters
// read. Only six decimals survive the text form, so 1e-7 prints as 0.000000.
IG_MATH_FIELD_TYPE_BODY(igVec3fMetaField, igVec3f, 3, "%f,%f,%f%n", "%f,%f,%f")
IG_MATH_FIELD_TYPE_BODY(igVec4fMetaField, igVec4f, 4, "%f,%f,%f,%f%n", "%f,%f,%f,%f")
// Each "%f" of the reading format skips the line breaks the written form has.
IG_MATH_FIELD_TYPE_BODY(igMatrix44fMetaField, igMatrix44f, 16, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f%n",
    "\n%f,%f,%f,%f,\n%f,%f,%f,%f,\n%f,%f,%f,%f,\n%f,%f,%f,%f\n")
