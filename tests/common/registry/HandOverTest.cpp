// The registry belongs to the thread that made its arena: a getter or setter
// called on another thread fails its check, and a worker's change reaches
// the tree through mwChangeQueue::postSet, applied when the main thread
// dispatches.
#include "RegistryFixture.h"

#include "common/registry/ChangeQueue.h"
#include "platform/waker/Waker.h"

#include <functional>
#include <thread>

namespace {

// Values made here start without an operation, so whatever they hold comes from a setter or an
// applied post.
class HandOverTest : public RegistryTest {
protected:
    mwValue* make(mwType* type, const char16_t* name) { return mwValue::create(type, name, root, nullptr); }
};

// The context is the watcher's own int, so the count shows how many events were delivered,
// whatever value each one carried.
int countCalls(const mwValue*, void* context)
{
    ++*static_cast<int*>(context);
    return 0;
}

TEST_F(HandOverTest, PostedChangesWaitForDispatchThenActLikeSetters)
{
    mwChangeQueue queue;
    mwValue* count = make(gIntType, u"count");
    mwValue* mask = make(gUintType, u"mask");
    mwValue* enabled = make(gBoolType, u"enabled");
    mwValue* scale = make(gFloatType, u"scale");
    mwValue* latitude = make(gDoubleType, u"latitude");
    mwValue* host = make(gStringType, u"host");
    host->storeString(u"before");
    // total is bound to count through =<i> and read once now, so it has already been evaluated
    // when the posted changes arrive.
    mwValue* total = mwValue::create(gIntType, u"total", root, u"=<i> .count");
    EXPECT_EQ(total->getInt(), 0);
    int watched = 0;
    // Watch events go to a queue of their own, so that the dispatch counts of applied posts and of
    // watcher calls can be checked apart.
    mwChangeQueue watchers;
    count->addWatch(&watchers, countCalls, &watched);

    // A new frame begins, so the posted changes fall after the one in which total was last
    // evaluated.
    ++changeCounter;
    EXPECT_EQ(queue.postSet(*count, int32_t { 7 }), 1);
    EXPECT_EQ(queue.postSet(*mask, uint32_t { 0xffu }), 1);
    EXPECT_EQ(queue.postSet(*enabled, true), 1);
    EXPECT_EQ(queue.postSet(*scale, 1.5f), 1);
    EXPECT_EQ(queue.postSet(*latitude, 0.25), 1);
    EXPECT_EQ(queue.postSet(*host, std::u16string(u"\"quoted\" text")), 1);
    EXPECT_EQ(queue.postSet(*count, int32_t { 8 }), 1);
    EXPECT_EQ(count->getInt(), 0) << "nothing changes before the main thread dispatches";
    EXPECT_EQ(std::u16string(host->getString()), u"before");

    // Posts are not merged: six values, with count posted twice, give seven applied changes.
    EXPECT_EQ(queue.dispatch(), 7);
    EXPECT_EQ(count->getInt(), 8) << "applied in the order posted";
    EXPECT_EQ(mask->getUint(), 0xffu);
    EXPECT_TRUE(enabled->getBool());
    EXPECT_EQ(scale->getFloat(), 1.5f);
    EXPECT_EQ(latitude->getDouble(), 0.25);
    EXPECT_EQ(std::u16string(host->getString()), u"\"quoted\" text") << "texts are stored as posted";
    EXPECT_EQ(total->getInt(), 8) << "dependants see the change";
    // count was set to 7 and then to 8 by one dispatch, and each of the two queued its own event
    // for the watcher.
    EXPECT_EQ(watchers.dispatch(), 2);
    EXPECT_EQ(watched, 2);

    queue.postSet(*host, std::u16string());
    queue.dispatch();
    EXPECT_EQ(host->getString(), nullptr) << "the empty text clears";
}

TEST_F(HandOverTest, DataOfAnotherKindIsRefusedAtThePost)
{
    mwChangeQueue queue;
    mwValue* count = make(gIntType, u"count");
    mwValue* text = make(gStringType, u"text");
    text->storeString(u"kept");
    mwValue* group = make(gStructType, u"group");
    mwValue* child = mwValue::create(gIntType, u"child", group, nullptr);
    struct Case {
        mwValue* target;
        mwPostedData data;
    };
    // The posted alternative has to match the target's type exactly, with no conversion between
    // numbers: an int refuses a uint32_t, a bool and a double alike. A struct takes no data at
    // all.
    const Case cases[] = {
        { count, uint32_t { 1 } },
        { count, true },
        { count, 1.0 },
        { count, std::u16string(u"1") },
        { text, int32_t { 1 } },
        { group, int32_t { 1 } },
        { group, std::u16string(u"x") },
    };
    for (const Case& c : cases) {
        // A refusal shows as a return of 0 at the post itself; the failure message gives the index
        // of the alternative that was posted.
        EXPECT_EQ(queue.postSet(*c.target, c.data), 0) << utf8(c.target->nameText()) << " " << c.data.index();
    }
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(std::u16string(text->getString()), u"kept");
    EXPECT_EQ(group->firstChild(), child);
}

TEST_F(HandOverTest, APostWakesTheMainThreadOnceItIsNamed)
{
    mwChangeQueue queue;
    mwValue* count = make(gIntType, u"count");
    // Empties the waker of wakes left from earlier work, so the counts below are only those of
    // this test's posts.
    mainThreadWaker().drain();
    queue.postSet(*count, int32_t { 1 });
    EXPECT_EQ(mainThreadWaker().drain(), 0u);
    // Any post made while the id is 0 is queued without a wake; from here on a post also wakes.
    mainThreadId = 1;
    queue.postSet(*count, int32_t { 2 });
    EXPECT_EQ(mainThreadWaker().drain(), 1u);
    mainThreadId = 0;
    // The post that gave no wake is still in the queue, so both are applied in order and the
    // second one, 2, remains.
    queue.dispatch();
    EXPECT_EQ(count->getInt(), 2);
}

#ifndef NDEBUG
// The check is an assertion: it exists wherever assertions do (the sanitizer
// build keeps them).
TEST_F(HandOverTest, GettersAndSettersOnAnotherThreadFailTheirCheck)
{
    // In the threadsafe style googletest runs the test binary again for each death test instead of
    // continuing from a bare fork, which suits statements that start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mwValue* count = make(gIntType, u"count");
    mwValue* text = make(gStringType, u"text");
    text->storeString(u"main");
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        { "getInt", [&] { count->getInt(); } },
        { "getString", [&] { text->getString(); } },
        { "setInt", [&] { count->setInt(1); } },
        { "setDouble", [&] { count->setDouble(1); } },
        { "storeString", [&] { text->storeString(u"worker"); } },
        { "clearing storeString", [&] { text->storeString(u""); } },
        { "setString", [&] { text->setString(u"worker"); } },
        { "notifyChanged", [&] { count->notifyChanged(); } },
        { "setOperation", [&] { count->setOperation(u"default"); } },
        { "read",
            [&] {
                // The text and its cursor are locals of the call, so each run reads from the
                // start. The 9 is the length of the text without its terminator: seven for
                // [count], one space, one digit.
                const char16_t text[] = u"[count] 2";
                const char16_t* cursor = text;
                size_t remaining = 9;
                root->read(cursor, remaining);
            } },
    };
    for (const Case& c : cases) {
        // The call dies in a child process, so this process keeps its tree unchanged. The pattern
        // is matched against what the child printed to stderr, which must name the failed check.
        EXPECT_DEATH(std::thread(c.call).join(), "onRegistryThread") << c.what;
    }
    // On the main thread the same calls pass.
    for (const Case& c : cases)
        c.call();
}
#endif

} // namespace
