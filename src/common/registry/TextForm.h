// Quoting rules of the registry text form, shared by the writer, the reader
// and the command line.
//
// Inside a quoted word the double quote is also the escape character, which
// no file written before could contain inside a text (a quote always ended
// it, and the writer never glued anything to a closing quote):
//     ""     a double quote
//     "xHH   the code unit 0xHH (control characters, and a leading blank,
//            which the reader otherwise drops)
// A plain "[a.b]" is a path, read from the value being read into; a quoted
// ["a.b"] is one name. A name that a plain "[name]" cannot carry (a ".", a
// "]", a quote, a control character, leading blanks) is written quoted.
#pragma once

#include <string>
#include <string_view>

namespace registry_text {

// True when the word cannot stand unquoted: a blank, control character or quote.
bool hasWordBreak(std::u16string_view word);
// The text as a quoted word with escapes.
std::u16string quoteText(std::u16string_view text);
// "[name]", or ["name"] with escapes when the plain form would not read back
// as this one name.
std::u16string bracketName(std::u16string_view name);
// "[a.b]" for a dotted path; quoted (and so read as one name) only when the
// plain form would not read back at all.
std::u16string bracketPath(std::u16string_view path);
// A constant or other bare word: unquoted when it reads back as itself.
std::u16string valueWord(std::u16string_view word);

// Reads a quoted word at cursor (on the opening quote) up to its closing
// quote, a control character or end; appends the text to out unless it grows
// beyond maxLength (then tooLong is set). The cursor ends after the word.
void readQuoted(const char16_t*& cursor, const char16_t* end, size_t maxLength, std::u16string& out, bool& tooLong);

} // namespace registry_text

namespace registry_text {
enum class Folder { Install, User };
// The folder + "/" + name; a name starting with a slash or backslash as it
// is. The folder is the arena's when set, else the install root or the user
// folder. Empty for a null name or a folder that cannot be found.
std::u16string resolveInFolder(Folder folder, const char16_t* name);
} // namespace registry_text
