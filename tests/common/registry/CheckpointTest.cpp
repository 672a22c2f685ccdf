#include "RegistryFixture.h"

#include "common/registry/Checkpoint.h"

#include <string>

namespace {

// A tree with what a read can touch: texts, numbers, a struct of clones of a
// template, and an operator bound across the tree.
class CheckpointTest : public RegistryTest {
protected:
    CheckpointTest()
    {
        readInto(root,
            u"[templates] { <mwTemplate> [<mwPlace>] { <mwDouble> [longitude] 1 <mwString> [description] \"d\" } }\n"
            u"<mwDouble> [a] 3 <mwDouble> [b] 4 <mwString> [text] \"before\"\n"
            u"<mwStruct> [places] { <mwPlace> [home] }\n");
        EXPECT_EQ(mwValue::create(gDoubleType, u"sum", root, u"+<d> .a .b")->getDouble(), 7.0);
    }

    std::u16string treeText()
    {
        std::u16string text;
        root->writeText(text, true, 0);
        return text;
    }
};

// Whatever a read did since (values set, entries, clones, a new template
// type, operators bound and unbound, frames passed), restore gives back the
// tree the checkpoint saw, and does so again and again.
TEST_F(CheckpointTest, RestorePutsBackTheTreeAfterAnyRead)
{
    const std::u16string before = treeText();
    const uint32_t frame = changeCounter.load();
    mwCheckpoint checkpoint(arena);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        readInto(root,
            u"[text] \"after\" [a] 99 <mwString> [fresh] \"new\"\n"
            u"[templates] { <mwTemplate> [<new>] { <mwInt> [x] 1 <mwPlace> [inner] } }\n"
            u"<new> [made] [places] { <mwPlace> [work] [home] { [longitude] 5 [description] \"changed\" } }\n"
            u"[b] (+<d> .a .fresh) [sum] (default)\n");
        changeCounter += 5;
        root->find(u"places")->setOperation(u"default");
        EXPECT_NE(treeText(), before);
        ASSERT_NE(findType(u"<new>"), nullptr);
        ASSERT_NE(root->find(u"made.inner"), nullptr);

        ASSERT_TRUE(checkpoint.restore());
        EXPECT_EQ(treeText(), before);
        EXPECT_EQ(changeCounter.load(), frame);
        EXPECT_EQ(findType(u"<new>"), nullptr);
        EXPECT_EQ(findTemplate(u"<new>"), nullptr);
        EXPECT_EQ(root->find(u"fresh"), nullptr);
        EXPECT_EQ(root->find(u"places")->childCount(), 1);
        // The binding is back, operands and dependants alike.
        ++changeCounter;
        root->find(u"a")->setDouble(10.0);
        EXPECT_EQ(root->find(u"sum")->getDouble(), 14.0);
        ASSERT_TRUE(checkpoint.restore());
        EXPECT_EQ(root->find(u"sum")->getDouble(), 7.0);
    }
}

// A record of the checkpoint that was freed cannot be put back: restore says
// so and changes nothing.
TEST_F(CheckpointTest, RestoreRefusesWhenARecordOfTheCheckpointWasFreed)
{
    mwCheckpoint checkpoint(arena);
    root->find(u"places.home")->destroy();
    readInto(root, u"[text] \"after\"");
    EXPECT_FALSE(checkpoint.restore());
    EXPECT_EQ(std::u16string(root->find(u"text")->getString()), u"after");
}

} // namespace
