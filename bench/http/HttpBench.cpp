// Bursts of 16 requests for small bodies (2 KB and 16 KB) against a loopback
// nginx, over 1 and 4 connections: the socket client, the libcurl-backed
// client, and plain libcurl (easy handles with keep-alive) for comparison.
// Every client reports the same figures, measured the same way: burst_us,
// the wall time from the first request of a burst to the last answer (the
// time per iteration too), requests per second, and latency_us, the mean
// time from a request's start to its answer. The goal: the socket client on
// four connections at least as fast as plain libcurl on four, compared in
// one run.
//
// nginx is started by tests/net/peers/peers.sh on a free loopback port and
// stopped at exit.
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
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurst = 16;
constexpr auto kBurstLimit = std::chrono::seconds(10); // no burst may take longer

void report(benchmark::State& state, int64_t requests, double burstSeconds, double latencySeconds)
{
    int64_t bursts = requests / kBurst;
    state.SetItemsProcessed(requests);
    state.counters["burst_us"] = bursts ? burstSeconds / double(bursts) * 1e6 : 0;
    state.counters["latency_us"] = requests ? latencySeconds / double(requests) * 1e6 : 0;
}

struct Peers {
    std::string dir;
    uint16_t nginxPort = 0;

    Peers()
    {
        char pattern[] = "/tmp/ov3d-bench-http-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        std::string script = std::string(OV3D_SOURCE_DIR) + "/tests/net/peers/peers.sh";
        if (std::system(("bash '" + script + "' start '" + dir + "' >/dev/null 2>&1").c_str()) != 0)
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

// args: body size in KB, connections.
void clientBurst(benchmark::State& state, const char16_t* type)
{
    uint16_t port = peers().nginxPort;
    if (!port) {
        state.SkipWithError("nginx did not start");
        return;
    }
    HttpSettings settings;
    settings.httpLibrary = u"internal";
    setHttpSettings(settings);
    setProxySettingsSource(nullptr);
    std::vector<std::unique_ptr<mwHttpServer>> connections;
    for (int64_t i = 0; i < state.range(1); ++i)
        connections.emplace_back(createHttpServer(u"127.0.0.1", port, nullptr, type));
    std::u16string path = net::fromLatin1(pathFor(state.range(0)));
    BurstCompletion completion;
    int64_t requests = 0;
    double burstSeconds = 0;
    for (auto _ : state) {
        Clock::time_point burstStart = Clock::now();
        for (int i = 0; i < kBurst; ++i) {
            mwHttpServer& connection = *connections[size_t(i) % connections.size()];
            HttpRequest* request = connection.createRequest(HttpRequest::kVerbGet, path, 0);
            connection.send(request, &completion, uintptr_t(Clock::now().time_since_epoch().count()));
        }
        if (!completion.wait()) {
            state.SkipWithError("a request failed or timed out");
            break;
        }
        burstSeconds += std::chrono::duration<double>(Clock::now() - burstStart).count();
        requests += kBurst;
    }
    report(state, requests, burstSeconds, completion.latencySeconds());
}

void BM_SocketClient(benchmark::State& state)
{
    clientBurst(state, kInternalServerTypeName);
}
void BM_CurlClient(benchmark::State& state)
{
    clientBurst(state, kWinInetServerTypeName);
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Plain libcurl: one keep-alive easy handle per connection, driven by a multi
// handle; each handle fetches its share of the burst one after the other.
void BM_PlainLibcurl(benchmark::State& state)
{
    uint16_t port = peers().nginxPort;
    if (!port) {
        state.SkipWithError("nginx did not start");
        return;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + pathFor(state.range(0));
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    for (int64_t i = 0; i < state.range(1); ++i) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
        handles.push_back(easy);
    }
    int64_t requests = 0;
    double latency = 0;
    double burstSeconds = 0;
    for (auto _ : state) {
        Clock::time_point burstStart = Clock::now();
        std::vector<int> left(handles.size(), kBurst / int(handles.size()));
        std::vector<Clock::time_point> started(handles.size());
        for (size_t i = 0; i < handles.size(); ++i) {
            started[i] = Clock::now();
            curl_multi_add_handle(multi, handles[i]);
        }
        int running = int(handles.size());
        auto deadline = Clock::now() + kBurstLimit;
        bool failed = false;
        while (running > 0 && Clock::now() < deadline) {
            int active = 0;
            curl_multi_perform(multi, &active);
            while (CURLMsg* message = curl_multi_info_read(multi, &active)) {
                size_t i = size_t(std::find(handles.begin(), handles.end(), message->easy_handle) - handles.begin());
                failed |= message->data.result != CURLE_OK;
                curl_multi_remove_handle(multi, handles[i]);
                latency += std::chrono::duration<double>(Clock::now() - started[i]).count();
                if (--left[i] > 0) {
                    started[i] = Clock::now();
                    curl_multi_add_handle(multi, handles[i]);
                } else {
                    --running;
                }
            }
            if (running > 0)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        if (failed || running > 0) {
            state.SkipWithError("a request failed or timed out");
            break;
        }
        burstSeconds += std::chrono::duration<double>(Clock::now() - burstStart).count();
        requests += kBurst;
    }
    for (CURL* easy : handles)
        curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    report(state, requests, burstSeconds, latency);
}

void arguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "kb", "connections" });
    for (int64_t kilobytes : { 2, 16 })
        for (int64_t connections : { 1, 4 })
            benchmark->Args({ kilobytes, connections });
    benchmark->UseRealTime();
}

BENCHMARK(BM_SocketClient)->Apply(arguments);
BENCHMARK(BM_CurlClient)->Apply(arguments);
BENCHMARK(BM_PlainLibcurl)->Apply(arguments);

} // namespace
