/*
 * Walks the window border counter-clockwise, picks a globe point at each step and reduces the
 * points to one longitude and latitude box. update() then corrects that box for poles, the date
 * line and streaming, in that order, and hands it to the culling box bound by
 * FootprintSettings::bind().
 */
#include "features/ViewFootprint.h"

#include "common/registry/Value.h"
#include "features/EarthPicker.h"

FootprintSettings FootprintSettings::bind(mwValue* root)
{
    FootprintSettings settings;
    if (root == nullptr)
        return settings;
    settings.eyePosition = root->find(u"view.position");
    settings.terrainStreaming = root->find(u"export.legend.terrainStreaming");
    settings.cullingBox = root->find(u"view.cullingBox");
    return settings;
}

ViewFootprint::ViewFootprint(const FootprintSettings& footprintSettings)
    : settings(footprintSettings)
{
}

void ViewFootprint::update(EarthPicker& picker)
{
    anyMiss = 0;
    sampleCount = 0;
    bounds.makeEmpty();

    picker.pickEarthPoint(0.0, 0.0); // the centre first; its result is not used here

    // d is 0.13125, so 16 steps span the edge length of 2.1. Each loop stops one step before its
    // end corner, which the next edge takes as its first sample.
    const double d = kStep * kExtent;
    auto sample = [&](double x, double y) {
        const bool hit = picker.pickEarthPoint(x, y);
        hits[sampleCount] = hit ? 1 : 0;
        if (!hit)
            anyMiss = 1;
        // Read straight after the pick, since the picker keeps one point; a miss still stores its
        // horizon point and widens the box.
        samples[sampleCount++] = picker.getGlobePoint();
    };
    for (int k = 0; k < kSamplesPerEdge; ++k)
        sample(-kExtent + k * d, -kExtent); // bottom, left to right
    for (int k = 0; k < kSamplesPerEdge; ++k)
        sample(kExtent, -kExtent + k * d); // right, upwards
    for (int k = 0; k < kSamplesPerEdge; ++k)
        sample(kExtent - k * d, kExtent); // top, right to left
    for (int k = 0; k < kSamplesPerEdge; ++k)
        sample(-kExtent, kExtent - k * d); // left, downwards
    samples[sampleCount] = samples[0];
    hits[sampleCount] = hits[0];
    ++sampleCount;

    for (int i = 0; i < sampleCount; ++i) {
        Vec3d& p = samples[i];
        p.z = 0.0;
        if (p.x > 1.0)
            p.x -= 2.0;
        else if (p.x < -1.0)
            p.x += 2.0;
        bounds.extend(p);
    }

    if (settings.eyePosition != nullptr) {
        if (const auto* eye = static_cast<const Vec3d*>(settings.eyePosition->getPtr())) {
            // The plane y = 1 touches the sphere at the pole, so an eye above it sees the pole,
            // which border samples around it would not report.
            if (eye->y >= 1.0)
                bounds.max.y = 0.5; // the north pole is in view
            else if (eye->y <= -1.0)
                bounds.min.y = -0.5;
        }
    }

    // Points at 0.95 and -0.95 are neighbours across the date line yet give a span of 1.9, so a
    // wide span opens the full range.
    if (bounds.max.x - bounds.min.x > kWrapSpan) {
        bounds.min.x = -1.0;
        bounds.max.x = 1.0;
    }

    if (settings.terrainStreaming != nullptr && settings.terrainStreaming->getBool()) {
        const double longitudeMargin = (bounds.max.x - bounds.min.x) * kStreamingMargin;
        const double latitudeMargin = (bounds.max.y - bounds.min.y) * kStreamingMargin;
        // A side moves only if it stays in range: a span of 0.2 gives a margin of 0.004, so a
        // minimum of -0.998 is left alone.
        if (bounds.min.x - longitudeMargin >= -1.0)
            bounds.min.x -= longitudeMargin;
        if (bounds.max.x + longitudeMargin <= 1.0)
            bounds.max.x += longitudeMargin;
        if (bounds.min.y - latitudeMargin >= -0.5)
            bounds.min.y -= latitudeMargin;
        if (bounds.max.y + latitudeMargin <= 0.5)
            bounds.max.y += latitudeMargin;
    }

    if (settings.cullingBox != nullptr) {
        if (auto* box = static_cast<BoxQuery*>(settings.cullingBox->getPtr()))
            box->set(bounds);
    }
}
