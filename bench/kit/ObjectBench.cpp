// Creating and releasing a kit object of about 20 mixed fields, one million
// times, with different numbers of other live instances of the class. Goal:
// the cost per create+release stays flat as live instances grow (no work on
// create or release grows with them).
#include "kit/core/igCore.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringObj.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Twenty values in all, counting array elements. The kit learns of them only through
// declareBenchFields, so a member added or resized here needs the matching change there.
class igBenchRecord : public igObject {
    IG_DECLARE_CLASS(igBenchRecord)

    int32_t _ints[6] = {};
    float _floats[4] = {};
    double _doubles[2] = {};
    bool _flags[3] = {};
    int64_t _long = 0;
    const char* _name = nullptr;
    const char* _label = nullptr;
    igObject* _link = nullptr;
    void* _block = nullptr;
};

// Describes the members to the kit by name and byte offset. It is handed to IG_DEFINE_CLASS below
// as a callback and works on the class's _Meta, which must exist by the time it runs.
void declareBenchFields()
{
    using R = igBenchRecord;
    igMetaObject* cls = R::_Meta;
    static const char* const kIntNames[] = { "_i0", "_i1", "_i2", "_i3", "_i4", "_i5" };
    for (int i = 0; i < 6; ++i) {
        // Each array element is declared as a field of its own, 4 bytes apart: _i3 sits 12 bytes
        // past the start of _ints. Its declared default is its index, 3, not the 0 of the C++
        // initializer.
        auto* field = igDeclareField<igIntMetaField>(cls, kIntNames[i], IG_OFFSET(R, _ints) + 4 * i);
        field->setDefault32(static_cast<uint32_t>(i));
        cls->appendField(field);
    }
    static const char* const kFloatNames[] = { "_f0", "_f1", "_f2", "_f3" };
    for (int i = 0; i < 4; ++i)
        cls->appendField(igDeclareField<igFloatMetaField>(cls, kFloatNames[i], IG_OFFSET(R, _floats) + 4 * i));
    cls->appendField(igDeclareField<igDoubleMetaField>(cls, "_d0", IG_OFFSET(R, _doubles)));
    // The second double lies 8 bytes after the first; the bool offsets below advance by a single
    // byte for the same reason.
    cls->appendField(igDeclareField<igDoubleMetaField>(cls, "_d1", IG_OFFSET(R, _doubles) + 8));
    static const char* const kFlagNames[] = { "_b0", "_b1", "_b2" };
    for (int i = 0; i < 3; ++i)
        cls->appendField(igDeclareField<igBoolMetaField>(cls, kFlagNames[i], IG_OFFSET(R, _flags) + i));
    cls->appendField(igDeclareField<igLongMetaField>(cls, "_long", IG_OFFSET(R, _long)));
    auto* name = igDeclareField<igStringMetaField>(cls, "_name", IG_OFFSET(R, _name));
    name->setDefaultString("record");
    cls->appendField(name);
    cls->appendField(igDeclareField<igStringMetaField>(cls, "_label", IG_OFFSET(R, _label)));
    auto* link = igDeclareField<igObjectRefMetaField>(cls, "_link", IG_OFFSET(R, _link));
    // Names igStringObj as the class of the objects _link refers to, although the C++ member is a
    // plain igObject pointer.
    link->_metaObject = igStringObj::getClassMeta();
    cls->appendField(link);
    auto* block = igDeclareField<igMemoryRefMetaField>(cls, "_block", IG_OFFSET(R, _block));
    block->_memType = igIntMetaField::_Meta->_typePrototype;
    block->_construct = true;
    block->_destruct = true;
    block->_memSize = 64;
    cls->appendField(block);
}

} // namespace

// Stands outside the anonymous namespace but in the same source file, since declareBenchFields
// cannot be named from any other.
IG_DEFINE_CLASS(igBenchRecord, igObject, false, &declareBenchFields, nullptr, nullptr)

namespace {

void BM_CreateRelease(benchmark::State& state)
{
    coreStartup();
    std::vector<igBenchRecord*> live;
    // The live instances are created before the timed loop, so only their presence can affect the
    // result, not the cost of making them.
    for (int64_t i = 0; i < state.range(0); ++i)
        live.push_back(igBenchRecord::create());
    for (auto _ : state) {
        // Each pass gives up the record it created, so the number of live instances does not drift
        // from the argument over a million passes.
        igBenchRecord* record = igBenchRecord::create();
        benchmark::DoNotOptimize(record);
        record->release();
    }
    // The records go before coreShutdown, while the kit they belong to is still running.
    for (igBenchRecord* record : live)
        record->release();
    coreShutdown();
}

// The fixed iteration count gives the three population sizes the same amount of work. Similar
// times per iteration at 0, 10,000 and 100,000 are the result to look for.
BENCHMARK(BM_CreateRelease)->Arg(0)->Arg(10000)->Arg(100000)->Iterations(1000000);

} // namespace
