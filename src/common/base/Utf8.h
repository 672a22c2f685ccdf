// Conversion between the system's UTF-16 text and the UTF-8 of files and the
// network, and a conversion facet that makes char16_t file streams read and
// write UTF-8.
//
// Every Unicode character converts, supplementary ones included (a surrogate
// pair is one 4-byte form). What cannot be converted is replaced, never
// dropped with the rest of the text: each invalid byte sequence (stray or
// missing continuation bytes, overlong forms, encoded surrogates, values above
// U+10FFFF) becomes one U+FFFD, and so does each lone surrogate unit.
// Counts given as 0 mean "up to the terminating NUL".
#pragma once

#include <cstddef>
#include <cwchar>
#include <locale>
#include <string>
#include <string_view>

// Bytes of UTF-8 for the first n units of text.
size_t utf8Length(const char16_t* text, size_t n);

// UTF-16 units that the first n bytes decode to (what utf8ToWide writes).
size_t utf8CharCount(const char* bytes, size_t n);

// Decodes n bytes into at most capacity units. Null for capacity 0. Otherwise
// returns out with outCount units written; a NUL follows when there is room.
// When the text does not fit, out holds the characters that fit whole and no
// terminator is written.
char16_t* utf8ToWide(const char* bytes, size_t n, char16_t* out, size_t capacity, size_t* outCount);

// Encodes n units into at most capacity bytes. Null for capacity 0. Otherwise
// returns out with outLength bytes written (the bytes actually written); a NUL
// follows when there is room. When the text does not fit, out holds the
// characters that fit whole and no terminator is written.
char* wideToUtf8(const char16_t* text, size_t n, char* out, size_t capacity, size_t* outLength);

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view bytes);

// The UTF-8 facet for char16_t streams. Reading replaces invalid sequences with
// U+FFFD; writing encodes surrogate pairs as 4-byte forms. A character cut off
// at a buffer's end is completed by the next call, so the facet cannot tell a
// file that ends inside a character: the standard file buffer reports that as
// an I/O failure after delivering the text before it. Readers that must accept
// such files read bytes and convert them with fromUtf8.
class Utf8Facet : public std::codecvt<char16_t, char, std::mbstate_t> {
public:
    explicit Utf8Facet(size_t references = 0)
        : std::codecvt<char16_t, char, std::mbstate_t>(references)
    {
    }

protected:
    result do_out(std::mbstate_t& state, const char16_t* from, const char16_t* fromEnd, const char16_t*& fromNext,
        char* to, char* toEnd, char*& toNext) const override;
    result do_in(std::mbstate_t& state, const char* from, const char* fromEnd, const char*& fromNext, char16_t* to,
        char16_t* toEnd, char16_t*& toNext) const override;
    result do_unshift(std::mbstate_t& state, char* to, char* toEnd, char*& toNext) const override;
    int do_encoding() const noexcept override;
    bool do_always_noconv() const noexcept override;
    int do_length(std::mbstate_t& state, const char* from, const char* end, size_t max) const override;
    int do_max_length() const noexcept override;
};

// The classic locale with the UTF-8 facet: imbue it on a char16_t file stream
// before opening the file.
std::locale utf8Locale();
