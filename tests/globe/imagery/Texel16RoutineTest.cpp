// Every 16-bit conversion routine the processor runs must give the words of
// packTexel16, for every byte value in every channel, whatever the run's
// length (steps of 8, 16 and 32 texels leave different tails) and wherever
// it starts. Sources are allocated to their exact size, so a routine that
// reads past the last texel fails under AddressSanitizer.
#include "globe/Texel16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Routine {
    Texel16Routine routine;
    const char* name;
};
constexpr Routine kRoutines[] = { { Texel16Routine::ssse3, "ssse3" }, { Texel16Routine::avx2, "avx2" },
    { Texel16Routine::avx512vbmi, "avx512vbmi" } };

// Texel counts around each step's multiples, a tile and a bordered tile.
constexpr uint32_t kCounts[] = { 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 256, 258 * 3 };

TEST(Texel16Routines, GiveTheScalarWordsForEveryLengthAndEveryByte)
{
    std::mt19937 random(27);
    for (const Routine& r : kRoutines) {
        if (!texel16RoutineRuns(r.routine)) {
            std::printf("%s: not on this processor\n", r.name);
            continue;
        }
        for (const bool directX : { false, true }) {
            for (const uint32_t count : kCounts) {
                // Exactly count texels: a read past them is a heap overflow.
                auto source = std::make_unique<uint8_t[]>(size_t { count } * 3);
                for (size_t i = 0; i < size_t { count } * 3; ++i)
                    source[i] = static_cast<uint8_t>(random());
                // One guard word beyond the run: written means the routine
                // wrote past the end.
                std::vector<uint16_t> words(count + 1, 0xA5A5);
                convertTexelsTo16With(r.routine, source.get(), words.data(), count, 1, directX);
                for (uint32_t i = 0; i < count; ++i)
                    ASSERT_EQ(words[i], packTexel16(source[3 * i], source[3 * i + 1], source[3 * i + 2], directX))
                        << r.name << " directX " << directX << " count " << count << " texel " << i;
                EXPECT_EQ(words[count], 0xA5A5) << r.name << " wrote past " << count << " texels";
            }
            // Every value in every channel, each texel's channels apart, so
            // a channel taken from the wrong byte or masked wrongly shows.
            constexpr uint32_t kValues = 256;
            std::vector<uint8_t> sweep(kValues * 3 * 3);
            for (uint32_t v = 0; v < kValues; ++v)
                for (uint32_t channel = 0; channel < 3; ++channel) {
                    uint8_t* texel = &sweep[(channel * kValues + v) * 3];
                    texel[0] = texel[1] = texel[2] = static_cast<uint8_t>(255 - v);
                    texel[channel] = static_cast<uint8_t>(v);
                }
            std::vector<uint16_t> words(kValues * 3);
            convertTexelsTo16With(r.routine, sweep.data(), words.data(), kValues, 3, directX);
            for (uint32_t i = 0; i < kValues * 3; ++i)
                ASSERT_EQ(words[i], packTexel16(sweep[3 * i], sweep[3 * i + 1], sweep[3 * i + 2], directX))
                    << r.name << " directX " << directX << " texel " << i;
        }
    }
}

// A run may start anywhere in a decoder's buffer: odd source and target
// addresses give the same words.
TEST(Texel16Routines, GiveTheSameWordsAtAnyAlignment)
{
    std::mt19937 random(5);
    constexpr uint32_t kCount = 200;
    std::vector<uint8_t> buffer(kCount * 3 + 64);
    for (uint8_t& byte : buffer)
        byte = static_cast<uint8_t>(random());
    for (const Routine& r : kRoutines) {
        if (!texel16RoutineRuns(r.routine))
            continue;
        for (const size_t offset : { 0, 1, 3, 17, 63 }) {
            std::vector<uint16_t> target(kCount + 40), expected(kCount);
            uint16_t* at = target.data() + offset % 37;
            convertTexelsTo16With(r.routine, buffer.data() + offset, at, kCount, 1, false);
            convertTexelsTo16Scalar(buffer.data() + offset, expected.data(), kCount, 1, false);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), at)) << r.name << " offset " << offset;
        }
    }
}

} // namespace
