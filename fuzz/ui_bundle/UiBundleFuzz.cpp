// The resource bundle's readers on arbitrary bytes: the text parser (strings,
// menus, dialog templates), the message formatter and the BMP reader. What
// the parser accepts must stay within its bounds, and must build: menus are
// made and destroyed, dialogs are made (hidden, under the null backend) and
// destroyed.
#include "common/base/Utf8.h"
#include "platform/win/Dialog.h"
#include "platform/win/Menu.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/ResourceBundleBitmap.h"
#include "platform/win/Window.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr size_t kDialogsBuilt = 4; // per input: enough to reach every control class, cheap enough to fuzz

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkBounds(const win::ResourceTable& table)
{
    for (const auto& [id, text] : table.strings)
        require(id <= 0xFFFF && text.size() <= win::kMaxResourceText);
    for (const auto& [id, dialog] : table.dialogs) {
        require(dialog.items.size() <= win::kMaxDialogControls);
        require(
            dialog.cx >= 0 && dialog.cx <= win::kMaxDialogUnits && dialog.cy >= 0 && dialog.cy <= win::kMaxDialogUnits);
        for (const auto& item : dialog.items)
            require(item.cx >= 0 && item.cx <= win::kMaxDialogUnits && item.cy >= 0 && item.cy <= win::kMaxDialogUnits);
    }
    for (const auto& [key, name] : table.files)
        require(!name.empty() && name.find('/') == std::string::npos && name != "..");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    auto bitmap = win::decodeBmp(data, size);
    if (bitmap)
        require(bitmap->pixels.size() == size_t(bitmap->width) * size_t(bitmap->height));

    std::u16string format = fromUtf8(bytes.substr(0, 4096));
    std::u16string formatted = win::formatResourceMessage(format, { u"first", std::u16string(300, u'x'), u"%1" });
    require(formatted.size() <= win::kMaxResourceFormatted);

    win::ResourceTable table;
    bool ok = win::parseResourceText(bytes, "fuzz.txt", table);
    require(ok == table.errors.empty());
    checkBounds(table);

    win::ResourceModule module;
    module.table = table;
    for (const auto& [id, menu] : table.menus) {
        win::HMENU built = win::LoadMenuW(&module, id);
        require(built != nullptr);
        win::DestroyMenu(built);
    }
    size_t built = 0;
    for (auto& [id, dialog] : module.table.dialogs) {
        if (built++ == kDialogsBuilt)
            break;
        dialog.style &= ~win::DWORD(win::WS_VISIBLE);
        win::HWND window = win::createDialogIndirect(dialog, nullptr, nullptr, 0);
        if (window)
            win::DestroyWindow(window);
    }
    return 0;
}
