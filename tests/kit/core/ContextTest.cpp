/*
 * Checks how a context finds, makes, keeps and releases its extensions by class name. The first
 * query builds the context's list of registered extension classes, and later requests search that
 * list. A request then makes an instance, through a proxy if the class is abstract, and the
 * context keeps it unless the extension declines. The test classes record their calls in static
 * members, so the results can be read after the objects are gone. Classes must be registered
 * before a context's first query to be found by it.
 */
#include "KitFixture.h"

#include "kit/core/igContextExt.h"
#include "kit/core/igContextExtInfo.h"
#include "kit/core/igStringPool.h"

#include <string>
#include <vector>

// A concrete context, and extensions covering every way a request can end:
// an abstract class served by its proxy, an abstract class without one, an
// extension that declines every context, and one registered late.
class igTestContext : public igContext {
    IG_DECLARE_CLASS(igTestContext)
};

// Abstract, so a request for it can succeed only through the proxy that setProxy names.
class igTestAbstractExt : public igContextExt {
    IG_DECLARE_CLASS(igTestAbstractExt)
};

// Stands in for its abstract base and can also be asked for by its own name. It notes each context
// it is attached to, in order, so a second attach would show.
class igTestProxyExt : public igTestAbstractExt {
    IG_DECLARE_CLASS(igTestProxyExt)
    void attach(igContext* context) override { attachedTo.push_back(context); }
    void userDestruct() override { ++destroyed; }
    static std::vector<igContext*> attachedTo;
    static int destroyed;
};

class igTestNoProxyExt : public igContextExt {
    IG_DECLARE_CLASS(igTestNoProxyExt)
};

// Refuses in isSupported, which needs an object to be called on. Each request therefore makes one
// and throws it away, and the two counters show both halves.
class igTestDecliningExt : public igContextExt {
    IG_DECLARE_CLASS(igTestDecliningExt)
    bool isSupported(igContext*) override { return false; }
    void userConstruct() override { ++created; }
    void userDestruct() override { ++destroyed; }
    static int created;
    static int destroyed;
};

// Left out of registerExtensions so that a test can register it after a context has built its
// list.
class igTestLateExt : public igContextExt {
    IG_DECLARE_CLASS(igTestLateExt)
};

std::vector<igContext*> igTestProxyExt::attachedTo;
int igTestProxyExt::destroyed = 0;
int igTestDecliningExt::created = 0;
int igTestDecliningExt::destroyed = 0;

namespace {

void setProxy()
{
    // Stores the address of the function, not its result, so the proxy class need not be
    // registered yet when this runs. The abstract class's own _Meta must exist by then.
    igTestAbstractExt::_Meta->_abstractProxy = &igTestProxyExt::getClassMeta;
}

} // namespace

// The third argument marks a class as abstract: here it is true for igTestAbstractExt and
// igTestNoProxyExt, and of these two only the first is given a proxy hook.
IG_DEFINE_CLASS(igTestContext, igContext, false, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igTestAbstractExt, igContextExt, true, &setProxy, nullptr, nullptr)
IG_DEFINE_CLASS(igTestProxyExt, igTestAbstractExt, false, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igTestNoProxyExt, igContextExt, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igTestDecliningExt, igContextExt, false, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igTestLateExt, igContextExt, false, nullptr, nullptr, nullptr)

namespace {

class ContextTest : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        // The records are static and outlive a test, so each test clears them before it counts.
        igTestProxyExt::attachedTo.clear();
        igTestProxyExt::destroyed = 0;
        igTestDecliningExt::created = 0;
        igTestDecliningExt::destroyed = 0;
    }

    void TearDown() override
    {
        // Contexts are released before the base fixture goes, since their classes come from the
        // kit it set up.
        for (igContext* context : contexts)
            context->release();
        KitFixture::TearDown();
    }

    static void registerExtensions()
    {
        // This order is the one the listing test expects. The proxy derives from the abstract
        // class, so it follows it directly in a depth-first walk.
        igTestAbstractExt::getClassMeta();
        igTestProxyExt::getClassMeta();
        igTestNoProxyExt::getClassMeta();
        igTestDecliningExt::getClassMeta();
    }

    // The fixture holds the reference and releases it in TearDown. A test that releases a context
    // itself must first take it out of contexts.
    igTestContext* makeContext()
    {
        igTestContext* context = igTestContext::create();
        contexts.push_back(context);
        return context;
    }

    std::vector<igContext*> contexts;
};

// Relies on no extension class being registered, so registerExtensions is not called here.
TEST_F(ContextTest, WithoutExtensionClassesEveryRequestIsNull)
{
    igTestContext* context = makeContext();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->_pExtInstances, nullptr);
    // With no classes the answer is null although a list object exists, so callers must test for
    // null and not for a count of zero.
    EXPECT_EQ(context->getExtensionInfoList(), nullptr);
    EXPECT_EQ(context->_iNumExts, 0);
    EXPECT_NE(context->_pExtList, nullptr); // built once, even when empty
    // The names include real classes of the kit, which must not be taken for extensions just
    // because they are registered.
    for (const char* name : { "igContextExt", "igContext", "igObject", "" })
        EXPECT_EQ(context->getExtension(name), nullptr) << name;
    EXPECT_EQ(context->_pExtInstances->getCount(), 0);
}

TEST_F(ContextTest, ListsExtensionClassesDepthFirstWithTheirNames)
{
    registerExtensions();
    igTestContext* context = makeContext();
    igContextExtInfoList* list = context->getExtensionInfoList();
    ASSERT_NE(list, nullptr);
    const igMetaObject* expected[]
        = { igTestAbstractExt::_Meta, igTestProxyExt::_Meta, igTestNoProxyExt::_Meta, igTestDecliningExt::_Meta };
    ASSERT_EQ(context->_iNumExts, 4);
    ASSERT_EQ(list->getCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const igContextExtInfo* info = list->getInfo(i);
        ASSERT_NE(info, nullptr) << i;
        EXPECT_EQ(info->_pMeta, expected[i]) << i;
        // The interned class name itself, so names compare by address too.
        EXPECT_EQ(info->_pName, expected[i]->_name) << i;
        EXPECT_EQ(info->_pVendorName, nullptr) << i;
    }
    // The list is kept: asking again changes nothing.
    EXPECT_EQ(context->getExtensionInfoList(), list);
    EXPECT_EQ(context->findExtensionClass("igTestDecliningExt"), igTestDecliningExt::_Meta);
}

TEST_F(ContextTest, AbstractNameAndProxyNameShareOneInstance)
{
    registerExtensions();
    struct Case {
        const char* first;
        const char* second;
    } cases[] = {
        { "igTestAbstractExt", "igTestProxyExt" },
        { "igTestProxyExt", "igTestAbstractExt" },
        { "igTestProxyExt", "igTestProxyExt" },
        { "igTestAbstractExt", "igTestAbstractExt" },
    };
    // Each round needs a fresh context, or the first request would find the instance left by the
    // round before.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        igTestProxyExt::attachedTo.clear();
        igTestContext* context = makeContext();
        igContextExt* first = context->getExtension(c.first);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isOfType(igTestProxyExt::_Meta));
        EXPECT_EQ(context->getExtension(c.second), first);
        EXPECT_EQ(context->_pExtInstances->getCount(), 1);
        // Held by the context alone, attached once to it.
        EXPECT_EQ(first->getRefCount(), 1u);
        EXPECT_EQ(igTestProxyExt::attachedTo, std::vector<igContext*> { context });
        // A search by the abstract class finds the proxy's instance, as that derives from it. This
        // is what keeps a request under the other name from making a second one.
        EXPECT_EQ(context->findExtensionInstance(igTestAbstractExt::_Meta), first);
    }
}

TEST_F(ContextTest, EachContextHasItsOwnInstancesAndReleasesThem)
{
    registerExtensions();
    igTestContext* a = makeContext();
    igTestContext* b = makeContext();
    igContextExt* ofA = a->getExtension("igTestProxyExt");
    igContextExt* ofB = b->getExtension("igTestProxyExt");
    ASSERT_NE(ofA, nullptr);
    ASSERT_NE(ofB, nullptr);
    EXPECT_NE(ofA, ofB);
    EXPECT_EQ(igTestProxyExt::attachedTo, (std::vector<igContext*> { a, b }));
    // Emptied before the releases below, or TearDown would release both contexts a second time.
    contexts.clear();
    a->release();
    // The context held the sole reference, so its instance dies with it, while the other context's
    // instance lives on until its own release.
    EXPECT_EQ(igTestProxyExt::destroyed, 1);
    b->release();
    EXPECT_EQ(igTestProxyExt::destroyed, 2);
}

TEST_F(ContextTest, DecliningExtensionIsMadeAndReleasedOnEveryRequest)
{
    registerExtensions();
    igTestContext* context = makeContext();
    // A refusal is not remembered: the second request makes and destroys another object, bringing
    // both counters to 2.
    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(context->getExtension("igTestDecliningExt"), nullptr);
        EXPECT_EQ(igTestDecliningExt::created, call);
        EXPECT_EQ(igTestDecliningExt::destroyed, call);
    }
    EXPECT_EQ(context->_pExtInstances->getCount(), 0);
    EXPECT_EQ(context->findExtensionInstance(igTestDecliningExt::_Meta), nullptr);
}

TEST_F(ContextTest, NamesThatAreNoInstantiableExtensionAnswerNull)
{
    registerExtensions();
    igTestContext* context = makeContext();
    const char* names[] = {
        "igtestproxyext", // names are case-sensitive
        "IGTESTPROXYEXT",
        "igTestProxyExt ", // and compared whole
        "igTestProxy", "", nullptr,
        "igTestNoProxyExt", // abstract, no proxy to stand in
        "igContextExt", // the root is not listed
        "igTestContext", // a context, not an extension
    };
    for (const char* name : names) {
        SCOPED_TRACE(name != nullptr ? name : "(null)");
        EXPECT_EQ(context->getExtension(name), nullptr);
    }
    EXPECT_EQ(context->_pExtInstances->getCount(), 0);
    // Near misses such as a different case or a trailing space must not have reached the proxy
    // either.
    EXPECT_TRUE(igTestProxyExt::attachedTo.empty());
}

TEST_F(ContextTest, ClassesRegisteredAfterTheFirstQueryAreNotSeen)
{
    registerExtensions();
    igTestContext* early = makeContext();
    // This query fixes the early context's list at four classes; without it the late class would
    // still be found.
    ASSERT_NE(early->getExtensionInfoList(), nullptr);
    igTestLateExt::getClassMeta();
    EXPECT_EQ(early->getExtension("igTestLateExt"), nullptr);
    EXPECT_EQ(early->_iNumExts, 4);
    // A new context builds its own list at its first query, so it sees all five classes.
    igTestContext* later = makeContext();
    igContextExt* late = later->getExtension("igTestLateExt");
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->isOfType(igTestLateExt::_Meta));
    EXPECT_EQ(later->_iNumExts, 5);
}

TEST_F(ContextTest, PlainContextOperations)
{
    igTestContext* context = makeContext();
    // Calls with no result to compare: a plain context must simply come through them.
    context->emptyOperation();
    context->ensureContext();
    EXPECT_FALSE(context->isVisualContext());
    EXPECT_TRUE(context->isOfType(igContext::_Meta));
    // The context classes are abstract: only derived classes are made.
    EXPECT_EQ(igContext::getClassMeta()->createInstance(), nullptr);
    EXPECT_EQ(igContextExt::getClassMeta()->createInstance(), nullptr);
    // Registering igContext made its list classes known.
    for (const char* name : { "igContextExt", "igContextExtInfo", "igContextExtInfoList", "igContextExtList" })
        EXPECT_NE(coreFindMetaObject(name), nullptr) << name;
}

} // namespace
