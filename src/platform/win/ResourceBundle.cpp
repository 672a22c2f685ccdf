/*
 * Turns a folder of line-based text files into a ResourceTable and answers lookups by id.
 * openResourceModule has openFolder read the four known files into one table, so a statement may
 * stand in whichever of them it likes. For each file a Parser takes lines from nextLine, splits
 * them with splitLine and hands the words to statement, while menu and dialog blocks pull their
 * further lines through the same cursor. The find functions then walk from a module to its
 * fallback and return the first hit, and the string loaders build on them. Parse errors are
 * collected in the table and don't stop a module from opening.
 */
#include "platform/win/ResourceBundle.h"

#include "common/base/Utf8.h"
#include "platform/win/Controls.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace win {

namespace {

// Read in this order into one table, so when two files define the same kind and id, the later
// file's entry replaces the earlier one.
constexpr const char* kResourceFiles[] = { "strings.txt", "menus.txt", "dialogs.txt", "images.txt" };

struct FlagName {
    std::string_view name;
    DWORD value;
};
// Matched by exact, case-sensitive name in parseFlags. A flag missing from this list can still be
// written in a resource file as a number.
constexpr FlagName kFlagNames[] = {
    { "WS_POPUP", WS_POPUP },
    { "WS_CHILD", WS_CHILD },
    { "WS_VISIBLE", WS_VISIBLE },
    { "WS_DISABLED", WS_DISABLED },
    { "WS_CLIPSIBLINGS", WS_CLIPSIBLINGS },
    { "WS_CLIPCHILDREN", WS_CLIPCHILDREN },
    { "WS_CAPTION", WS_CAPTION },
    { "WS_BORDER", WS_BORDER },
    { "WS_SYSMENU", WS_SYSMENU },
    { "WS_VSCROLL", WS_VSCROLL },
    { "WS_HSCROLL", WS_HSCROLL },
    { "WS_GROUP", WS_GROUP },
    { "WS_TABSTOP", WS_TABSTOP },
    { "WS_EX_CONTROLPARENT", WS_EX_CONTROLPARENT },
    { "WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE },
    { "WS_EX_STATICEDGE", WS_EX_STATICEDGE },
    { "WS_EX_TOPMOST", WS_EX_TOPMOST },
    { "DS_SETFONT", DS_SETFONT },
    { "DS_MODALFRAME", DS_MODALFRAME },
    { "DS_CONTROL", DS_CONTROL },
    { "DS_CENTER", DS_CENTER },
    { "SS_LEFT", SS_LEFT },
    { "SS_CENTER", SS_CENTER },
    { "SS_RIGHT", SS_RIGHT },
    { "SS_BLACKFRAME", SS_BLACKFRAME },
    { "SS_GRAYFRAME", SS_GRAYFRAME },
    { "SS_LEFTNOWORDWRAP", SS_LEFTNOWORDWRAP },
    { "SS_NOPREFIX", SS_NOPREFIX },
    { "SS_NOTIFY", SS_NOTIFY },
    { "SS_CENTERIMAGE", SS_CENTERIMAGE },
    { "SS_SUNKEN", SS_SUNKEN },
    { "BS_PUSHBUTTON", BS_PUSHBUTTON },
    { "BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON },
    { "BS_CHECKBOX", BS_CHECKBOX },
    { "BS_AUTOCHECKBOX", BS_AUTOCHECKBOX },
    { "BS_RADIOBUTTON", BS_RADIOBUTTON },
    { "BS_3STATE", BS_3STATE },
    { "BS_AUTO3STATE", BS_AUTO3STATE },
    { "BS_GROUPBOX", BS_GROUPBOX },
    { "BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON },
    { "ES_LEFT", ES_LEFT },
    { "ES_CENTER", ES_CENTER },
    { "ES_RIGHT", ES_RIGHT },
    { "ES_MULTILINE", ES_MULTILINE },
    { "ES_PASSWORD", ES_PASSWORD },
    { "ES_AUTOVSCROLL", ES_AUTOVSCROLL },
    { "ES_AUTOHSCROLL", ES_AUTOHSCROLL },
    { "ES_NOHIDESEL", ES_NOHIDESEL },
    { "ES_READONLY", ES_READONLY },
    { "ES_WANTRETURN", ES_WANTRETURN },
    { "ES_NUMBER", ES_NUMBER },
};

// Splits one line into words and quoted texts. A quoted text keeps its
// quote as the first byte so that "123" stays distinguishable from 123.
bool splitLine(std::string_view line, std::vector<std::string>& words, std::string& error)
{
    // A word ends at a blank or at a quote, so ab"cd" gives two words, ab and "cd. No word is ever
    // empty: even the text "" yields its leading quote, which lets callers look at word[0]
    // unchecked. A carriage return counts as a blank, so files with CRLF line ends parse alike.
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '"') {
            std::string word = "\"";
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // A backslash as the last character of the line has nothing to escape; leaving
                    // the loop with closed still false reports it as unterminated text.
                    if (i >= line.size())
                        break;
                    char e = line[i++];
                    switch (e) {
                    case 'n':
                        word.push_back('\n');
                        break;
                    case 't':
                        word.push_back('\t');
                        break;
                    case '"':
                    case '\\':
                        word.push_back(e);
                        break;
                    default:
                        error = "unknown escape";
                        return false;
                    }
                    continue;
                }
                word.push_back(d);
            }
            if (!closed) {
                error = "unterminated text";
                return false;
            }
            words.push_back(std::move(word));
            continue;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
            ++i;
        words.emplace_back(line.substr(start, i - start));
    }
    return true;
}

bool isQuoted(const std::string& word)
{
    return !word.empty() && word[0] == '"';
}

// Accepts decimal or 0x-prefixed hexadecimal with an optional leading minus, and only if the whole
// word is a number within [low, high]. "-0x10" gives -16, while "12a", "+5" and a quoted "12" are
// refused. out is written only on success.
bool parseInt(const std::string& word, long long low, long long high, long long& out)
{
    if (word.empty() || isQuoted(word))
        return false;
    const char* first = word.data();
    const char* last = word.data() + word.size();
    int base = 10;
    bool negative = false;
    if (*first == '-') {
        negative = true;
        ++first;
    }
    // Needs at least one digit after the prefix. A bare "0x" stays decimal, where parsing stops at
    // the x and the end check refuses it.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
        base = 16;
    }
    unsigned long long value = 0;
    auto [end, code] = std::from_chars(first, last, value, base);
    // The cap of 2^40 lies above every range the callers pass and keeps the value well inside long
    // long, so the cast and the negation below can't overflow.
    if (code != std::errc() || end != last || first == last || value > (1ull << 40))
        return false;
    long long signedValue = negative ? -(long long)value : (long long)value;
    if (signedValue < low || signedValue > high)
        return false;
    out = signedValue;
    return true;
}

// ORs together the parts between bars, each a known name or a number of up to 32 bits:
// "WS_CHILD|0x10" sets the bits of both. An empty part, as in "WS_CHILD|" or "A||B", is neither
// and fails the whole word. out keeps its old value on failure.
bool parseFlags(const std::string& word, DWORD& out)
{
    if (word.empty() || isQuoted(word))
        return false;
    DWORD value = 0;
    size_t start = 0;
    while (start <= word.size()) {
        size_t bar = word.find('|', start);
        // Without a further bar the part runs to the end of the word. After a trailing bar start
        // equals word.size(), which substr allows, and the part is empty.
        std::string part = word.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        long long number;
        auto named = std::find_if(
            std::begin(kFlagNames), std::end(kFlagNames), [&](const FlagName& f) { return f.name == part; });
        if (named != std::end(kFlagNames))
            value |= named->value;
        else if (parseInt(part, 0, 0xFFFFFFFFll, number))
            value |= DWORD(number);
        else
            return false;
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    out = value;
    return true;
}

// Converts a quoted word, dropping the marker quote that splitLine left in front. The limit is
// checked after conversion, in UTF-16 units rather than bytes. out is already overwritten when an
// overlong text returns false, so callers must drop it then.
bool textOf(const std::string& word, std::u16string& out)
{
    if (!isQuoted(word))
        return false;
    out = fromUtf8(std::string_view(word).substr(1));
    return out.size() <= kMaxResourceText;
}

// A file name inside the module's folder: no separators, no "." or "..".
bool plainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

// Parses one text in a single pass. It keeps views of the text and file name and a reference to
// the table, so all three must outlive it. Finished statements go into the table at once; a menu
// or dialog is stored only after its "end", so a broken block leaves no partial entry.
class Parser {
public:
    Parser(std::string_view text, std::string_view fileName, ResourceTable& table)
        : text_(text)
        , fileName_(fileName)
        , table_(table)
    {
    }

    bool run()
    {
        std::vector<std::string> words;
        while (nextLine(words)) {
            if (!statement(words))
                return false;
        }
        // nextLine returns false both at the end of the text and on a lexical error; only the
        // recorded error tells the two apart.
        return error_.empty();
    }

private:
    // The next line with words; false at the end or on a lexical error.
    bool nextLine(std::vector<std::string>& words)
    {
        while (position_ < text_.size()) {
            size_t end = text_.find('\n', position_);
            if (end == std::string_view::npos)
                end = text_.size();
            std::string_view line = text_.substr(position_, end - position_);
            // Steps past the newline. On a last line without one this lands one beyond the size,
            // which the loop condition treats as the end.
            position_ = end + 1;
            ++line_;
            words.clear();
            std::string what;
            if (!splitLine(line, words, what))
                return fail(what);
            // Only an unquoted # at the start of the first word makes a comment line; a # further
            // along is an ordinary word.
            if (words.empty() || words[0][0] == '#')
                continue;
            return true;
        }
        return false;
    }

    // Records only the first error and always returns false, so callers can return its result
    // directly. This matters inside blocks: a lexical error makes nextLine return false, the block
    // then reports a missing "end", and that second message is dropped in favour of the real
    // cause.
    bool fail(const std::string& what)
    {
        if (error_.empty()) {
            error_ = std::string(fileName_) + ":" + std::to_string(line_) + ": " + what;
            table_.errors.push_back(error_);
        }
        return false;
    }

    bool statement(const std::vector<std::string>& w)
    {
        long long id;
        // Every top-level statement has its id as the second word, so it is checked once here,
        // before the verb is even looked at.
        if (w.size() < 2 || !parseInt(w[1], 0, 0xFFFF, id))
            return fail("expected a statement and an id from 0 to 65535");
        const std::string& verb = w[0];
        if (verb == "string") {
            std::u16string text;
            if (w.size() != 3 || !textOf(w[2], text))
                return fail("expected string <id> \"<text>\"");
            // Assignment through operator[] means a repeated id replaces the earlier text without
            // an error. The other kinds of resource below behave the same way.
            table_.strings[UINT(id)] = std::move(text);
            return true;
        }
        if (verb == "bitmap" || verb == "gif" || verb == "cursor" || verb == "png") {
            if (w.size() != 3 || !isQuoted(w[2]) || !plainFileName(w[2].substr(1)))
                return fail("expected " + verb + " <id> \"<file name in this folder>\"");
            FileResourceKind kind = verb == "bitmap" ? FileResourceKind::bitmap
                : verb == "gif"                      ? FileResourceKind::gif
                : verb == "png"                      ? FileResourceKind::png
                                                     : FileResourceKind::cursor;
            // The kind is part of the key, so a bitmap and a cursor may share an id. Only the name
            // is stored; whether the file exists isn't looked at until findFileResource.
            table_.files[{ kind, UINT(id) }] = w[2].substr(1);
            return true;
        }
        if (verb == "menu") {
            if (w.size() != 2)
                return fail("expected menu <id>");
            MenuTemplate menu;
            if (!menuItems(menu.items, 1))
                return false;
            table_.menus[UINT(id)] = std::move(menu);
            return true;
        }
        if (verb == "dialog") {
            DialogTemplate dialog;
            long long v[4];
            if (w.size() != 6)
                return fail("expected dialog <id> <x> <y> <cx> <cy>");
            // The first two values are positions and may be negative, down to -kMaxDialogUnits;
            // the last two are sizes and start at 0.
            for (int i = 0; i < 4; ++i)
                if (!parseInt(w[2 + i], i < 2 ? -kMaxDialogUnits : 0, kMaxDialogUnits, v[i]))
                    return fail("dialog position or size out of range");
            dialog.x = int(v[0]);
            dialog.y = int(v[1]);
            dialog.cx = int(v[2]);
            dialog.cy = int(v[3]);
            if (!dialogBody(dialog))
                return false;
            table_.dialogs[UINT(id)] = std::move(dialog);
            return true;
        }
        return fail("unknown statement");
    }

    // Reads items up to the matching "end" and calls itself for each popup, so every "end" closes
    // the innermost open level. The menu's own items are depth 1 and each popup adds one; the
    // bound keeps input from driving the recursion arbitrarily deep.
    bool menuItems(std::vector<MenuTemplateItem>& items, int depth)
    {
        if (depth > kMaxMenuDepth)
            return fail("menus nested too deeply");
        std::vector<std::string> w;
        while (nextLine(w)) {
            if (w[0] == "end" && w.size() == 1)
                return true;
            // Checked after "end", so a level holding exactly kMaxMenuItems can still be closed.
            // Each popup counts its own children separately.
            if (items.size() >= kMaxMenuItems)
                return fail("too many menu items");
            MenuTemplateItem item;
            if (w[0] == "separator" && w.size() == 1) {
                item.kind = MenuTemplateItem::Kind::separator;
            } else if (w[0] == "popup") {
                item.kind = MenuTemplateItem::Kind::popup;
                if (w.size() != 2 || !textOf(w[1], item.text))
                    return fail("expected popup \"<text>\"");
                // The popup's children are read in full before the popup itself is added to its
                // parent. A failure below has already been recorded, so it is only passed up.
                if (!menuItems(item.children, depth + 1))
                    return false;
            } else if (w[0] == "item") {
                long long id;
                if (w.size() < 3 || !parseInt(w[1], 0, 0xFFFF, id) || !textOf(w[2], item.text))
                    return fail("expected item <id> \"<text>\" [grayed] [disabled] [checked]");
                item.id = UINT(id);
                // Options may come in any order and may repeat; each just sets its flag.
                for (size_t i = 3; i < w.size(); ++i) {
                    if (w[i] == "grayed")
                        item.grayed = true;
                    else if (w[i] == "disabled")
                        item.disabled = true;
                    else if (w[i] == "checked")
                        item.checked = true;
                    else
                        return fail("unknown menu item option");
                }
            } else {
                return fail("expected item, popup, separator or end");
            }
            items.push_back(std::move(item));
        }
        // Reached when the text runs out or nextLine failed; in the second case fail keeps the
        // earlier message.
        return fail("menu without end");
    }

    // Fills the template line by line until "end". The lines may come in any order and none is
    // required: what is left out keeps the template's defaults, and a repeated caption, style,
    // exstyle or font overrides the earlier one. Controls are appended, so their order in the file
    // is kept.
    bool dialogBody(DialogTemplate& dialog)
    {
        std::vector<std::string> w;
        while (nextLine(w)) {
            const std::string& verb = w[0];
            if (verb == "end" && w.size() == 1)
                return true;
            if (verb == "caption") {
                if (w.size() != 2 || !textOf(w[1], dialog.caption))
                    return fail("expected caption \"<text>\"");
            } else if (verb == "style" || verb == "exstyle") {
                // The conditional yields a reference to the chosen field, so parseFlags writes
                // straight into the dialog. The flags replace the old value rather than being
                // added to it.
                if (w.size() != 2 || !parseFlags(w[1], verb == "style" ? dialog.style : dialog.exStyle))
                    return fail("expected " + verb + " <flags>");
            } else if (verb == "font") {
                long long points;
                if (w.size() != 3 || !parseInt(w[1], 1, 72, points) || !textOf(w[2], dialog.fontFace))
                    return fail("expected font <points from 1 to 72> \"<face>\"");
                dialog.fontPoints = int(points);
            } else if (verb == "control") {
                if (dialog.items.size() >= kMaxDialogControls)
                    return fail("too many controls");
                DialogTemplateItem item;
                long long id, v[4];
                // Unlike other ids, a control's may be -1, the usual Windows id for static
                // controls that are never addressed. The class is a bare word, so it can't contain
                // blanks. Nine words means no extended flags, ten means they are present.
                if (w.size() < 9 || w.size() > 10 || !parseInt(w[1], -1, 0xFFFF, id) || isQuoted(w[2])
                    || !textOf(w[3], item.text))
                    return fail("expected control <id> <class> \"<text>\" <x> <y> <cx> <cy> <flags> [<exflags>]");
                for (int i = 0; i < 4; ++i)
                    if (!parseInt(w[4 + i], i < 2 ? -kMaxDialogUnits : 0, kMaxDialogUnits, v[i]))
                        return fail("control position or size out of range");
                if (!parseFlags(w[8], item.style) || (w.size() == 10 && !parseFlags(w[9], item.exStyle)))
                    return fail("bad control flags");
                item.id = int(id);
                item.className = fromUtf8(w[2]);
                if (item.className.size() > 64)
                    return fail("class name too long");
                item.x = int(v[0]);
                item.y = int(v[1]);
                item.cx = int(v[2]);
                item.cy = int(v[3]);
                dialog.items.push_back(std::move(item));
            } else {
                return fail("expected caption, style, exstyle, font, control or end");
            }
        }
        return fail("dialog without end");
    }

    std::string_view text_;
    std::string_view fileName_;
    ResourceTable& table_;
    size_t position_ = 0;
    // Counts every line read, comments and blank lines included, so it is the 1-based number shown
    // in errors. For a block without "end" it is the last line of the text.
    int line_ = 0;
    // The first error, also kept in the table. Being non-empty marks the parse as failed.
    std::string error_;
};

// Returns null only when the folder isn't a directory. A missing text file is skipped silently and
// one that is malformed or too large leaves an entry in the errors, so a module can open with part
// of its resources or none.
std::shared_ptr<ResourceModule> openFolder(const std::filesystem::path& folder, const std::filesystem::path& generated)
{
    std::error_code code;
    if (!std::filesystem::is_directory(folder, code))
        return nullptr;
    auto module = std::make_shared<ResourceModule>();
    module->folder = folder;
    module->generatedFolder = generated;
    for (const char* name : kResourceFiles) {
        std::ifstream in(folder / name, std::ios::binary);
        if (!in)
            continue;
        std::string bytes;
        // Asks for one byte more than the limit: if that byte arrives the file is too large, and
        // no more of it than that is ever read. gcount then trims the buffer to what was really
        // there.
        bytes.resize(kMaxResourceFileBytes + 1);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        bytes.resize(size_t(in.gcount()));
        if (bytes.size() > kMaxResourceFileBytes) {
            module->table.errors.push_back(std::string(name) + ": file too large");
            continue;
        }
        // The result is ignored on purpose of the flow here: errors already sit in the table, and
        // the remaining files are still read.
        parseResourceText(bytes, name, module->table);
    }
    return module;
}

// The member pointer picks which map to search, so one walk serves strings, menus and dialogs. The
// first module holding the key wins, even if its entry is empty. The result points into that
// module's table and is valid only while the module lives; a null module simply gives null.
template <typename Map, typename Key>
auto findThrough(const ResourceModule* module, Map ResourceTable::*map, const Key& key) -> const
    typename Map::mapped_type*
{
    for (; module; module = module->fallback.get()) {
        const Map& table = module->table.*map;
        auto it = table.find(key);
        if (it != table.end())
            return &it->second;
    }
    return nullptr;
}

} // namespace

bool parseResourceText(std::string_view text, std::string_view fileName, ResourceTable& table)
{
    if (text.size() > kMaxResourceFileBytes) {
        table.errors.push_back(std::string(fileName) + ": file too large");
        return false;
    }
    return Parser(text, fileName, table).run();
}

std::shared_ptr<ResourceModule> openResourceModule(const std::filesystem::path& dataFolder, std::string_view moduleName,
    std::string_view language, const std::filesystem::path& generatedData)
{
    auto generatedFor = [&](const std::string& name) {
        // An empty path must stay empty, since it means there is no generated folder. Joining the
        // name to it would give a relative path that looks like a real one.
        return generatedData.empty() ? std::filesystem::path() : generatedData / name;
    };
    const std::string baseName(moduleName);
    auto base = openFolder(dataFolder / baseName, generatedFor(baseName));
    // Only "jp" has a folder of its own; any other language gets the base module.
    if (language != "jp")
        return base;
    const std::string localName = baseName + "_j";
    auto localised = openFolder(dataFolder / localName, generatedFor(localName));
    if (!localised)
        return base;
    // The language module shares ownership of the base, so holding the returned pointer keeps both
    // alive. base may be null here, in which case the language module stands alone.
    localised->fallback = base;
    return localised;
}

const std::u16string* findResourceString(const ResourceModule* module, UINT id)
{
    return findThrough(module, &ResourceTable::strings, id);
}

const MenuTemplate* findMenuTemplate(const ResourceModule* module, UINT id)
{
    return findThrough(module, &ResourceTable::menus, id);
}

const DialogTemplate* findDialogTemplate(const ResourceModule* module, UINT id)
{
    return findThrough(module, &ResourceTable::dialogs, id);
}

// The first module that names the id decides, and a file missing on disk doesn't send the search
// on to the fallback. The module's own folder comes before the generated one. If neither holds the
// file, the path in the module's folder is still returned, so a result doesn't prove that the file
// exists.
std::optional<std::filesystem::path> findFileResource(const ResourceModule* module, FileResourceKind kind, UINT id)
{
    for (; module; module = module->fallback.get()) {
        auto it = module->table.files.find({ kind, id });
        if (it == module->table.files.end())
            continue;
        std::filesystem::path path = module->folder / it->second;
        std::error_code code;
        if (!module->generatedFolder.empty() && !std::filesystem::exists(path, code)) {
            std::filesystem::path generated = module->generatedFolder / it->second;
            if (std::filesystem::exists(generated, code))
                return generated;
        }
        return path;
    }
    return std::nullopt;
}

int LoadStringW(HINSTANCE module, UINT id, char16_t* buffer, int capacity)
{
    const std::u16string* text = findResourceString(module, id);
    if (capacity < 0 || (capacity > 0 && !buffer))
        return 0;
    if (!text) {
        // A missing string still leaves a valid empty text in the buffer, so the caller may use it
        // without checking the result.
        if (capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    if (capacity == 0)
        return int(text->size());
    // One unit is kept for the NUL. With capacity 4, "Hello" is cut to "Hel" and 3 is returned;
    // with capacity 1 only the NUL is written and the result is 0.
    size_t count = std::min(text->size(), size_t(capacity) - 1);
    std::copy_n(text->data(), count, buffer);
    buffer[count] = 0;
    return int(count);
}

std::u16string loadResourceString(const ResourceModule* module, UINT id, std::u16string_view fallback)
{
    const std::u16string* text = findResourceString(module, id);
    // An empty string in the language module counts as missing, yet the base module's text isn't
    // tried: the lookup has already stopped at the empty entry, so the caller's fallback is used.
    return text && !text->empty() ? *text : std::u16string(fallback);
}

std::u16string formatResourceMessage(std::u16string_view format, const std::vector<std::u16string>& arguments)
{
    std::u16string out;
    // Cuts a piece to the room left. The subtraction can't wrap, because the loop runs only while
    // out is below the limit and each pass appends once at most.
    auto append = [&](std::u16string_view piece) { out.append(piece.substr(0, kMaxResourceFormatted - out.size())); };
    size_t i = 0;
    while (i < format.size() && out.size() < kMaxResourceFormatted) {
        char16_t c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        char16_t next = format[i + 1];
        if (next == u'%') {
            out.push_back(u'%');
            i += 2;
            continue;
        }
        // A % not followed by 1 to 9 is ordinary text. This covers "%0", so placeholders never
        // start with a zero.
        if (next < u'1' || next > u'9') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Takes a second digit whenever there is one: "%12" means argument 12 even if only one was
        // given, and then stays as written instead of becoming argument 1 followed by a 2.
        // Inserted arguments aren't scanned again, so a "%1" inside one is left alone.
        size_t digits = 1;
        if (i + 2 < format.size() && format[i + 2] >= u'0' && format[i + 2] <= u'9')
            digits = 2;
        size_t number = 0;
        for (size_t d = 0; d < digits; ++d)
            number = number * 10 + size_t(format[i + 1 + d] - u'0');
        if (number > arguments.size()) {
            append(format.substr(i, 1 + digits));
        } else {
            append(arguments[number - 1]);
        }
        i += 1 + digits;
    }
    return out;
}

} // namespace win
