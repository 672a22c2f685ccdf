// igClut: the colour lookup table of a colour-index image. Entries are
// _stride bytes each in format _fmt (RGBA_8888_32 for every table the kit
// builds), held in one 128-byte aligned block of the table's pool.
//
// A table is never left pointing at freed entries: loading a palette file
// reads into a temporary block and replaces the entries only once the whole
// file has been read. Tables belong to one thread.
#pragma once

#include "kit/core/igClass.h"

#include <cstddef>
#include <cstdint>

class igClut : public igObject {
    IG_DECLARE_CLASS(igClut)

    // Bytes of one ".act" palette file: 256 entries of red, green, blue.
    static constexpr int kPaletteEntries = 256;
    static constexpr int kPaletteFileBytes = kPaletteEntries * 3;

    // Forwards to configure.
    virtual bool set(int32_t format, uint32_t count, const void* data);
    // Loads a 256-entry ".act" palette. False, the table unchanged, for another
    // extension, a file that cannot be opened or one shorter than 768 bytes.
    virtual bool loadFile(const char* fileName);
    // count entries of format, copied from data or zeroed when data is null.
    // False, the table unchanged, for a format without an entry size or a
    // table too large to allocate.
    virtual bool configure(int32_t format, uint32_t count, const void* data);

    bool resize(uint32_t count);
    void copy(igClut* source, bool deep);
    // Fills the table from the bytes of a palette file (see loadFile).
    bool loadPalette(const uint8_t* bytes, size_t size);
    // The 4-byte RGBA entry i, or null when the table does not hold one.
    const uint8_t* rgbaEntry(uint32_t index) const;
    // Whether the entries can be read as RGBA_8888_32: the format, the stride
    // and a block as large as the count says.
    bool hasRgbaEntries() const;

    // Bytes of one entry of format; -2 for formats tables do not use.
    static int32_t entrySize(int32_t format);

    void userDestruct() override;
    // After a binary read: entries whose count, stride and block disagree are
    // dropped.
    void onPostRead() override;

    int32_t _fmt = -1;
    uint32_t _numEntries = 0;
    int32_t _stride = -1;
    uint8_t* _pData = nullptr;
    int32_t _clutSize = -1;
    bool _clutDirty = true;
    bool _isAlphaScaled = false;

private:
    void replaceEntries(uint8_t* block, int32_t format, uint32_t count, int32_t stride);
};
