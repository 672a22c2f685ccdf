/*
 * Checks how visual contexts are numbered and what state a new one starts in. Contexts come from
 * the fixture's makeContext, which also keeps them in its contexts list. Live contexts share one
 * igVisualContextList, which exists while they do and goes with the last of them, so numbering
 * then restarts at 0.
 */
#include "VisualContextFixture.h"

#include "kit/graphics/igVisualContextList.h"

namespace {

using ContextLifetimeTest = VisualContextFixture;

TEST_F(ContextLifetimeTest, IndicesCountLiveContextsAndStartAgainOnceAllAreGone)
{
    igOglVisualContext* first = makeContext();
    igOglVisualContext* second = makeContext();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->_contextIndex, 0);
    EXPECT_EQ(second->_contextIndex, 1);
    EXPECT_TRUE(first->isVisualContext());
    ASSERT_NE(igVisualContextList::get(), nullptr);
    EXPECT_EQ(igVisualContextList::get()->getCount(), 2);

    for (igVisualContext* context : contexts)
        context->release();
    // The references were given up above, so the fixture must not keep these pointers.
    contexts.clear();
    EXPECT_EQ(igVisualContextList::get(), nullptr);

    igOglVisualContext* third = makeContext();
    ASSERT_NE(third, nullptr);
    // Two contexts came before, yet the index is 0 and not 2.
    EXPECT_EQ(third->_contextIndex, 0);
}

} // namespace

namespace {

using ContextClassTest = VisualContextFixture;

TEST_F(ContextClassTest, InterfaceCreatesTheOpenGlClassWhichWritesUnderTheInterfaceName)
{
    igMetaObject* oglMeta = igOglVisualContext::getClassMeta();
    // Compares the function's address; the proxy is not called.
    EXPECT_EQ(oglMeta->_writeProxy, &igVisualContext::getClassMeta);
    EXPECT_TRUE(igVisualContext::getClassMeta()->_abstractState);
    igOglVisualContext* context = makeContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->_meta, oglMeta);
    EXPECT_NE(context->_timer, nullptr);

    // Registered defaults a new context starts from.
    EXPECT_NE(oglMeta->findField("_iNumTexStages"), nullptr);
    EXPECT_NE(oglMeta->findField("_lastError"), nullptr);
    EXPECT_EQ(context->_vpW, 639);
    EXPECT_EQ(context->_vpH, 479);
    EXPECT_EQ(context->_clearDepth, 1.0);
    EXPECT_EQ(context->_clearColor.w, 1.0f);
    EXPECT_EQ(context->_iNumTexStages, 1);
    EXPECT_EQ(context->_contextState, 1);
    EXPECT_EQ(context->_vMask, 0xFFFFFFFFu);
    EXPECT_EQ(context->getBoundTexture(0), -1);
    // With unit 0 above, this checks both ends of the tracked units for -1.
    EXPECT_EQ(context->_iCurrentTex[igOglVisualContext::kTrackedUnits - 1], -1);
}

} // namespace
