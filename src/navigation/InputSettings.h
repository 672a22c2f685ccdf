// The settings tree the input side of navigation reads and writes: the input
// handler, the camera commands, the mouse navigation and place cycling. Paths
// are dotted from "root" ("gui.dzoom"). A path the tree lacks reads as the
// given default and is not written, so a partial tree in a tool or test never
// crashes the input path. Every write goes through the registry setter, so
// watchers hear of it. Main thread only.
#pragma once

#include "common/base/Vec3d.h"

class mwValue;

// The root the input side works on (null: every read is the default).
void setInputSettingsRoot(mwValue* root);
mwValue* inputSettingsRoot();
mwValue* inputSetting(const char16_t* path);

double readDouble(const char16_t* path, double fallback = 0.0);
float readFloat(const char16_t* path, float fallback = 0.0f);
bool readBool(const char16_t* path, bool fallback = false);
int readInt(const char16_t* path, int fallback = 0);
void writeDouble(const char16_t* path, double value);
void writeFloat(const char16_t* path, float value);
void writeBool(const char16_t* path, bool value);
void writeInt(const char16_t* path, int value);
// Writes 1 when the float was 0, else 0.
void toggleFloat(const char16_t* path);
void toggleBool(const char16_t* path);
// The 3-vector a pointer setting points at; false when there is none.
bool readVector(const char16_t* path, Vec3d& out);
// Stores into the pointed-to vector and notifies; false when there is none.
bool writeVector(const char16_t* path, const Vec3d& value);
// The terrain exaggeration, 1 when it is not a finite positive number: a
// scale of 0 would divide the picked height by zero.
double elevationScale();
