// A setting read or written as a plain number, whatever numeric kind its
// schema stores it in: a rate kept as float still reads as a rate, and a
// bool reads as 0 or 1. Callers on the main thread only, as for every getter
// and setter of the tree.
#pragma once

class mwValue;

// The setting as a number; fallback when there is none, its kind is not
// numeric or bool, or its value is not finite (a NaN never reaches a camera
// or an integer conversion through this).
double settingNumber(mwValue* value, double fallback);

// Stores number converted to the setting's kind through its setter, so
// watchers hear of it. An integer setting takes the nearest end of its range
// for a number outside it and refuses a NaN; nothing happens for no setting
// or another kind.
void setSettingNumber(mwValue* value, double number);
