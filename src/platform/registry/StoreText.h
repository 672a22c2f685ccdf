// The text form of the key store: a UTF-8 file a person can read and edit.
//
//   # comments and blank lines are kept as they are
//   [SOFTWARE\Quorvex\Ostravelian 3D Pelorn]
//   "InstallRoot" = string:"/opt/ov3d"
//   "Hosts" = multi:"a.example", "b.example"
//   "Count" = dword:0x0000002a
//   "Cookie" = binary:01 ab ff
//   "Odd" = hex(1):61 00
//
// A "[...]" line opens a key: the text between the brackets is the key path,
// taken literally (backslashes are the path's own separators). Each value
// line is a quoted name, "=", a kind and the data. Quoted texts escape \\, \",
// \n, \r, \t, and any other UTF-16 unit as \uXXXX; everything else is UTF-8.
// Kinds: string (1): the text, stored as UTF-16LE with its terminating zero;
// multi (7): the texts, each terminated, plus one more zero; dword (4): decimal
// or 0x-hex, four bytes little-endian; binary (3): hex bytes; hex(<kind>):
// hex bytes of any kind. A value whose bytes do not read back exactly from the
// friendly form (an unterminated string, say) is written as hex(<kind>).
//
// Names of keys and values match without regard to ASCII case, as the
// system's registry does; the case first written is kept. Lines that cannot
// be read are kept verbatim, so a typo made by hand never costs the rest of
// the file when the program writes it back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr uint32_t kStoreKindString = 1;
constexpr uint32_t kStoreKindBinary = 3;
constexpr uint32_t kStoreKindDword = 4;
constexpr uint32_t kStoreKindMultiString = 7;

struct StoreValue {
    std::u16string name;
    uint32_t kind = 0;
    std::vector<uint8_t> data;
};

// One line inside a key: a value, or a line kept verbatim (comment, blank,
// unreadable) when isValue is false.
struct StoreLine {
    bool isValue = false;
    StoreValue value;
    std::string verbatim;
};

struct StoreKey {
    std::u16string path;
    std::vector<StoreLine> lines;
};

struct StoreDocument {
    std::vector<std::string> preamble; // verbatim lines before the first key
    std::vector<StoreKey> keys;

    StoreKey* findKey(std::u16string_view path);
    StoreValue* findValue(std::u16string_view path, std::u16string_view name);
    // Adds the key when missing; returns it.
    StoreKey& ensureKey(std::u16string_view path);
    // Sets or adds a value of the key (which must exist).
    void setValue(StoreKey& key, std::u16string_view name, uint32_t kind, std::vector<uint8_t> data);
};

StoreDocument parseStoreText(std::string_view text);
std::string formatStoreText(const StoreDocument& document);

// True when a key path can be written as a "[...]" line: valid UTF-16, no
// control characters, not empty.
bool isWritableKeyPath(std::u16string_view path);

// UTF-8 of a valid UTF-16 text; false for lone surrogates.
bool utf16ToUtf8Strict(std::u16string_view text, std::string& out);

} // namespace platform
