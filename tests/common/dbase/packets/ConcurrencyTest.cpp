// Decoding on several workers at once, as the fetcher's worker decodes tiles
// while the main thread decodes textures: every decode gives the result it
// gives alone, failures (which log) included. Run under ThreadSanitizer.
#include "PacketsTestSupport.h"

#include "common/dbase/FlatPacket.h"
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/PacketFixupTable.h"
#include "common/dbase/PacketInflate.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <thread>

namespace {

enum class Kind { kJpeg, kPng, kPacket, kFlat };

struct Input {
    Kind kind;
    Bytes data;
};

// Decodes one input; the result is the status followed by the output bytes.
Bytes decodeOnce(const Input& input, Allocator* allocator)
{
    uint8_t* out = nullptr;
    int width = 0, height = 0, layout = 0;
    size_t length = 0;
    Status status = 0;
    switch (input.kind) {
    case Kind::kJpeg:
        status
            = decodeJpegImage(input.data.data(), input.data.size(), allocator, &out, &width, &height, 1, true, false);
        length = size_t(width) * height * 3;
        break;
    case Kind::kPng:
        status = decodePngImage(input.data.data(), input.data.size(), allocator, &out, &width, &height, &layout, true);
        length = size_t(width) * height * 4;
        break;
    case Kind::kPacket:
        status = inflatePacket(input.data.data(), input.data.size(), allocator, &out, &length);
        break;
    case Kind::kFlat: {
        // The per-kind table is a function-local static: several threads may
        // be the first to reach it.
        static const PacketFixupTable table(
            8, { { 0, [](std::span<const uint8_t> record) { return uint64_t(readPacketU32(record.data() + 4)); } } });
        FlatPacket packet;
        status = packet.open(input.data.data(), input.data.size()) == 0
                && table.checkAll(packet, PacketReferenceBase::kSecondArea)
            ? 0
            : 1;
        break;
    }
    }
    Bytes result(4);
    std::memcpy(result.data(), &status, 4);
    if (status == kStatusSuccess && out) {
        result.insert(result.end(), out, out + length);
        releaseDecodedBuffer(out, allocator);
    }
    return result;
}

TEST(PacketsConcurrency, DecodesOnSeveralWorkersAsItDoesAlone)
{
    std::vector<Input> inputs;
    for (int i = 0; i < 4; ++i) {
        const Bytes jpeg = encodeJpeg({ 40 + i, 33, 3, pattern(40 + i, 33, 3, uint32_t(i)), i % 2 == 1, i == 3 });
        inputs.push_back({ Kind::kJpeg, jpeg });
        inputs.push_back({ Kind::kJpeg, Bytes(jpeg.begin(), jpeg.begin() + 30) }); // fails and logs
        inputs.push_back({ Kind::kPng,
            encodePng(
                { uint32_t(9 + i), 7, PNG_COLOR_TYPE_RGBA, 8, i == 2, pattern(9 + i, 7, 4, uint32_t(i)), {}, {} }) });
        const Bytes& png = inputs.back().data;
        Bytes truncatedPng(png.begin(), png.begin() + png.size() / 2);
        inputs.push_back({ Kind::kPng, truncatedPng }); // fails through the error jump
        inputs.push_back({ Kind::kPacket, wrapPacket(kPacketWrapperMagic, 5000, pattern(50, 100, 1, uint32_t(i))) });
        Bytes flat(kFlatPacketHeaderSize + 8 + 4, 0);
        const uint32_t header[8] = { kFlatPacketMagic, 1, 0, 1, 8, 40, 4, 0 };
        std::memcpy(flat.data(), header, sizeof header);
        const uint32_t fields[2] = { 0, uint32_t(i + 2) }; // inside the area for i < 3
        std::memcpy(flat.data() + 32, fields, sizeof fields);
        inputs.push_back({ Kind::kFlat, flat });
    }

    std::vector<Bytes> alone;
    {
        HostileAllocator allocator;
        for (const Input& input : inputs)
            alone.push_back(decodeOnce(input, &allocator));
    }

    constexpr int kWorkers = 4;
    constexpr int kRounds = 3;
    HostileAllocator shared; // one tile allocator for all workers, as the fetcher's
    std::vector<std::vector<Bytes>> results(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < inputs.size(); ++k) {
                    const size_t index = (k + size_t(w) * 5) % inputs.size();
                    Bytes result = decodeOnce(inputs[index], w % 2 ? &shared : nullptr);
                    if (round == 0)
                        results[w].push_back(std::move(result));
                    else if (result != results[w][k])
                        results[w][k].clear(); // shows as a mismatch below
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (int w = 0; w < kWorkers; ++w)
        for (size_t k = 0; k < inputs.size(); ++k)
            EXPECT_EQ(results[w][k], alone[(k + size_t(w) * 5) % inputs.size()]) << "worker " << w << " input " << k;
    EXPECT_EQ(shared.outstanding(), 0u);
    EXPECT_FALSE(shared.foreignRelease());
}

} // namespace
