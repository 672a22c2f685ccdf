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
    contexts.clear();
    EXPECT_EQ(igVisualContextList::get(), nullptr);

    igOglVisualContext* third = makeContext();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->_contextIndex, 0);
}

} // namespace
