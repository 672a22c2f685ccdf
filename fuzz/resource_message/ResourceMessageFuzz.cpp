// Message templates and their inserts as they reach the facade: the input is
// a bundle string statement's text, then NUL-separated inserts, then one
// byte of buffer capacity. The template is also read through the bundle
// parser, so escapes and bad UTF-8 take the shipped path.
#include "app/UiFacade.h"

#include "common/base/Utf8.h"
#include "platform/win/ResourceBundle.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxInserts = 12;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    int capacity = data[size - 1];
    std::string bytes(reinterpret_cast<const char*>(data), size - 1);
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t nul = bytes.find('\0'); nul != std::string::npos && parts.size() < kMaxInserts;
         nul = bytes.find('\0', start)) {
        parts.push_back(bytes.substr(start, nul - start));
        start = nul + 1;
    }
    parts.push_back(bytes.substr(start));
    std::vector<std::u16string> inserts;
    for (size_t i = 1; i < parts.size(); ++i)
        inserts.push_back(fromUtf8(parts[i]));

    // Straight from the caller's fallback text.
    std::u16string format = fromUtf8(parts[0]);
    std::u16string message = formatResourceMessageWithFallback(-1, format, inserts);
    check(message.size() <= win::kMaxResourceFormatted);
    std::vector<char16_t> buffer(size_t(capacity) + 1, u'#');
    char16_t* result = formatResourceMessageWithFallback(-1, format.c_str(), buffer.data(), capacity, inserts);
    if (capacity > 0) {
        check(result == buffer.data());
        std::u16string_view written(result);
        check(written.size() < size_t(capacity));
        check(message.compare(0, written.size(), written) == 0);
    }
    check(buffer[size_t(capacity)] == u'#');

    // Through a bundle statement, as the shipped files are read.
    win::ResourceTable table;
    std::string statement = "string 40000 \"" + parts[0] + "\"\n";
    if (win::parseResourceText(statement, "fuzz", table)) {
        auto found = table.strings.find(40000);
        if (found != table.strings.end())
            check(win::formatResourceMessage(found->second, inserts).size() <= win::kMaxResourceFormatted);
    }
    return 0;
}
