// The seams of the program: every interface a lower library declares and a
// higher one fills at start-up (the shell services, the drawables' services,
// the GUI root of the pointer tracker, the render window's hooks, ...).
// Start-up registers each seam with a probe that tells whether it is filled
// and with what is expected of it: filled (its implementation is built),
// pending (the code that fills it is not built yet) or optional (empty is a
// working default). The program logs the list once start-up is done, so a
// run of the real program shows a seam that is left empty. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class SeamNeed {
    Filled, // must be filled after start-up
    Pending, // no implementation is built yet: empty is expected
    Optional, // empty selects a working default
};

struct Seam {
    std::string name; // the setter or member that fills it, as the code names it
    SeamNeed need = SeamNeed::Filled;
    std::function<bool()> isSet;
};

// Adds a seam (a name registered again replaces the earlier entry).
void registerSeam(std::string name, SeamNeed need, std::function<bool()> isSet);
// Forgets every seam (shutdown and tests).
void clearSeams();
const std::vector<Seam>& registeredSeams();

// "seams: name=set name=UNSET name=pending name=default ...", in registration
// order: pending and optional seams that are filled read "set".
std::string seamReport();
// The names of the seams that must be filled and are not.
std::vector<std::string> unsetSeams();
