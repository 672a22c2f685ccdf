/*
 * Unwraps a size-prefixed zlib stream into a newly allocated buffer. The magic settles the byte
 * order of the size, and the size is held to the cap before anything is allocated. The outputs are
 * written only on success, when the buffer passes to the caller.
 */
#include "common/dbase/PacketInflate.h"

#include "common/dbase/DecodedBuffer.h"
#include "common/dbase/ImageDecoding.h"

#include <zlib.h>

static uint32_t readU32LittleEndian(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

static uint32_t byteSwap(uint32_t value)
{
    return __builtin_bswap32(value);
}

Status inflatePacket(const uint8_t* packet, size_t length, Allocator* allocator, uint8_t** data, size_t* dataLength)
{
    if (!packet || length < kPacketWrapperHeaderSize)
        return kErrInvalidArgument;
    const uint32_t magic = readU32LittleEndian(packet);
    uint32_t size = readU32LittleEndian(packet + 4);
    // A size of 0x100 in the other byte order reads as 0x00010000 and is swapped back before the
    // cap is tested.
    if (magic == kPacketWrapperMagicSwapped)
        size = byteSwap(size);
    else if (magic != kPacketWrapperMagic)
        return kErrInvalidArgument;
    if (size > kMaxInflatedPacketBytes)
        return kErrInvalidArgument;

    auto* buffer = static_cast<uint8_t*>(allocateDecodedBuffer(size, allocator));
    if (!buffer)
        return kErrNoMemory;
    // uncompress takes uLong lengths; both are far below its range here (the
    // output is capped above, the input is a packet in memory).
    uLongf produced = size;
    // produced goes in as the buffer's capacity and comes out as the bytes written: a stream
    // longer than announced fails, a shorter one succeeds with a smaller length.
    const int result = uncompress(
        buffer, &produced, packet + kPacketWrapperHeaderSize, static_cast<uLong>(length - kPacketWrapperHeaderSize));
    if (result != Z_OK) {
        releaseDecodedBuffer(buffer, allocator);
        return kErrInvalidArgument;
    }
    *data = buffer;
    *dataLength = produced;
    return kStatusSuccess;
}
