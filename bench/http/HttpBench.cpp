// Bursts of 16 requests for small bodies (2 KB and 16 KB) against a loopback
// nginx, over 1 and 4 connections: the socket client, the libcurl-backed
// client, and plain libcurl (easy handles with keep-alive) for comparison.
// Every client fetches the same files from the same server and reports the
// same figures: burst_us, the median wall time from the first request of a
// burst to the last answer, requests per second, and latency_us, the mean
// time from a request's start to its answer.
//
// The goal: the socket client on four connections at least as fast as plain
// libcurl on four. BM_SocketVersusPlainLibcurl measures both in one run,
// alternating bursts of the two (and which goes first), so that a neighbour's
// load on a shared machine falls on both alike; it reports the median burst of
// each and their ratio (plain_over_socket, at least 1 when the goal is met).
// Every benchmark repeats and reports its median.
//
// nginx alone is started by tests/net/peers/peers.sh on a free loopback port,
// in a private folder under $TMPDIR, and stopped at exit (the other peers take
// fixed ports that a test run beside the benchmark needs).
#include "net/HttpRequest.h"
#include "net/NetSettings.h"
#include "net/ProxyAuth.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurst = 16;
constexpr auto kBurstLimit = std::chrono::seconds(10); // no burst may take longer
constexpr int kRepetitions = 5; // of every benchmark; the median is reported

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Peers {
    std::string dir;
    uint16_t nginxPort = 0;

    Peers()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ov3d-bench-http-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        dir = pattern;
        std::string script = std::string(OV3D_SOURCE_DIR) + "/tests/net/peers/peers.sh";
        if (std::system(("bash '" + script + "' start '" + dir + "' nginx >/dev/null 2>&1").c_str()) != 0)
            return;
        std::ifstream env(dir + "/env");
        std::string line;
        while (std::getline(env, line))
            if (line.rfind("export OV3D_NGINX_PORT=", 0) == 0)
                nginxPort = uint16_t(std::atoi(line.c_str() + 23));
    }
    ~Peers()
    {
        if (dir.empty())
            return;
        std::string script = std::string(OV3D_SOURCE_DIR) + "/tests/net/peers/peers.sh";
        std::system(("bash '" + script + "' stop '" + dir + "' >/dev/null 2>&1; rm -rf '" + dir + "'").c_str());
    }
};

Peers& peers()
{
    static Peers instance;
    return instance;
}

const char* pathFor(int64_t bodyKilobytes)
{
    return bodyKilobytes == 2 ? "/small.bin" : "/medium.bin";
}

// What one client did over a benchmark: the time of every burst and the sum
// of the requests' latencies.
struct Bursts {
    std::vector<double> seconds;
    double latencySeconds = 0;

    void report(benchmark::State& state, const char* name = "burst_us") const
    {
        state.counters[name] = median(seconds) * 1e6;
        if (std::string(name) == "burst_us") {
            int64_t requests = int64_t(seconds.size()) * kBurst;
            state.SetItemsProcessed(requests);
            state.counters["latency_us"] = requests ? latencySeconds / double(requests) * 1e6 : 0;
        }
    }
};

class BurstCompletion final : public HttpCompletion {
public:
    void onComplete(HttpRequest* request, uintptr_t sentAt) override
    {
        auto latency = Clock::now().time_since_epoch().count() - int64_t(sentAt);
        std::lock_guard guard(_lock);
        _failed += request->getStatus() != kStatusSuccess;
        _latency += latency;
        if (++_done == kBurst)
            _finished.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(_lock);
        bool all = _finished.wait_for(lock, kBurstLimit, [&] { return _done == kBurst; });
        _done = 0;
        return all && _failed == 0;
    }
    double latencySeconds() const { return double(_latency) * Clock::period::num / Clock::period::den; }

private:
    std::mutex _lock;
    std::condition_variable _finished;
    int _done = 0;
    int _failed = 0;
    int64_t _latency = 0; // clock ticks
};

// A client of the project (socket or libcurl-backed) on its own connections.
class ProjectClient {
public:
    ProjectClient(const char16_t* type, uint16_t port, int64_t kilobytes, int64_t connections)
        : _path(net::fromLatin1(pathFor(kilobytes)))
    {
        HttpSettings settings;
        settings.httpLibrary = u"internal";
        setHttpSettings(settings);
        setProxySettingsSource(nullptr);
        for (int64_t i = 0; i < connections; ++i)
            _connections.emplace_back(createHttpServer(u"127.0.0.1", port, nullptr, type));
    }
    // One burst, spread over the connections in turn; false when a request
    // failed or the burst took too long.
    bool burst(Bursts& bursts)
    {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kBurst; ++i) {
            mwHttpServer& connection = *_connections[size_t(i) % _connections.size()];
            HttpRequest* request = connection.createRequest(HttpRequest::kVerbGet, _path, 0);
            connection.send(request, &_completion, uintptr_t(Clock::now().time_since_epoch().count()));
        }
        if (!_completion.wait())
            return false;
        bursts.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        bursts.latencySeconds = _completion.latencySeconds();
        return true;
    }

private:
    std::u16string _path;
    std::vector<std::unique_ptr<mwHttpServer>> _connections;
    BurstCompletion _completion;
};

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Plain libcurl: one keep-alive easy handle per connection, driven by a multi
// handle on the calling thread; each handle fetches its share of the burst
// one after the other.
class PlainLibcurl {
public:
    PlainLibcurl(uint16_t port, int64_t kilobytes, int64_t connections)
        : _url("http://127.0.0.1:" + std::to_string(port) + pathFor(kilobytes))
        , _multi(curl_multi_init())
    {
        for (int64_t i = 0; i < connections; ++i) {
            CURL* easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, _url.c_str());
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
            _handles.push_back(easy);
        }
    }
    ~PlainLibcurl()
    {
        for (CURL* easy : _handles)
            curl_easy_cleanup(easy);
        curl_multi_cleanup(_multi);
    }
    bool burst(Bursts& bursts)
    {
        Clock::time_point burstStart = Clock::now();
        std::vector<int> left(_handles.size(), kBurst / int(_handles.size()));
        std::vector<Clock::time_point> started(_handles.size());
        for (size_t i = 0; i < _handles.size(); ++i) {
            started[i] = Clock::now();
            curl_multi_add_handle(_multi, _handles[i]);
        }
        int running = int(_handles.size());
        auto deadline = Clock::now() + kBurstLimit;
        bool failed = false;
        while (running > 0 && Clock::now() < deadline) {
            int active = 0;
            curl_multi_perform(_multi, &active);
            while (CURLMsg* message = curl_multi_info_read(_multi, &active)) {
                size_t i = size_t(std::find(_handles.begin(), _handles.end(), message->easy_handle) - _handles.begin());
                failed |= message->data.result != CURLE_OK;
                curl_multi_remove_handle(_multi, _handles[i]);
                bursts.latencySeconds += std::chrono::duration<double>(Clock::now() - started[i]).count();
                if (--left[i] > 0) {
                    started[i] = Clock::now();
                    curl_multi_add_handle(_multi, _handles[i]);
                } else {
                    --running;
                }
            }
            if (running > 0)
                curl_multi_poll(_multi, nullptr, 0, 100, nullptr);
        }
        if (failed || running > 0)
            return false;
        bursts.seconds.push_back(std::chrono::duration<double>(Clock::now() - burstStart).count());
        return true;
    }

private:
    std::string _url;
    CURLM* _multi;
    std::vector<CURL*> _handles;
};

template <typename Client, typename... Types> void measure(benchmark::State& state, Types... clientType)
{
    uint16_t port = peers().nginxPort;
    if (!port) {
        state.SkipWithError("nginx did not start");
        return;
    }
    Client client(clientType..., port, state.range(0), state.range(1));
    Bursts bursts;
    for (auto _ : state) {
        if (!client.burst(bursts)) {
            state.SkipWithError("a request failed or timed out");
            return;
        }
    }
    bursts.report(state);
}

void BM_SocketClient(benchmark::State& state)
{
    measure<ProjectClient>(state, kInternalServerTypeName);
}
void BM_CurlClient(benchmark::State& state)
{
    measure<ProjectClient>(state, kWinInetServerTypeName);
}
void BM_PlainLibcurl(benchmark::State& state)
{
    measure<PlainLibcurl>(state);
}

// Every iteration is one burst of each client, the order alternating.
void BM_SocketVersusPlainLibcurl(benchmark::State& state)
{
    uint16_t port = peers().nginxPort;
    if (!port) {
        state.SkipWithError("nginx did not start");
        return;
    }
    ProjectClient socket(kInternalServerTypeName, port, state.range(0), state.range(1));
    PlainLibcurl plain(port, state.range(0), state.range(1));
    Bursts socketBursts, plainBursts;
    bool socketFirst = true;
    for (auto _ : state) {
        bool ok = socketFirst ? socket.burst(socketBursts) && plain.burst(plainBursts)
                              : plain.burst(plainBursts) && socket.burst(socketBursts);
        if (!ok) {
            state.SkipWithError("a request failed or timed out");
            return;
        }
        socketFirst = !socketFirst;
    }
    socketBursts.report(state, "socket_us");
    plainBursts.report(state, "plain_us");
    double socketMedian = median(socketBursts.seconds);
    state.counters["plain_over_socket"] = socketMedian > 0 ? median(plainBursts.seconds) / socketMedian : 0;
}

void arguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "kb", "connections" });
    for (int64_t kilobytes : { 2, 16 })
        for (int64_t connections : { 1, 4 })
            benchmark->Args({ kilobytes, connections });
    benchmark->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
}

void comparison(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "kb", "connections" });
    for (int64_t kilobytes : { 2, 16 })
        benchmark->Args({ kilobytes, 4 });
    benchmark->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_SocketVersusPlainLibcurl)->Apply(comparison);
BENCHMARK(BM_SocketClient)->Apply(arguments);
BENCHMARK(BM_CurlClient)->Apply(arguments);
BENCHMARK(BM_PlainLibcurl)->Apply(arguments);

} // namespace
