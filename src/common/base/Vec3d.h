// Three-component vectors of the globe code: plain value records with inline
// operations. A Vec3d holds either Cartesian coordinates (unit sphere = earth
// surface) or globe coordinates (longitude/180, latitude/180, altitude in
// earth radii); see GlobeMath.h. Vec3f has the layout of the kit's igVec3f,
// so a float copy can be handed to the graphics layer as it is.
#pragma once

#include <cmath>

struct Vec3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    void set(double newX, double newY, double newZ)
    {
        x = newX;
        y = newY;
        z = newZ;
    }

    Vec3d& assign(const Vec3d& other)
    {
        x = other.x;
        y = other.y;
        z = other.z;
        return *this;
    }

    void copy(const Vec3d& other) { assign(other); }
    double length() const;
    // this := source / |source|; unchanged when source has length 0.
    void normalize(const Vec3d& source);
    // this -= other, component-wise.
    void subtract(const Vec3d& other)
    {
        x -= other.x;
        y -= other.y;
        z -= other.z;
    }

    void scale(double factor)
    {
        x *= factor;
        y *= factor;
        z *= factor;
    }

    double dot(const Vec3d& other) const { return x * other.x + y * other.y + z * other.z; }
    // this x other, right-handed.
    Vec3d cross(const Vec3d& other) const
    {
        return { y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x };
    }
    // this - other, component-wise.
    Vec3d minus(const Vec3d& other) const { return { x - other.x, y - other.y, z - other.z }; }
    // this / |this|; this itself when it has length 0.
    Vec3d unit() const
    {
        Vec3d u = *this;
        u.normalize(*this);
        return u;
    }
};

inline double Vec3d::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

inline void Vec3d::normalize(const Vec3d& source)
{
    const double len = source.length();
    if (len == 0.0)
        return;
    set(source.x / len, source.y / len, source.z / len);
}

struct Vec3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    void set(float newX, float newY, float newZ)
    {
        x = newX;
        y = newY;
        z = newZ;
    }

    float dot(const Vec3f& other) const { return x * other.x + y * other.y + z * other.z; }
    Vec3f cross(const Vec3f& other) const
    {
        return { y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x };
    }
    Vec3f minus(const Vec3f& other) const { return { x - other.x, y - other.y, z - other.z }; }
};

static_assert(sizeof(Vec3d) == 24 && sizeof(Vec3f) == 12);

// The origin, shared by every renderer and camera that needs a zero vector.
inline constexpr Vec3d kVec3dZero { 0.0, 0.0, 0.0 };
