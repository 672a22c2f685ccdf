// Feeds arbitrary bytes to the kit's configuration reader as a "zoredoz.ini"
// and then reads the result as the kit's start-up does: the report handler's
// settings, the core's own values, the file search path and the blending
// switches; every value the text defined is read as each type, and missing
// values are read with their defaults stored, as the visual context does.
// Whatever the text, every loaded name and value fits the reader's line.
#include "kit/core/igCore.h"
#include "kit/core/igFile.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igReport.h"
#include "kit/core/igStringObj.h"
#include "kit/core/igVectorBlend.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

const char* textOf(const igStringObj* text)
{
    return text->getBuffer() != nullptr ? text->getBuffer() : "";
}

// What the kit's start-up reads, with the core's registry standing in for the
// one it loaded itself.
void readAsStartUp(igRegistry* registry)
{
    igReportHandler::configure(registry);
    igReportHandler::reset();

    igCore* core = coreGet();
    igRegistry* own = core->registry;
    const std::string searchPath = igFile::getSearchFilePath() ? igFile::getSearchFilePath() : "";
    core->registry = registry;
    igFile::loadSearchFilePath();
    core->registry = own;
    igFile::setSearchFilePath(searchPath.c_str());

    bool flag = false;
    int number = 0;
    registry->getBool(igRegistry::CORE, "showLeaksOnExit", &flag, false, false);
    registry->getInt(igRegistry::CORE, "stringPoolStatisticsLevel", &number, 0, false);
    igVectorBlending::readSettings(registry);
}

// Every stored value read as each type; then the same names read in a section
// the text may not have, with the default stored.
void readEveryValue(igRegistry* registry, igStringObj* text)
{
    std::vector<std::pair<int32_t, std::string>> names;
    for (const igRegistryValue* value : registry->_valueTable) {
        if (value == nullptr)
            continue;
        const char* name = textOf(value->_valueName);
        check(std::strlen(name) <= igRegistry::kMaxLine && std::strlen(textOf(value->_value)) <= igRegistry::kMaxLine);
        names.emplace_back(value->_section, name);
    }
    for (const auto& [section, name] : names) {
        bool flag = false;
        int number = 0;
        registry->getBool(section, name.c_str(), &flag, false, false);
        registry->getInt(section, name.c_str(), &number, 0, false);
        registry->getString(section, name.c_str(), text, "", false);
        registry->getInt(igRegistry::GFX, name.c_str(), &number, 7, true);
        registry->getBool(igRegistry::GFX, name.c_str(), &flag, true, true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CoreStartupRef core;
    // fmemopen refuses an empty buffer; one NUL reads as an empty line.
    std::vector<char> bytes(data, data + size);
    if (bytes.empty())
        bytes.push_back('\0');
    FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
    check(file != nullptr);

    igRegistry* registry = igRegistry::create();
    igStringObj* text = igStringObj::create();
    registry->clear();
    registry->parse(file);
    std::fclose(file);
    readAsStartUp(registry);
    readEveryValue(registry, text);
    registry->clear();
    check(registry->findValue(igRegistry::CORE, "showLeaksOnExit", false) == nullptr);

    text->release();
    registry->release();
    return 0;
}
