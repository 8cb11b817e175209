#pragma once

// The engine's small vector types. They are plain aggregates: the arrays copy them bytewise and the
// SIMD matrix code reads them in place, so no constructors, no virtuals, no padding.

#include <cmath>
#include <cstdint>
#include <type_traits>

class Matrix;

template <class T>
struct Point2d {
    T x, y;

    Point2d& set(T nx, T ny)
    {
        x = nx;
        y = ny;
        return *this;
    }
    bool equals(const Point2d& o) const { return x == o.x && y == o.y; }
    bool differs(const Point2d& o) const { return !equals(o); }
};

template <class T>
struct Point3 {
    T x, y, z;

    Point3& set(T nx, T ny, T nz)
    {
        x = nx;
        y = ny;
        z = nz;
        return *this;
    }

    // Exact comparisons: the default-value tests of nodes rely on bit-for-bit equality.
    bool equals(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool differs(const Point3& o) const { return x != o.x || y != o.y || z != o.z; }

    // this := a + b
    Point3& add(const Point3& a, const Point3& b)
    {
        x = a.x + b.x;
        y = a.y + b.y;
        z = a.z + b.z;
        return *this;
    }

    Point3& scaleBy(T f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }

    T dot(const Point3& o) const { return x * o.x + y * o.y + z * o.z; }
    T lengthSquared() const { return dot(*this); }
    T length() const { return std::sqrt(lengthSquared()); }

    // A zero vector stays zero.
    Point3& normalize()
    {
        T len = length();
        if (len > T(0)) {
            x /= len;
            y /= len;
            z /= len;
        }
        return *this;
    }

    Point3 normalized() const
    {
        Point3 r = *this;
        r.normalize();
        return r;
    }

    Point3 cross(const Point3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }

    // Replaces the point by Matrix::transformPoint of it (float points only).
    void transformByMatrix(const Matrix& m);

    T& operator[](int i) { return (&x)[i]; }
    const T& operator[](int i) const { return (&x)[i]; }

    Point3& operator+=(const Point3& o) { return add(*this, o); }
    Point3& operator-=(const Point3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Point3& operator*=(T f) { return scaleBy(f); }

    friend Point3 operator+(Point3 a, const Point3& b) { return a += b; }
    friend Point3 operator-(Point3 a, const Point3& b) { return a -= b; }
    friend Point3 operator-(const Point3& a) { return {-a.x, -a.y, -a.z}; }
    friend Point3 operator*(Point3 a, T f) { return a *= f; }
    friend Point3 operator*(T f, Point3 a) { return a *= f; }
};

// Whether every coordinate is a finite number.
template <class T>
bool isFinite(const Point3<T>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

template <class T>
struct Point4 {
    T x, y, z, w;

    Point4& set(T nx, T ny, T nz, T nw)
    {
        x = nx;
        y = ny;
        z = nz;
        w = nw;
        return *this;
    }
    bool equals(const Point4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool differs(const Point4& o) const { return !equals(o); }

    T& operator[](int i) { return (&x)[i]; }
    const T& operator[](int i) const { return (&x)[i]; }
};

template <>
void Point3<float>::transformByMatrix(const Matrix& m);

// out := normalise(a x b)
void crossNormalized(const Point3<float>& a, const Point3<float>& b, Point3<float>& out);

// Pointer to the smaller / larger of two values; the first one on ties.
const int32_t* minOfInts(const int32_t* a, const int32_t* b);
const float* maxOfFloats(const float* a, const float* b);

// Rectangles are four 32-bit integers.
bool rectEquals(const int32_t* a, const int32_t* b);

static_assert(std::is_trivially_copyable_v<Point3<float>> && std::is_standard_layout_v<Point3<float>>);
static_assert(sizeof(Point2d<float>) == 8 && sizeof(Point3<float>) == 12 && sizeof(Point4<float>) == 16);
static_assert(sizeof(Point2d<double>) == 16 && sizeof(Point3<double>) == 24 && sizeof(Point4<double>) == 32);
