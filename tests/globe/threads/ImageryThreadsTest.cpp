// The fetcher's worker decodes imagery tiles while the main thread renders
// the clip texture and republishes the tile settings, as it does when the
// user changes the texel format. Every tile must come out whole in one of the
// published layouts; run under ThreadSanitizer it also shows that nothing the
// two threads share goes unsynchronised.
#include "common/base/MemoryBlock.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"
#include "data/NodeTypeTable.h"
#include "globe/ClipTexture.h"
#include "globe/GlobeGlFixture.h"
#include "globe/ImageryFakes.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

class ImageryThreadsTest : public GlobeGlFixture { };

TEST_F(ImageryThreadsTest, WorkerDecodesWhileTheMainThreadRendersAndEditsTheSettings)
{
    registerNodeTypes();
    registerImageryTileBuilder();
    NodeCache cache(NodeCacheSettings {});
    Bytes rgb(256 * 256 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7);
    const Bytes jpeg = encodeJpeg(256, 256, rgb);

    constexpr int kTiles = 24;
    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 };
    std::thread worker([&] {
        for (int i = 0; i < kTiles; ++i) {
            const uint8_t digits[2] = { uint8_t(i % 4), uint8_t(i / 4 % 4) };
            CacheNode* node = cache.getNode(makeCacheNodeId(5, 1, uint16_t(1 + i / 16), 2, digits, 0));
            if (node == nullptr) {
                ++bad;
                continue;
            }
            MemoryBlock* block = new MemoryBlock(cache.dataHeap(), jpeg.size(), 16);
            std::memcpy(block->data, jpeg.data(), jpeg.size());
            if (cache.populateNode(node, block) == kStatusSuccess) {
                const auto* tile = static_cast<const ImageryTile*>(node->referent);
                const bool whole = tile != nullptr && tile->width == 256 && tile->height == 256
                    && (tile->bytesPerTexel == 2 || tile->bytesPerTexel == 3)
                    && tile->byteSize == size_t { 256 } * 256 * tile->bytesPerTexel;
                bad += whole ? 0 : 1;
            } else {
                ++bad;
            }
            block->release();
            cache.releaseNode(node);
        }
        done = true;
    });

    // The main thread: frames of the clip texture over tiles of its own,
    // and a new snapshot of the settings every few frames.
    FakeTileStore store(256, 3);
    ClipTextureSettings settings;
    settings.numLevels = 12;
    auto texture = ClipTexture::build(settings, context, store, [] { return 0.0; });
    int frame = 0;
    while (!done || frame < 8) {
        const double u = 0.3 + 0.001 * (frame % 50);
        texture->setCentre(u, 0.5);
        for (uint32_t i = 0; i < texture->clipLevelCount(); ++i) {
            ClipLevel& level = *texture->level(i);
            const double t = 256.0 / (texture->virtualSize() >> i);
            level.mark(u, 0.5, u + t, 0.5 + t, 1, nullptr, 0);
        }
        texture->update(false, nullptr);
        texture->finestLevelFor(u, 0.5, u + 0.01, 0.51);
        if (frame % 3 == 0) {
            ImageryDecodeSettings decode;
            decode.intFormat = frame % 2 == 0 ? 8 : 5;
            setImageryDecodeSettings(decode);
        }
        ++frame;
    }
    worker.join();
    EXPECT_EQ(bad.load(), 0);
    setImageryDecodeSettings(ImageryDecodeSettings {});
}

} // namespace
