/*
 * Finds a menu template and converts the commands of its first popup, passing over top-level
 * entries of other kinds.
 */
#include "app/BundleMenu.h"

namespace win {

bool loadBundleMenu(const ResourceModule* module, UINT id, std::vector<ShellMenuItem>& items)
{
    const MenuTemplate* menu = findMenuTemplate(module, id);
    if (menu == nullptr)
        return false;
    for (const MenuTemplateItem& popup : menu->items) {
        if (popup.kind != MenuTemplateItem::Kind::popup)
            continue;
        std::vector<ShellMenuItem> loaded;
        for (const MenuTemplateItem& item : popup.children) {
            if (item.kind == MenuTemplateItem::Kind::command)
                loaded.push_back({ static_cast<int>(item.id), item.text, !item.grayed && !item.disabled });
        }
        // Replaces the caller's list only now, so a popup without commands succeeds with an empty
        // list.
        items = std::move(loaded);
        return true;
    }
    return false;
}

} // namespace win
