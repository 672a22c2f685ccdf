// siterecords FILE: reads a business-listing or geocoder reply as the
// searches read it and prints every site it gives: name, minimum level,
// position and size (globe units, then degrees), icon, style and mode, the
// outline points and the texts (quoted, blanks kept). What the reader tells
// (refused records, grown outlines, missing braces) goes to standard error.
// Exit status 0 when the file was read, 1 when it could not be, 2 for a usage
// error.
#include "common/base/Utf8.h"
#include "common/dbase/SiteRecords.h"
#include "common/registry/RegistryLog.h"
#include "kit/core/igCore.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr double kDegreesPerUnit = 180.0;

void toStandardError(RegistryChannel, std::u16string_view text, void*)
{
    std::fputs(toUtf8(text).c_str(), stderr);
}

std::string utf8(const RefString& text)
{
    return toUtf8(text.c_str());
}

void print(const SiteRecord& record, size_t number)
{
    const mwSite& site = *record.site;
    std::printf("site %zu: %s\n", number, toUtf8(site.name).c_str());
    std::printf("  level: %d\n", record.minLevel);
    std::printf("  pos: %.9g %.9g (longitude %.9g latitude %.9g)\n", site.pos.x, site.pos.y,
        site.pos.x * kDegreesPerUnit, site.pos.y * kDegreesPerUnit);
    std::printf("  size: %.9g %.9g\n", site.size.x, site.size.y);
    std::printf("  texId: %d style: %d mode: %u\n", site.texId, site.style, site.mode);
    std::printf("  points: %u\n", unsigned(site.numPt));
    for (uint32_t i = 0; i < site.numPt; ++i)
        std::printf("    %.9g %.9g\n", site.localPt.points[i].x, site.localPt.points[i].y);
    const struct {
        const char* key;
        const RefString& text;
    } texts[] = { { "phone", site.phone }, { "address", site.address }, { "url1", site.url1 }, { "url2", site.url2 },
        { "url3", site.url3 } };
    for (const auto& text : texts)
        if (!text.text.isNull())
            std::printf("  %s: \"%s\"\n", text.key, utf8(text.text).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: siterecords FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "siterecords: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "siterecords: cannot read %s\n", argv[1]);
        return 1;
    }
    setRegistryLogSink(toStandardError, nullptr);
    CoreStartupRef core; // the sites' vertex arrays
    const std::vector<SiteRecord> sites = readSiteRecords(reply);
    for (size_t i = 0; i < sites.size(); ++i)
        print(sites[i], i + 1);
    std::printf("%zu sites\n", sites.size());
    return 0;
}
