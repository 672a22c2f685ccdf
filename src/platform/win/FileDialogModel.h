// What the open and save dialogs decide, without a window: the folder shown
// and its listing (folders first, then the files the current filter lets
// through), and what the typed name or a chosen entry leads to (enter a
// folder, take a path, ask before overwriting, or refuse with a message).
//
// Names on disk are bytes. Each entry keeps its bytes beside the text shown;
// a name that is not valid UTF-8 is shown with U+FFFD in place of its bad
// bytes, and such a name is never chosen: its text names another file (or
// none), so the model refuses it instead of handing back a wrong path.
// A folder that cannot be read lists nothing but the way up, with a message;
// no call throws. One dialog uses one model, on its own thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace win {

// One name read from a folder, as the reader found it.
struct FolderEntryName {
    std::string bytes; // the name on disk, no folder part
    bool folder = false; // a folder, or a link to one
};

// Lists `folder` into `out`; the error of the first step that failed (what
// was read before it stays in `out`). Tests substitute a reader that fails.
using FolderReader
    = std::function<std::error_code(const std::filesystem::path& folder, std::vector<FolderEntryName>& out)>;
std::error_code readFolder(const std::filesystem::path& folder, std::vector<FolderEntryName>& out);

struct FileDialogEntry {
    std::u16string text; // what the list shows
    std::string bytes; // the name on disk
    bool folder = false;
    bool up = false; // the ".." entry
    bool faithful = true; // `text` converts back to exactly `bytes`
};

// Whether `name` matches one of `patterns` ("*.kml;*.kmz"): '*' any run, '?'
// one character, letters compared without case; "*.*" and "*" match all.
bool matchesFilter(std::u16string_view name, std::u16string_view patterns);

// The path as UTF-16 text; false when its bytes are not valid UTF-8 (the text
// then holds U+FFFD and names no real file).
bool pathText(const std::filesystem::path& path, std::u16string& text);

class FileDialogModel {
public:
    using Filter = std::pair<std::u16string, std::u16string>; // text shown, patterns

    FileDialogModel(
        bool save, std::vector<Filter> filters, std::u16string defaultExtension, FolderReader reader = readFolder);

    // Shows `folder` (made absolute and normal); false when it could not be
    // listed, with the reason in listError().
    bool setFolder(const std::filesystem::path& folder);
    const std::filesystem::path& folder() const { return folder_; }
    std::u16string folderText() const;
    const std::vector<FileDialogEntry>& entries() const { return entries_; }
    const std::u16string& listError() const { return listError_; }

    const std::vector<Filter>& filters() const { return filters_; }
    int filterIndex() const { return filterIndex_; }
    // Chooses a filter (clamped into range) and lists the folder again.
    void setFilterIndex(int index);

    struct Outcome {
        enum class Kind {
            stay, // nothing to do (an empty name)
            enterFolder, // the folder is shown now
            accept, // `path` is the answer
            confirmOverwrite, // `path` exists: ask, then accept
            refuse, // show `message` and stay
        };
        Kind kind = Kind::stay;
        std::u16string path;
        std::u16string message;
    };
    // The name typed into the name box: absolute, or relative to the folder shown.
    Outcome submitName(std::u16string_view typed);
    // A list entry activated (double-click, Return, or OK while it is chosen).
    Outcome activateEntry(size_t index);

private:
    Outcome enter(const std::filesystem::path& folder);
    Outcome decideFile(const std::filesystem::path& path);
    std::u16string withDefaultExtension(std::u16string_view name) const;
    void list();

    bool save_;
    std::vector<Filter> filters_;
    std::u16string defaultExtension_;
    FolderReader reader_;
    int filterIndex_ = 0;
    std::filesystem::path folder_;
    std::vector<FileDialogEntry> entries_;
    std::u16string listError_;
};

} // namespace win
