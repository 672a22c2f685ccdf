/*
 * Downloads a list of urls by driving a fixed pool of libcurl easy handles through one multi
 * handle on the calling thread. A handle that finishes goes back to the idle list and takes the
 * next url. A failure only clears the result, so the remaining urls are still fetched.
 */
#include "PlainCurl.h"

#include <curl/curl.h>

namespace {

// Must report the full size: libcurl takes a smaller count as a write error and fails the
// transfer.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

bool plainCurlFetch(const std::vector<std::string>& urls, const PlainCurlFetch& limits)
{
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(limits.connections));
    std::vector<CURL*> handles(size_t(limits.transfers > 0 ? limits.transfers : 1));
    for (CURL*& handle : handles) {
        handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
    }
    std::vector<CURL*> idle(handles);
    size_t next = 0;
    bool ok = true;
    int running = 0;
    auto startTransfers = [&] {
        while (!idle.empty() && next < urls.size()) {
            CURL* handle = idle.back();
            idle.pop_back();
            curl_easy_setopt(handle, CURLOPT_URL, urls[next++].c_str());
            curl_multi_add_handle(multi, handle);
        }
    };
    startTransfers();
    // The loop also tests idle because running predates startTransfers(). With one handle and two
    // urls, when the first ends running is 0 and next becomes 2; only the empty idle list keeps
    // the loop going.
    do {
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            long code = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &code);
            if (message->data.result != CURLE_OK || code != 200)
                ok = false;
            curl_multi_remove_handle(multi, message->easy_handle);
            idle.push_back(message->easy_handle);
        }
        startTransfers();
        if (running || next < urls.size())
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    } while (running || next < urls.size() || idle.size() != handles.size());
    for (CURL* handle : handles)
        curl_easy_cleanup(handle);
    curl_multi_cleanup(multi);
    return ok;
}
