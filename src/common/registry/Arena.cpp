#include "common/registry/Arena.h"

#include "common/base/Log.h"

#include "common/base/Utf8.h"
#include "common/registry/Operator.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/TextForm.h"

#include <cassert>

namespace {

// Initial table sizes; every table grows on demand.
constexpr int kNameTableSlots = 10007;
constexpr int kTypeTableSlots = 127;
constexpr int kOperatorTableSlots = 127;

mwArena* gArena = nullptr;
mwArenaSteps gSteps;

struct BuiltinType {
    const char16_t* name;
    uint32_t bit;
    int dataSize;
    const char16_t* format;
    mwType** global;
};

// In their order of registration.
const BuiltinType kBuiltinTypes[] = {
    { u"<mwPtr>", kPtrTypeBit, 8, u"0x%x", &gPtrType },
    { u"<mwInt>", kIntTypeBit, 4, u"%d", &gIntType },
    { u"<mwBool>", kBoolTypeBit, 1, u"%d", &gBoolType },
    { u"<mwFloat>", kFloatTypeBit, 4, u"%.9g", &gFloatType },
    { u"<mwDouble>", kDoubleTypeBit, 8, u"%.17lg", &gDoubleType },
    { u"<mwString>", kStringTypeBit, 8, u"%s", &gStringType },
    { u"<mwStruct>", kStructTypeBit, 0, u"%s", &gStructType },
    { u"<mwObjectRef>", kObjectRefTypeBit, 0, u"0x%x", &gObjectRefType },
    { u"<mwTemplate>", kTemplateTypeBit, 0, u"%s", &gTemplateType },
    { u"<mwUint>", kUintTypeBit, 4, u"%d", &gUintType },
};

// An option word: "-" followed by a character above 0x40 (a letter, not a
// digit or a sign), so "-5" stays a value.
bool isOptionWord(const char* word)
{
    return word[0] == '-' && static_cast<unsigned char>(word[1]) > 0x40;
}

bool needsQuotes(std::u16string_view word)
{
    if (word.empty() || registry_text::hasWordBreak(word))
        return true;
    const char16_t first = word.front();
    return first == u'#' || first == u';' || first == u'+' || first == u'}' || first == u'?';
}

const char16_t* settingText(const char16_t* path)
{
    mwValue* value = findValue(path);
    return value && value->kind() == mwKind::String ? value->getString() : nullptr;
}

bool settingFlag(const char16_t* path, bool fallback)
{
    mwValue* value = findValue(path);
    return value && value->kind() == mwKind::Bool ? value->getBool() : fallback;
}

// The channels named by root.errFile and root.logFile (both flush after
// every message unless root.errNoBuf / root.logNoBuf say otherwise).
void openChannelsFromSettings(mwArena&)
{
    openLogChannels(settingText(u"errFile"), settingFlag(u"errNoBuf", true), settingText(u"logFile"),
        settingFlag(u"logNoBuf", true));
}

// The values the log channels read in place (root.errNoBuf, root.logNoBuf);
// null when none was handed over.
const mwValue* gFlushValues[2] = { nullptr, nullptr };

// The channels read the live bools on every message, directly and without
// evaluation. data.b holds 0 or 1 only: every writer of a bool stores one of
// the two.
void handOverLogFlushSettings()
{
    const char16_t* const paths[2] = { u"errNoBuf", u"logNoBuf" };
    const bool* bytes[2] = { nullptr, nullptr };
    for (int i = 0; i < 2; ++i) {
        const mwValue* value = findValue(paths[i]);
        gFlushValues[i] = value && value->kind() == mwKind::Bool ? value : nullptr;
        bytes[i] = gFlushValues[i] ? reinterpret_cast<const bool*>(&gFlushValues[i]->data.b) : nullptr;
    }
    setLogFlushSettings(bytes[0], bytes[1]);
}

} // namespace

void withdrawLogFlushSettings(const void* begin, const void* end)
{
    const auto inside = [&](const mwValue* value) {
        const auto* byte = reinterpret_cast<const char*>(value);
        return value && (!begin || (byte >= static_cast<const char*>(begin) && byte < static_cast<const char*>(end)));
    };
    if (!inside(gFlushValues[0]) && !inside(gFlushValues[1]))
        return;
    setLogFlushSettings(nullptr, nullptr);
    gFlushValues[0] = gFlushValues[1] = nullptr;
}

mwArena* currentArena()
{
    return gArena;
}

bool onRegistryThread()
{
    const mwArena* arena = gArena;
    return !arena || arena->mainThread == std::this_thread::get_id();
}

mwArena::mwArena()
    : previous(gArena)
{
    gArena = this;
}

mwArena::~mwArena()
{
    withdrawLogFlushSettings(nullptr, nullptr);
    for (mwValue* value : records)
        delete value;
    records.clear();
    gArena = previous;
    if (gArena)
        gArena->publishTypes();
    else
        for (const BuiltinType& builtin : kBuiltinTypes)
            *builtin.global = nullptr;
}

void mwArena::publishTypes()
{
    for (const BuiltinType& builtin : kBuiltinTypes)
        *builtin.global = static_cast<mwType*>(types.find(builtin.name));
}

void mwArena::initTables()
{
    assert(gArena == this);
    // A value is stale while its change stamp differs from its evaluation
    // stamp, which starts at 0: values made while the counter is still 0
    // would never run their operators. The shell advances the counter from
    // here on, once a frame.
    if (changeCounter.load(std::memory_order_relaxed) == 0)
        changeCounter.store(1, std::memory_order_relaxed);
    names.init(kNameTableSlots);
    types.init(kTypeTableSlots);
    for (const BuiltinType& builtin : kBuiltinTypes)
        *builtin.global = registerType(builtin.name, builtin.bit, builtin.format, sizeof(mwValue), builtin.dataSize);
    operators.init(kOperatorTableSlots);
    registerOperators();
    makeOffOnConstants();
}

mwValue* mwArena::makeBareRoot()
{
    mwValue* rootStruct = allocateRecord();
    rootStruct->initStruct(u"root", nullptr, nullptr);
    mwValue* templateStruct = allocateRecord();
    templateStruct->initStruct(u"templates", rootStruct, nullptr);
    root = rootStruct;
    templates = templateStruct;
    return rootStruct;
}

void mwArena::setRoot(mwValue* rootStruct, mwRoot* block)
{
    root = rootStruct;
    rootBlock = block;
    templates = rootStruct ? rootStruct->find(u"templates") : nullptr;
}

void mwArena::setFolders(std::u16string installRoot, std::u16string user)
{
    installFolder = std::move(installRoot);
    userFolder = std::move(user);
}

Status mwArena::readCommandLine(int argc, const char* const* argv, std::vector<std::u16string>* files)
{
    std::u16string text;
    bool options = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (!word)
            continue;
        options = options || isOptionWord(word);
        std::u16string wide = fromUtf8(word);
        if (!options) {
            if (files)
                files->push_back(std::move(wide));
            continue;
        }
        if (isOptionWord(word)) {
            text += registry_text::bracketPath(std::u16string_view(wide).substr(1));
            text += u' ';
        } else {
            // One argument is one value word, blanks and all: quoted when it
            // is empty, holds a blank, or starts with a character that would
            // make it a comment, the root's flags or the end of the read.
            text += needsQuotes(wide) ? registry_text::quoteText(wide) : wide;
            text += u' ';
        }
    }
    if (text.empty() || !root)
        return kStatusSuccess;
    const char16_t* cursor = text.c_str();
    size_t remaining = text.size();
    root->read(cursor, remaining, mwReadPolicy::trustedFile());
    return kStatusSuccess;
}

mwValue* mwArena::allocateRecord()
{
    mwValue* value = new mwValue;
    value->heapRecord = true;
    records.insert(value);
    return value;
}

void mwArena::freeRecord(mwValue* value)
{
    if (records.erase(value))
        delete value;
}

void setArenaSteps(const mwArenaSteps& steps)
{
    gSteps = steps;
}

mwArena* startArena(int argc, const char* const* argv, std::vector<std::u16string>* files)
{
    // What the settings files and the command line are refused is said
    // before there is a channel to say it in: kept until the channels open.
    holdRegistryLog();
    mwArena* arena = new mwArena;
    arena->initTables();
    if (gSteps.runSchema)
        gSteps.runSchema(*arena);
    else
        arena->makeBareRoot();
    arena->readCommandLine(argc, argv, files);
    (gSteps.openLogChannels ? gSteps.openLogChannels : openChannelsFromSettings)(*arena);
    handOverLogFlushSettings();
    releaseRegistryLog();
    return arena;
}
