/*
 * Turns what is typed or picked in a file dialog into an Outcome, and keeps the listing that picks
 * refer to. setFolder and setFilterIndex both rebuild entries_ through list(), which takes names
 * from reader_, filters them and sorts them. submitName and activateEntry lead to enter() for a
 * folder and to decideFile() for a file. Names go from bytes to UTF-16 and back, and one that
 * changes on the way is refused. An index into entries_ holds until the next listing, and
 * setFolder has to come first because relative names are joined to folder_.
 */
#include "platform/win/FileDialogModel.h"

#include "common/base/Utf8.h"

#include <algorithm>

namespace win {

namespace fs = std::filesystem;

namespace {

char16_t foldCase(char16_t c)
{
    // Extensions are ASCII in practice ("KML", "Jpg"); other scripts compare as written.
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// With "a.kmz.kml" and "*.kml", the star first takes "a", then 'z' fails against 'l'; the star
// grows one character at a time until the second dot, where the rest of the pattern fits to the
// end.
bool globMatch(std::u16string_view name, std::u16string_view pattern)
{
    // Iterative match with one backtrack point: the last '*' seen.
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            // The last star swallows one more character and the pattern after it starts over.
            // Earlier stars need no second try, since the later one can absorb whatever they would
            // have taken.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars that match nothing:
    // "a*" matches "a".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

std::u16string_view trimmed(std::u16string_view text)
{
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return text;
}

std::u16string inQuotes(std::u16string_view text)
{
    return u"\"" + std::u16string(text) + u"\"";
}

std::u16string errorText(const std::error_code& error)
{
    return fromUtf8(error.message());
}

// Listing order: the way up, then folders, then files, each by name without case.
bool listedBefore(const FileDialogEntry& a, const FileDialogEntry& b)
{
    if (a.up != b.up)
        return a.up;
    if (a.folder != b.folder)
        return a.folder;
    auto folded = [](const std::u16string& text) {
        std::u16string out(text);
        std::transform(out.begin(), out.end(), out.begin(), foldCase);
        return out;
    };
    std::u16string fa = folded(a.text), fb = folded(b.text);
    // Names such as "A.kml" and "a.kml" fold to the same text. The bytes break the tie, because
    // std::sort does not keep equal elements in a fixed order.
    return fa != fb ? fa < fb : a.bytes < b.bytes;
}

} // namespace

std::error_code readFolder(const fs::path& folder, std::vector<FolderEntryName>& out)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // Kept apart from the loop's error, so one entry whose type cannot be read does not end
        // the listing.
        std::error_code typeError;
        bool isFolder = it->is_directory(typeError); // follows links; a broken link is a file
        out.push_back({ it->path().filename().native(), isFolder && !typeError });
    }
    return error;
}

bool matchesFilter(std::u16string_view name, std::u16string_view patterns)
{
    bool anyPattern = false;
    while (!patterns.empty()) {
        size_t end = std::min(patterns.find(u';'), patterns.size());
        std::u16string_view pattern = trimmed(patterns.substr(0, end));
        // Drops the pattern and its semicolon. For "*.kml;*.kmz" end is 5 and 6 characters go; for
        // the last pattern end + 1 would pass the end, hence the min.
        patterns.remove_prefix(std::min(end + 1, patterns.size()));
        if (pattern.empty())
            continue;
        anyPattern = true;
        // "*.*" is tested by itself because globMatch would demand a dot and leave out a name like
        // "README".
        if (pattern == u"*.*" || globMatch(name, pattern))
            return true;
    }
    // A list that is empty or holds nothing but blanks and semicolons lets every name through.
    return !anyPattern;
}

bool pathText(const fs::path& path, std::u16string& text)
{
    // Filled in even when the result is false, so that a refusal can quote the name.
    text = fromUtf8(path.native());
    return toUtf8(text) == path.native();
}

FileDialogModel::FileDialogModel(
    bool save, std::vector<Filter> filters, std::u16string defaultExtension, FolderReader reader)
    : save_(save)
    , filters_(std::move(filters))
    , defaultExtension_(std::move(defaultExtension))
    , reader_(std::move(reader))
{
    // withDefaultExtension adds its own dot, so ".kml" and "kml" are both kept as "kml".
    while (!defaultExtension_.empty() && defaultExtension_.front() == u'.')
        defaultExtension_.erase(0, 1);
}

bool FileDialogModel::setFolder(const fs::path& folder)
{
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    // The normal form is worked out on the text alone: "/a/link/.." becomes "/a" wherever the link
    // leads.
    folder_ = (error ? folder : absolute).lexically_normal();
    if (folder_.has_relative_path() && !folder_.has_filename())
        folder_ = folder_.parent_path(); // "/a/b/" shows as "/a/b"
    // folder_ has already changed when the listing fails; enter() relies on this and goes back by
    // itself.
    list();
    return listError_.empty();
}

std::u16string FileDialogModel::folderText() const
{
    std::u16string text;
    pathText(folder_, text);
    return text;
}

void FileDialogModel::setFilterIndex(int index)
{
    // Without filters the upper bound would be -1, below the lower one, which std::clamp does not
    // allow.
    filterIndex_ = filters_.empty() ? 0 : std::clamp(index, 0, int(filters_.size()) - 1);
    list();
}

void FileDialogModel::list()
{
    entries_.clear();
    listError_.clear();
    if (folder_ != folder_.root_path() && folder_.has_parent_path())
        entries_.push_back({ u"..", "..", true, true, true });
    std::vector<FolderEntryName> names;
    // The way up is already in entries_, so a failed read still offers it. Names read before the
    // failure are dropped with the local vector.
    if (std::error_code error = reader_(folder_, names)) {
        listError_ = u"The folder " + inQuotes(folderText()) + u" cannot be read: " + errorText(error) + u".";
        return;
    }
    std::u16string_view patterns = filters_.empty() ? std::u16string_view() : filters_[filterIndex_].second;
    for (FolderEntryName& name : names) {
        // Dot files are the user's settings, hidden as every file chooser on this desktop hides them.
        if (name.bytes.empty() || name.bytes.front() == '.')
            continue;
        FileDialogEntry entry;
        entry.text = fromUtf8(name.bytes);
        entry.faithful = toUtf8(entry.text) == name.bytes;
        entry.folder = name.folder;
        // Folders skip the filter, otherwise "*.kml" would hide the folders that lead to the
        // files.
        if (!entry.folder && !matchesFilter(entry.text, patterns))
            continue;
        entry.bytes = std::move(name.bytes);
        entries_.push_back(std::move(entry));
    }
    std::sort(entries_.begin(), entries_.end(), listedBefore);
}

// With "kml", "map" becomes "map.kml" and "a.b/map" becomes "a.b/map.kml", as dots in folder names
// do not count. "map.txt" stays, and a dot that starts the leaf is no extension.
std::u16string FileDialogModel::withDefaultExtension(std::u16string_view name) const
{
    if (defaultExtension_.empty())
        return std::u16string(name);
    size_t slash = name.rfind(u'/');
    std::u16string_view leaf = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
    size_t dot = leaf.rfind(u'.');
    if (dot != std::u16string_view::npos && dot > 0)
        return std::u16string(name);
    return std::u16string(name) + u"." + defaultExtension_;
}

FileDialogModel::Outcome FileDialogModel::enter(const fs::path& folder)
{
    fs::path previous = folder_;
    if (!setFolder(folder)) {
        // The message is copied before going back, because listing the previous folder clears
        // listError_.
        Outcome refused { Outcome::Kind::refuse, {}, listError_ };
        setFolder(previous);
        return refused;
    }
    return { Outcome::Kind::enterFolder, folderText(), {} };
}

FileDialogModel::Outcome FileDialogModel::decideFile(const fs::path& path)
{
    std::u16string text;
    if (!pathText(path, text))
        return { Outcome::Kind::refuse, {},
            u"The name " + inQuotes(text)
                + u" is not valid text: it cannot be chosen here. Rename the file or folder first." };
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status))
        return enter(path);
    // Checked before existence, so that a wrong folder gets its own message and a save does not
    // accept a path whose folder is missing.
    if (!fs::is_directory(path.parent_path(), error))
        return { Outcome::Kind::refuse, {},
            u"The folder " + inQuotes(fromUtf8(path.parent_path().native()))
                + u" does not exist. Check the path and try again." };
    if (!save_)
        return fs::exists(status) ? Outcome { Outcome::Kind::accept, text, {} }
                                  : Outcome { Outcome::Kind::refuse, {},
                                        inQuotes(text) + u"\nFile not found. Check the file name and try again." };
    if (fs::exists(status))
        return { Outcome::Kind::confirmOverwrite, text,
            inQuotes(text) + u" already exists.\nDo you want to replace it?" };
    return { Outcome::Kind::accept, text, {} };
}

FileDialogModel::Outcome FileDialogModel::submitName(std::u16string_view typed)
{
    if (typed.empty())
        return {};
    // A name typed as it is listed, when the listed file's name is not valid
    // text, stands for a file the text cannot reach.
    bool listedFaithfully = false, listedUnfaithfully = false;
    for (const FileDialogEntry& entry : entries_) {
        if (entry.text == typed && !entry.up) {
            listedFaithfully |= entry.faithful;
            listedUnfaithfully |= !entry.faithful;
        }
    }
    // activateEntry refuses such an entry with its message. A valid name with the same text takes
    // precedence, since the typed text does reach that file.
    if (listedUnfaithfully && !listedFaithfully)
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].text == typed)
                return activateEntry(i);

    std::string bytes = toUtf8(typed);
    // Unpaired surrogates do not survive the round trip, and a NUL would cut the path short in
    // system calls.
    if (fromUtf8(bytes) != typed || bytes.find('\0') != std::string::npos)
        return { Outcome::Kind::refuse, {}, inQuotes(fromUtf8(bytes)) + u" is not a valid file name." };
    fs::path typedPath(bytes);
    fs::path path = (typedPath.is_absolute() ? typedPath : folder_ / typedPath).lexically_normal();
    std::error_code error;
    // Tested before the default extension is added, so typing "maps" enters that folder instead of
    // looking for "maps.kml".
    if (fs::is_directory(path, error))
        return enter(path);
    // A trailing slash asks for a folder, and the test above found none there.
    if (!path.has_filename())
        return { Outcome::Kind::refuse, {}, u"The folder " + inQuotes(typed) + u" does not exist." };

    fs::path extended(toUtf8(withDefaultExtension(fromUtf8(path.native()))));
    // Open takes the name with the default extension when that file exists,
    // else the name as typed; save always writes the extended name.
    if (!save_ && extended != path && !fs::exists(extended, error) && fs::exists(path, error))
        return decideFile(path);
    return decideFile(extended);
}

FileDialogModel::Outcome FileDialogModel::activateEntry(size_t index)
{
    if (index >= entries_.size())
        return {};
    // A copy, because enter() rebuilds entries_ and would leave a reference dangling.
    const FileDialogEntry entry = entries_[index];
    if (entry.up)
        return enter(folder_.parent_path());
    if (!entry.faithful)
        return { Outcome::Kind::refuse, {},
            u"The name " + inQuotes(entry.text)
                + u" is not valid text: it cannot be chosen here. Rename the file or folder first." };
    if (entry.folder)
        return enter(folder_ / entry.bytes);
    // The disk is asked again, as the file may have gone or changed since it was listed.
    return decideFile(folder_ / entry.bytes);
}

} // namespace win
