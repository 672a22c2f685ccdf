// Feeds arbitrary bytes to the registry text reader as the program reads it:
// into the settings tree as a settings file (trusted, so operations bind), then
// as text from outside (untrusted, limited to a few subtrees). After each read
// a frame passes and every value is read, so bound operators run; then every
// value changes and is read again, and the tree is written out and read back.
#include "RegistryUnderTest.h"

#include "common/registry/ReadPolicy.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

mwReadPolicy policyFor(bool trusted)
{
    if (trusted)
        return mwReadPolicy::trustedFile();
    std::vector<const mwValue*> writable;
    for (const char16_t* path : { u"view", u"export.places" }) {
        if (const mwValue* subtree = findValue(path))
            writable.push_back(subtree);
    }
    return mwReadPolicy::untrusted(std::move(writable));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RegistryUnderTest registry;
    // The settings files first, then the same text as if it came from outside,
    // over what the first read left: the order of a run of the program.
    for (bool trusted : { true, false }) {
        const mwReadPolicy policy = policyFor(trusted);
        registry.root()->readText(bytes, policy);
        registry.nextFrameReadingAll();
    }
    registry.changeAll();
    registry.nextFrameReadingAll();

    std::u16string text;
    registry.root()->writeText(text, true, 0);
    mwValue* again = mwValue::create(gStructType, u"again", nullptr, nullptr);
    const char16_t* cursor = text.c_str();
    size_t remaining = text.size();
    again->read(cursor, remaining, mwReadPolicy::trustedFile());
    again->destroy();
    std::u16string valuesOnly;
    registry.root()->writeText(valuesOnly, false, 0);
    return 0;
}
