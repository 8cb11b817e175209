#include "base/Matrix.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TELVORA_HAVE_SSE_ROUTINES 1
#endif

namespace {

using MultiplyRoutine = void (*)(Matrix& out, const Matrix& a, const Matrix& b);

void multiplyPlainInto(float out[4][4], const float a[4][4], const float b[4][4])
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
    }
}

void multiplyPlain(Matrix& out, const Matrix& a, const Matrix& b)
{
    if (&out == &a || &out == &b) {
        const Matrix ca = a;
        const Matrix cb = b;
        multiplyPlainInto(out.m, ca.m, cb.m);
        return;
    }
    multiplyPlainInto(out.m, a.m, b.m);
}

#ifdef TELVORA_HAVE_SSE_ROUTINES
// All of b is loaded before anything is stored and each output row depends only on the same row of a,
// so out may alias either operand.
__attribute__((target("sse"))) void multiplySse(Matrix& out, const Matrix& a, const Matrix& b)
{
    const __m128 b0 = _mm_load_ps(b.m[0]);
    const __m128 b1 = _mm_load_ps(b.m[1]);
    const __m128 b2 = _mm_load_ps(b.m[2]);
    const __m128 b3 = _mm_load_ps(b.m[3]);
    const bool alignedOut = (reinterpret_cast<uintptr_t>(&out) & 15) == 0;
    for (int r = 0; r < 4; ++r) {
        __m128 row = _mm_mul_ps(_mm_set1_ps(a.m[r][0]), b0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[r][1]), b1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[r][2]), b2));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[r][3]), b3));
        if (alignedOut)
            _mm_store_ps(out.m[r], row);
        else
            _mm_storeu_ps(out.m[r], row);
    }
}

bool processorHasSse()
{
    return __builtin_cpu_supports("sse");
}

// Denormals slow the SSE units down for no visible gain in rendering.
__attribute__((target("sse"))) void setFlushToZero()
{
    _mm_setcsr(_mm_getcsr() | 0x8000);
}
#endif

// Readers on engine threads take the pointer without a lock; both routines compute the same product.
std::atomic<MultiplyRoutine> gMultiply{&multiplyPlain};
std::atomic<bool> gSimdAvailable{false};
std::atomic<bool> gSimdInUse{false};

void multiply(Matrix& out, const Matrix& a, const Matrix& b)
{
    gMultiply.load(std::memory_order_relaxed)(out, a, b);
}

void setIdentityElements(float m[4][4])
{
    std::memset(m, 0, sizeof(float) * 16);
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

// The rotation by angle that turns axis a towards axis b.
void setPlaneRotation(Matrix& r, int a, int b, float angle)
{
    setIdentityElements(r.m);
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    r.m[a][a] = c;
    r.m[b][b] = c;
    r.m[a][b] = s;
    r.m[b][a] = -s;
    r.kind = Matrix::kRotation;
}

Matrix rotationY(float angle)
{
    Matrix r;
    setPlaneRotation(r, 2, 0, angle);
    return r;
}

// Determinant of the 3x3 minor of m without row skipRow and column skipCol.
double minor3(const float m[4][4], int skipRow, int skipCol)
{
    int rows[3];
    int cols[3];
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != skipRow)
            rows[n++] = i;
    }
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != skipCol)
            cols[n++] = i;
    }
    auto e = [&](int r, int c) { return static_cast<double>(m[rows[r]][cols[c]]); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

// Inverse of the affine matrix src into dst (dst may be src). Returns whether the 3x3 block was regular.
bool invertAffine(const Matrix& src, Matrix& dst)
{
    const float(&a)[4][4] = src.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][0] * a[2][2] - a[2][0] * a[1][2];
    const float c02 = a[1][0] * a[2][1] - a[2][0] * a[1][1];
    const float det3 = a[0][0] * c00 - a[0][1] * c01 + a[0][2] * c02;
    const float f = 1.0f / det3;

    float inv[3][3];
    inv[0][0] = c00 * f;
    inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * f;
    inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * f;
    inv[1][0] = -c01 * f;
    inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * f;
    inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * f;
    inv[2][0] = c02 * f;
    inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * f;
    inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * f;
    const float t[3] = {a[3][0], a[3][1], a[3][2]};

    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            dst.m[r][c] = inv[r][c];
        dst.m[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; ++c)
        dst.m[3][c] = -(t[0] * inv[0][c] + t[1] * inv[1][c] + t[2] * inv[2][c]);
    dst.m[3][3] = 1.0f;
    return det3 != 0.0f;
}

// General inverse as adjugate over determinant; the scaling is skipped when asked and the factor is 1.
bool invertGeneral(const Matrix& src, Matrix& dst, bool skipUnitFactor)
{
    const double det = src.determinant();
    src.adjugate(dst);
    const float f = static_cast<float>(1.0 / det);
    if (!(skipUnitFactor && f == 1.0f)) {
        for (auto& row : dst.m) {
            for (float& e : row)
                e *= f;
        }
    }
    return det != 0.0;
}

}  // namespace

Matrix& Matrix::setIdentity()
{
    setIdentityElements(m);
    kind = kIdentity;
    return *this;
}

Matrix& Matrix::setValues(const float values[16])
{
    std::memcpy(m, values, sizeof(float) * 16);
    kind = kGeneral;
    return *this;
}

void Matrix::getValues(float values[16]) const
{
    std::memcpy(values, m, sizeof(float) * 16);
}

Matrix& Matrix::initTranslation(const Point3<float>& t)
{
    return setTranslation(t);
}

Matrix& Matrix::setTranslation(const Point3<float>& t)
{
    setIdentityElements(m);
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
    kind = (t.x == 0.0f && t.y == 0.0f && t.z == 0.0f) ? kIdentity : kTranslation;
    return *this;
}

Matrix& Matrix::setTranslationX(float x)
{
    return setTranslation({x, 0.0f, 0.0f});
}

Matrix& Matrix::setRotationX(float angle)
{
    setPlaneRotation(*this, 1, 2, angle);
    return *this;
}

Matrix& Matrix::setRotationZ(float angle)
{
    setPlaneRotation(*this, 0, 1, angle);
    return *this;
}

Matrix& Matrix::setEuler(float x, float y, float z)
{
    setRotationX(x);
    if (y != 0.0f)
        postMultiply(rotationY(y));
    if (z != 0.0f) {
        Matrix rz;
        rz.setRotationZ(z);
        postMultiply(rz);
    }
    kind = kRotation;
    return *this;
}

Matrix& Matrix::rotateEuler(float x, float y, float z)
{
    Matrix r;
    r.setEuler(x, y, z);
    return postMultiply(r);
}

Matrix& Matrix::setAxisAngle(const Point3<float>& axis, double angle)
{
    if (angle == 0.0)
        return setIdentity();
    const Point3<float> n = axis.normalized();
    const double x = n.x;
    const double y = n.y;
    const double z = n.z;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    auto set = [this](int r, double e0, double e1, double e2) {
        m[r][0] = static_cast<float>(e0);
        m[r][1] = static_cast<float>(e1);
        m[r][2] = static_cast<float>(e2);
        m[r][3] = 0.0f;
    };
    set(0, x * x * t + c, x * y * t + z * s, x * z * t - y * s);
    set(1, x * y * t - z * s, y * y * t + c, y * z * t + x * s);
    set(2, x * z * t + y * s, y * z * t - x * s, z * z * t + c);
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
    kind = kRotation;
    return *this;
}

Matrix& Matrix::setAxes(const Point3<float>& a, const Point3<float>& b, const Point3<float>& c)
{
    setIdentityElements(m);
    for (int r = 0; r < 3; ++r) {
        m[r][0] = a[r];
        m[r][1] = b[r];
        m[r][2] = c[r];
    }
    kind = kRotation;
    return *this;
}

Matrix& Matrix::setRows(const Point3<float>& a, const Point3<float>& b, const Point3<float>& c)
{
    setIdentityElements(m);
    for (int col = 0; col < 3; ++col) {
        m[0][col] = a[col];
        m[1][col] = b[col];
        m[2][col] = c[col];
    }
    kind = kGeneral;
    return *this;
}

Matrix& Matrix::setLookAt(const Point3<float>& target, const Point3<float>& eye, const Point3<float>& up, bool mirror)
{
    Point3<float> f = (target - eye).normalized();
    const Point3<float> upUnit = up.normalized();
    const Point3<float> u = (upUnit - upUnit.dot(f) * f).normalized();
    Point3<float> s = u.cross(f).normalized();
    if (mirror) {
        s = -s;
        f = -f;
    }
    for (int r = 0; r < 3; ++r) {
        m[r][0] = s[r];
        m[r][1] = u[r];
        m[r][2] = f[r];
        m[r][3] = 0.0f;
    }
    m[3][0] = -eye.dot(s);
    m[3][1] = -eye.dot(u);
    m[3][2] = -eye.dot(f);
    m[3][3] = 1.0f;
    kind = kTranslation | kRotation;
    return *this;
}

Matrix& Matrix::setScaleXZ(float sx, float sz)
{
    setIdentityElements(m);
    m[0][0] = sx;
    m[2][2] = sz;
    kind = kScale;
    if (sx < 0.0f || sz < 0.0f)
        kind |= kNegativeScale;
    if (sx != 1.0f || sz != 1.0f)
        kind |= kNonUniformScale;
    return *this;
}

Matrix& Matrix::setOrthographic(double width, double height)
{
    static constexpr float kDepthScale = std::bit_cast<float>(0x3C23DB3Cu);  // 0.010001
    static constexpr float kDepthOffset = std::bit_cast<float>(0xB8D1BC76u);  // -0.00010001
    std::memset(m, 0, sizeof(m));
    m[0][0] = static_cast<float>(2.0 / width);
    m[1][1] = static_cast<float>(2.0 / height);
    m[2][2] = kDepthScale;
    m[3][0] = -1.0f;
    m[3][1] = -1.0f;
    m[3][2] = kDepthOffset;
    m[3][3] = 1.0f;
    kind = kTranslation | kScale | kProjective | kNonUniformScale;
    return *this;
}

Matrix& Matrix::postMultiply(const Matrix& b)
{
    const uint8_t k = kind | b.kind;
    multiply(*this, *this, b);
    kind = k;
    return *this;
}

Matrix& Matrix::preMultiply(const Matrix& a)
{
    const uint8_t k = kind | a.kind;
    multiply(*this, a, *this);
    kind = k;
    return *this;
}

Matrix& Matrix::setProduct(const Matrix& a, const Matrix& b)
{
    multiplyMatrices(*this, a, b);
    return *this;
}

Matrix& Matrix::scale(const Point3<float>& s)
{
    for (int c = 0; c < 4; ++c) {
        m[0][c] *= s.x;
        m[1][c] *= s.y;
        m[2][c] *= s.z;
    }
    if (s.x < 0.0f || s.y < 0.0f || s.z < 0.0f)
        kind |= kScale | kNegativeScale;
    if (s.x != s.y || s.y != s.z)
        kind |= kScale | kNonUniformScale;
    else if (s.x != 1.0f)
        kind |= kScale;
    return *this;
}

bool Matrix::invert()
{
    if (kind == kIdentity)
        return true;
    if ((kind & kProjective) == 0)
        return invertAffine(*this, *this);
    const Matrix src = *this;
    return invertGeneral(src, *this, false);
}

bool Matrix::setInverse(const Matrix& src)
{
    if (src.kind == kIdentity) {
        setIdentity();
        return true;
    }
    const Matrix copy = src;  // src may be this matrix
    kind = copy.kind;
    if ((copy.kind & kProjective) == 0)
        return invertAffine(copy, *this);
    return invertGeneral(copy, *this, true);
}

Matrix& Matrix::transpose()
{
    for (int r = 0; r < 4; ++r) {
        for (int c = r + 1; c < 4; ++c) {
            const float t = m[r][c];
            m[r][c] = m[c][r];
            m[c][r] = t;
        }
    }
    return *this;
}

Matrix& Matrix::setTranspose(const Matrix& src)
{
    if (&src != this) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                m[r][c] = src.m[c][r];
        }
        kind = src.kind;
        return *this;
    }
    return transpose();
}

double Matrix::determinant() const
{
    double det = 0.0;
    for (int c = 0; c < 4; ++c) {
        if (m[0][c] == 0.0f)
            continue;
        const double term = m[0][c] * minor3(m, 0, c);
        det += (c & 1) ? -term : term;
    }
    return det;
}

void Matrix::adjugate(Matrix& out) const
{
    Matrix adj;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double cof = minor3(m, j, i);
            adj.m[i][j] = static_cast<float>(((i + j) & 1) ? -cof : cof);
        }
    }
    adj.kind = kind;
    out = adj;
}

void Matrix::transformPoint(const Point3<float>& p, Point3<float>& out) const
{
    const float x = p.x, y = p.y, z = p.z;
    float rx = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    float ry = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    float rz = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    const float w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    if (w != 0.0f && w != 1.0f) {
        rx /= w;
        ry /= w;
        rz /= w;
    }
    out.set(rx, ry, rz);
}

void Matrix::transformVector(const Point3<float>& v, Point3<float>& out) const
{
    const float x = v.x, y = v.y, z = v.z;
    float rx = x * m[0][0] + y * m[1][0] + z * m[2][0];
    float ry = x * m[0][1] + y * m[1][1] + z * m[2][1];
    float rz = x * m[0][2] + y * m[1][2] + z * m[2][2];
    const float w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    if (w != 0.0f && w != 1.0f) {
        rx /= w;
        ry /= w;
        rz /= w;
    }
    out.set(rx, ry, rz);
}

float Matrix::averageScale() const
{
    Point3<float> v;
    transformVector({1.0f, 1.0f, 1.0f}, v);
    return v.length() / 1.7320508f;
}

bool Matrix::decompose(Point3<float>& scaleOut, Point3<float>& shearOut, Point3<float>& rotationOut,
                       Point3<float>& translationOut) const
{
    translationOut.set(m[3][0], m[3][1], m[3][2]);
    Point3<float> rows[3];
    orthonormalBasis(scaleOut, shearOut, rows);
    rotationOut.y = std::asin(-rows[0].z);
    if (std::cos(rotationOut.y) != 0.0f) {
        rotationOut.x = std::atan2(rows[1].z, rows[2].z);
        rotationOut.z = std::atan2(rows[0].y, rows[0].x);
    } else {
        rotationOut.x = std::atan2(rows[1].x, rows[1].y);
        rotationOut.z = 0.0f;
    }
    return true;
}

void Matrix::orthonormalBasis(Point3<float>& scaleOut, Point3<float>& shearOut, Point3<float> rows[3]) const
{
    Point3<float>& r0 = rows[0];
    Point3<float>& r1 = rows[1];
    Point3<float>& r2 = rows[2];
    r0 = {m[0][0], m[0][1], m[0][2]};
    r1 = {m[1][0], m[1][1], m[1][2]};
    r2 = {m[2][0], m[2][1], m[2][2]};

    scaleOut.x = r0.length();
    r0.normalize();
    float shearXY = r0.dot(r1);
    r1 -= shearXY * r0;
    scaleOut.y = r1.length();
    r1.normalize();
    if (scaleOut.y != 0.0f)
        shearXY /= scaleOut.y;

    float shearXZ = r0.dot(r2);
    r2 -= shearXZ * r0;
    float shearYZ = r1.dot(r2);
    r2 -= shearYZ * r1;
    scaleOut.z = r2.length();
    r2.normalize();
    if (scaleOut.z != 0.0f) {
        shearXZ /= scaleOut.z;
        shearYZ /= scaleOut.z;
    }
    shearOut.set(shearXY, shearXZ, shearYZ);

    // A left-handed basis means a reflection: fold it into the scale.
    if (r0.dot(r1.cross(r2)) < 0.0f) {
        r0 = -r0;
        r1 = -r1;
        r2 = -r2;
        scaleOut = -scaleOut;
    }
}

template <>
void Point3<float>::transformByMatrix(const Matrix& m)
{
    m.transformPoint(*this, *this);
}

void multiplyMatrices(Matrix& out, const Matrix& a, const Matrix& b)
{
    const uint8_t k = a.kind | b.kind;
    multiply(out, a, b);
    out.kind = k;
}

void transformVec4(const Matrix& m, const Point4<float>& src, Point4<float>& dst)
{
    const float a = src.x, b = src.y, c = src.z, d = src.w;
    for (int i = 0; i < 4; ++i)
        dst[i] = m.m[i][0] * a + m.m[i][1] * b + m.m[i][2] * c + m.m[i][3] * d;
}

void rotatePointAxisAngle(Point3<float>& point, const Point3<float>& axis, double angle)
{
    Matrix r;
    r.setAxisAngle(axis, angle);
    r.transformPoint(point, point);
}

void rotatePointAboutCenter(const Point3<float>& center, const Point3<float>& axis, double angle, Point3<float>& point)
{
    Matrix t;
    t.setTranslation(-center);
    Matrix r;
    r.setAxisAngle(axis, angle);
    Matrix back;
    back.setTranslation(center);
    t.postMultiply(r).postMultiply(back);
    t.transformPoint(point, point);
}

void probeSimdSupport()
{
    gMultiply.store(&multiplyPlain);
    gSimdAvailable.store(false);
    gSimdInUse.store(false);
#ifdef TELVORA_HAVE_SSE_ROUTINES
    if (!processorHasSse())
        return;
    gSimdAvailable.store(true);
    gSimdInUse.store(true);
    setFlushToZero();
    gMultiply.store(&multiplySse);
#endif
}

void useSimdMatrixRoutines(bool on)
{
    if (!gSimdAvailable.load())
        return;
#ifdef TELVORA_HAVE_SSE_ROUTINES
    gMultiply.store(on ? &multiplySse : &multiplyPlain);
    gSimdInUse.store(on);
#endif
}

bool simdMatrixRoutinesAvailable()
{
    return gSimdAvailable.load();
}

bool simdMatrixRoutinesInUse()
{
    return gSimdInUse.load();
}

void forgetSimdSupport()
{
    gMultiply.store(&multiplyPlain);
    gSimdAvailable.store(false);
    gSimdInUse.store(false);
}

bool Matrix::isFinite() const
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (!std::isfinite(m[r][c]))
                return false;
        }
    }
    return true;
}
