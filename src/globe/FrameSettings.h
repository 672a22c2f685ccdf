// Reading and writing the settings the frame driver uses, by path below the
// registry root ("view.sizex"). A missing value reads as the fallback and is
// not written; numbers of any numeric kind read as doubles. Main thread only.
#pragma once

#include "common/base/Matrix44d.h"
#include "common/base/Vec3d.h"

#include <cstdint>
#include <string>

namespace frame_settings {

double number(const char16_t* path, double fallback = 0.0);
bool flag(const char16_t* path, bool fallback = false);
uint32_t packedColor(const char16_t* path, uint32_t fallback = 0xFFFFFFFF);
std::string text(const char16_t* path);
// The object a pointer setting refers to; null when missing or unset.
void* pointer(const char16_t* path);
// The Matrix44d or Vec3d of a pointer setting; the fallback when unset.
Matrix44d matrix(const char16_t* path);
Vec3d vector(const char16_t* path);

void setNumber(const char16_t* path, double value);
void setFlag(const char16_t* path, bool value);

} // namespace frame_settings
