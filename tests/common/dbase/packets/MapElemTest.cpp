// Every tag of the drawable text form that the map elements own resolves to
// its class once they are registered.
#include "common/dbase/MapElem.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

namespace {

TEST(MapElem, EveryElementTagResolvesToItsClass)
{
    // Has to run before createDrawable, which finds the classes through these registrations.
    ASSERT_TRUE(registerMapElementDrawables());
    struct Case {
        const char16_t* tag;
        const char16_t* className;
        uint32_t typeCode;
    } const cases[] = {
        { u"<mwArea>", u"mwArea", 0x21000004 },
        { u"<mwPolyLine>", u"mwPolyLine", 0x21000002 },
        { u"<mwSite>", u"mwSite", 0x21000001 },
        { u"<mwStreet>", u"mwStreet", 0x21000003 },
    };
    // Counts the table entries attributed to the map elements. If one is added to drawableTags
    // without a row in cases, the counts differ and the test fails.
    int owned = 0;
    for (const DrawableTag& entry : drawableTags)
        owned += std::string(entry.registeredBy) == "map elements";
    EXPECT_EQ(owned, int(std::size(cases))) << "a tag the map elements own is not registered here";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.tag).size());
        // The caller owns what createDrawable returns, so each object is deleted at the end of its
        // pass.
        std::unique_ptr<mwDrawable> made(createDrawable(c.tag));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(std::u16string(made->getClassName()), c.className);
        EXPECT_EQ(made->getTypeCode(), c.typeCode);
    }
    // Empties the factory registry so that these registrations do not carry over into other tests
    // in the same process.
    clearDrawableFactories();
}

} // namespace
