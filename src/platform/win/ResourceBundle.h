// The program's user-interface resources: a folder per language under data/
// named after the module ("orrinres", "orrinres_j"), holding plain-text files
// of strings, menus and dialog templates, and references to BMP, GIF, PNG
// and cursor (Xcursor) files beside them. A module opened for a language falls back to the
// base module for every id the language's folder lacks. Parsing accepts any
// bytes: a malformed statement is reported with its file and line and ends
// that file; what was read before it stays. A module is immutable once
// opened, so any thread may read it.
//
// Text format, one statement per line, "#" starts a comment line:
//   string <id> "<text>"                 \n \t \" \\ escapes; UTF-8
//   bitmap|gif|cursor|png <id> "<file>"  a file name in the module's folder
//   menu <id>                            then items, then "end"
//     popup "<text>" ... end             a submenu
//     item <id> "<text>" [grayed] [disabled] [checked]
//     separator
//   dialog <id> <x> <y> <cx> <cy>        dialog units
//     caption "<text>"
//     style <flags>  exstyle <flags>     flags: names or numbers joined by |
//     font <points> "<face>"
//     control <id> <class> "<text>" <x> <y> <cx> <cy> <flags> [<exflags>]
//   end
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Bounds on what one module may hold; input past them is refused as malformed.
constexpr size_t kMaxResourceFileBytes = 4 << 20; // the largest text file read
constexpr size_t kMaxResourceText = 8192; // UTF-16 units of one string, caption or item
constexpr int kMaxMenuDepth = 8; // nested popups
constexpr size_t kMaxMenuItems = 1024; // per level
constexpr size_t kMaxDialogControls = 1024;
constexpr int kMaxDialogUnits = 8192; // either coordinate or size of a template or control
constexpr size_t kMaxResourceFormatted = 65536; // UTF-16 units a formatted message may reach

struct MenuTemplateItem {
    enum class Kind { command, separator, popup };
    Kind kind = Kind::command;
    UINT id = 0;
    std::u16string text;
    bool grayed = false;
    bool disabled = false;
    bool checked = false;
    std::vector<MenuTemplateItem> children; // popups only
};

struct MenuTemplate {
    std::vector<MenuTemplateItem> items;
};

struct DialogTemplateItem {
    int id = 0;
    std::u16string className;
    std::u16string text;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    DWORD style = 0;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string caption;
    int fontPoints = 8;
    std::u16string fontFace = u"MS Shell Dlg";
    std::vector<DialogTemplateItem> items;
};

enum class FileResourceKind { bitmap, gif, cursor, png };

// One folder's resources, as parsed.
struct ResourceTable {
    std::map<UINT, std::u16string> strings;
    std::map<UINT, MenuTemplate> menus;
    std::map<UINT, DialogTemplate> dialogs;
    std::map<std::pair<FileResourceKind, UINT>, std::string> files; // file names in the folder
    std::vector<std::string> errors; // "<file>:<line>: <what>"
};

// Parses one text file's statements into `table`; false (and an entry in
// table.errors) when a statement is malformed. `fileName` only names the errors.
bool parseResourceText(std::string_view text, std::string_view fileName, ResourceTable& table);

struct ResourceModule;
using HINSTANCE = const ResourceModule*; // modules are immutable once opened

struct ResourceModule {
    std::filesystem::path folder;
    // Where files drawn at build time for this folder sit (empty: none); a
    // file resource missing from `folder` is looked up there.
    std::filesystem::path generatedFolder;
    ResourceTable table;
    std::shared_ptr<ResourceModule> fallback; // the base module of a language module
};

// Opens data/<moduleName> (for language "jp": <moduleName>_j over
// <moduleName>); null when neither folder exists. Errors of the files read
// are kept in the tables. `generatedData`, when given, is the build tree's
// data folder: files named by a module but missing from its folder are found
// in the folder of the same name there.
std::shared_ptr<ResourceModule> openResourceModule(const std::filesystem::path& dataFolder, std::string_view moduleName,
    std::string_view language, const std::filesystem::path& generatedData = {});

// Lookups, each through the fallback chain; null/empty when not found.
const std::u16string* findResourceString(const ResourceModule* module, UINT id);
const MenuTemplate* findMenuTemplate(const ResourceModule* module, UINT id);
const DialogTemplate* findDialogTemplate(const ResourceModule* module, UINT id);
// The full path of a file resource, within the folder that names it (or that
// folder's generated folder, when only that one holds the file).
std::optional<std::filesystem::path> findFileResource(const ResourceModule* module, FileResourceKind kind, UINT id);

// Copies string `id` into `buffer` (at most capacity-1 units and a NUL);
// returns the units copied, 0 when missing. With capacity 0, `*buffer` is not
// written and the string's length is returned.
int LoadStringW(HINSTANCE module, UINT id, char16_t* buffer, int capacity);
// The string, or `fallback` when the module lacks it (texts are never left empty).
std::u16string loadResourceString(const ResourceModule* module, UINT id, std::u16string_view fallback);
// Fills "%1".."%99" with arguments[0..]: a number past the arguments given
// stays as written, "%%" is one "%". The result stops at kMaxResourceFormatted.
std::u16string formatResourceMessage(std::u16string_view format, const std::vector<std::u16string>& arguments);

} // namespace win
