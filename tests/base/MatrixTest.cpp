#include "base/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expectNear(const Matrix& actual, const float (&expected)[4][4], float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected[r][c], tol) << "element (" << r << ", " << c << ")";
    }
}

void expectNear(const Point3<float>& p, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

Matrix general(const float (&v)[16])
{
    Matrix m;
    m.setValues(v);
    return m;
}

Matrix translation(float x, float y, float z)
{
    Matrix m;
    m.setTranslation({x, y, z});
    return m;
}

constexpr float kIdentityElements[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// A projective matrix with no zero in its first row and a well-conditioned inverse.
constexpr float kProjective[16] = {2, 1, 0.5f, 0.25f, 0, 3, 1, 0.5f, 1, 0, 4, 0.1f, 0.5f, 2, 1, 1};

// Restores the process-wide routine choice and the thread's SSE control register after each test.
class SimdRoutines : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
#if defined(__x86_64__) || defined(__i386__)
        savedCsr_ = _mm_getcsr();
#endif
        probeSimdSupport();
        useSimdMatrixRoutines(GetParam());
    }
    void TearDown() override
    {
        forgetSimdSupport();
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(savedCsr_);
#endif
    }

private:
    unsigned savedCsr_ = 0;
};

}  // namespace

TEST(MatrixKind, SettersAndProductsCombineKinds)
{
    Matrix rot;
    rot.setRotationZ(0.3f);
    Matrix t = translation(1, 2, 3);
    EXPECT_EQ(Matrix().kind, 0);
    EXPECT_EQ(translation(0, 0, 0).kind, 0);
    EXPECT_EQ(t.kind, 1);
    EXPECT_EQ(Matrix().setProduct(t, rot).kind, 9);
    EXPECT_EQ(Matrix(rot).preMultiply(t).kind, 9);
    EXPECT_EQ(Matrix(t).postMultiply(general(kProjective)).kind, 63);

    Matrix product;
    multiplyMatrices(product, rot, t);
    EXPECT_EQ(product.kind, 9);

    EXPECT_EQ(Matrix().setAxisAngle({0, 1, 0}, 0.0).kind, 0);
    EXPECT_EQ(Matrix().setAxisAngle({0, 1, 0}, 0.5).kind, 8);
    EXPECT_EQ(Matrix().setEuler(0.1f, 0.2f, 0.3f).kind, 8);
}

TEST(MatrixKind, ScaleFlags)
{
    struct Case {
        Point3<float> s;
        uint8_t kind;
    };
    const Case cases[] = {
        {{1, 1, 1}, 0x00}, {{2, 2, 2}, 0x02}, {{-2, -2, -2}, 0x06}, {{1, 2, 1}, 0x22}, {{-1, 2, 3}, 0x26},
    };
    for (const Case& c : cases) {
        Matrix m;
        m.scale(c.s);
        EXPECT_EQ(m.kind, c.kind) << c.s.x << " " << c.s.y << " " << c.s.z;
        EXPECT_EQ(m.m[0][0], c.s.x);
        EXPECT_EQ(m.m[1][1], c.s.y);
        EXPECT_EQ(m.m[2][2], c.s.z);
    }

    EXPECT_EQ(Matrix().setScaleXZ(1, 1).kind, 0x02);
    EXPECT_EQ(Matrix().setScaleXZ(2, 1).kind, 0x22);
    EXPECT_EQ(Matrix().setScaleXZ(-1, 1).kind, 0x26);
}

TEST(MatrixSetters, OrthographicElementsAndKind)
{
    Matrix m;
    m.setOrthographic(640, 480);
    EXPECT_EQ(m.kind, 51);
    EXPECT_EQ(m.kind, 0x33);
    const float expected[4][4] = {{2.0f / 640, 0, 0, 0},
                                  {0, static_cast<float>(2.0 / 480), 0, 0},
                                  {0, 0, 0.010001f, 0},
                                  {-1, -1, -0.00010001f, 1}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], expected[r][c]) << r << "," << c;
    }
    // The corners of the pixel rectangle land on the unit square.
    Point3<float> p;
    m.transformPoint({640, 480, 0}, p);
    expectNear(p, 1, 1, -0.00010001f);
}

TEST(MatrixSetters, AxisAngleNormalisesTheAxis)
{
    Point3<float> p{1, 0, 0};
    rotatePointAxisAngle(p, {0, 0, 2}, std::numbers::pi / 2);
    expectNear(p, 0, 1, 0);

    // About the vertical line through (1, 0, 0): the origin swings to (2, 0, 0).
    Point3<float> q{0, 0, 0};
    rotatePointAboutCenter({1, 0, 0}, {0, 1, 0}, std::numbers::pi, q);
    expectNear(q, 2, 0, 0);

    // A zero axis stays zero: only the cosine terms remain on the diagonal.
    Matrix z;
    z.setAxisAngle({0, 0, 0}, kPi / 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(z.m[i][i], 0.0f, 1e-6f);
}

TEST(MatrixSetters, EulerIsXThenYThenZ)
{
    Matrix expected;
    expected.setAxisAngle({1, 0, 0}, 0.4)
        .postMultiply(Matrix().setAxisAngle({0, 1, 0}, -0.7))
        .postMultiply(Matrix().setAxisAngle({0, 0, 1}, 1.1));
    Matrix e;
    e.setEuler(0.4f, -0.7f, 1.1f);
    expectNear(e, expected.m);

    Matrix r = translation(1, 2, 3);
    r.rotateEuler(0.4f, -0.7f, 1.1f);
    EXPECT_EQ(r.kind, 9);
    expectNear(r, Matrix().setProduct(translation(1, 2, 3), e).m);
}

TEST(MatrixSetters, LookAt)
{
    Matrix m;
    m.setLookAt({0, 0, 1}, {0, 0, 0}, {0, 1, 0}, false);
    EXPECT_EQ(m.kind, 9);
    expectNear(m, kIdentityElements);

    // Up need not be unit or orthogonal to the view direction; the eye ends at the origin.
    m.setLookAt({0, 0, 10}, {1, 2, 3}, {0, 5, 5}, false);
    Point3<float> eye;
    m.transformPoint({1, 2, 3}, eye);
    expectNear(eye, 0, 0, 0);
    Point3<float> ahead;
    m.transformPoint(Point3<float>{1, 2, 3} + Point3<float>{-1, -2, 7}.normalized(), ahead);
    expectNear(ahead, 0, 0, 1);

    Matrix mirrored;
    mirrored.setLookAt({0, 0, 1}, {0, 0, 0}, {0, 1, 0}, true);
    const float flipped[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
    expectNear(mirrored, flipped);
}

TEST(MatrixSetters, AxesAreColumns)
{
    Matrix m;
    m.setAxes({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    EXPECT_EQ(m.kind, 8);
    const float expected[4][4] = {{1, 4, 7, 0}, {2, 5, 8, 0}, {3, 6, 9, 0}, {0, 0, 0, 1}};
    expectNear(m, expected, 0);
}

TEST_P(SimdRoutines, MultiplyAllowsAliasing)
{
    const Matrix a = general(kProjective);
    Matrix b;
    b.setEuler(0.3f, 0.2f, 0.1f).postMultiply(translation(4, 5, 6)).scale({1, 2, 3});

    float reference[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            reference[r][c] = 0;
            for (int k = 0; k < 4; ++k)
                reference[r][c] += a.m[r][k] * b.m[k][c];
        }
    }

    Matrix separate;
    multiplyMatrices(separate, a, b);
    expectNear(separate, reference, 1e-4f);

    Matrix outIsA = a;
    multiplyMatrices(outIsA, outIsA, b);
    expectNear(outIsA, reference, 1e-4f);

    Matrix outIsB = b;
    multiplyMatrices(outIsB, a, outIsB);
    expectNear(outIsB, reference, 1e-4f);
    EXPECT_EQ(outIsB.kind, a.kind | b.kind);

    Matrix square = a;
    multiplyMatrices(square, square, square);
    expectNear(square, Matrix().setProduct(general(kProjective), general(kProjective)).m, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(BothRoutines, SimdRoutines, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Simd" : "Plain"; });

TEST(MatrixRoutineSwitch, ProbeSelectsAndSwitchToggles)
{
#if defined(__x86_64__) || defined(__i386__)
    const unsigned savedCsr = _mm_getcsr();
    probeSimdSupport();
    EXPECT_TRUE(simdMatrixRoutinesAvailable());
    EXPECT_TRUE(simdMatrixRoutinesInUse());
    EXPECT_TRUE(_mm_getcsr() & 0x8000) << "flush-to-zero";
    useSimdMatrixRoutines(false);
    EXPECT_FALSE(simdMatrixRoutinesInUse());
    useSimdMatrixRoutines(true);
    EXPECT_TRUE(simdMatrixRoutinesInUse());
    _mm_setcsr(savedCsr);
#endif

    // Without SIMD the switch does nothing.
    forgetSimdSupport();
    useSimdMatrixRoutines(true);
    EXPECT_FALSE(simdMatrixRoutinesAvailable());
    EXPECT_FALSE(simdMatrixRoutinesInUse());
    Matrix m = translation(1, 0, 0);
    m.postMultiply(translation(0, 2, 0));
    expectNear(m, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 0, 1}});
}

TEST(MatrixInverse, IdentityAndTranslation)
{
    Matrix id;
    EXPECT_TRUE(id.invert());
    expectNear(id, kIdentityElements, 0);

    Matrix t = translation(1, 2, 3);
    EXPECT_TRUE(t.invert());
    EXPECT_EQ(t.kind, 1);
    expectNear(t, translation(-1, -2, -3).m, 0);

    // A kind-0 source gives the identity whatever its elements say.
    Matrix stale = general(kProjective);
    stale.kind = 0;
    Matrix inv;
    inv.setValues(kProjective);
    inv.setInverse(stale);
    EXPECT_EQ(inv.kind, 0);
    expectNear(inv, kIdentityElements, 0);
}

TEST(MatrixInverse, AffineAndGeneralUndoTheMatrix)
{
    Matrix affine;
    affine.setEuler(0.3f, -1.2f, 2.0f).scale({2, 0.5f, -3}).postMultiply(translation(4, -5, 6));
    ASSERT_EQ(affine.kind & Matrix::kProjective, 0);

    const Matrix projective = general(kProjective);
    for (const Matrix& m : {affine, projective}) {
        Matrix inv;
        EXPECT_TRUE(inv.setInverse(m));
        EXPECT_EQ(inv.kind, m.kind);
        expectNear(Matrix().setProduct(m, inv), kIdentityElements, 1e-5f);

        Matrix inPlace = m;
        EXPECT_TRUE(inPlace.invert());
        expectNear(inPlace, inv.m, 1e-6f);
    }

    // The general path is the adjugate over the determinant.
    Matrix adj;
    projective.adjugate(adj);
    const float invDet = static_cast<float>(1.0 / projective.determinant());
    Matrix inv = projective;
    inv.invert();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(inv.m[r][c], adj.m[r][c] * invDet);
    }
}

TEST(MatrixInverse, SingularGivesNonFiniteAndReportsIt)
{
    Matrix flat;
    flat.scale({1, 0, 1});  // affine path
    Matrix rankTwo = general({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 0, 1});  // general path
    for (Matrix m : {flat, rankTwo}) {
        EXPECT_FALSE(m.invert());
        bool allFinite = true;
        for (auto& row : m.m) {
            for (float e : row)
                allFinite = allFinite && std::isfinite(e);
        }
        EXPECT_FALSE(allFinite);
    }
}

TEST(MatrixTranspose, InPlaceAndFromSource)
{
    Matrix m = general(kProjective);
    Matrix t;
    t.setTranspose(m);
    EXPECT_EQ(t.kind, 63);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t.m[r][c], m.m[c][r]);
    }
    m.transpose();
    expectNear(m, t.m, 0);
}

TEST(MatrixTransform, DivisionByW)
{
    float halve[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    Point3<float> p;
    general(halve).transformPoint({2, 4, 6}, p);
    expectNear(p, 1, 2, 3, 0);

    float noW[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 0};
    general(noW).transformPoint({2, 4, 6}, p);
    expectNear(p, 7, 4, 6, 0);

    // Directions ignore the translation but not w's constant term.
    translation(5, 5, 5).transformVector({1, 2, 3}, p);
    expectNear(p, 1, 2, 3, 0);
    general(halve).transformVector({2, 4, 6}, p);
    expectNear(p, 1, 2, 3, 0);

    Point3<float> q{1, 1, 1};
    q.transformByMatrix(translation(1, 2, 3));
    expectNear(q, 2, 3, 4, 0);

    Matrix s;
    s.scale({2, 2, 2});
    EXPECT_FLOAT_EQ(s.averageScale(), 2.0f);
}

TEST(MatrixTransform, PlaneAsColumnVector)
{
    // The plane z = 1 moved with the points by +2 in z is z = 3; callers pass the inverse matrix.
    const Matrix inv = translation(0, 0, -2);
    Point4<float> plane{0, 0, 1, -1};
    transformVec4(inv, plane, plane);
    EXPECT_FLOAT_EQ(plane.x, 0);
    EXPECT_FLOAT_EQ(plane.y, 0);
    EXPECT_FLOAT_EQ(plane.z, 1);
    EXPECT_FLOAT_EQ(plane.w, -3);
}

TEST(MatrixDecompose, UniformNegativeScale)
{
    Matrix m;
    m.scale({-2, -2, -2});
    Point3<float> scale, shear, rotation, translation;
    EXPECT_TRUE(m.decompose(scale, shear, rotation, translation));
    expectNear(scale, -2, -2, -2);
    expectNear(shear, 0, 0, 0);
    expectNear(rotation, 0, 0, 0);
    expectNear(translation, 0, 0, 0);
}

TEST(MatrixDecompose, RecoversScaleRotationTranslation)
{
    Matrix m;
    m.scale({1, 2, 3});
    m.postMultiply(Matrix().setEuler(0.3f, 0.4f, 0.5f)).postMultiply(translation(7, 8, 9));
    Point3<float> scale, shear, rotation, translation;
    m.decompose(scale, shear, rotation, translation);
    expectNear(scale, 1, 2, 3);
    expectNear(shear, 0, 0, 0);
    expectNear(rotation, 0.3f, 0.4f, 0.5f);
    expectNear(translation, 7, 8, 9);
}
