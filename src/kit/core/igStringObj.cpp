/*
 * Keeps text in a block the object owns, _length characters and a NUL, with empty text held as a
 * null _buffer and a _length of 0. set, the formatters and the path cut end in setText or clear,
 * while insert builds its own block. New text is copied before the old block is freed, so the
 * source may lie in the current buffer. igNamedObject instead holds a counted reference to a
 * string shared through the string pool.
 */
#include "kit/core/igStringObj.h"

#include "kit/core/igMalloc.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringPool.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

void declareStringObjFields()
{
    igMetaObject* cls = igStringObj::_Meta;
    auto* buffer = igDeclareField<igMemoryRefMetaField>(cls, "_buffer", IG_OFFSET(igStringObj, _buffer));
    buffer->_memType = igCharMetaField::getClassMeta()->_typePrototype;
    // The class has no userDestruct; its text is freed through this field.
    buffer->_destruct = true;
    buffer->_releaseOnCopy = true;
    buffer->_releaseOnReset = true;
    // Reset frees the text; keeping it would leave it beside a _length of 0.
    buffer->_resetMethod = 0;
    cls->appendField(buffer);
    cls->appendField(igDeclareField<igUnsignedIntMetaField>(cls, "_length", IG_OFFSET(igStringObj, _length)));
}

void declareNamedObjectFields()
{
    igMetaObject* cls = igNamedObject::_Meta;
    cls->appendField(igDeclareField<igStringMetaField>(cls, "_name", IG_OFFSET(igNamedObject, _name)));
}

} // namespace

IG_DEFINE_CLASS(igStringObj, igObject, false, &declareStringObjFields, nullptr, nullptr)
IG_DEFINE_CLASS(igNamedObject, igObject, false, &declareNamedObjectFields, nullptr, nullptr)

void igStringObj::set(const char* text)
{
    if (text == nullptr) {
        clear();
    } else {
        setText(text, static_cast<uint32_t>(std::strlen(text)));
    }
}

void igStringObj::setText(const char* text, uint32_t length)
{
    if (text == nullptr || length == 0) {
        clear();
        return;
    }
    char* block = static_cast<char*>(this->malloc(size_t { length } + 1));
    // Without memory the old text and length stay as they were.
    if (block == nullptr)
        return;
    std::memcpy(block, text, length);
    block[length] = '\0';
    this->free(_buffer);
    _buffer = block;
    _length = length;
}

void igStringObj::clear()
{
    this->free(_buffer);
    _buffer = nullptr;
    _length = 0;
}

void igStringObj::insert(const char* text, uint32_t position, uint32_t count)
{
    if (text == nullptr || count == 0)
        return;
    // Empty text has a null _buffer, which memcpy must not be given, so setText makes the first
    // block and position does not matter.
    if (_length == 0) {
        setText(text, count);
        return;
    }
    if (position > _length)
        position = _length;
    uint32_t length = _length + count;
    char* block = static_cast<char*>(this->malloc(size_t { length } + 1));
    if (block == nullptr)
        return;
    // Head, new text, tail: inserting "cd" at position 2 of "abef" copies 2, 2 and 2 characters
    // and gives "abcdef".
    std::memcpy(block, _buffer, position);
    std::memcpy(block + position, text, count);
    std::memcpy(block + position + count, _buffer + position, _length - position);
    block[length] = '\0';
    this->free(_buffer);
    _buffer = block;
    _length = length;
}

void igStringObj::toUpper()
{
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (uint32_t i = 0; i < _length; ++i)
        _buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(_buffer[i])));
}

int igStringObj::printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int count = vprintf(format, arguments);
    va_end(arguments);
    return count;
}

int igStringObj::vprintf(const char* format, va_list arguments)
{
    char work[kFormatCapacity];
    int count = std::vsnprintf(work, sizeof work, format, arguments);
    // Set only after formatting, so an argument may point into this object's own text. A negative
    // count leaves the old text.
    if (count >= 0)
        set(work);
    return count;
}

// format must hold one conversion that takes an int. It is known only at run time, so the
// compiler's check is silenced around the call.
void igStringObj::setFormattedInt(int value, const char* format)
{
    char work[kFormatCapacity];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(work, sizeof work, format, value);
#pragma GCC diagnostic pop
    set(work);
}

void igStringObj::setBool(bool value, bool upper)
{
    set(value ? (upper ? "TRUE" : "true") : (upper ? "FALSE" : "false"));
}

bool igStringObj::parseInt(int* result) const
{
    int value;
    // %i takes the base from the prefix: "0x10" gives 16 and "010" gives 8. Text after the number
    // is ignored, so "12px" gives 12.
    if (std::sscanf(_buffer != nullptr ? _buffer : "", " %i ", &value) != 1)
        return false;
    *result = value;
    return true;
}

bool igStringObj::parseBool(bool* result) const
{
    // Only the first character decides, so "t" and "True" both give true, while a leading blank
    // fails.
    char first = _buffer != nullptr ? _buffer[0] : '\0';
    if (first == 't' || first == 'T') {
        *result = true;
        return true;
    }
    if (first == 'f' || first == 'F') {
        *result = false;
        return true;
    }
    return false;
}

void igStringObj::removeLastPathComponent()
{
    // i runs from _length - 1 down to 1. "a/b/c" finds the slash at 3 and becomes "a/b"; "/a" has
    // its only slash at 0 and is emptied.
    for (uint32_t i = _length; i-- > 1;) {
        if (_buffer[i] == '/' || _buffer[i] == '\\') {
            setText(_buffer, i);
            return;
        }
    }
    clear();
}

bool igStringObj::validateAfterRead()
{
    size_t room = _buffer != nullptr ? igGetMemorySize(_buffer) : 0;
    // The length is compared with the block size first, so the NUL test reads inside the block: 5
    // characters need at least 6 bytes.
    if (_buffer == nullptr ? _length == 0 : _length < room && _buffer[_length] == '\0')
        return true;
    // The text is this object's own (its field frees it), so it can go.
    clear();
    return false;
}

void igNamedObject::setName(const char* text)
{
    // Interned before the old name is released, so text may be the current _name. The reference
    // intern added is dropped once the field is assigned.
    const char* interned = text != nullptr ? igStringPool::getDefault()->intern(text) : nullptr;
    igAssignString(&_name, interned);
    if (interned != nullptr)
        igStringPool::release(interned);
}
