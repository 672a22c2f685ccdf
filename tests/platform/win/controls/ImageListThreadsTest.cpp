// Image lists are one process-wide table: threads that make, fill, draw and
// destroy their own lists, and a thread that keeps asking about a list
// another thread destroys, meet only through it.
#include "platform/win/CommonControls.h"
#include "platform/win/PixelCheck.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace win;
using namespace wintest;

// Each thread works on its own lists with its own colour, 0x102030 plus its number, so a handle or
// image mixed up between threads shows in the pixel read back.
TEST(ImageListThreads, ListsMadeDrawnAndDestroyedOnSeveralThreads)
{
    constexpr int kThreads = 4, kRounds = 40;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            Canvas source(32, 8, 0x102030 + uint32_t(t));
            Canvas target(8, 8, 0);
            for (int round = 0; round < kRounds; ++round) {
                HIMAGELIST list = ImageList_Create(8, 8, ILC_MASK, 1, 1);
                // The order matters: 0 is the index of the first of 32 / 8 = 4 cells, and the list
                // is destroyed last, after its drawing has been read. A failed step skips the rest
                // and counts once.
                if (ImageList_AddMasked(list, source.bitmap, RGB(0xFF, 0, 0xFF)) != 0
                    || ImageList_GetImageCount(list) != 4 || !ImageList_Draw(list, round % 4, target.dc, 0, 0, 0)
                    || target.read()[0] != 0x102030 + uint32_t(t) || !ImageList_Destroy(list))
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// The handle stays in use on the reader while this thread destroys the list.
TEST(ImageListThreads, AListDestroyedOnAnotherThreadIsRefusedNeverRead)
{
    for (int round = 0; round < 20; ++round) {
        HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 1, 1);
        Canvas source(64, 16, 0x445566);
        ASSERT_EQ(ImageList_AddMasked(list, source.bitmap, RGB(0xFF, 0, 0xFF)), 0);
        std::atomic<bool> start { false };
        std::thread reader([&] {
            Canvas target(16, 16, 0);
            // Spinning instead of sleeping brings the first queries close to the destroy.
            while (!start) { }
            for (int i = 0; i < 200; ++i) {
                const int count = ImageList_GetImageCount(list);
                // Four before the destroy, zero after it; anything else would be a half-destroyed
                // list.
                EXPECT_TRUE(count == 4 || count == 0);
                // The result is ignored, since the draw may fall on either side of the destroy.
                ImageList_Draw(list, 3, target.dc, 0, 0, ILD_NORMAL);
            }
        });
        start = true;
        EXPECT_TRUE(ImageList_Destroy(list));
        reader.join();
        EXPECT_EQ(ImageList_GetImageCount(list), 0);
    }
}

} // namespace
