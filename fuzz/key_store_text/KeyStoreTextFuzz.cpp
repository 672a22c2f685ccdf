// The key store's text reader on arbitrary bytes: it must never crash, and
// what it writes back must read back to the same values and the same text
// (the store is rewritten on every change, so any drift would compound).
// Then a write as the store makes one: a value set under a key the text named
// (or a new one), formatted, read back, and found with exactly what was set.
#include "platform/registry/StoreText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using ValueRecord = std::tuple<std::u16string, std::u16string, uint32_t, std::vector<uint8_t>>;

std::vector<ValueRecord> valuesOf(const platform::StoreDocument& document)
{
    std::vector<ValueRecord> values;
    for (const platform::StoreKey& key : document.keys) {
        for (const platform::StoreLine& line : key.lines) {
            if (line.isValue)
                values.emplace_back(key.path, line.value.name, line.value.kind, line.value.data);
        }
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::StoreDocument first = platform::parseStoreText(text);
    std::string written = platform::formatStoreText(first);
    platform::StoreDocument second = platform::parseStoreText(written);
    if (valuesOf(first) != valuesOf(second) || platform::formatStoreText(second) != written)
        std::abort();

    // The key and value names of the text where it has writable ones.
    std::u16string keyPath = u"Software\\Fuzz";
    std::u16string name = u"added";
    for (const platform::StoreKey& key : first.keys) {
        if (!platform::isWritableKeyPath(key.path))
            continue;
        keyPath = key.path;
        for (const platform::StoreLine& line : key.lines) {
            if (line.isValue)
                name = line.value.name;
        }
    }
    const std::vector<uint8_t> value { 0x00, 0x0A, 0x5D, 0xFF, static_cast<uint8_t>(size) };
    platform::StoreDocument edited = first;
    edited.setValue(edited.ensureKey(keyPath), name, platform::kStoreKindBinary, value);
    const std::string rewritten = platform::formatStoreText(edited);
    platform::StoreDocument reread = platform::parseStoreText(rewritten);
    const platform::StoreValue* found = reread.findValue(keyPath, name);
    if (found == nullptr || found->kind != platform::kStoreKindBinary || found->data != value
        || valuesOf(reread) != valuesOf(edited))
        std::abort();
    return 0;
}
