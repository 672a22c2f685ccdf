// Loads a menu of the resource bundle into the item list the shell's popup
// menus take: the items of the menu's first submenu, a grayed or disabled
// item shown disabled. Separators and deeper submenus are left out.
#pragma once

#include "common/shell/ShellServices.h"
#include "platform/win/ResourceBundle.h"

#include <vector>

namespace win {

// False (items untouched) when the module has no menu id or the menu has no
// submenu.
bool loadBundleMenu(const ResourceModule* module, UINT id, std::vector<ShellMenuItem>& items);

} // namespace win
