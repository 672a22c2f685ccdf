// Feeds arbitrary bytes to the registry text reader, trusted and untrusted,
// over a small tree that has ranges, constants, a template and a protected
// key, then writes the result back and reads that text again.
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void dropMessages(RegistryChannel, std::u16string_view, void*) {}

void buildTree(mwValue* root)
{
    mwValue* view = mwValue::create(gStructType, u"view", root, nullptr);
    mwValue* sizex = mwValue::create(gIntType, u"sizex", view, nullptr);
    sizex->addMeta(makeIntRange(100, 512));
    sizex->addIntConstant(u"large   (64  MB)", 64);
    mwValue::create(gDoubleType, u"latitude", view, nullptr);
    mwValue::create(gBoolType, u"fullScreen", view, nullptr);
    mwValue* logFile = mwValue::create(gStringType, u"logFile", root, nullptr);
    logFile->setTrustedOnly(true);
    mwValue* place = mwValue::create(gTemplateType, u"<mwPlace>", findValue(u"templates"), nullptr);
    mwValue::create(gStringType, u"name", place, nullptr);
    mwValue::create(gDoubleType, u"lat", place, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setRegistryLogSink(dropMessages, nullptr);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool trusted : {true, false}) {
        mwArena arena;
        arena.initTables();
        mwValue* root = arena.makeBareRoot();
        buildTree(root);
        const mwReadPolicy policy = trusted ? mwReadPolicy::trustedFile() : mwReadPolicy::untrusted({findValue(u"view")});
        root->readText(bytes, policy);

        std::u16string text;
        root->writeText(text, true, 0);
        mwValue* again = mwValue::create(gStructType, u"again", nullptr, nullptr);
        const char16_t* cursor = text.c_str();
        size_t remaining = text.size();
        again->read(cursor, remaining, policy);
        std::u16string valuesOnly;
        root->writeText(valuesOnly, false, 0);
    }
    return 0;
}
