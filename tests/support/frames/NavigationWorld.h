// What navigation tests stand on: the whole settings tree in an arena of its
// own (no files), a fake clock, the frame length, and a terrain fake: the
// unit globe with one round mountain. Reused by later tests that need a
// moving camera.
#pragma once

#include "common/base/GlobeMath.h"
#include "common/base/RayTests.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/shell/FrameGlobals.h"
#include "navigation/TerrainQuery.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

// The globe with a spherical-cap mountain: a sphere of radius mountainRadius
// centred on the globe point (longitude, latitude) at depth so that its top
// stands mountainHeight above the ground. Picks march the segment and refine
// by bisection, so a hit lies on the surface to 1e-9.
class MountainTerrain : public TerrainQuery {
public:
    MountainTerrain(double longitudeDegrees, double latitudeDegrees, double height, double radius)
        : mountainHeight(height)
        , mountainRadius(radius)
    {
        Vec3d top { longitudeDegrees / 180.0, latitudeDegrees / 180.0, 0.0 };
        geoToCartesian(top);
        const double centreDistance = 1.0 + height - radius;
        mountainCentre = { top.x * centreDistance, top.y * centreDistance, top.z * centreDistance };
    }

    // Height of the ground above the unit sphere along the unit direction u.
    double groundHeight(const Vec3d& u) const
    {
        // The far intersection of the ray from the origin along u with the mountain sphere.
        const double b = u.x * mountainCentre.x + u.y * mountainCentre.y + u.z * mountainCentre.z;
        const double cc = mountainCentre.x * mountainCentre.x + mountainCentre.y * mountainCentre.y
            + mountainCentre.z * mountainCentre.z;
        const double disc = b * b - (cc - mountainRadius * mountainRadius);
        if (disc < 0.0)
            return 0.0;
        const double t = b + std::sqrt(disc);
        return t > 1.0 ? t - 1.0 : 0.0;
    }
    // Signed height of point p above the ground.
    double above(const Vec3d& p) const
    {
        const double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        const Vec3d u { p.x / r, p.y / r, p.z / r };
        return r - 1.0 - groundHeight(u);
    }

    bool pick(const Vec3f& from, const Vec3f& to, Vec3f& hit) override
    {
        ++picks;
        const Vec3d a { from.x, from.y, from.z }, b { to.x, to.y, to.z };
        auto at = [&](double s) {
            return Vec3d { a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z) };
        };
        constexpr int kSteps = 4096;
        double previous = 0.0;
        for (int i = 1; i <= kSteps; ++i) {
            const double s = double(i) / kSteps;
            if (above(at(s)) <= 1e-12) {
                double lo = previous, hi = s;
                for (int k = 0; k < 60; ++k) {
                    const double mid = (lo + hi) / 2;
                    (above(at(mid)) <= 0.0 ? hi : lo) = mid;
                }
                const Vec3d p = at(hi);
                hit.set(float(p.x), float(p.y), float(p.z));
                return true;
            }
            previous = s;
        }
        return false;
    }

    bool clampToGround(const Vec3d& geo, double clearance, double& d) override
    {
        Vec3d u { geo.x, geo.y, 0.0 };
        geoToCartesian(u);
        d = geo.z - (groundHeight(u) + clearance);
        return d < 0.0;
    }

    double mountainHeight;
    double mountainRadius;
    Vec3d mountainCentre;
    int picks = 0;
};

// The settings tree with its schema defaults (empty folders, no files read),
// and the frame globals at a fixed 1/60 s.
class NavigationWorld {
public:
    NavigationWorld()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/navigation_world.XXXXXX";
        folder = mkdtemp(pattern.data());
        arena = std::make_unique<mwArena>();
        arena->initTables();
        const std::u16string path = fromUtf8(folder.string());
        arena->setFolders(path, path);
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        frameStep = 1.0 / 60.0;
        metresToRadii = static_cast<float>(0.001 / 6378.137);
    }
    ~NavigationWorld()
    {
        block.reset();
        arena.reset();
        std::filesystem::remove_all(folder);
        frameStep = 0.0;
        metresToRadii = 1.0f;
    }

    mwValue* root() { return arena->root; }
    mwValue* at(const char16_t* path) { return arena->root->find(path); }

    // The fake clock: advanced by the frame driver, read by the cameras.
    double now = 100.0;

    std::filesystem::path folder;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
};
