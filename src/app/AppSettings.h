// The shell's reads and writes of settings by dotted path below a root:
// numbers of any numeric or bool kind through navigation's conversions (a
// write goes through the setter, which notifies), and texts.
#pragma once

#include "navigation/InputSettings.h"

#include <string>

class mwValue;

// The number at path, or fallback when the path is missing or not a number.
double settingNumber(mwValue* root, const char16_t* path, double fallback);
// Writes the number at path in the setting's own kind; nothing when missing.
void setSettingNumber(mwValue* root, const char16_t* path, double number);
// The text at path, empty when missing or not a text.
std::u16string settingText(mwValue* root, const char16_t* path);
