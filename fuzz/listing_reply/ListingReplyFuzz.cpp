// Reads arbitrary bytes as a business-listings reply both ways the search
// uses one: as sites put into a local quad tree, and as CSV lines. Both stop
// at the result bound; every CSV line is one line (no break inside a field),
// carries at least the five columns and is valid UTF-8; clearing the tree
// frees every site.
#include "app/BusinessSearch.h"
#include "common/base/Utf8.h"
#include "common/registry/RegistryLog.h"
#include "globe/QuadTree.h"
#include "kit/core/igCore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void dropMessages(RegistryChannel, std::u16string_view, void*) { }

void checkLines(std::string_view csv, int count)
{
    int lines = 0;
    while (!csv.empty()) {
        const size_t end = csv.find("\r\n");
        if (end == std::string_view::npos)
            std::abort();
        const std::string_view line = csv.substr(0, end);
        if (line.find_first_of("\r\n") != std::string_view::npos)
            std::abort();
        size_t separators = 0;
        for (size_t at = line.find(", "); at != std::string_view::npos; at = line.find(", ", at + 2))
            ++separators;
        if (separators < 4 || toUtf8(fromUtf8(line)) != line)
            std::abort();
        csv.remove_prefix(end + 2);
        ++lines;
    }
    if (lines != count)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CoreStartupRef core; // the sites' vertex arrays
    static LocalQuadTree* tree = new LocalQuadTree();
    setRegistryLogSink(dropMessages, nullptr);
    const std::string_view reply(reinterpret_cast<const char*>(data), size);

    int count = 0;
    bool truncated = false;
    const std::string csv = csvOfListingReply(reply, count, truncated);
    if (count < 0 || count > kMaxListingResults || (truncated && count != kMaxListingResults))
        std::abort();
    checkLines(csv, count);

    bool sitesTruncated = false;
    const int sites = addListingSites(reply, tree->getRoot(), nullptr, sitesTruncated);
    if (sites < 0 || sites > kMaxListingResults || (sitesTruncated && sites != kMaxListingResults))
        std::abort();
    tree->clear();
    return 0;
}
