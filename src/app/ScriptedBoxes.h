// Scripted message boxes, for runs without a person in front of the screen
// (tests, recordings): with OV3D_SCRIPTED_BOXES set, every box is written to
// the error channel ("message box: <caption>: <text>") and answered with the
// next number of that comma-separated list (IDOK 1, IDYES 6, IDNO 7, ...);
// once the list is used up, or for a number the box has no button for, the
// box's default button answers. Main thread.
#pragma once

#include <string_view>
#include <vector>

std::vector<int> parseScriptedAnswers(std::string_view list);
// Installs the scripted answers when the variable is set; true when it was.
bool installScriptedBoxes();
