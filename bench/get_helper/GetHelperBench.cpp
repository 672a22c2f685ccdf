// The GET helper fetching a 16 MB body from nginx on loopback, against a
// plain libcurl easy handle fetching the same file in the same run (each a
// fresh handle and connection per fetch, as the helper makes them). The
// helper's growth of its block must not cost more than a fifth over the plain
// handle: a block copied whole for every piece would cost hundreds of times
// the body. nginx is started by tests/net/peers/peers.sh on a free port.
#include "net/HttpGet.h"
#include "net/NetSettings.h"
#include "net/ProxyAuth.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Compares the helper's download into a malloc block with a bare libcurl download into a vector,
// both fetching one generated file from a local nginx. The first benchmark to run calls settle for
// the process-wide HTTP set-up and then nginx(), which starts the server and writes the file. A
// port of 0 means that the start failed, and both benchmarks then skip. Each fetch must deliver
// exactly kBodyBytes to count.
constexpr size_t kBodyBytes = size_t(16) << 20;

struct Nginx {
    std::string dir;
    uint16_t port = 0;

    // Every early return leaves port at 0. dir is set only once the directory exists, so after a
    // failed script start the destructor still stops the server and removes the directory.
    Nginx()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ov3d-bench-get-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        dir = pattern;
        const std::string script = std::string(OV3D_SOURCE_DIR) + "/tests/net/peers/peers.sh";
        if (std::system(("bash '" + script + "' start '" + dir + "' nginx >/dev/null 2>&1").c_str()) != 0)
            return;
        std::ifstream env(dir + "/env");
        // Takes the port from the line that starts with the export prefix; 23 is the length of
        // that prefix, so atoi starts at the first digit.
        for (std::string line; std::getline(env, line);)
            if (line.rfind("export OV3D_NGINX_PORT=", 0) == 0)
                port = uint16_t(std::atoi(line.c_str() + 23));
        std::string body(kBodyBytes, '\0');
        // The multiplied part repeats every 256 bytes and the shifted part adds one every 4096, so
        // neighbouring 4096-byte blocks differ: byte 0 is 0 and byte 4096 is 1.
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = char(i * 131 + (i >> 12));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any fetch.
        std::ofstream(dir + "/www/16m.bin", std::ios::binary) << body;
    }
    ~Nginx()
    {
        if (dir.empty())
            return;
        const std::string script = std::string(OV3D_SOURCE_DIR) + "/tests/net/peers/peers.sh";
        std::system(("bash '" + script + "' stop '" + dir + "' >/dev/null 2>&1; rm -rf '" + dir + "'").c_str());
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/16m.bin"; }
};

// Built on the first call and shared by both benchmarks; its destructor stops the server at normal
// process exit.
Nginx& nginx()
{
    static Nginx instance;
    return instance;
}

void settle()
{
    // The static initialiser makes repeated calls free of effect, which matters because the
    // library enters a benchmark function several times.
    static bool done = [] {
        setProxySettingsSource(nullptr);
        HttpSettings settings;
        settings.maxBodyBytes = kBodyBytes;
        setHttpSettings(settings);
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

void BM_GetHelper16MB(benchmark::State& state)
{
    settle();
    if (nginx().port == 0) {
        state.SkipWithError("nginx did not start");
        return;
    }
    const std::string url = nginx().url();
    // Widening byte by byte is correct because the URL is plain ASCII.
    const std::u16string wide(url.begin(), url.end());
    for (auto _ : state) {
        void* data = nullptr;
        size_t length = 0;
        if (httpGetToMemory(&data, &length, wide) != kStatusSuccess || length != kBodyBytes) {
            state.SkipWithError("the fetch failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        // The block belongs to the caller and is released inside the loop, so its freeing is part
        // of the measured time.
        std::free(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
}

// libcurl's write callback: the unnamed element size is always 1, so count is the byte count.
// Returning any other number would make libcurl abort the transfer.
size_t appendBody(char* bytes, size_t, size_t count, void* body)
{
    static_cast<std::vector<char>*>(body)->insert(static_cast<std::vector<char>*>(body)->end(), bytes, bytes + count);
    return count;
}

void BM_PlainCurl16MB(benchmark::State& state)
{
    settle();
    if (nginx().port == 0) {
        state.SkipWithError("nginx did not start");
        return;
    }
    const std::string url = nginx().url();
    for (auto _ : state) {
        // Starts empty for each fetch, so the vector's growth is timed just as the helper's is.
        std::vector<char> body;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        // libcurl reports CURLE_OK for an HTTP error page too, as CURLOPT_FAILONERROR is not set;
        // the size check catches that case.
        if (code != CURLE_OK || body.size() != kBodyBytes) {
            state.SkipWithError("the fetch failed");
            break;
        }
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
}

} // namespace

// Five repetitions are reduced to aggregates such as mean and median, which steadies the
// comparison between the two.
BENCHMARK(BM_GetHelper16MB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainCurl16MB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
