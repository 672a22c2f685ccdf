// The yardstick of the streaming benchmarks: plain libcurl fetching a list
// of files from one server, the bodies thrown away, with a fixed number of
// transfers in flight over at most so many keep-alive connections.
#pragma once

#include <string>
#include <vector>

struct PlainCurlFetch {
    int transfers = 1; // in flight at once
    int connections = 1; // to the host, at most
};

// Fetches every url once; false when a transfer failed or got no 200.
bool plainCurlFetch(const std::vector<std::string>& urls, const PlainCurlFetch& limits);
