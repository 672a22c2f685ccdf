// The one test every new or changed name of a place or folder passes before
// it reaches My Places. myplaces.ini keys entries by name: two siblings whose
// names differ only in letter case are two entries the user cannot tell
// apart, a control character breaks the line it is written on, and blanks at
// either end are lost or misread. Main thread only (it reads the registry).
#pragma once

#include <string_view>

class mwValue;

namespace ui {

// True when name may stand for a child of parent: not empty, no control
// character, no blank at either end, and no other child of parent (except is
// passed over, the value being renamed) of the same name ignoring case.
bool isAcceptablePlaceName(const mwValue* parent, std::u16string_view name, const mwValue* except);

} // namespace ui
