// igStringObj: the kit's mutable string object, holding its text in a block
// of its own pool; and igNamedObject, the parent of every named kit object,
// whose name is an interned string.
#pragma once

#include "kit/core/igClass.h"

#include <cstdarg>
#include <cstdint>

class igStringObj : public igObject {
    IG_DECLARE_CLASS(igStringObj)

    // The formatter's work buffer: at most kFormatCapacity - 1 characters.
    static constexpr size_t kFormatCapacity = 2048;

    // The text, or null when empty.
    const char* getBuffer() const { return _buffer; }
    uint32_t getLength() const { return _length; }

    // Null clears.
    void set(const char* text);
    // length characters of text (which may lie in the current buffer); a null
    // text or a length of 0 clears.
    void setText(const char* text, uint32_t length);
    void clear();
    // count characters of text before position; a position at or past the end
    // appends.
    void insert(const char* text, uint32_t position, uint32_t count);
    void toUpper();
    // The formatter's count; longer results keep their first 2,047 characters.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
    void setFormattedInt(int value, const char* format);
    void setBool(bool value, bool upper);
    // Parse results: false leaves result unchanged.
    bool parseInt(int* result) const;
    bool parseBool(bool* result) const;
    // Cuts at the last '\' or '/' above position 0; without one, empties.
    void removeLastPathComponent();

    // A text read from a file must end inside its block: _length characters
    // and the terminating NUL. One that does not is left empty.
    bool validateAfterRead() override;

    char* _buffer = nullptr;
    uint32_t _length = 0;
};

class igNamedObject : public igObject {
    IG_DECLARE_CLASS(igNamedObject)

    // Interns text; the previous name is released.
    void setName(const char* text);
    const char* getName() const { return _name; }

    const char* _name = nullptr;
};
