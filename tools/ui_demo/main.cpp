// Shows a dialog of the resource bundle on the X display, for looking at the
// layouts and trying the keyboard by hand:
//   ui_demo [--data <folder>] [--language en|jp] [--dialog <id>] [--menu <id>] [--png <file>]
//           [--skin <drawn art folder>] [--controls]
// The dialog's commands are printed; with --menu, a right click in the
// dialog opens the menu's first submenu and prints the chosen command. With
// --png the dialog is drawn without a display and its picture written.
// --skin shows a skinned, shaped window with bitmap buttons instead, its art
// taken from the build tree's data folder (<build>/data). --controls shows
// the page of common controls (tree, list, trackbar, tabs, combo box with
// images, file dialogs) and prints what they notify; with --skin its icons
// come from that art folder.
#include "platform/win/Dialog.h"
#include "platform/win/Gdi.h"
#include "platform/win/Menu.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"
#include "platform/winx11/X11Backend.h"

#include "ControlsDemo.h"
#include "DemoDisplay.h"
#include "SkinDemo.h"
#include "WindowPng.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace win;

HINSTANCE module = nullptr;
UINT menuId = 0;

intptr_t demoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return true;
    case WM_COMMAND:
        std::printf("command %d, notification %d\n", LOWORD(wParam), HIWORD(wParam));
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, LOWORD(wParam));
        return true;
    case WM_RBUTTONUP: {
        if (!menuId)
            return false;
        HMENU menu = LoadMenuW(module, menuId);
        if (!menu)
            return false;
        POINT at { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        ClientToScreen(dialog, &at);
        int chosen
            = TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dialog, nullptr);
        std::printf("menu command %d\n", chosen);
        DestroyMenu(menu);
        return true;
    }
    }
    return false;
}

int usage()
{
    std::fprintf(stderr,
        "usage: ui_demo [--data <folder>] [--language en|jp] [--dialog <id>] [--menu <id>] [--png <file>] "
        "[--skin <drawn art folder>] [--controls]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string data = "data";
    std::string language = "en";
    std::string png;
    std::string skinArt;
    long dialogId = 239;
    bool controls = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--controls") == 0) {
            controls = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        std::string option = argv[i];
        const char* value = argv[++i];
        char* end = nullptr;
        if (option == "--data")
            data = value;
        else if (option == "--png")
            png = value;
        else if (option == "--language")
            language = value;
        else if (option == "--skin")
            skinArt = value;
        else if (option == "--dialog" && (dialogId = std::strtol(value, &end, 10), *end == 0) && dialogId >= 0)
            continue;
        else if (option == "--menu" && (menuId = UINT(std::strtoul(value, &end, 10)), *end == 0))
            continue;
        else
            return usage();
    }
    auto bundle = openResourceModule(data, "orrinres", language, skinArt);
    if (!bundle) {
        std::fprintf(stderr, "ui_demo: no bundle under %s\n", data.c_str());
        return 1;
    }
    for (auto* m = bundle.get(); m; m = m->fallback.get())
        for (const std::string& error : m->table.errors)
            std::fprintf(stderr, "ui_demo: %s\n", error.c_str());
    module = bundle.get();
    if (controls)
        return runControlsDemo(bundle, png);
    if (!skinArt.empty())
        return runSkinDemo(bundle, png);
    if (!png.empty()) {
        const DialogTemplate* dialog = findDialogTemplate(module, UINT(dialogId));
        HWND window = dialog ? createDialogIndirect(*dialog, nullptr, demoProc, 0) : nullptr;
        if (!window) {
            std::fprintf(stderr, "ui_demo: no dialog %ld\n", dialogId);
            return 1;
        }
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return writeWindowPng(window, png);
    }
    auto display = openDemoDisplay();
    if (!display)
        return 1;
    intptr_t result = DialogBoxParamW(module, UINT(dialogId), nullptr, demoProc, 0);
    std::printf("dialog ended with %ld\n", long(result));
    return result < 0 ? 1 : 0;
}
