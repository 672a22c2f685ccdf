// Queues across threads: a blocked GetMessage ends for a worker's post, a
// cross-thread send and a waker wake; sends to a thread that has ended, or
// that ends while the sender waits, fail instead of hanging.
#include "WindowFixture.h"

#include "platform/waker/Waker.h"

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace wintest;

namespace {

class Threads : public WindowTest { };

TEST_F(Threads, WorkerPostEndsABlockedGetMessage)
{
    HWND w = make(WS_POPUP, 0, 0, 10, 10);
    DWORD mainThread = GetCurrentThreadId();
    std::thread worker([&] {
        PostMessage(w, WM_USER + 3, 7, 8);
        PostThreadMessage(mainThread, WM_USER + 4, 0, 0);
    });
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_USER + 3));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.wParam, 7u);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_USER + 4));
    EXPECT_EQ(m.hwnd, nullptr);
    worker.join();
}

TEST_F(Threads, CrossThreadSendIsAnsweredByTheOwnersLoop)
{
    HWND w = make(WS_POPUP, 0, 0, 10, 10);
    bool inSend = false;
    DWORD answeredOn = 0;
    hook(w, [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
        if (m != WM_USER)
            return false;
        inSend = InSendMessage();
        answeredOn = GetCurrentThreadId();
        r = LRESULT(wp * 2);
        if (wp == 21)
            PostQuitMessage(0);
        return true;
    });
    LRESULT answer = 0;
    bool ok = false;
    std::thread worker([&] { answer = SendMessage(w, WM_USER, 21, 0, &ok); });
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0))
        DispatchMessage(&m);
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(inSend);
    EXPECT_EQ(answeredOn, GetCurrentThreadId());
}

TEST_F(Threads, WakerWakeArrivesAsAppMessageWithWParamOne)
{
    attachWaker(&mainThreadWaker());
    mainThreadWaker().drain();
    std::thread worker([] {
        mainThreadWaker().wake();
        mainThreadWaker().wake(); // wakes coalesce into one message
    });
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    worker.join();
    EXPECT_EQ(m.message, UINT(WM_APP));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.hwnd, nullptr);
    // Both wakes may have landed before the wait, or the second after the first was taken.
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_EQ(m.message, UINT(WM_APP));
        EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    }
    attachWaker(nullptr);
}

TEST_F(Threads, SendToAnEndedThreadFails)
{
    HWND orphan = nullptr;
    std::thread owner(
        [&] { orphan = CreateWindowEx(0, u"TestWindow", u"orphan", WS_POPUP, 0, 0, 5, 5, nullptr, 0, nullptr); });
    owner.join();
    ASSERT_NE(orphan, nullptr);
    bool ok = true;
    EXPECT_EQ(SendMessage(orphan, WM_USER, 0, 0, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(PostMessage(orphan, WM_USER, 0, 0));
    EXPECT_FALSE(IsWindow(orphan)) << "an ended thread's windows leave the tree";
    EXPECT_EQ(FindWindow(u"TestWindow", u"orphan"), nullptr);
}

TEST_F(Threads, SendToAThreadThatEndsWhileWaitingFails)
{
    std::atomic<HWND> target { nullptr };
    std::thread owner([&] {
        target = CreateWindowEx(0, u"TestWindow", u"", WS_POPUP, 0, 0, 5, 5, nullptr, 0, nullptr);
        // Leave without ever answering the send that arrives.
        while (!GetQueueStatus(QS_SENDMESSAGE))
            std::this_thread::yield();
    });
    while (!target.load())
        std::this_thread::yield();
    bool ok = true;
    EXPECT_EQ(SendMessage(target, WM_USER, 0, 0, &ok), 0);
    EXPECT_FALSE(ok);
    owner.join();
}

TEST_F(Threads, ThreadsSendingToEachOtherBothGetAnswers)
{
    HWND mine = make(WS_POPUP, 0, 0, 5, 5);
    hook(mine, [](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m != WM_USER)
            return false;
        r = 11;
        return true;
    });
    std::atomic<HWND> theirs { nullptr };
    LRESULT workerGot = 0;
    std::thread worker([&] {
        HWND w = CreateWindowEx(0, u"TestWindow", u"", WS_POPUP, 0, 0, 5, 5, nullptr, 0, nullptr);
        {
            std::lock_guard guard(recorder().lock);
            recorder().hooks[w] = [mine, &workerGot](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) {
                if (m != WM_USER + 1)
                    return false;
                workerGot = SendMessage(mine, WM_USER, 0, 0); // sent back while the main thread waits on us
                r = 22;
                return true;
            };
        }
        theirs = w;
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0))
            DispatchMessage(&m);
        DestroyWindow(w);
    });
    while (!theirs.load())
        std::this_thread::yield();
    EXPECT_EQ(SendMessage(theirs, WM_USER + 1, 0, 0), 22);
    EXPECT_EQ(workerGot, 11);
    PostThreadMessage(GetWindowThreadProcessId(theirs, nullptr), WM_QUIT, 0, 0);
    worker.join();
}

} // namespace

namespace {

TEST_F(Threads, ABackendDescriptorIsPolledBesideTheQueue)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int readable = 0;
    addQueueDescriptor(fds[0], [&] {
        char byte;
        if (read(fds[0], &byte, 1) == 1) {
            ++readable;
            PostMessage(nullptr, WM_USER + 5, WPARAM(byte), 0);
        }
    });
    std::thread worker([&] { (void)!write(fds[1], "x", 1); });
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_USER + 5));
    EXPECT_EQ(m.wParam, WPARAM('x'));
    EXPECT_EQ(readable, 1);
    worker.join();
    removeQueueDescriptor(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// A modal loop run from a descriptor's callback waits with descriptors of its
// own while the outer wait is still walking its list: the outer wait must go
// on with the list it polled, not the inner one.
TEST_F(Threads, AModalLoopInsideADescriptorCallbackWaitsOnItsOwnList)
{
    int a[2], b[2], d[2];
    ASSERT_EQ(pipe2(a, O_NONBLOCK), 0);
    ASSERT_EQ(pipe2(b, O_NONBLOCK), 0);
    ASSERT_EQ(pipe2(d, O_NONBLOCK), 0);
    int ranA = 0, ranB = 0, ranD = 0, calledD = 0;
    auto take = [](int fd, int& count) {
        char byte;
        if (read(fd, &byte, 1) == 1)
            ++count;
    };
    // The outer wait polls [a, b]; the inner one [b, d].
    addQueueDescriptor(a[0], [&] {
        take(a[0], ranA);
        removeQueueDescriptor(a[0]);
        addQueueDescriptor(d[0], [&] {
            ++calledD; // d was never in the outer wait's list: only the inner wait may call it
            take(d[0], ranD);
        });
        MSG inner;
        while (PeekMessage(&inner, nullptr, 0, 0, PM_REMOVE)) { }
        PostMessage(nullptr, WM_USER + 7, 0, 0); // ends the outer GetMessage
    });
    addQueueDescriptor(b[0], [&] { take(b[0], ranB); });
    for (int* pipe : { a, b, d })
        ASSERT_EQ(write(pipe[1], "x", 1), 1);
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_USER + 7));
    EXPECT_EQ(ranA, 1);
    EXPECT_EQ(ranB, 1);
    EXPECT_EQ(ranD, 1);
    EXPECT_EQ(calledD, 1);
    removeQueueDescriptor(b[0]);
    removeQueueDescriptor(d[0]);
    for (int* pipe : { a, b, d })
        close(pipe[0]), close(pipe[1]);
}

} // namespace
