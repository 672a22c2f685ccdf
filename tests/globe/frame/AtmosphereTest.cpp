// The atmosphere at the altitudes where its parts fade in and out: the halo
// altitudes, which parts draw, the fog, the star colours, and the context
// left as it was found.
#include "FrameFixture.h"

#include "common/base/GlobeMath.h"
#include "common/base/Matrix44d.h"
#include "globe/Atmosphere.h"
#include "globe/FootprintSamples.h"
#include "kit/graphics/igVertexArray.h"

#include <cmath>

namespace {

// Runs the atmosphere renderer over the recording GL at chosen altitudes and checks the draw
// calls, vertex positions, star colours and context state that result. The settings tree points
// straight at the fixture's geolocation and world matrix, so a test sets geolocation.z and the
// next update picks it up. frame() then goes through the calls in the frame's order, from stars
// and halo through fog, horizon and sky band to fog off, checking state on the way. takeDraws()
// afterwards returns what was drawn and empties the recording.
class AtmosphereTest : public FrameFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because it creates the context that the renderer is
        // built on.
        FrameFixture::SetUp();
        world.at(u"view.geolocation")->data.p = &geolocation;
        world.at(u"view.worldMatrix")->data.p = &worldMatrix;
        worldMatrix = kMatrix44dIdentity;
        worldMatrix.m[14] = -3.0; // the globe three radii ahead of the eye
        // A ring of samples around the globe's limb seen from +z, half of
        // them hitting the ground.
        footprint.sampleCount = FootprintSamples::kSampleCount;
        for (int i = 0; i < footprint.sampleCount; ++i) {
            // Dividing by the count less one brings the last sample back to the angle of the
            // first, so strips built from the samples close into a ring.
            const double angle = 2.0 * M_PI * i / (footprint.sampleCount - 1);
            Vec3d p { std::cos(angle), std::sin(angle), 0.0 };
            // The conversion works in place: p goes in as a point on the unit circle and comes out
            // as geographic coordinates.
            cartesianToGeo(p);
            footprint.samples[i] = p;
            footprint.hits[i] = i % 2;
        }
        footprint.anyMiss = 1;
        atmosphere = std::make_unique<AtmosphereRenderer>(context, &footprint);
        atmosphere->setEnabled(true);
    }
    void TearDown() override
    {
        // The renderer uses the context, so it goes before the base class releases it.
        atmosphere.reset();
        FrameFixture::TearDown();
    }

    // The draws since the last look: "mode count" per draw call.
    std::vector<std::string> takeDraws()
    {
        std::vector<std::string> draws = drawsOf(gl->calls());
        gl->clearCalls();
        return draws;
    }

    struct State {
        bool texture, cull, depthTest, depthWrite, lighting, blending, fog;
        // The defaulted comparison covers every member, so a state added to the struct is compared
        // without further work; state() must list its values in the same order.
        bool operator==(const State&) const = default;
    };
    State state()
    {
        return { context->getTextureEnabled(0), context->getCullFaceEnabled(), context->getDepthTestEnabled(),
            context->getDepthWriteEnabled(), context->getLightingEnabled(), context->getBlendingEnabled(),
            context->getFogEnabled() };
    }

    void frame()
    {
        // The update runs before the recording is cleared, so GL calls it makes are not mistaken
        // for drawing.
        atmosphere->update();
        gl->clearCalls();
        const State before = state();
        atmosphere->drawStarsAndHalo();
        atmosphere->setFog(1.0f);
        // The fog is read here because fogOff() below switches it off again before the test gets
        // control back.
        fogAfterSetFog = context->getFogEnabled();
        const State afterFog = state();
        atmosphere->drawHorizon();
        EXPECT_TRUE(state() == afterFog);
        atmosphere->drawSkyBand();
        EXPECT_TRUE(state() == afterFog);
        atmosphere->fogOff();
        State expected = before;
        // Fog is the one state that is not restored: it must be off at the end even if it was on
        // at the start.
        expected.fog = false;
        EXPECT_TRUE(state() == expected);
    }

    Vec3d geolocation { 0.0, 0.0, 1.0 };
    Matrix44d worldMatrix;
    FootprintSamples footprint;
    std::unique_ptr<AtmosphereRenderer> atmosphere;
    bool fogAfterSetFog = false;
};

struct AltitudeCase {
    double h;
    float top, start, full;
    bool halo; // stars, inner and outer halo, horizon
    bool skyBand;
    bool fog;
};

TEST_F(AtmosphereTest, AltitudeDecidesWhatIsDrawn)
{
    // The top is three times the altitude, held within 0.005..0.03; the start is half of it and
    // the full value 0.8 of it. For 0.002 that is 0.006, 0.003 and 0.0048. In these cases the halo
    // draws when h lies above the start and the sky band when h lies below the full value, so at
    // 0.02, between 0.015 and 0.024, both draw.
    const AltitudeCase cases[] = {
        { 0.002, 0.006f, 0.003f, 0.0048f, false, true, true },
        { 1.0, 0.03f, 0.015f, 0.024f, true, false, false },
        { 0.0005, 0.005f, 0.0025f, 0.004f, false, true, true },
        { 0.01, 0.03f, 0.015f, 0.024f, false, true, true },
        { 0.02, 0.03f, 0.015f, 0.024f, true, true, true },
        { 0.2, 0.03f, 0.015f, 0.024f, true, false, true },
    };
    for (const AltitudeCase& c : cases) {
        SCOPED_TRACE(c.h);
        geolocation.z = c.h;
        frame();
        EXPECT_FLOAT_EQ(atmosphere->haloTop(), c.top);
        EXPECT_FLOAT_EQ(atmosphere->haloStart(), c.start);
        EXPECT_FLOAT_EQ(atmosphere->haloFull(), c.full);
        EXPECT_FLOAT_EQ(atmosphere->fogFactor(), static_cast<float>(1.0 / ((1.0 + c.h) * (1.0 + c.h))));
        std::vector<std::string> expected;
        // 65 footprint points: strips of 130 vertices; the sky band 158.
        if (c.halo) {
            expected.push_back("GL_POINTS 2989");
            expected.push_back("GL_TRIANGLE_STRIP 130");
            expected.push_back("GL_TRIANGLE_STRIP 130");
            expected.push_back("GL_TRIANGLE_STRIP 130");
        }
        if (c.skyBand)
            expected.push_back("GL_TRIANGLE_STRIP 158");
        // The whole list is compared, so the order of the draws matters: the stars, then the halo
        // and horizon strips, then the sky band.
        EXPECT_EQ(takeDraws(), expected);
        EXPECT_EQ(fogAfterSetFog, c.fog);
    }
}

TEST_F(AtmosphereTest, HaloPointsWhoseRayMetTheGroundCollapseOntoTheShell)
{
    geolocation.z = 1.0;
    atmosphere->update();
    igVertexArray* outer = atmosphere->outerHalo();
    // Vertices come in pairs, the inner edge at 2i and the outer edge at 2i + 1, with one pair per
    // footprint sample.
    for (int i = 0; i < atmosphere->stripPairs(); ++i) {
        igVec3f inner {}, outerPoint {};
        outer->getPosition(static_cast<uint32_t>(2 * i), inner);
        outer->getPosition(static_cast<uint32_t>(2 * i + 1), outerPoint);
        const float lengthInner = std::sqrt(inner.x * inner.x + inner.y * inner.y + inner.z * inner.z);
        const float lengthOuter
            = std::sqrt(outerPoint.x * outerPoint.x + outerPoint.y * outerPoint.y + outerPoint.z * outerPoint.z);
        EXPECT_NEAR(lengthInner, 1.015f, 1e-5f) << i;
        // 1.015 is 1 plus the halo start of 0.015 at this altitude. Where the sample's ray hit the
        // ground both vertices have that length, so the strip has no width there.
        EXPECT_NEAR(lengthOuter, footprint.hits[i] ? 1.015f : 1.06f, 1e-5f) << i;
    }
}

struct StarCase {
    float magnitude;
    float alpha;
};

TEST_F(AtmosphereTest, StarAlphaFadesWithMagnitudeAndNeverTurnsNaN)
{
    // The formula is (1.2 - magnitude / 9)^1.7. Magnitude 9 leaves 0.2 and 10.8 leaves 0. At 30
    // the base would be about -2.13, and a negative base with a fractional exponent gives NaN, so
    // it has to be held at zero before the power is taken.
    const StarCase cases[] = {
        { 0.0f, std::pow(1.2f, 1.7f) },
        { 10.8f, 0.0f },
        { 11.0f, 0.0f },
        { 30.0f, 0.0f },
        { 9.0f, std::pow(0.2f, 1.7f) },
        { -1.46f, std::pow(1.2f + 1.46f / 9.0f, 1.7f) },
    };
    for (const StarCase& c : cases) {
        SCOPED_TRACE(c.magnitude);
        const float alpha = starAlpha(c.magnitude);
        EXPECT_FALSE(std::isnan(alpha));
        EXPECT_NEAR(alpha, c.alpha, 1e-5f);
    }
    geolocation.z = 1.0;
    atmosphere->update();
    const StarRecord* table = brightStars();
    for (int j = 0; j < kStarCount; ++j) {
        igVec3f p {};
        atmosphere->stars()->getPosition(static_cast<uint32_t>(j), p);
        ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 1e-5f) << j;
        igVec4f color {};
        atmosphere->stars()->getColor(static_cast<uint32_t>(j), color);
        // Stars brighter than about magnitude 1.8 have an alpha above 1, so the stored colour is
        // capped at 1. The tolerance is one step of an 8-bit channel.
        ASSERT_NEAR(color.w, std::min(1.0f, starAlpha(table[j].magnitude)), 1.0f / 255.0f) << j;
    }
    // Sirius, the brightest, at right ascension 6.75 h and declination -16.7 degrees.
    EXPECT_NEAR(table[0].rightAscension, 6.7525f, 1e-4f);
    EXPECT_NEAR(table[0].magnitude, -1.46f, 1e-4f);
}

TEST_F(AtmosphereTest, AtmosphereOffDrawsNothingAndTurnsFogOff)
{
    world.at(u"export.options.Atmosphere")->setBool(false);
    for (double h : { 0.0005, 0.002, 0.02, 1.0 }) {
        SCOPED_TRACE(h);
        geolocation.z = h;
        // Fog is switched on beforehand so that the check proves setFog() turns it off, rather
        // than finding it off already.
        context->setFogEnabled(true);
        frame();
        EXPECT_TRUE(takeDraws().empty());
        EXPECT_FALSE(fogAfterSetFog);
    }
    // Disabled by the frame (terrain off) is the same.
    world.at(u"export.options.Atmosphere")->setBool(true);
    atmosphere->setEnabled(false);
    geolocation.z = 1.0;
    frame();
    EXPECT_TRUE(takeDraws().empty());
}

TEST_F(AtmosphereTest, NoFootprintOrAMissingAltitudeDrawsNoHalo)
{
    AtmosphereRenderer lonely(context, nullptr);
    lonely.setEnabled(true);
    // A NaN altitude must read back as 0, which lies below the altitude where the halo starts. The
    // missing footprint is given to the same renderer, so one pass through the calls covers both.
    geolocation.z = std::nan("");
    lonely.update();
    lonely.drawStarsAndHalo();
    lonely.drawHorizon();
    EXPECT_TRUE(takeDraws().empty());
    EXPECT_EQ(lonely.altitude(), 0.0);
}

} // namespace
