// A synchronised (capture) frame may call itself complete only when the
// clip texture's whole level is there: it is loaded with force like every
// clip level's tile, and its absence stops the frame.
#include "globe/ClipTexture.h"

#include "../GlobeGlFixture.h"
#include "../ImageryFakes.h"

namespace {

class WholeLevelTest : public GlobeGlFixture { };

TEST_F(WholeLevelTest, ForcedLoadingWaitsForTheWholeLevelAndStopsWithoutIt)
{
    struct Case {
        const char* what;
        bool wholeAvailable;
        bool stops;
        int state; // 1 asked for, 2 uploaded
    } const cases[] = {
        { "whole level there", true, false, 2 },
        { "whole level missing", false, true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipTextureSettings settings;
        settings.numLevels = 12;
        FakeTileStore store(256, 3);
        const bool whole = c.wholeAvailable;
        store.available = [whole](const CacheNodeId& id) { return id.digitCount() != 0 || whole; };
        auto texture = ClipTexture::build(settings, context, store, [] { return 0.0; });
        texture->setCentre(0.5, 0.5);
        texture->requestWholeLevel(4);
        bool stop = false;
        texture->update(true, &stop);
        EXPECT_EQ(stop, c.stops);
        EXPECT_EQ(texture->wholeLevelState(), c.state);
        bool askedBlocking = false;
        for (const auto& request : store.requests())
            askedBlocking |= request.id.digitCount() == 0 && request.blocking;
        EXPECT_TRUE(askedBlocking) << "a forced frame waits for the whole level's tile";
    }
}

} // namespace
