/*
 * Holds the built-in formulas and the code that binds them to values. registerOperators fills the
 * operator table of the current arena; setOperation splits an operation text, looks the operator
 * up there and links value and operands in both directions. The arithmetic formulas refresh their
 * operands, compute from the data union, store the result and notify. Stamping a value with the
 * change counter marks it as up to date, so a formula that leaves out the stamp runs again on the
 * next read.
 */
#include "common/registry/Operator.h"

#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/TextForm.h"

#include <cassert>
#include <cmath>
#include <vector>

namespace {

uint32_t now()
{
    return changeCounter.load(std::memory_order_relaxed);
}

void stamp(mwValue* value)
{
    value->changeStamp = value->evaluationStamp = now();
}

// Clamps to the first two meta values (range "min" then "max").
template <typename T, T mwValue::Data::*Field> T clampToRange(mwValue* value, T result)
{
    // With fewer than two meta values there is no range and the result passes unchanged. Both
    // bounds are read through the same union field as the result, so they must be of its kind.
    mwValue* low = value->meta;
    if (!low || !low->next)
        return result;
    mwValue* high = low->next;
    low->refresh();
    high->refresh();
    if (result < low->data.*Field)
        result = low->data.*Field;
    // Tested last, so the upper bound wins if the range is reversed: with min 5 and max 3, a
    // result of 4 is raised to 5 and then cut to 3.
    if (result > high->data.*Field)
        result = high->data.*Field;
    return result;
}

// Computes nothing: the value keeps its data, while its stamps and its operands are brought up to
// date.
int evaluateDefault(int count, int, mwValue** items, mwValue* value)
{
    stamp(value);
    for (int i = 0; i < count; ++i)
        items[i]->refresh();
    return 1;
}

int evaluatePrint(int count, int capacity, mwValue** items, mwValue* value)
{
    std::u16string text;
    // The text is taken before evaluateDefault stamps the value and refreshes the operands.
    value->writeText(text, true, 0);
    registryLog(RegistryChannel::Notice, text);
    return evaluateDefault(count, capacity, items, value);
}

int evaluateAssignInt(int count, int, mwValue** items, mwValue* value)
{
    stamp(value);
    if (count < 1)
        return 1;
    items[0]->refresh();
    // Copies the whole 32-bit word, so the bits of a negative Int survive whichever signedness
    // either side has.
    value->data.u = items[0]->data.u;
    value->notifyChanged();
    stamp(items[0]);
    return 1;
}

// Sums the operands in the precision of T, then clamps. Sign -1 gives the
// negated sum, 0 minus each operand in turn, not the first minus the others.
template <typename T, T mwValue::Data::*Field, int Sign>
int evaluateSum(int count, int, mwValue** items, mwValue* value)
{
    stamp(value);
    // Operands 5 and 3 give 8 with Sign 1 and -8 with Sign -1. Without operands the sum is 0,
    // which is still clamped.
    T sum = 0;
    for (int i = 0; i < count; ++i) {
        items[i]->refresh();
        sum += Sign * items[i]->data.*Field;
    }
    value->data.*Field = clampToRange<T, Field>(value, sum);
    value->notifyChanged();
    return 1;
}

// Not stamped: the power recomputes on every read.
int evaluatePowerDouble(int count, int, mwValue** items, mwValue* value)
{
    if (!value || count < 2 || !items[0] || !items[1])
        return 0;
    items[1]->refresh();
    items[0]->refresh();
    // The first operand is the base and the second the exponent, so 2 and 10 give 1024; further
    // operands are ignored.
    value->data.d = std::pow(items[0]->data.d, items[1]->data.d);
    value->notifyChanged();
    return 1;
}

// Flips once per change of its trigger: stamping the trigger consumes it.
int evaluateToggle(int count, int, mwValue** items, mwValue* value)
{
    stamp(value);
    if (count < 1)
        return 1;
    items[0]->refresh();
    // A trigger that reads 0 leaves the value alone, so a trigger going to 1 and back to 0 flips
    // it once, not twice.
    if (items[0]->data.b != 0) {
        stamp(items[0]);
        value->data.u = value->data.b ? 0 : 1;
    }
    return 1;
}

// "||<b>" (Deciding 1) and "&&<b>" (Deciding 0): the first operand whose
// byte equals the deciding value sets the result to it, and later operands
// are not refreshed; when none does, the result is the other value.
template <uint32_t Deciding> int evaluateLogic(int count, int, mwValue** items, mwValue* value)
{
    if (!value || count < 1)
        return 0;
    stamp(value);
    // For "||<b>" over 0, 1, 1 the result starts at 0, the second operand makes it 1 and the third
    // is not refreshed. For "&&<b>" over 1, 1 it starts at 1 and no operand changes it.
    uint32_t result = 1 - Deciding;
    for (int i = 0; i < count; ++i) {
        items[i]->refresh();
        if ((items[i]->data.b != 0) == (Deciding != 0)) {
            result = Deciding;
            break;
        }
    }
    value->data.u = result;
    value->notifyChanged();
    return 1;
}

// Not stamped: re-runs on every read.
int evaluateTimer(int, int, mwValue**, mwValue* value)
{
    registryLog(RegistryChannel::StandardOutput, u"getting time\n");
    // The result is the registry's change counter, not a clock time.
    value->data.u = now();
    value->notifyChanged();
    return 1;
}

// True when target is downstream of (or is) start along dependant links:
// making target an operand of start would then close a cycle.
bool reachesDownstream(mwValue* start, const mwValue* target)
{
    // Walks the dependants depth first with an explicit stack. If B already reads A, binding A to
    // B walks from A, meets B and reports the cycle.
    std::vector<mwValue*> pending { start };
    std::vector<mwValue*> seen;
    while (!pending.empty()) {
        mwValue* value = pending.back();
        pending.pop_back();
        // Tested before the visited check, so a value named as its own operand is caught on the
        // first step.
        if (value == target)
            return true;
        bool visited = false;
        for (mwValue* old : seen)
            visited = visited || old == value;
        if (visited)
            continue;
        // A value reachable along several paths is expanded only once, which bounds the walk.
        seen.push_back(value);
        for (int i = 0; i < value->dependants.count; ++i)
            pending.push_back(value->dependants.items[i]);
    }
    return false;
}

// Cuts the next word off the front of text and leaves the remainder in it: "-<d> .a .b" yields
// "-<d>", ".a" and ".b" in turn. Only the space separates words. The result is a view into the
// caller's characters.
std::u16string_view nextWord(std::u16string_view& text)
{
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    const size_t blank = text.find(u' ');
    std::u16string_view word = text.substr(0, blank);
    text = blank == std::u16string_view::npos ? std::u16string_view() : text.substr(blank + 1);
    return word;
}

} // namespace

mwOperator* registerOperator(std::u16string_view name, mwEvaluate evaluate, uint32_t resultKinds, uint32_t operandKinds)
{
    // The table searched and filled is the current arena's, so an arena must be current before the
    // first registration.
    mwArena* arena = currentArena();
    assert(arena);
    if (mwNamed* existing = arena->operators.find(name))
        return static_cast<mwOperator*>(existing);
    auto op = std::make_unique<mwOperator>();
    op->text.assign(name);
    op->evaluate = evaluate;
    op->resultKinds = resultKinds;
    op->operandKinds = operandKinds;
    return static_cast<mwOperator*>(arena->operators.insert(std::move(op)));
}

mwOperator* findOperator(std::u16string_view name)
{
    mwArena* arena = currentArena();
    return arena ? static_cast<mwOperator*>(arena->operators.find(name)) : nullptr;
}

void registerOperators()
{
    // "=<i>" and "timer" write a 32-bit integer word; a bool must stay 0 or 1.
    constexpr uint32_t word = kindBit(mwKind::Int) | kindBit(mwKind::Uint);
    constexpr uint32_t boolean = kindBit(mwKind::Bool);
    constexpr uint32_t single = kindBit(mwKind::Float);
    constexpr uint32_t real = kindBit(mwKind::Double);
    registerOperator(u"default", evaluateDefault);
    registerOperator(u"doPrint", evaluatePrint);
    registerOperator(u"=<i>", evaluateAssignInt, word, word | boolean);
    registerOperator(u"+<f>", evaluateSum<float, &mwValue::Data::f, 1>, single, single);
    registerOperator(u"+<d>", evaluateSum<double, &mwValue::Data::d, 1>, real, real);
    registerOperator(u"-<d>", evaluateSum<double, &mwValue::Data::d, -1>, real, real);
    registerOperator(u"^<d>", evaluatePowerDouble, real, real);
    registerOperator(u"toggle<b>", evaluateToggle, boolean, boolean);
    registerOperator(u"||<b>", evaluateLogic<1>, boolean, boolean);
    registerOperator(u"&&<b>", evaluateLogic<0>, boolean, boolean);
    // An operand mask of 0 makes canRead refuse every kind, so the timer takes no operands.
    registerOperator(u"timer", evaluateTimer, word, 0);
}

bool mwValue::canTakeOperator(const mwOperator& candidate) const
{
    if (candidate.canBeBoundTo(*this))
        return true;
    // The temporary string made from nameText lives until the call ends, so its c_str stays valid
    // while the message is formatted.
    registryPrintf(RegistryChannel::Error,
        u"mwValue::setOperation : refusing operator \"%s\" for %s: a value of type %s cannot hold its result\n",
        candidate.text.c_str(), std::u16string(nameText()).c_str(), type ? type->name().c_str() : u"?");
    return false;
}

void mwValue::setOperation(const char16_t* text)
{
    assert(onRegistryThread());
    if (!text)
        return;
    std::u16string_view rest(text);
    const std::u16string operatorName(nextWord(rest));
    mwOperator* found = findOperator(operatorName);
    if (found && !canTakeOperator(*found))
        return; // the value keeps its operator and operands
    // An unknown name passes the check above as null: the value then loses its former operator
    // and, below, its operands too. Only a known operator of the wrong kind leaves the binding as
    // it was.
    op = found;
    if (!op)
        registryPrintf(RegistryChannel::StandardOutput, u"unrecognized operator %s\n", operatorName.c_str());
    // The former operands no longer feed this value.
    for (int i = 0; i < operands.count; ++i)
        operands.items[i]->dependants.remove(this);
    // Emptied only after the loop, which needs the list to find the operands that still name this
    // value as a dependant.
    operands.count = 0;
    while (op && !rest.empty()) {
        const std::u16string word(nextWord(rest));
        // Two blanks at the end of the text leave a rest of one blank, which yields an empty word.
        if (word.empty())
            continue;
        // An operand that is not found or is refused is skipped and the others are still bound. A
        // formula can therefore run with fewer operands than its text names, and those that index
        // items directly test count first.
        mwValue* operand = findValue(word.c_str());
        if (!operand) {
            registryPrintf(RegistryChannel::Error, u"mwValue::setOperation : could not find value \"%s\" for %s\n",
                word.c_str(), std::u16string(nameText()).c_str());
            continue;
        }
        if (!op->canRead(*operand)) {
            registryPrintf(RegistryChannel::Error,
                u"mwValue::setOperation : refusing \"%s\" for %s: \"%s\" cannot read a value of type %s\n",
                word.c_str(), std::u16string(nameText()).c_str(), op->text.c_str(),
                operand->type ? operand->type->name().c_str() : u"?");
            continue;
        }
        if (reachesDownstream(this, operand)) {
            registryPrintf(RegistryChannel::Error,
                u"mwValue::setOperation : refusing \"%s\" for %s: it would close a dependency cycle\n", word.c_str(),
                std::u16string(nameText()).c_str());
            continue;
        }
        operands.addUnique(operand);
        // Both directions must be kept in step: the cycle check follows dependants, and the next
        // setOperation uses operands to undo these links.
        operand->dependants.addUnique(this);
    }
}
