/*
 * Checks the settings tree that build() makes: where its typed members sit, what they start with
 * and how they answer reads. Tests reach the same values both as C++ members and by path or type
 * name, so a mismatch between the two views shows up. Later cases cover derived defaults, template
 * types, the field descriptions of drawables and sites, text read under the untrusted policy, and
 * integers limited to a range.
 */
#include "SettingsFixture.h"

#include "common/base/BoxQuery.h"
#include "common/base/Matrix44d.h"
#include "common/base/Vec3d.h"
#include "common/registry/DrawableMeta.h"

namespace {

// The typed members and the tree come from one table: each member is the
// value its path names.
TEST_F(SettingsTest, MembersAreTheValuesTheirPathsName)
{
    mwRoot& root = build();
    struct Case {
        const char16_t* path;
        mwValue* member;
    };
    // A group is compared through its self value, a leaf directly. Only dots separate the steps of
    // a path, so "Labels/Icons Size" is one name despite its slash and space.
    const Case cases[] = {
        { u"mouse.x", &root.mouse.x },
        { u"view.copyrightList", &root.view.copyrightList.self },
        { u"view.newCopyrightText18", &root.view.newCopyrightText18 },
        { u"roadInfo.levels.level22", &root.roadInfo.levels.level22 },
        { u"export.options.Labels/Icons Size", &root.export_.options.labelsIconsSize },
        { u"export.options.tex1.intFormatRequested", &root.export_.options.tex1.intFormatRequested },
        { u"export.provider.info", &root.export_.provider.info.self },
        { u"proxy.bypass", &root.proxy.bypass },
        { u"userRequest", &root.userRequest },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.path));
        EXPECT_EQ(findValue(c.path), c.member);
    }
    // Sibling order is checked as well: userRequest is the last child of the root, and templates
    // comes right after proxy.
    EXPECT_EQ(root.self.childAt(root.self.childCount() - 1), &root.userRequest);
    EXPECT_EQ(root.proxy.self.next, &root.templates);
}

TEST_F(SettingsTest, PointerKeysStartWithTheirOwnObjects)
{
    mwRoot& root = build();
    auto* world = static_cast<Matrix44d*>(root.view.worldMatrix.getPtr());
    ASSERT_NE(world, nullptr);
    // Indexes 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this expects the identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(world->m[i], i % 5 == 0 ? 1.0 : 0.0);
    auto* eye = static_cast<Vec3d*>(root.lookAt.eye.getPtr());
    EXPECT_EQ(eye->z, -1.0);
    EXPECT_EQ(static_cast<Vec3d*>(root.view.position.getPtr())->z, 0.0);
    auto* box = static_cast<BoxQuery*>(root.view.cullingBox.getPtr());
    EXPECT_FALSE(box->isEmpty());
    EXPECT_EQ(box->max.x, 0.0);
    // Two pointer keys sharing one object would let a write through one change the other.
    EXPECT_NE(root.overlay.points.getPtr(), root.tex1.clipCenter.getPtr());
    EXPECT_EQ(root.export_.search.object.getPtr(), nullptr);
}

TEST_F(SettingsTest, DefaultsFollowTheirFormulas)
{
    mwRoot& root = build();
    // The division by 4194304 is done in double and narrowed once, giving about 7.63e-10. The
    // comparison is exact, so the default has to round the same way.
    EXPECT_EQ(root.roadInfo.levels.level22.getFloat(), static_cast<float>(0.0032 / (1 << 22)));
    EXPECT_EQ(root.view.mapColor.getUint(), 0x009CCFCEu);
    EXPECT_DOUBLE_EQ(root.model.flattening.getDouble(), 1 / 298.257223563);

    // Neither onSustain nor centerX is set here; both follow the values they are derived from,
    // with no dispatch in between.
    root.mouse.left.setBool(true);
    root.mouse.motion.setBool(true);
    EXPECT_TRUE(root.inputMap.onSustain.getBool());
    root.model.longitude.setDouble(12.5);
    EXPECT_DOUBLE_EQ(root.export_.search.centerX.getDouble(), 12.5);
}

TEST_F(SettingsTest, TemplateTypesTakeTheFirstTemplateNumbers)
{
    build();
    const char16_t* names[]
        = { u"<mwLatitude>", u"<mwLongitude>", u"<mwAltitude>", u"<mwAttitude>", u"<mwRotatude>", u"<mwVelocitude>" };
    // The order of the names matters: <mwLatitude> must get kDoubleTypeBit + 1 and <mwVelocitude>
    // kDoubleTypeBit + 6.
    for (uint32_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(toUtf8(names[i]));
        mwType* type = findType(names[i]);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->bit, kDoubleTypeBit + i + 1);
        mwValue* prototype = findTemplate(names[i]);
        ASSERT_NE(prototype, nullptr);
        EXPECT_EQ(prototype->type, type);
    }
}

TEST_F(SettingsTest, DrawableAndSiteMetasNameEachFieldOnce)
{
    DrawableFieldOffsets offsets;
    // Set before build() so that the offset is there when the metas are made; it comes back below
    // as the flags of posY.
    offsets.posY = 48;
    drawable_meta::setDrawableOffsets(offsets);
    build();
    // Joins the child names in order, each followed by a space, so a missing, repeated or moved
    // field changes the string. A null meta gives an empty string, which fails the comparison
    // instead of crashing.
    auto names = [](mwValue* meta) {
        std::u16string all;
        for (mwValue* child = meta ? meta->firstChild() : nullptr; child; child = child->next) {
            all += child->nameText();
            all += u' ';
        }
        return all;
    };
    const std::u16string drawable = u"name mode style texId localPt posX posY posZ sizeX sizeY sizeZ ";
    EXPECT_EQ(names(drawable_meta::drawable()), drawable);
    // A site begins with the same fields as a drawable and adds five of its own after them.
    EXPECT_EQ(names(drawable_meta::site()), drawable + u"phone address url1 url2 url3 ");
    EXPECT_EQ(drawable_meta::drawable()->parent, nullptr);
    EXPECT_EQ(drawable_meta::drawable()->find(u"posY")->flags, 48u);
    EXPECT_TRUE(logContains(u"initted mwDrawable Meta\n"));
}

// A view file or server reply cannot point the tile requests at another
// format or the program at another library.
TEST_F(SettingsTest, TextFromOutsideCannotSetFormatsOrPaths)
{
    mwRoot& root = build();
    // The permitted key stands last, so its 640 also shows that refusing the two before it does
    // not end the read.
    root.self.readText(
        "[tex1.formatString] \"%n%n\" [qffdbDllPath] /tmp/x.so [view.sizex] 640", mwReadPolicy::untrusted());
    EXPECT_EQ(std::u16string(root.tex1.formatString.getString()), u"%s%09d/r%08x/c%08x");
    EXPECT_EQ(root.qffdbDllPath.getString(), nullptr);
    EXPECT_EQ(root.view.sizex.getInt(), 640);
}

// Code that indexes or shifts by a setting reads it inside its range.
TEST_F(SettingsTest, RangedIntsReadInRangeForIndexing)
{
    mwRoot& root = build();
    // The results show a range of 1 to 4: 9 reads as 4, 0 and -3 read as 1, and 3 is unchanged.
    // Limiting happens on reading, so getInt still returns the stored number.
    const struct {
        int stored, inRange;
    } cases[] = { { 9, 4 }, { 0, 1 }, { -3, 1 }, { 3, 3 } };
    for (const auto& c : cases) {
        root.netLoader.numServers.setInt(c.stored);
        EXPECT_EQ(getIntInRange(root.netLoader.numServers), c.inRange) << c.stored;
        EXPECT_EQ(root.netLoader.numServers.getInt(), c.stored);
    }
    // Shifting a 32-bit int by 40 is undefined, whereas the ranged read gives at most 6.
    root.netLoader.priorityBandsLog2.setInt(40);
    EXPECT_EQ(getIntInRange(root.netLoader.priorityBandsLog2), 6);
    root.layerMapLimit.setInt(-5); // no range: as stored
    EXPECT_EQ(getIntInRange(root.layerMapLimit), -5);
}

} // namespace
