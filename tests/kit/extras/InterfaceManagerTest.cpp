// The default interface manager: callbacks, the close decision and the
// devices it lets produce.
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igInterfaceManager.h"

#include <gtest/gtest.h>

// A producer that counts what it is asked to do.
class CountingProducer : public igEventProducer {
    // The counters are public and go up by one a call, so the test can read from them how often
    // the manager reached this producer.
    IG_DECLARE_CLASS(CountingProducer)

    void produce(igInterfaceManager* manager) override
    {
        ++produced;
        // Producing may report events at once.
        manager->windowResize(this, 7, 8);
    }
    void close() override { ++closed; }
    int produced = 0;
    int closed = 0;
};

IG_DEFINE_CLASS(CountingProducer, igEventProducer, false, nullptr, nullptr, nullptr)

namespace {

int gResizes = 0;
// The callbacks are plain function pointers and cannot capture a case, so the answer reaches
// onClose through this variable. It has no effect in a case that sets no callback.
bool gCloseAnswer = true;

void onResize(igObject*, int width, int height)
{
    // Adding the area checks the sizes and the number of calls together: one 7 x 8 event gives 56,
    // two would give 112.
    gResizes += width * height;
}
bool onClose(igObject*)
{
    return gCloseAnswer;
}

// closed is the number of close() calls expected after one windowClose. Where callback is false,
// answer is not consulted.
struct CloseCase {
    const char* name;
    bool callback;
    bool answer;
    int closed;
};

TEST(InterfaceManagerTest, CloseFollowsTheCallbackAndUnsetCallbacksDoNothing)
{
    coreStartup();
    kitGraphicsStartup();
    const CloseCase cases[] = {
        { "no callback", false, true, 1 },
        { "callback lets it close", true, true, 1 },
        { "callback keeps it", true, false, 0 },
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The meta of the base class must create the default manager here, because static_cast
        // does not check the type at run time.
        auto* manager = static_cast<igDefaultInterfaceManager*>(igInterfaceManager::getClassMeta()->createInstance());
        ASSERT_NE(manager, nullptr);
        CountingProducer* window = CountingProducer::create();
        manager->_windowCloseFunction = c.callback ? &onClose : nullptr;
        gCloseAnswer = c.answer;
        manager->windowClose(window);
        EXPECT_EQ(window->closed, c.closed);
        // The callback is still set as the case wants it, so a null window meets both a yes and a
        // no and must be survived each time.
        manager->windowClose(nullptr);

        // Unset callbacks: every event is a no-op.
        gResizes = 0;
        manager->addDevice(window);
        manager->processEvents();
        // processEvents calls produce once for the added device. The 7 x 8 resize it reports finds
        // no callback, so gResizes stays 0.
        EXPECT_EQ(window->produced, 1);
        EXPECT_EQ(gResizes, 0);
        manager->mouseMotion(window, nullptr);
        manager->keyDown(window, 65);
        manager->controllerButtonDown(window, nullptr, 3);

        manager->_windowResizeFunction = &onResize;
        manager->processEvents();
        // The second pass reports the same resize, now with a callback: 7 * 8 = 56.
        EXPECT_EQ(gResizes, 56);
        manager->removeAllDevices();
        manager->processEvents();
        // The third pass must no longer reach the removed producer, so the count stays at 2. The
        // test's own reference keeps the window readable until the release below.
        EXPECT_EQ(window->produced, 2);
        window->release();
        manager->release();
    }
    coreShutdown();
}

} // namespace
