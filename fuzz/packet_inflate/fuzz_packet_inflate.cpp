// Feeds arbitrary bytes to the packet wrapper as the fetcher hands packets
// over: the result is 0 with at most the announced size, or a refusal with
// nothing allocated; the input is never written.
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/PacketInflate.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* out = nullptr;
    size_t length = 0;
    const Status status = inflatePacket(data, size, nullptr, &out, &length);
    if ((status == kStatusSuccess) != (out != nullptr) || length > kMaxInflatedPacketBytes)
        std::abort();
    if (out) {
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < length; ++i)
            sink = sink ^ out[i];
        releaseDecodedBuffer(out, nullptr);
    }
    return 0;
}
