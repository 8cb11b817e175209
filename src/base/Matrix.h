#pragma once

// 4x4 single-precision transform. Points are row vectors multiplied from the left, so the translation
// sits in row 3 and a product a x b applies a first. The kind byte records which sorts of transform went
// in, so inversion and box transformation can take cheaper paths.

#include <cstdint>

#include "base/GPoint.h"

class alignas(16) Matrix {
public:
    // Kind bits.
    static constexpr uint8_t kTranslation = 0x01;
    static constexpr uint8_t kScale = 0x02;
    static constexpr uint8_t kNegativeScale = 0x04;  // always with kScale
    static constexpr uint8_t kRotation = 0x08;
    static constexpr uint8_t kProjective = 0x10;  // the fourth column is not (0, 0, 0, 1)
    static constexpr uint8_t kNonUniformScale = 0x20;  // always with kScale
    static constexpr uint8_t kIdentity = 0;
    static constexpr uint8_t kGeneral = 63;

    // Rows; element (r, c) is m[r][c]. The SIMD multiply loads rows as aligned 4-float vectors.
    float m[4][4];
    uint8_t kind;

    Matrix() { setIdentity(); }

    float& operator()(int r, int c) { return m[r][c]; }
    float operator()(int r, int c) const { return m[r][c]; }

    Matrix& setIdentity();
    // Whether every element is a finite number.
    bool isFinite() const;
    Matrix& setValues(const float values[16]);  // kind 63
    void getValues(float values[16]) const;

    Matrix& initTranslation(const Point3<float>& t);
    Matrix& setTranslation(const Point3<float>& t);
    Matrix& setTranslationX(float x);

    Matrix& setRotationX(float angle);
    Matrix& setRotationZ(float angle);
    Matrix& setEuler(float x, float y, float z);
    Matrix& rotateEuler(float x, float y, float z);
    Matrix& setAxisAngle(const Point3<float>& axis, double angle);
    Matrix& setAxes(const Point3<float>& a, const Point3<float>& b, const Point3<float>& c);
    // Rows 0 to 2 are a, b and c, the last row (0, 0, 0, 1); kind 63.
    Matrix& setRows(const Point3<float>& a, const Point3<float>& b, const Point3<float>& c);
    Matrix& setLookAt(const Point3<float>& target, const Point3<float>& eye, const Point3<float>& up, bool mirror);
    Matrix& setScaleXZ(float sx, float sz);
    // Maps a width x height pixel rectangle onto the unit square, depth 0.01 to 100.
    Matrix& setOrthographic(double width, double height);

    // Products; the result may be either operand.
    Matrix& postMultiply(const Matrix& b);  // this := this x b
    Matrix& preMultiply(const Matrix& a);  // this := a x this
    Matrix& setProduct(const Matrix& a, const Matrix& b);
    Matrix& scale(const Point3<float>& s);

    // Singular matrices invert to non-finite elements; the result tells whether the determinant was
    // non-zero so callers that care can check.
    bool invert();
    bool setInverse(const Matrix& src);
    Matrix& transpose();
    Matrix& setTranspose(const Matrix& src);
    double determinant() const;
    void adjugate(Matrix& out) const;

    // Both divide by the resulting w unless it is exactly 0 or 1. out may be the input.
    void transformPoint(const Point3<float>& p, Point3<float>& out) const;
    void transformVector(const Point3<float>& v, Point3<float>& out) const;
    float averageScale() const;

    // Splits an affine matrix into scale, shear (xy, xz, yz), rotation angles about x, y, z, translation.
    bool decompose(Point3<float>& scaleOut, Point3<float>& shearOut, Point3<float>& rotationOut,
                   Point3<float>& translationOut) const;
    // The steps of a decomposition before the rotation: the rows of the upper 3x3 made orthonormal in
    // order, giving scale and shear (xy, xz, yz); a mirroring basis is turned back and carried in
    // negative scales.
    void orthonormalBasis(Point3<float>& scaleOut, Point3<float>& shearOut, Point3<float> rows[3]) const;
};

// out := a x b, kind := a.kind | b.kind; out may alias a or b.
void multiplyMatrices(Matrix& out, const Matrix& a, const Matrix& b);

// (a, b, c, d) as a column vector multiplied from the right: dst_i = M(i,0) a + M(i,1) b + M(i,2) c + M(i,3) d.
void transformVec4(const Matrix& m, const Point4<float>& src, Point4<float>& dst);

void rotatePointAxisAngle(Point3<float>& point, const Point3<float>& axis, double angle);
void rotatePointAboutCenter(const Point3<float>& center, const Point3<float>& axis, double angle, Point3<float>& point);

// Process-wide choice of the multiply routine. The probe selects afresh on every run.
void probeSimdSupport();
// Switches between the SIMD and plain multiply; does nothing when the probe found no SIMD.
void useSimdMatrixRoutines(bool on);
bool simdMatrixRoutinesAvailable();
// The browser's "ISSE" option answers this.
bool simdMatrixRoutinesInUse();
// Test seam: behave as on a processor without SSE until the next probe.
void forgetSimdSupport();

static_assert(sizeof(Matrix) == 80 && alignof(Matrix) == 16);
