// The socket client's answer parser fed through a socket pair: each piece of
// a row arrives as a read of its own, then the server's side closes.
#include "ClientFixture.h"
#include "net/HttpServerInternal.h"

#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Each row of a table is one server answer, played to a real client over a local socket pair. The
// shared helper sends a piece, lets the client read it, and repeats until the pieces run out, then
// closes the sending side and gathers the result. One test checks how the end of a body is found
// and which answers are refused, the other whether the connection may stay open afterwards. The
// completion only counts its calls, so a lost or repeated one shows.
struct Answered final : HttpCompletion {
    int calls = 0;
    void onComplete(HttpRequest*, uintptr_t) override { ++calls; }
};

// Holds copies, since the request and the client are gone by the time a test looks at it.
struct Outcome {
    Status status = 0;
    std::string body;
    int completions = 0;
    bool openAtClose = false; // the connection lasted until the close
};

class AnswerParserTest : public HttpTest {
protected:
    static Outcome serve(const std::vector<std::string>& pieces)
    {
        // The client reads from ends[0]; the test plays the server on ends[1].
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        Outcome outcome;
        Answered answered;
        {
            // The inner block ends the client before the completions are counted and the sockets
            // closed, so a completion made while it is destroyed would be counted too.
            mwHttpServerInternal client(u"127.0.0.1", 80, nullptr);
            const auto start = mwHttpServerInternal::Clock::now();
            // The client's clock stands still, so a slow machine cannot bring on a timeout.
            client.setClock([start] { return start; });
            HttpRequest* request = client.createRequest(HttpRequest::kVerbGet, u"/a", 0);
            request->setCompletion(&answered, 0);
            client.awaitAnswerOn(ends[0], request);
            bool open = true;
            for (const std::string& piece : pieces) {
                // A row is cut so that the client still needs every piece; ending early is an
                // error even if the final status is right.
                EXPECT_TRUE(open) << "ended before piece " << piece;
                // MSG_NOSIGNAL turns a write to a closed peer into an error result instead of a
                // signal that would kill the test program.
                EXPECT_EQ(::send(ends[1], piece.data(), piece.size(), MSG_NOSIGNAL), ssize_t(piece.size()));
                if (open)
                    open = client.serveAnswer();
            }
            // Taken before the shutdown, to tell an answer that ended the connection from one that
            // was ended by the close.
            outcome.openAtClose = open;
            ::shutdown(ends[1], SHUT_WR);
            // The shutdown gives the client an end of file. For a body without length or chunks
            // this is the normal end, so the status is read only after this step.
            if (open) {
                EXPECT_FALSE(client.serveAnswer()) << "the connection outlived the close";
            }
            outcome.status = request->getStatus();
            // The body belongs to the request and is copied before the release below; without one
            // the text stays empty.
            if (MemoryBlock* body = request->getResponseBody())
                outcome.body.assign(static_cast<const char*>(body->data), body->size);
            request->release();
        }
        outcome.completions = answered.calls;
        ::close(ends[0]);
        ::close(ends[1]);
        return outcome;
    }
};

// The rows fix these rules: a repeated length is accepted if equal and refused if different,
// whichever comes first; a size such as 5x or 0x5 is refused, not read up to the first bad
// character; a chunk's extension and the trailer do not reach the body.
TEST_F(AnswerParserTest, FramesAnswersReadInPieces)
{
    struct Row {
        const char* name;
        std::vector<std::string> pieces;
        Status status;
        std::string body;
    };
    // The lines come to 10 * 67 + 90 * 68 + 100 * 69 = 13690 bytes. The cuts at 5001 and 10004
    // both fall inside a line.
    std::string manyLines;
    for (int i = 0; i < 200; ++i)
        manyLines += "X-" + std::to_string(i) + ": " + std::string(60, 'w') + "\r\n";
    // The two long header rows sit on either side of the limit: 8 characters of name and blank
    // plus 1500 + 540 make 2048, which passes, and 8 + 2041 make 2049, which fails. In the chunked
    // row, 5 takes "hel" and "lo", 6 takes " wor" and "ld", and 0 leads to the trailer, whose
    // blank line ends the answer.
    const Row rows[] = {
        { "length, a byte a read", { "HTTP/1.1 200 OK\r\nContent-Length: 3\r", "\n", "\r", "\n", "a", "b", "c" },
            kStatusSuccess, "abc" },
        { "the same length twice", { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length:  2 \r\n\r\nab" },
            kStatusSuccess, "ab" },
        { "two lengths, the later shorter", { "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 2\r\n\r\nab" },
            kErrConnectFailed, "" },
        { "two lengths, the later longer",
            { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 9\r\n\r\nabcdefghi" }, kErrConnectFailed, "" },
        { "chunks with a trailer, split inside lines",
            { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1", "\r\nhel", "lo\r", "\n6\r\n wor",
                "ld\r\n0\r\nX-Sum", ": 11\r\n", "\r\n" },
            kStatusSuccess, "hello world" },
        { "interim answers first",
            { "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Hints\r\nLink: </a>\r\n", "\r\nHTTP/1.1 200 OK\r\n",
                "Content-Length: 1\r\n\r\nz" },
            kStatusSuccess, "z" },
        { "body until the close", { "HTTP/1.0 200 OK\r\n\r\nuntil ", "the close" }, kStatusSuccess, "until the close" },
        { "body shorter than its length", { "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort" }, kErrConnectFailed,
            "" },
        { "length that is no number", { "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello" }, kErrConnectFailed, "" },
        { "no status line", { "garbage\r\n\r\n" }, kErrConnectFailed, "" },
        { "a chunk size with a prefix",
            { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n" }, kErrConnectFailed,
            "" },
        { "a chunk size with blanks before its extension",
            { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5 ;x\r\nhello\r\n0\r\n\r\n" }, kStatusSuccess,
            "hello" },
        { "identity coding is no chunking",
            { "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 5\r\n\r\nhello" }, kStatusSuccess,
            "hello" },
        { "chunked as the last of two codings, in capitals",
            { "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n2\r\nhi\r\n0\r\n\r\n" }, kStatusSuccess,
            "hi" },
        { "the longest header line, over reads",
            { "HTTP/1.1 200 OK\r\nX-Long: " + std::string(1500, 'v'), std::string(540, 'v'),
                "\r\nContent-Length: 2\r\n\r\nok" },
            kStatusSuccess, "ok" },
        { "a header line too long", { "HTTP/1.1 200 OK\r\nX-Long: " + std::string(2041, 'v') + "\r\n\r\n" },
            kErrConnectFailed, "" },
        { "a head longer than the read buffer",
            { "HTTP/1.1 200 OK\r\n" + manyLines.substr(0, 5001), manyLines.substr(5001, 5003),
                manyLines.substr(10004) + "Content-Length: 2\r\n\r\nok" },
            kStatusSuccess, "ok" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome outcome = serve(row.pieces);
        // Failed answers must complete exactly once as well.
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_EQ(outcome.status, row.status);
        // For a refused answer only the status counts; the body in its row is not compared.
        if (row.status == kStatusSuccess) {
            EXPECT_EQ(outcome.body, row.body);
        }
    }
}

// An answer that marks its own end leaves the connection open unless it says close. One with both
// chunks and a length is still delivered, by its chunks, but the connection ends.
TEST_F(AnswerParserTest, EndsTheConnectionWhenTheAnswerSaysSo)
{
    struct Row {
        const char* name;
        std::string answer;
        bool keptOpen;
    };
    const Row rows[] = {
        { "length", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na", true },
        { "length, close", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\na", false },
        { "close in capitals", "HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 1\r\n\r\na", false },
        { "chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", true },
        { "chunks, then close",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1\r\na\r\n0\r\n\r\n", false },
        { "chunks and a length",
            "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Sent as one piece, so openAtClose is the result of a single read.
        Outcome outcome = serve({ row.answer });
        EXPECT_EQ(outcome.status, kStatusSuccess);
        EXPECT_EQ(outcome.body, "a");
        EXPECT_EQ(outcome.openAtClose, row.keptOpen);
    }
}

} // namespace
