// View files (".mwa"): one view of the globe (position, height, heading and
// tilt) that this program, or another copy of it, flies to when it opens the
// file. They are the attachments of view and place e-mails and the form the
// places pane saves a place in. Main thread (the writers read the registry).
//
// Layout, in UTF-8 with CR LF line ends written explicitly:
//
//   # This is an Quorvex MWA file. The contents are automatically
//   # generated. Modifications to this file can lead to unexpected results
//   # from the Quorvex application.
//   [autopilot] { \tLON\tLAT\tHEIGHT\tHEADING\tTILT }
//
// Each value is a number as "%.17g" in the C locale, without a name (never a
// named constant of the setting it came from): readers read the line into a copy of the "<mwPlace>" template named
// "autopilot", whose first five values are longitude and latitude (degrees),
// altitude (planet radii), rotatude (heading) and attitude (tilt, degrees).
#pragma once

#include <array>
#include <string>

class mwValue;

// The five values in the order the file holds them, as number texts.
using ViewFileValues = std::array<std::u16string, 5>;

// The whole file for the five values.
std::string viewFileText(const ViewFileValues& values);

// The current view: root.model.longitude, latitude, heading and attitude,
// and as height the eye's (root.view.position) distance to the sphere point
// below it at the same longitude and latitude. False when root lacks them.
bool currentViewValues(mwValue* root, ViewFileValues& values);
// A place's viewLongitude, viewLatitude, altitude, rotatude and attitude;
// false when the place lacks one of them.
bool placeViewValues(mwValue* place, ViewFileValues& values);

// Writes the current view of the running program's settings to `path` with
// its last three characters replaced by "mwa". The file is replaced whole
// (temporary file, sync, rename); false when it cannot be written.
bool writeViewFile(const std::u16string& path);
// The same for a place value of type "<mwPlace>".
bool writePlaceViewFile(const std::u16string& path, mwValue* place);

// Every "||" of the text becomes CR LF, scanning from the start (so "|||"
// gives CR LF and one bar). Place notes mark their line breaks this way.
void lineBreakMarks(std::string& text);
