/*
 * Checks how operators compute a value from its operands, and how changes reach dependants and
 * watchers. A value is bound by an operation text, the operator's name followed by operand paths;
 * setting an operand makes its dependants stale, and a getter or refresh runs the operator again.
 * Tests advance changeCounter before a new change, because evaluation is tracked per frame.
 * Watchers take another path: a change puts a snapshot into an mwChangeQueue, and callbacks run
 * when that queue is dispatched. Operations that cannot be bound are checked through the captured
 * log and the binding that remains.
 */
#include "RegistryFixture.h"

#include "common/registry/ChangeQueue.h"
#include "common/registry/Operator.h"
#include "platform/waker/Waker.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class OperatorTest : public RegistryTest {
protected:
    // The number is stored after the operation is handed over, so it is also what the value holds
    // when that operation was refused, as keep shows in BadOperationsAreReported.
    mwValue* makeDouble(const char16_t* name, double value, const char16_t* operation = nullptr)
    {
        mwValue* v = mwValue::create(gDoubleType, name, root, operation);
        v->setDouble(value);
        return v;
    }
    mwValue* makeBool(const char16_t* name, bool value, const char16_t* operation = nullptr)
    {
        mwValue* v = mwValue::create(gBoolType, name, root, operation);
        v->setBool(value);
        return v;
    }
    void nextFrame() { ++changeCounter; }
};

// What the callbacks saw, in the order they ran. It is passed as the watch's context, so it must
// outlive any dispatch that can still deliver to it.
struct Received {
    std::vector<std::string> order;
    std::vector<int32_t> values;
    std::vector<std::u16string> texts;
};

// The tag is a template argument because a watch takes a plain function pointer: each tag gives a
// distinct function, and the tags in order tell which watcher ran when.
template <int Tag> int record(const mwValue* snapshot, void* context)
{
    auto* received = static_cast<Received*>(context);
    received->order.push_back("W" + std::to_string(Tag));
    received->values.push_back(snapshot->data.i);
    // Text is copied out while the snapshot is at hand, and a null text is recorded as empty.
    if (snapshot->kind() == mwKind::String)
        received->texts.push_back(snapshot->data.s ? snapshot->data.s : u"");
    return 0;
}

TEST_F(OperatorTest, SumsClampToTheRangeAndFollowTheirOperands)
{
    mwValue* latitude = makeDouble(u"latitude", 0.7);
    // A sum over one operand passes it through, so only the range shapes the result: 0.7 is read
    // as 0.5.
    mwValue* clamped = mwValue::create(gDoubleType, u"clamped", root, u"+<d> .latitude");
    clamped->addMeta(makeDoubleRange(-0.5, 0.5));
    EXPECT_EQ(clamped->getDouble(), 0.5);
    // Covers a value inside the range, one below it and one inside again: 0.2 stays, -0.9 becomes
    // -0.5, 0.4 stays. A limit once applied does not stick.
    for (double next : { 0.2, -0.9, 0.4 }) {
        nextFrame();
        latitude->setDouble(next);
        EXPECT_EQ(clamped->getDouble(), std::min(0.5, std::max(-0.5, next)));
    }
}

TEST_F(OperatorTest, BuiltInOperatorsComputeTheirResults)
{
    makeDouble(u"a", 3);
    makeDouble(u"b", 1);
    mwValue* count = mwValue::create(gIntType, u"count", root, nullptr);
    count->setInt(7);
    mwValue* fa = mwValue::create(gFloatType, u"fa", root, nullptr);
    fa->setFloat(1.5f);
    mwValue* fb = mwValue::create(gFloatType, u"fb", root, nullptr);
    fb->setFloat(1.25f);
    makeBool(u"on", true);
    makeBool(u"off", false);

    struct Case {
        const char16_t* operation;
        mwType* type;
        double expected;
    };
    // -<d> negates the sum of its operands rather than subtracting: 3 and 1 give -4, not 2. With
    // .a named twice the sum stays 3, not 6.
    const Case cases[] = {
        { u"-<d> .a .b", gDoubleType, -4 },
        { u"+<d> .a .b", gDoubleType, 4 },
        { u"^<d> .a .b", gDoubleType, 3 },
        { u"+<f> .fa .fb", gFloatType, 2.75 },
        { u"+<d> .a .a", gDoubleType, 3 }, // an operand is bound once
        { u"=<i> .count", gIntType, 7 },
        { u"||<b> .off .on", gBoolType, 1 },
        { u"||<b> .off", gBoolType, 0 },
        { u"&&<b> .on .off", gBoolType, 0 },
        { u"&&<b> .on", gBoolType, 1 },
    };
    for (const Case& c : cases) {
        // All cases reuse the name "result", so each value is destroyed before the next is
        // created. The getter has to fit the value's type; its result is widened to double for one
        // common comparison.
        mwValue* v = mwValue::create(c.type, u"result", root, c.operation);
        double got = c.type == gDoubleType ? v->getDouble()
            : c.type == gFloatType         ? v->getFloat()
            : c.type == gIntType           ? v->getInt()
                                           : v->getBool();
        EXPECT_EQ(got, c.expected) << utf8(c.operation);
        v->destroy();
    }
}

TEST_F(OperatorTest, OrStopsAtTheFirstSetOperand)
{
    mwValue* release = makeBool(u"release", true);
    // later gets an operator of its own so that it can be stale: its two stamps then show whether
    // anything has evaluated it.
    mwValue* later = makeBool(u"later", false, u"default");
    mwValue* either = mwValue::create(gBoolType, u"either", root, u"||<b> .release .later");
    nextFrame();
    later->notifyChanged(); // stale now
    EXPECT_TRUE(either->getBool());
    // Evaluation met release first, found it set and stopped, so the stamps of later still differ.
    EXPECT_NE(later->changeStamp, later->evaluationStamp) << "not refreshed after a set operand";
    nextFrame();
    // With release cleared the operator has to go on to later, which is false as well.
    release->setBool(false);
    EXPECT_FALSE(either->getBool());
}

TEST_F(OperatorTest, ToggleFlipsOncePerTriggerChange)
{
    mwValue* trigger = makeBool(u"trigger", false);
    mwValue* toggle = mwValue::create(gBoolType, u"toggle", root, u"toggle<b> .trigger");
    EXPECT_FALSE(toggle->getBool());
    nextFrame();
    trigger->setBool(true);
    EXPECT_TRUE(toggle->getBool());
    EXPECT_TRUE(toggle->getBool()) << "same frame";
    nextFrame();
    EXPECT_TRUE(toggle->getBool()) << "later frame without a new change";
    // Storing true over true still counts as a change: the toggle follows the act of setting, not
    // a difference in the data, and flips back to false.
    trigger->setBool(true);
    EXPECT_FALSE(toggle->getBool());
}

TEST_F(OperatorTest, BadOperationsAreReported)
{
    mwValue* keep = makeDouble(u"keep", 2.5, u"nosuch .a");
    EXPECT_TRUE(loggedContains(RegistryChannel::StandardOutput, u"unrecognized operator nosuch\n"));
    EXPECT_EQ(keep->op, nullptr);
    EXPECT_EQ(keep->getDouble(), 2.5);

    mwValue* a = makeDouble(u"a", 1);
    mwValue* b = makeDouble(u"b", 2);
    // Cleared so that the exact comparison below sees only the message of this binding.
    messages.clear();
    mwValue* sum = mwValue::create(gDoubleType, u"sum", root, u"+<d> .a .missing .b");
    // The missing path leaves no gap: the operands found are stored side by side in their written
    // order, and the sum is 1 + 2.
    EXPECT_EQ(sum->operands.count, 2);
    EXPECT_EQ(sum->operands.items[0], a);
    EXPECT_EQ(sum->operands.items[1], b);
    EXPECT_EQ(logged(RegistryChannel::Error), u"mwValue::setOperation : could not find value \".missing\" for sum\n");
    EXPECT_EQ(sum->getDouble(), 3);
}

// Every built-in operator against a value of every kind: bound only where
// the value can hold what the operator writes; otherwise the value keeps its
// binding and data, and the refusal is logged.
TEST_F(OperatorTest, OperatorsAreBoundOnlyToValuesThatHoldTheirResult)
{
    // One source for each kind of operand the operators below read, so that a refusal comes from
    // the value being bound and not from a missing operand.
    makeDouble(u"d", 2);
    mwValue* f = mwValue::create(gFloatType, u"f", root, nullptr);
    f->setFloat(2);
    mwValue* i = mwValue::create(gIntType, u"i", root, nullptr);
    i->setInt(2);
    makeBool(u"b", true);
    // The default case builds its holders from the pointer range kinds to kinds + 9, which is this
    // whole array. A type added here needs that 9 raised too, or default would be expected to
    // refuse it.
    mwType* const kinds[] = { gIntType, gUintType, gBoolType, gFloatType, gDoubleType, gStringType, gStructType,
        gPtrType, gObjectRefType };
    struct Case {
        const char16_t* operation;
        std::vector<mwType*> holders;
    };
    const Case cases[] = {
        { u"default .d", { kinds, kinds + 9 } },
        { u"=<i> .i", { gIntType, gUintType } },
        { u"+<f> .f", { gFloatType } },
        { u"+<d> .d", { gDoubleType } },
        { u"-<d> .d", { gDoubleType } },
        { u"^<d> .d .d", { gDoubleType } },
        { u"toggle<b> .b", { gBoolType } },
        { u"||<b> .b", { gBoolType } },
        { u"&&<b> .b", { gBoolType } },
        { u"timer", { gIntType, gUintType } },
    };
    for (const Case& c : cases) {
        for (mwType* type : kinds) {
            SCOPED_TRACE(utf8(c.operation) + " on " + utf8(type->name()));
            messages.clear();
            mwValue* value = mwValue::create(type, u"value", root, nullptr);
            // The struct gets a child and the string a text, to show later that neither a refused
            // nor an accepted operator damages what the value holds.
            mwValue* child = type == gStructType ? mwValue::create(gIntType, u"child", value, nullptr) : nullptr;
            if (type == gStringType)
                value->storeString(u"text");
            // The operator is compared with the one from before the call instead of with null, so
            // the check holds whatever binding a new value starts with.
            mwOperator* before = value->op;
            value->setOperation(c.operation);
            const bool holds = std::find(c.holders.begin(), c.holders.end(), type) != c.holders.end();
            if (holds) {
                // The operator's name is the text up to the first space. For "timer" there is
                // none: find gives npos, and substr then returns the whole text.
                EXPECT_EQ(value->op,
                    findOperator(
                        std::u16string_view(c.operation).substr(0, std::u16string_view(c.operation).find(u' '))));
                EXPECT_TRUE(logged(RegistryChannel::Error).empty());
            } else {
                EXPECT_EQ(value->op, before);
                EXPECT_EQ(value->operands.count, 0);
                EXPECT_TRUE(loggedContains(RegistryChannel::Error, u"refusing operator"));
                // setOperator is refused alike.
                value->setOperator(
                    std::u16string(c.operation).substr(0, std::u16string_view(c.operation).find(u' ')).c_str());
                EXPECT_EQ(value->op, before);
            }
            // A refresh in a new frame gives whatever is bound a chance to run, so a wrong binding
            // would show in the text or child checked next.
            nextFrame();
            value->refresh();
            if (type == gStringType) {
                EXPECT_EQ(std::u16string(value->getString()), u"text");
            }
            if (child) {
                EXPECT_EQ(value->firstChild(), child);
                EXPECT_EQ(value->childCount(), 1);
            }
            value->destroy();
        }
    }
}

TEST_F(OperatorTest, OperandsOfAnotherKindAreSkipped)
{
    mwValue* a = makeDouble(u"a", 1);
    mwValue* name = mwValue::create(gStringType, u"name", root, nullptr);
    name->storeString(u"not a number");
    mwValue* group = mwValue::create(gStructType, u"group", root, nullptr);
    mwValue::create(gIntType, u"member", group, nullptr);
    mwValue* b = makeDouble(u"b", 2);
    messages.clear();
    // Both operands of the wrong kind stand between the good ones, so the remaining two must close
    // up and keep their order.
    mwValue* sum = mwValue::create(gDoubleType, u"sum", root, u"+<d> .a .name .group .b");
    ASSERT_EQ(sum->operands.count, 2);
    EXPECT_EQ(sum->operands.items[0], a);
    EXPECT_EQ(sum->operands.items[1], b);
    EXPECT_TRUE(loggedContains(RegistryChannel::Error, u"refusing \".name\" for sum"));
    EXPECT_TRUE(loggedContains(RegistryChannel::Error, u"refusing \".group\" for sum"));
    EXPECT_EQ(sum->getDouble(), 3);
    // A refused operand gets no link back either, so sum is not among the dependants of name.
    EXPECT_EQ(name->dependants.count, 0);
}

// What the writer prints is the stored data: a subtree read once through its
// getters shows each operator's result, as the program does after start-up.
TEST_F(OperatorTest, ReadingASubtreeRunsItsStaleOperators)
{
    makeDouble(u"a", 1.5);
    mwValue* group = mwValue::create(gStructType, u"group", root, nullptr);
    mwValue* inner = mwValue::create(gStructType, u"inner", group, nullptr);
    mwValue* sum = mwValue::create(gDoubleType, u"sum", inner, u"-<d> .a");
    mwValue* flag = makeBool(u"flag", true);
    mwValue* either = mwValue::create(gBoolType, u"either", group, u"||<b> .flag");
    // Reading data directly runs no operator, so the sum still holds its initial 0, although a
    // getter would give -1.5.
    EXPECT_EQ(sum->data.d, 0);
    // Reaches values at different depths: either lies directly in group, sum one struct further
    // down.
    group->refreshSubtree();
    EXPECT_EQ(sum->data.d, -1.5);
    EXPECT_EQ(either->data.b, 1);
    // The second pass shows that the refresh repeats for values already evaluated once, when an
    // operand changed in a later frame.
    nextFrame();
    flag->setBool(false);
    group->refreshSubtree();
    EXPECT_EQ(either->data.b, 0);
}

TEST_F(OperatorTest, BindingsThatCloseACycleAreRefused)
{
    mwValue* x = makeDouble(u"x", 1);
    mwValue* y = makeDouble(u"y", 2, u"+<d> .x");
    mwValue* z = makeDouble(u"z", 3, u"+<d> .y");
    struct Case {
        mwValue* value;
        const char16_t* operation;
    };
    // y reads x and z reads y before the cases run. The last case also replaces y's operand .x, so
    // y is left with an operator and no operands.
    const Case cases[] = {
        { x, u"+<d> .z" }, // x -> y -> z -> x
        { x, u"+<d> .y" }, { y, u"+<d> .y" }, // itself
    };
    for (const Case& c : cases) {
        messages.clear();
        c.value->setOperation(c.operation);
        EXPECT_EQ(c.value->operands.count, 0) << utf8(c.operation);
        EXPECT_TRUE(loggedContains(RegistryChannel::Error, u"cycle")) << utf8(c.operation);
    }
    nextFrame();
    // Without the refusals this change would travel round the cycle. As it is x has no dependants
    // left, so 5 goes nowhere: y sums nothing, and z sums y.
    x->setDouble(5); // terminates
    EXPECT_EQ(y->getDouble(), 0) << "y kept no operand: the sum of nothing";
    EXPECT_EQ(z->getDouble(), 0);
    // Rebinding drops the former operand's link back.
    EXPECT_EQ(x->dependants.count, 0);
}

TEST_F(OperatorTest, WatchersRunInTheirOrderOnDispatch)
{
    mwChangeQueue queue;
    Received received;
    mwValue* value = mwValue::create(gIntType, u"value", root, nullptr);
    value->addWatch(&queue, record<1>, &received);
    value->addWatch(&queue, record<2>, &received);
    value->addWatch(&queue, record<3>, &received);
    value->setInt(5);
    EXPECT_TRUE(received.order.empty()) << "watchers run only on dispatch";
    EXPECT_EQ(queue.dispatch(), 3);
    // The watch added first runs first and the later ones follow newest first, so adding 1, 2, 3
    // gives W1, W3, W2.
    EXPECT_EQ(received.order, (std::vector<std::string> { "W1", "W3", "W2" }));
}

TEST_F(OperatorTest, EachChangeQueuesItsOwnSnapshot)
{
    mwChangeQueue queue;
    Received received;
    mwValue* value = mwValue::create(gIntType, u"value", root, nullptr);
    value->addWatch(&queue, record<1>, &received);
    value->setInt(1);
    value->setInt(2);
    // Both changes are queued separately even though they come in the same frame, and the snapshot
    // of the first keeps its 1 after the value has moved on to 2.
    EXPECT_EQ(queue.count(), 2);
    EXPECT_EQ(queue.dispatch(), 2);
    EXPECT_EQ(received.values, (std::vector<int32_t> { 1, 2 }));

    // Strings: a later, longer text replaces the buffer before dispatch.
    mwValue* text = mwValue::create(gStringType, u"text", root, nullptr);
    // The snapshot must own its text: if it pointed into the value's buffer, the first event would
    // show the second text or freed memory.
    text->addWatch(&queue, record<1>, &received);
    text->storeString(u"short");
    text->storeString(u"a much longer text than before");
    queue.dispatch();
    EXPECT_EQ(received.texts, (std::vector<std::u16string> { u"short", u"a much longer text than before" }));

    // Dependants' watchers are posted before the value's own.
    Received order;
    // Reports go to a Received of their own, since record<1> is still watching value and writes to
    // the other one. Setting value reaches sum through its dependants first, so W7 comes before
    // W8.
    mwValue* sum = mwValue::create(gIntType, u"sum", root, u"=<i> .value");
    sum->addWatch(&queue, record<7>, &order);
    value->addWatch(&queue, record<8>, &order);
    value->setInt(3);
    queue.dispatch();
    ASSERT_GE(order.order.size(), 2u);
    EXPECT_EQ(order.order[0], "W7");
}

TEST_F(OperatorTest, ChangesWakeTheMainThreadOnceItIsNamed)
{
    mwChangeQueue queue;
    Received received;
    mwValue* value = mwValue::create(gIntType, u"value", root, nullptr);
    value->addWatch(&queue, record<1>, &received);
    // A second watcher makes the later count telling: one change queues two events but may give
    // only one wake.
    value->addWatch(&queue, record<2>, &received);
    mainThreadWaker().drain();
    value->setInt(1);
    EXPECT_EQ(mainThreadWaker().drain(), 0u) << "no main thread named yet";
    mainThreadId = 1;
    value->setInt(2);
    EXPECT_EQ(mainThreadWaker().drain(), 1u) << "one wake per change, not per watcher";
    mainThreadId = 0;
    queue.dispatch();
}

TEST_F(OperatorTest, QueueDestructionDropsPendingEvents)
{
    // Declared outside the block so that it outlives the queue and can show that destroying the
    // queue called no watcher.
    Received received;
    {
        mwChangeQueue queue;
        mwValue* text = mwValue::create(gStringType, u"text", root, nullptr);
        text->addWatch(&queue, record<1>, &received);
        text->storeString(u"pending");
        EXPECT_EQ(queue.count(), 1);
        // Destroyed with an event still pending: the queue holds its own snapshot and has to
        // release it without the value.
        text->destroy(); // the watch goes; the queued snapshot stays valid
    }
    EXPECT_TRUE(received.order.empty());
}

} // namespace
