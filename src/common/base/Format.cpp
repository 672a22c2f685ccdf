#include "common/base/Format.h"

#include "common/base/Utf8.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <sys/types.h>

namespace {

// Selects the type that va_arg reads, which must be the type the caller passed. None reads an int
// or unsigned.
enum class Length { None, Char, Short, Long, LongLong, LongDouble, Size, IntMax, PtrDiff };

// One parsed directive; the defaults stand for parts the format leaves out. Precision needs -1 for
// that, since 0 is a precision of its own: "%.0d" prints nothing for the value 0, "%d" prints "0".
struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1; // none
    Length length = Length::None;
    bool narrowString = false; // 'h' with s/c
    bool wideString = false; // 'l'/'w' with s/c
};

// The C locale, made once, for the floating-point conversions that glibc
// formats: the user's locale must not change the decimal point.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// Appends to a string owned by the caller; it keeps no other state between directives.
template <typename Char> struct Formatter {
    std::basic_string<Char>& out;

    void pad(size_t count, Char fill) { out.append(count, fill); }

    // Appends ASCII text produced here (digits, signs, "(null)").
    void appendAscii(const char* text, size_t length)
    {
        // The step through unsigned char keeps a byte above 127 from being sign-extended when the
        // output is UTF-16.
        for (size_t index = 0; index < length; ++index) {
            out.push_back(Char(static_cast<unsigned char>(text[index])));
        }
    }

    // Puts body (already in the output's width) into the field.
    void field(const Directive& directive, const Char* body, size_t length)
    {
        // The width is a minimum: a body of 4 in a field of 6 gets 2 spaces, a longer body is
        // written whole. The zero flag has no effect on this path.
        const size_t width = directive.width > 0 ? size_t(directive.width) : 0;
        const size_t fill = width > length ? width - length : 0;
        if (!directive.left)
            pad(fill, Char(' '));
        out.append(body, length);
        if (directive.left)
            pad(fill, Char(' '));
    }

    // Takes sign and magnitude apart, collects the digits lowest first and writes them backwards.
    // For "%+06d" and 42 the digits are "24", the prefix "+" and the fill 3, which gives "+00042".
    void integer(const Directive& directive, uintmax_t magnitude, bool negative, char conversion)
    {
        // Large enough for the 64 digits a precision can ask for and for the 22 octal digits of a
        // 64-bit value with their leading 0.
        char digits[80];
        size_t count = 0;
        const unsigned base = conversion == 'o'                             ? 8
            : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16
                                                                            : 10;
        const char* alphabet = (conversion == 'X' || conversion == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
        // Yields no digit for 0; the minimum below supplies the "0", unless the precision is 0.
        for (uintmax_t value = magnitude; value != 0; value /= base) {
            digits[count++] = alphabet[value % base];
        }
        size_t minimumDigits = directive.precision >= 0 ? size_t(directive.precision) : 1;
        if (minimumDigits > 64)
            minimumDigits = 64; // our own limit, far beyond any field the system asks for
        // Only when the precision does not already bring a leading 0: 8 becomes "010" with "%#o",
        // but stays "0010" with "%#.4o".
        if (directive.alternate && conversion == 'o' && minimumDigits <= count) {
            minimumDigits = count + 1; // octal alternate form starts with 0
        }
        while (count < minimumDigits) {
            digits[count++] = '0';
        }
        // At most two characters are used, since a sign goes only with base 10 and the 0x form
        // only with base 16.
        char prefix[3];
        size_t prefixLength = 0;
        if (negative)
            prefix[prefixLength++] = '-';
        else if (directive.plus && base == 10 && conversion != 'u')
            prefix[prefixLength++] = '+';
        else if (directive.space && base == 10 && conversion != 'u')
            prefix[prefixLength++] = ' ';
        if (directive.alternate && base == 16 && magnitude != 0 && conversion != 'p') {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = conversion;
        }
        const size_t width = directive.width > 0 ? size_t(directive.width) : 0;
        const size_t used = prefixLength + count;
        const size_t fill = width > used ? width - used : 0;
        // Zeros go between the prefix and the digits, spaces outside both. Left alignment or an
        // explicit precision switches the zeros off, so "%06.3d" prints 7 as three spaces and
        // "007".
        const bool zeroFill = directive.zero && !directive.left && directive.precision < 0;
        if (!directive.left && !zeroFill)
            pad(fill, Char(' '));
        appendAscii(prefix, prefixLength);
        if (zeroFill)
            pad(fill, Char('0'));
        for (size_t index = count; index > 0; --index) {
            out.push_back(Char(digits[index - 1]));
        }
        if (directive.left)
            pad(fill, Char(' '));
    }

    // Rebuilds the directive as a narrow format for snprintf and passes width and precision as
    // arguments: "%08.3f" becomes "%0*.*f" with 8 and 3. The result is then widened to the
    // output's characters.
    void floating(const Directive& directive, long double value, bool isLong, char conversion)
    {
        char format[32];
        size_t length = 0;
        format[length++] = '%';
        if (directive.left)
            format[length++] = '-';
        if (directive.plus)
            format[length++] = '+';
        if (directive.space)
            format[length++] = ' ';
        if (directive.alternate)
            format[length++] = '#';
        if (directive.zero)
            format[length++] = '0';
        format[length++] = '*';
        format[length++] = '.';
        format[length++] = '*';
        if (isLong)
            format[length++] = 'L';
        format[length++] = conversion;
        format[length] = 0;
        // Without a precision 6 is passed, for all the floating-point conversions alike.
        const int precision = directive.precision >= 0 ? directive.precision : 6;
        const int width = directive.width;
        char stackBuffer[128];
        std::string heapBuffer;
        char* text = stackBuffer;
        // uselocale switches the calling thread only, so other threads keep their locale. The
        // previous one has to be put back after the last snprintf.
        const locale_t previous = uselocale(cLocale());
        int written = isLong ? std::snprintf(stackBuffer, sizeof stackBuffer, format, width, precision, value)
                             : std::snprintf(stackBuffer, sizeof stackBuffer, format, width, precision, double(value));
        // snprintf returns the full length without the terminator, so 128 or more means the text
        // was cut. 1e200 with "%f" takes 208 characters and is formatted again into 209.
        if (written >= int(sizeof stackBuffer)) {
            heapBuffer.resize(size_t(written) + 1);
            text = heapBuffer.data();
            written = isLong ? std::snprintf(text, heapBuffer.size(), format, width, precision, value)
                             : std::snprintf(text, heapBuffer.size(), format, width, precision, double(value));
        }
        uselocale(previous);
        // A negative result means snprintf failed; the directive then adds nothing.
        if (written > 0) {
            appendAscii(text, size_t(written));
        }
    }

    // A string argument of either width, converted to the output's width.
    // The precision counts characters of the argument as given.
    template <typename ArgChar> void string(const Directive& directive, const ArgChar* text)
    {
        // A null argument is printed as text and obeys the precision like any other: "%.3s" gives
        // "(nu".
        static const ArgChar kNull[] = { '(', 'n', 'u', 'l', 'l', ')', 0 };
        if (text == nullptr)
            text = kNull;
        size_t length = 0;
        // The precision is tested before the character is read, so an array without a terminator
        // can be printed if the precision does not exceed its length.
        while ((directive.precision < 0 || length < size_t(directive.precision)) && text[length] != 0) {
            ++length;
        }
        // Padding is worked out after the conversion, in units of the output. A UTF-8 letter of
        // two bytes becomes one UTF-16 unit, so "%3s" puts two spaces before it.
        if constexpr (std::is_same_v<ArgChar, Char>) {
            field(directive, text, length);
        } else if constexpr (std::is_same_v<Char, char16_t>) {
            const std::u16string converted = fromUtf8(std::string_view(text, length));
            field(directive, converted.data(), converted.size());
        } else {
            const std::string converted = toUtf8(std::u16string_view(text, length));
            field(directive, converted.data(), converted.size());
        }
    }

    template <typename ArgChar> void character(const Directive& directive, ArgChar value)
    {
        const ArgChar text[2] = { value, 0 };
        Directive noPrecision = directive;
        // A precision has no meaning for one character; kept, "%.0c" would print nothing.
        noPrecision.precision = -1;
        // string() would take the 0 for the terminator and write an empty field, so the NUL is put
        // out here as a body of length 1.
        if (value == 0) {
            const Char nul = 0;
            field(noPrecision, &nul, 1);
            return;
        }
        string(noPrecision, text);
    }

    // Variadic calls promote char and short to int, so these are read as int and narrowed
    // afterwards: 300 with "hh" prints as 44. The list is taken by reference so that the caller's
    // position advances.
    static intmax_t signedArgument(Length length, va_list& args)
    {
        switch (length) {
        case Length::Char:
            return static_cast<signed char>(va_arg(args, int));
        case Length::Short:
            return static_cast<short>(va_arg(args, int));
        case Length::Long:
            return va_arg(args, long);
        case Length::LongLong:
            return va_arg(args, long long);
        case Length::Size:
            return va_arg(args, ssize_t);
        case Length::IntMax:
            return va_arg(args, intmax_t);
        case Length::PtrDiff:
            return va_arg(args, ptrdiff_t);
        default:
            return va_arg(args, int);
        }
    }

    // The unsigned twin of signedArgument: the cast drops the high bits, so 0x1FF with "%hhx"
    // prints "ff".
    static uintmax_t unsignedArgument(Length length, va_list& args)
    {
        switch (length) {
        case Length::Char:
            return static_cast<unsigned char>(va_arg(args, unsigned));
        case Length::Short:
            return static_cast<unsigned short>(va_arg(args, unsigned));
        case Length::Long:
            return va_arg(args, unsigned long);
        case Length::LongLong:
            return va_arg(args, unsigned long long);
        case Length::Size:
            return va_arg(args, size_t);
        case Length::IntMax:
            return va_arg(args, uintmax_t);
        case Length::PtrDiff:
            return static_cast<uintmax_t>(va_arg(args, ptrdiff_t));
        default:
            return va_arg(args, unsigned);
        }
    }

    // A terminator in the text counts as a mismatch and ends the comparison, so nothing past the
    // end of the format is read.
    static bool startsWith(const Char* text, const char* ascii)
    {
        for (; *ascii != 0; ++ascii, ++text) {
            if (*text != Char(*ascii))
                return false;
        }
        return true;
    }

    // Reads decimal digits and moves the cursor past them; with none it returns 0, so "%.f" means
    // precision 0.
    static int number(const Char*& cursor)
    {
        long value = 0;
        while (*cursor >= Char('0') && *cursor <= Char('9')) {
            // Keeps the value within int: the largest that can still grow is 214748363, giving at
            // most 2147483639. Later digits are skipped but not added.
            if (value < INT_MAX / 10)
                value = value * 10 + (*cursor - Char('0'));
            ++cursor;
        }
        return int(value);
    }

    // Handles one stretch of plain text or one directive per turn. args must be the list itself
    // and not a copy, because the helpers advance it for the directives that follow.
    void run(const Char* format, va_list& args)
    {
        constexpr bool kWideFormat = std::is_same_v<Char, char16_t>;
        const Char* cursor = format;
        while (*cursor != 0) {
            if (*cursor != Char('%')) {
                const Char* start = cursor;
                while (*cursor != 0 && *cursor != Char('%'))
                    ++cursor;
                out.append(start, size_t(cursor - start));
                continue;
            }
            // Kept so that an unfinished or unknown directive can be copied to the output just as
            // it was written.
            const Char* directiveStart = cursor++;
            Directive directive;
            // Flags may come in any order and repeat. A 0 here is a flag, so the width begins with
            // the first digit from 1 to 9.
            for (;; ++cursor) {
                if (*cursor == Char('-'))
                    directive.left = true;
                else if (*cursor == Char('+'))
                    directive.plus = true;
                else if (*cursor == Char(' '))
                    directive.space = true;
                else if (*cursor == Char('#'))
                    directive.alternate = true;
                else if (*cursor == Char('0'))
                    directive.zero = true;
                else
                    break;
            }
            if (*cursor == Char('*')) {
                ++cursor;
                directive.width = va_arg(args, int);
                // A negative width argument means left alignment: -5 acts like "%-5". INT_MIN has
                // no positive counterpart in int and becomes INT_MAX.
                if (directive.width < 0) {
                    directive.left = true;
                    directive.width = directive.width == INT_MIN ? INT_MAX : -directive.width;
                }
            } else {
                directive.width = number(cursor);
            }
            if (*cursor == Char('.')) {
                ++cursor;
                if (*cursor == Char('*')) {
                    ++cursor;
                    const int precision = va_arg(args, int);
                    // A negative precision argument counts as no precision at all.
                    directive.precision = precision < 0 ? -1 : precision;
                } else {
                    directive.precision = number(cursor);
                }
            }
            // Longer modifiers are tried first; otherwise "hh" would match as "h" and leave the
            // second h as the conversion, and "I64" would match as "I".
            if (startsWith(cursor, "hh")) {
                directive.length = Length::Char;
                cursor += 2;
            } else if (startsWith(cursor, "ll")) {
                directive.length = Length::LongLong;
                cursor += 2;
            } else if (startsWith(cursor, "I64")) {
                directive.length = Length::LongLong;
                cursor += 3;
            } else if (startsWith(cursor, "I32")) {
                // The length stays None, because int already has 32 bits.
                cursor += 3;
            } else if (*cursor == Char('h')) {
                // Sets both meanings, since the conversion is not known yet: a short for numbers,
                // a narrow argument for s and c.
                directive.length = Length::Short;
                directive.narrowString = true;
                ++cursor;
            } else if (*cursor == Char('l') || *cursor == Char('w')) {
                directive.length = Length::Long;
                directive.wideString = true;
                ++cursor;
            } else if (*cursor == Char('L')) {
                directive.length = Length::LongDouble;
                ++cursor;
            } else if (*cursor == Char('q')) {
                directive.length = Length::LongLong;
                ++cursor;
            } else if (*cursor == Char('j')) {
                directive.length = Length::IntMax;
                ++cursor;
            } else if (*cursor == Char('z') || *cursor == Char('I')) {
                directive.length = Length::Size;
                ++cursor;
            } else if (*cursor == Char('t')) {
                directive.length = Length::PtrDiff;
                ++cursor;
            }

            const Char conversion = *cursor;
            if (conversion == 0) {
                out.append(directiveStart, size_t(cursor - directiveStart)); // a lone '%' at the end stays as it is
                break;
            }
            ++cursor;
            // Which width a string or character argument has: the format's own
            // for s/c, the other for S/C, unless 'h' or 'l' says so.
            const bool upper = conversion == Char('S') || conversion == Char('C');
            // In a UTF-16 format "%s" takes a char16_t string and "%S" a char string; in a narrow
            // format it is the other way round.
            bool wideArgument = kWideFormat != upper;
            if (directive.narrowString)
                wideArgument = false;
            if (directive.wideString)
                wideArgument = true;
            switch (conversion) {
            case Char('d'):
            case Char('i'): {
                const intmax_t value = signedArgument(directive.length, args);
                // Negates in unsigned arithmetic, because the most negative value has no positive
                // counterpart in intmax_t.
                const uintmax_t magnitude = value < 0 ? uintmax_t(0) - uintmax_t(value) : uintmax_t(value);
                integer(directive, magnitude, value < 0, 'd');
                break;
            }
            case Char('u'):
            case Char('o'):
            case Char('x'):
            case Char('X'):
                integer(directive, unsignedArgument(directive.length, args), false, char(conversion));
                break;
            case Char('p'): {
                // Starts from a fresh directive, so only alignment and width carry over. The
                // precision gives two digits per byte: with 8-byte pointers 0x1F prints as
                // "000000000000001F" and null as 16 zeros.
                Directive pointer;
                pointer.left = directive.left;
                pointer.width = directive.width;
                pointer.precision = int(2 * sizeof(void*));
                integer(pointer, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 'p');
                break;
            }
            case Char('f'):
            case Char('F'):
            case Char('e'):
            case Char('E'):
            case Char('g'):
            case Char('G'):
            case Char('a'):
            case Char('A'):
                // A float arrives as a double through the variadic call, so only "L" needs another
                // type.
                if (directive.length == Length::LongDouble) {
                    floating(directive, va_arg(args, long double), true, char(conversion));
                } else {
                    floating(directive, va_arg(args, double), false, char(conversion));
                }
                break;
            case Char('s'):
            case Char('S'):
                if (wideArgument)
                    string(directive, va_arg(args, const char16_t*));
                else
                    string(directive, va_arg(args, const char*));
                break;
            case Char('c'):
            case Char('C'):
                // Characters of both widths are promoted to int when passed, hence the int here
                // and the cast back.
                if (wideArgument)
                    character(directive, char16_t(va_arg(args, int)));
                else
                    character(directive, char(va_arg(args, int)));
                break;
            // The argument is still consumed, so that later directives find theirs.
            case Char('n'):
                (void)va_arg(args, void*); // never store through a pointer taken from a format
                break;
            case Char('%'):
                out.push_back(Char('%'));
                break;
            // An unknown conversion is copied unchanged and takes no argument of its own, though a
            // '*' before it has already used one.
            default:
                out.append(directiveStart, size_t(cursor - directiveStart));
                break;
            }
        }
    }
};

template <typename Char> std::basic_string<Char> formatWith(const Char* format, va_list args)
{
    std::basic_string<Char> text;
    if (format == nullptr) {
        return text;
    }
    // run needs a reference to a va_list. Where that type is an array, as on x86-64 Linux, the
    // parameter args has become a pointer and cannot bind to it, while a local copy can. The
    // caller's list also stays where it was.
    va_list copy;
    va_copy(copy, args);
    Formatter<Char> { text }.run(format, copy);
    va_end(copy);
    return text;
}

// Returns the length without the terminator, or -1 when the text did not fit. With capacity 4,
// "abc" returns 3, and "abcd" leaves "abc" in the buffer and returns -1.
template <typename Char> int formatIntoWith(Char* buffer, size_t capacity, const Char* format, va_list args)
{
    // The text is complete before the buffer is written, so an argument may point into the buffer
    // itself.
    const std::basic_string<Char> text = formatWith(format, args);
    // Without room for even a terminator the buffer is not touched; this also keeps capacity - 1
    // below from wrapping round.
    if (capacity == 0) {
        return -1;
    }
    if (text.size() < capacity && text.size() <= size_t(INT_MAX)) {
        std::char_traits<Char>::copy(buffer, text.data(), text.size());
        buffer[text.size()] = 0;
        return int(text.size());
    }
    std::char_traits<Char>::copy(buffer, text.data(), capacity - 1);
    buffer[capacity - 1] = 0;
    return -1;
}

} // namespace

// A null format gives an empty string. The caller still ends its own list with va_end.
std::u16string formatTextV(const char16_t* format, va_list args)
{
    return formatWith(format, args);
}

std::string formatTextV(const char* format, va_list args)
{
    return formatWith(format, args);
}

std::u16string formatText(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // The result owns its characters, so the argument list can be ended before it is returned.
    std::u16string text = formatWith(format, args);
    va_end(args);
    return text;
}

std::string formatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatWith(format, args);
    va_end(args);
    return text;
}

// The capacity counts characters, not bytes, and includes the terminator.
int formatIntoV(char16_t* buffer, size_t capacity, const char16_t* format, va_list args)
{
    return formatIntoWith(buffer, capacity, format, args);
}

int formatIntoV(char* buffer, size_t capacity, const char* format, va_list args)
{
    return formatIntoWith(buffer, capacity, format, args);
}

int formatInto(char16_t* buffer, size_t capacity, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = formatIntoWith(buffer, capacity, format, args);
    va_end(args);
    return written;
}

int formatInto(char* buffer, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = formatIntoWith(buffer, capacity, format, args);
    va_end(args);
    return written;
}
