/*
 * Sends GETs through a SearchConnection to a loopback server that echoes each request line, and
 * checks that every accepted one is answered once, in order, with its own user value. The callback
 * records into the Answers that gAnswers points to, so the pointer must be set before the first
 * get. Arena use is checked during each callback and again once the connection is gone.
 */
#include "net/SearchConnection.h"
#include "ClientFixture.h"
#include "LoopbackServer.h"
#include "net/HttpServerInternal.h"

namespace {

struct Answers {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<uintptr_t, std::string>> got;
    bool fromArena = true;
};
Answers* gAnswers = nullptr;

void onAnswer(SearchConnection*, HttpRequest* request, uintptr_t userValue)
{
    MemoryBlock* body = request->getResponseBody();
    std::lock_guard guard(gAnswers->lock);
    // Sticky: one body larger than the arena's bytes in use leaves this false.
    gAnswers->fromArena = gAnswers->fromArena && getSearchArena()->bytesInUse() >= (body ? body->size : 0);
    gAnswers->got.emplace_back(userValue, bodyText(body));
    gAnswers->changed.notify_all();
}

class SearchConnectionTest : public HttpTest { };

TEST_F(SearchConnectionTest, EachGetCompletesOnceWithItsOwnValue)
{
    updateSettings([](HttpSettings& settings) { settings.httpLibrary = u"internal"; });
    LoopbackServer server([](const ReceivedRequest& request, size_t) {
        // "GET /yp?q=b HTTP/1.1" comes back as "GET /yp?q=b".
        return Reply { LoopbackServer::answer(200, request.head.substr(0, request.head.find(" HTTP"))) };
    });
    Answers answers;
    gAnswers = &answers;
    {
        SearchConnection connection(u"127.0.0.1", server.port());
        EXPECT_NE(dynamic_cast<mwHttpServerInternal*>(connection.getServer()), nullptr);
        EXPECT_EQ(connection.get(u"/geo?q=a", onAnswer, 11), kStatusSuccess);
        EXPECT_EQ(connection.get(u"/yp?q=b", onAnswer, 22), kStatusSuccess);
        // Refused at the call, so 33 never reaches the callback and two answers are enough.
        EXPECT_EQ(connection.get(u"/bad\r\npath", onAnswer, 33), kErrInvalidArgument);
        // Declared after the connection, so it unlocks before the connection is destroyed, and a
        // late callback can still take the mutex.
        std::unique_lock lock(answers.lock);
        answers.changed.wait_for(lock, std::chrono::seconds(10), [&] { return answers.got.size() >= 2; });
    }
    ASSERT_EQ(answers.got.size(), 2u);
    EXPECT_EQ(answers.got[0], std::make_pair(uintptr_t(11), std::string("GET /geo?q=a")));
    EXPECT_EQ(answers.got[1], std::make_pair(uintptr_t(22), std::string("GET /yp?q=b")));
    EXPECT_TRUE(answers.fromArena);
    EXPECT_EQ(getSearchArena()->bytesInUse(), 0u); // every reply body went back
    // Completions gave the pages of released bodies back to the system.
    EXPECT_EQ(getSearchArena()->pages().pagesCommitted(), getSearchArena()->pages().pagesInUse());
    gAnswers = nullptr;
}

} // namespace
