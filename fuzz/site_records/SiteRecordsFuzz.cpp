// Reads arbitrary bytes as a search reply of site records, as the searches
// read it, and checks every site it gives: all its points are there and on the
// globe, its position and size are numbers, its name and texts keep within
// their bounds and its level within 0..24. Refused records and a reply cut
// anywhere must leave nothing allocated.
#include "common/dbase/SiteRecords.h"
#include "common/registry/RegistryLog.h"
#include "kit/core/igCore.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void dropMessages(RegistryChannel, std::u16string_view, void*) { }

void checkText(const RefString& text)
{
    if (text.length() > SiteRecordReader::kMaxTextLength || text.c_str()[text.length()] != 0)
        std::abort();
}

void check(const SiteRecord& record)
{
    const mwSite& site = *record.site;
    if (record.minLevel < 0 || record.minLevel > kMaxSiteLevel)
        std::abort();
    if (site.numPt == 0 || site.localPt.points == nullptr || site.localPt.count != site.numPt)
        std::abort();
    for (uint32_t i = 0; i < site.numPt; ++i) {
        const Vec3d& p = site.localPt.points[i];
        // The size square may reach a little past the globe's edge; no more.
        if (!(std::fabs(p.x) <= 2.0 && std::fabs(p.y) <= 1.0 && p.z == 0))
            std::abort();
    }
    if (!(std::fabs(site.pos.x) <= 1.0 && std::fabs(site.pos.y) <= 0.5 && site.size.x >= 0 && site.size.y >= 0))
        std::abort();
    if (site.name.size() > SiteRecordReader::kMaxNameLength)
        std::abort();
    for (const RefString* text : { &site.phone, &site.address, &site.url1, &site.url2, &site.url3 })
        checkText(*text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CoreStartupRef core; // the sites' vertex arrays
    setRegistryLogSink(dropMessages, nullptr);
    for (const SiteRecord& record : readSiteRecords(std::string_view(reinterpret_cast<const char*>(data), size)))
        check(record);
    return 0;
}
