// Feeds arbitrary bytes to the driver rule loader and parser, with
// properties that the built-in rules and the seeds can match, and checks
// what loading promises: no comment, carriage return or overlong line
// survives, and a second pass over the same text gives the same answer.
#include "kit/core/igCore.h"
#include "kit/core/igDriverDatabase.h"
#include "kit/core/igRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kProperties[igDriverDatabase::kPropertyCount]
    = { "linux", "ogl", "1.2.1", "Intel", "RAGE PRO turbo", "00006.00014.00010.00000", "intel", "pentium_4" };

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void checkLoadedText(const char* raw)
{
    check(std::strpbrk(raw, ";\r") == nullptr);
    size_t lineLength = 0;
    for (const char* c = raw; *c != '\0'; ++c) {
        lineLength = *c == '\n' ? 0 : lineLength + 1;
        check(lineLength <= igDriverDatabase::kMaxLine);
    }
    size_t length = std::strlen(raw);
    check(length == 0 || raw[length - 1] == '\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CoreStartupRef core;
    igRegistry* registry = igRegistry::create();
    igDriverDatabase* database = igDriverDatabase::create();
    for (int32_t number = 0; number < igDriverDatabase::kPropertyCount; ++number)
        database->setProperty(number, kProperties[number]);

    if (database->loadText(reinterpret_cast<const char*>(data), size)) {
        checkLoadedText(database->getRawDatabase());
        bool first = database->apply(registry, igRegistry::GFX);
        bool second = database->apply(registry, igRegistry::GFX);
        check(first == second);
    }
    database->applyInternal(registry, igRegistry::GFX);

    database->release();
    registry->release();
    return 0;
}
