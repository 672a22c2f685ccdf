/*
 * Keeps a colour table as one block of packed entries, with a format, count, stride and byte size
 * that have to agree with it. configure, resize and loadPalette build the new block first and then
 * pass it to replaceEntries, which frees the old block and sets these fields together, so a
 * failure leaves the table as it was. loadFile reads a palette file and hands its bytes to
 * loadPalette. copy sets the fields itself, and onPostRead checks their agreement and empties a
 * table that fails.
 */
#include "kit/graphics/igClut.h"

#include "kit/core/igFile.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igReport.h"
#include "kit/graphics/igImageFormat.h"

#include <algorithm>
#include <cstring>

namespace {

// Every entry block is aligned like image pixels, so a table can be uploaded
// as a texture without a copy.
constexpr uint16_t kEntryAlignment = 128;
// The most entries a table may hold: 16-bit indices at most.
constexpr uint32_t kMaxEntries = 0x10000;

void declareClutFields()
{
    using C = igClut;
    igMetaObject* cls = C::_Meta;
    auto* format = igDeclareField<igEnumMetaField>(cls, "_fmt", IG_OFFSET(C, _fmt));
    // All bits set reads as -1 in a signed field. The stride and size below get the same default:
    // resize refuses such a stride, and copy counts such a size as 0 bytes.
    format->setDefault32(0xFFFFFFFFu);
    cls->appendField(format);
    cls->appendField(igDeclareField<igUnsignedIntMetaField>(cls, "_numEntries", IG_OFFSET(C, _numEntries)));
    auto* stride = igDeclareField<igIntMetaField>(cls, "_stride", IG_OFFSET(C, _stride));
    stride->setDefault32(0xFFFFFFFFu);
    cls->appendField(stride);
    auto* data = igDeclareField<igMemoryRefMetaField>(cls, "_pData", IG_OFFSET(C, _pData));
    data->_memType = igUnsignedCharMetaField::getClassMeta()->_typePrototype;
    cls->appendField(data);
    auto* size = igDeclareField<igIntMetaField>(cls, "_clutSize", IG_OFFSET(C, _clutSize));
    size->setDefault32(0xFFFFFFFFu);
    cls->appendField(size);
    auto* dirty = igDeclareField<igBoolMetaField>(cls, "_clutDirty", IG_OFFSET(C, _clutDirty));
    dirty->setDefault32(1);
    dirty->_persistent = false;
    cls->appendField(dirty);
    auto* alphaScaled = igDeclareField<igBoolMetaField>(cls, "_isAlphaScaled", IG_OFFSET(C, _isAlphaScaled));
    alphaScaled->_persistent = false;
    cls->appendField(alphaScaled);
}

// A new entry block of bytes for clut: the first copied bytes from source,
// the rest zero. Null when bytes is 0 or the pool refuses.
uint8_t* newEntryBlock(igClut* clut, size_t bytes, const uint8_t* source, size_t copied)
{
    if (bytes == 0)
        return nullptr;
    auto* block = static_cast<uint8_t*>(clut->mallocAligned(bytes, kEntryAlignment));
    if (block == nullptr)
        return nullptr;
    // A null source gives a block of zeros, and the minimum keeps a shrinking table from writing
    // past its new block. Growing from 4 to 6 four-byte entries copies 16 bytes and clears the
    // last 8.
    copied = source != nullptr ? std::min(copied, bytes) : 0;
    if (copied > 0)
        std::memcpy(block, source, copied);
    std::memset(block + copied, 0, bytes - copied);
    return block;
}

// Only the text after the last dot counts, and only in all lower or all upper case: "a.b.act"
// passes, "a.Act" does not.
bool hasPaletteExtension(const char* fileName)
{
    const char* dot = std::strrchr(fileName, '.');
    return dot != nullptr && (std::strcmp(dot, ".act") == 0 || std::strcmp(dot, ".ACT") == 0);
}

} // namespace

IG_DEFINE_CLASS(igClut, igObject, false, &declareClutFields, nullptr, nullptr)

int32_t igClut::entrySize(int32_t format)
{
    // The answer is in whole bytes, so even an X_4 entry takes one. Formats without a case give
    // -2, which the callers turn away by testing for a stride of 0 or less.
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_L_8:
    case IG_GFX_TEXTURE_FORMAT_A_8:
    case IG_GFX_TEXTURE_FORMAT_LA_44_8:
    case IG_GFX_TEXTURE_FORMAT_RGB_332_8:
    case IG_GFX_TEXTURE_FORMAT_RGBA_2222_8:
    case IG_GFX_TEXTURE_FORMAT_X_8:
    case IG_GFX_TEXTURE_FORMAT_X_4:
        return 1;
    case IG_GFX_TEXTURE_FORMAT_LA_88_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        return 2;
    case IG_GFX_TEXTURE_FORMAT_RGB_888_24:
        return 3;
    case IG_GFX_TEXTURE_FORMAT_RGBA_8888_32:
        return 4;
    default:
        return -2;
    }
}

bool igClut::set(int32_t format, uint32_t count, const void* data)
{
    return configure(format, count, data);
}

bool igClut::configure(int32_t format, uint32_t count, const void* data)
{
    // The table's own block handed back in the same format is a change of count only. Going
    // through resize copies no more than the old entries; the path below would read count entries
    // from a block that may hold fewer.
    if (data != nullptr && data == _pData && format == _fmt && format != -1)
        return resize(count);
    int32_t stride = entrySize(format);
    if (stride <= 0 || count > kMaxEntries)
        return false;
    size_t bytes = size_t { count } * static_cast<size_t>(stride);
    uint8_t* block = newEntryBlock(this, bytes, static_cast<const uint8_t*>(data), bytes);
    // newEntryBlock also returns null for 0 bytes. That is a valid empty table, so only a null for
    // a non-zero size is a failure.
    if (block == nullptr && bytes > 0)
        return false;
    replaceEntries(block, format, count, stride);
    return true;
}

bool igClut::resize(uint32_t count)
{
    // Tested before the stride, so asking an unset table of 0 entries for 0 entries succeeds.
    if (count == _numEntries)
        return true;
    if (_stride <= 0 || count > kMaxEntries)
        return false;
    size_t bytes = size_t { count } * static_cast<size_t>(_stride);
    // Keeps the smaller of what the count implies and what _clutSize records, with a negative size
    // taken as 0. 16 entries of 4 bytes with a recorded size of 48 keep 48 bytes, not 64.
    size_t kept
        = std::min(size_t { _numEntries } * static_cast<size_t>(_stride), static_cast<size_t>(std::max(_clutSize, 0)));
    uint8_t* block = newEntryBlock(this, bytes, _pData, kept);
    if (block == nullptr && bytes > 0)
        return false;
    replaceEntries(block, _fmt, count, _stride);
    return true;
}

// A deep copy duplicates the entries into a block of this table's own. A shallow one takes over
// the format, count and sizes but leaves _pData null, so a count above 0 does not prove that
// entries are present. The old block is freed in both cases, even when the new one could not be
// had.
void igClut::copy(igClut* source, bool deep)
{
    if (source == this || source == nullptr)
        return;
    size_t bytes = source->_clutSize > 0 ? static_cast<size_t>(source->_clutSize) : 0;
    uint8_t* block = deep ? newEntryBlock(this, bytes, source->_pData, bytes) : nullptr;
    this->free(_pData);
    _pData = block;
    _fmt = source->_fmt;
    _numEntries = source->_numEntries;
    _stride = source->_stride;
    _clutSize = source->_clutSize;
    _isAlphaScaled = source->_isAlphaScaled;
    if (_pData == nullptr && deep && source->_pData != nullptr) {
        // The entries could not be copied: say so by the count as well.
        _numEntries = 0;
        _clutSize = 0;
    }
}

bool igClut::loadFile(const char* fileName)
{
    if (fileName == nullptr || !hasPaletteExtension(fileName))
        return false;
    igFile* file = igFile::create();
    if (file == nullptr)
        return false;
    // The whole file is read before the table changes, so a file that cannot
    // be opened or ends early leaves the old entries in place.
    uint8_t bytes[kPaletteFileBytes];
    size_t got = 0;
    bool opened = file->openNamed(fileName, file->getModeText(igFile::kReadBinary)) != nullptr;
    // Items of one byte make the result a byte count, which the length check below relies on.
    // Bytes beyond kPaletteFileBytes are never read.
    if (opened)
        got = file->read(bytes, 1, sizeof bytes);
    // Closing and releasing come before the checks that return, so the file object is let go on
    // every path.
    file->close();
    file->release();
    if (!opened)
        return false;
    if (got < sizeof bytes) {
        igReportWarning("palette file %s holds %zu of its %d bytes", fileName, got, kPaletteFileBytes);
        return false;
    }
    return loadPalette(bytes, got);
}

bool igClut::loadPalette(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size < static_cast<size_t>(kPaletteFileBytes))
        return false;
    constexpr int kStride = 4;
    auto* block = static_cast<uint8_t*>(mallocAligned(kPaletteEntries * kStride, kEntryAlignment));
    if (block == nullptr)
        return false;
    for (int i = 0; i < kPaletteEntries; ++i) {
        // Three file bytes become a four-byte entry with full alpha: entry 2 takes bytes 6 to 8,
        // lands at 8 to 10 and gets 255 at 11.
        std::memcpy(block + i * kStride, bytes + i * 3, 3);
        block[i * kStride + 3] = 255;
    }
    replaceEntries(block, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, kPaletteEntries, kStride);
    return true;
}

// The pointer leads into the table's own block, so it is good only until the entries are replaced
// or freed. Null means a bad index or a table without usable four-byte entries.
const uint8_t* igClut::rgbaEntry(uint32_t index) const
{
    if (!hasRgbaEntries() || index >= _numEntries)
        return nullptr;
    return _pData + size_t { index } * 4;
}

bool igClut::hasRgbaEntries() const
{
    // The product is taken in 64 bits because it would wrap in 32: a count of 0x40000001 times 4
    // would come out as 4 and pass for a tiny table.
    return _fmt == IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 && _stride == 4 && _pData != nullptr && _numEntries > 0
        && _clutSize >= 0 && static_cast<uint64_t>(_clutSize) >= uint64_t { _numEntries } * 4;
}

// Takes ownership of block. The old entries are freed at once, so a caller must have copied what
// it needs from them. The callers' limit of 0x10000 entries of at most 4 bytes keeps the size at
// 262144 or less, well within an int32_t.
void igClut::replaceEntries(uint8_t* block, int32_t format, uint32_t count, int32_t stride)
{
    this->free(_pData);
    _pData = block;
    _fmt = format;
    _numEntries = count;
    _stride = stride;
    _clutSize = static_cast<int32_t>(count * static_cast<uint32_t>(stride));
}

void igClut::userDestruct()
{
    this->free(_pData);
    _pData = nullptr;
}

void igClut::onPostRead()
{
    int32_t stride = entrySize(_fmt);
    igMemoryPool* owner = _pData != nullptr ? igMemoryPool::findOwningPool(_pData) : nullptr;
    // The entry limit is tested before the product, so the multiplication cannot wrap when it is
    // reached.
    bool consistent = stride > 0 && _stride == stride && _numEntries <= kMaxEntries
        && _clutSize == static_cast<int32_t>(_numEntries * static_cast<uint32_t>(stride));
    // Matching numbers are not enough when there is a block: it must belong to a known pool and be
    // at least _clutSize bytes long. With no block, the numbers alone decide.
    if (consistent && _pData != nullptr)
        consistent = owner != nullptr && owner->getBlockSize(_pData) >= static_cast<size_t>(_clutSize);
    if (consistent)
        return;
    igReportWarning("colour table of %u entries does not match its format and block; entries dropped", _numEntries);
    // Only a block whose pool was found can be given back; for any other the pointer is just
    // dropped.
    if (owner != nullptr)
        owner->free(_pData);
    _pData = nullptr;
    _numEntries = 0;
    _clutSize = 0;
}
