#pragma once

// Orientation values: Rotation is the axis-and-angle value of the rotation fields; Quaternation is the
// double-precision quaternion used wherever orientations are combined or interpolated.

#include "base/GPoint.h"
#include "base/GString.h"

class Matrix;
struct Quaternation;

struct Rotation {
    float x, y, z;  // axis
    float angle;    // radians

    Rotation& set(float ax, float ay, float az, float a)
    {
        x = ax;
        y = ay;
        z = az;
        angle = a;
        return *this;
    }

    Rotation& setFromQuaternation(const Quaternation& q);

    // Four numbers separated by single blanks; the decimal point is a dot whatever the locale.
    bool toText(GStringT<wchar_t>& out) const;
    // True only when all four numbers were read; the ones read before a failure keep their new values.
    bool fromText(const wchar_t* text);
};

struct Quaternation {
    double x, y, z;  // vector part
    double w;

    Quaternation& setAxisAngle(double ax, double ay, double az, double angle);
    void toAxisAngle(Point3<float>& axis, double& angle) const;
    void toAxisAngle(float& ax, float& ay, float& az, float& angle) const;

    // this := interpolation from q0 (t = 0) to q1 (t = 1) along the shorter arc; not renormalised.
    Quaternation& slerp(const Quaternation& q0, const Quaternation& q1, double t);

    // Writes the 16 elements only; the kind byte is left for the caller.
    void toMatrix(Matrix& out) const;
    Quaternation& fromMatrix(const Matrix& m);

    // The shortest rotation taking direction u onto direction v.
    Quaternation& setFromTo(const Point3<float>& u, const Point3<float>& v);

    // Angles about y, x and z (the rotation is roll about z, then pitch about x, then yaw about y). At the
    // poles only yaw and roll together are known: the yaw given back is the one that goes with the incoming
    // roll (the caller's previous one), roll is set to 0 and false returned.
    bool toEuler(double& yaw, double& pitch, double& roll) const;

    double dot(const Quaternation& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
};

// The angle of a times the inverse of b, 2 atan2(|v|, w); q and -q count as different rotations.
double quaternionAngleBetween(const Quaternation& a, const Quaternation& b);

static_assert(sizeof(Rotation) == 16);
