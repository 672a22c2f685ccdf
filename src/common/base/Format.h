// The system's one text formatter, for char16_t and char formats alike, with
// the conversions the system's format strings use:
//   %d %i %u %o %x %X %c %s %S %p %f %F %e %E %g %G %a %A %%
//   flags "-+ #0", width and precision (numbers or '*'),
//   lengths hh h l ll L q j z t I I32 I64.
// "%s" takes a string of the format's own width and "%S" one of the other
// width (const char16_t* in a char16_t format, const char* in a char format);
// "%hs"/"%ls" force narrow/wide, and "%c"/"%C" follow the same rule. Narrow
// text is UTF-8. A null string prints "(null)". Numbers are always written in
// the C locale. "%p" prints the address as 16 upper-case hex digits. "%n" is
// refused: its argument is skipped and nothing is stored. An unknown
// conversion is copied as it stands.
// Safe from any thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

std::u16string formatText(const char16_t* format, ...);
std::u16string formatTextV(const char16_t* format, va_list args);
std::string formatText(const char* format, ...);
std::string formatTextV(const char* format, va_list args);

// Formats into a buffer of capacity characters: returns the characters written
// without the terminator, or -1 when the text does not fit (the buffer then
// holds as much as fits). Never writes past capacity; always terminates when
// capacity > 0.
int formatInto(char16_t* buffer, size_t capacity, const char16_t* format, ...);
int formatInto(char* buffer, size_t capacity, const char* format, ...);
int formatIntoV(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);
int formatIntoV(char* buffer, size_t capacity, const char* format, va_list args);
