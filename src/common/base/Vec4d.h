// Four-component vectors: Vec4d is also the data of a Quaternion
// (Quaternion.h); Vec4f is the float record of colours and planes.
#pragma once

#include "common/base/Vec3d.h"

struct Vec4d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;

    void setComponents(double newX, double newY, double newZ, double newW)
    {
        x = newX;
        y = newY;
        z = newZ;
        w = newW;
    }

    void copy(const Vec4d& other) { *this = other; }
    void set(const Vec3d& xyz, double newW) { setComponents(xyz.x, xyz.y, xyz.z, newW); }
};

struct Vec4f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    void set(float newX, float newY, float newZ, float newW)
    {
        x = newX;
        y = newY;
        z = newZ;
        w = newW;
    }
};

static_assert(sizeof(Vec4d) == 32 && sizeof(Vec4f) == 16);
