#include "base/Rotation.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "base/Matrix.h"

namespace {

constexpr double kPiDouble = std::numbers::pi;

Quaternation axisAngle(double x, double y, double z, double angle)
{
    Quaternation q{};
    q.setAxisAngle(x, y, z, angle);
    return q;
}

double norm(const Quaternation& q)
{
    return std::sqrt(q.dot(q));
}

void expectQuat(const Quaternation& q, double x, double y, double z, double w, double tol = 1e-6)
{
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

void expectSameRotation(const Quaternation& a, const Quaternation& b, double tol = 1e-6)
{
    EXPECT_NEAR(std::fabs(a.dot(b)), 1.0, tol) << "(" << a.x << " " << a.y << " " << a.z << " " << a.w << ") vs ("
                                               << b.x << " " << b.y << " " << b.z << " " << b.w << ")";
}

std::wstring text(const Rotation& r)
{
    GString s;
    EXPECT_TRUE(r.toText(s));
    return std::wstring(s.text(), static_cast<size_t>(s.length()));
}

// Switches the process to a locale whose decimal separator is a comma, if one is installed.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        saved_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                                 "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_ALL, saved_.c_str());
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace

TEST(Quaternation, AxisAngleConversions)
{
    expectQuat(axisAngle(0, 0, 0, 1.0), 0, 0, 0, std::cos(0.5), 0);
    expectQuat(axisAngle(0, 0, 4, kPiDouble / 2), 0, 0, std::sin(kPiDouble / 4), std::cos(kPiDouble / 4), 1e-12);

    Point3<float> axis{};
    double angle = -1;
    Quaternation{0, 0, 0, 1}.toAxisAngle(axis, angle);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(axis.z, 1);
    EXPECT_EQ(axis.x, 0);

    axisAngle(1, -2, 2, 2.5).toAxisAngle(axis, angle);
    EXPECT_NEAR(angle, 2.5, 1e-12);
    EXPECT_NEAR(axis.x, 1.0 / 3, 1e-7);
    EXPECT_NEAR(axis.y, -2.0 / 3, 1e-7);
    EXPECT_NEAR(axis.z, 2.0 / 3, 1e-7);

    Rotation r{};
    r.setFromQuaternation(axisAngle(0, 3, 0, 1.25));
    EXPECT_FLOAT_EQ(r.y, 1);
    EXPECT_FLOAT_EQ(r.angle, 1.25f);
}

TEST(Quaternation, SlerpMidpointAndShorterArc)
{
    const Quaternation id{0, 0, 0, 1};
    Quaternation mid{};
    mid.slerp(id, axisAngle(0, 0, 1, kPiDouble / 2), 0.5);
    expectQuat(mid, 0, 0, std::sin(kPiDouble / 8), std::cos(kPiDouble / 8), 1e-12);

    const Quaternation q = axisAngle(1, 2, 3, 0.7);
    const Quaternation negQ{-q.x, -q.y, -q.z, -q.w};
    Quaternation r{};
    r.slerp(q, negQ, 0.5);
    expectQuat(r, q.x, q.y, q.z, q.w, 1e-12);

    // The result may be one of the operands.
    Quaternation a = id;
    a.slerp(a, axisAngle(0, 0, 1, kPiDouble / 2), 1.0);
    expectQuat(a, 0, 0, std::sin(kPiDouble / 4), std::cos(kPiDouble / 4), 1e-12);
}

TEST(Quaternation, SlerpSwitchesToLinearWeightsNearOne)
{
    // Between the identity and a rotation about z, 1 - c is 1 - cos(angle / 2).
    const Quaternation id{0, 0, 0, 1};
    for (double gap : {8.9e-6, 9.1e-6}) {
        const Quaternation q1 = axisAngle(0, 0, 1, 2.0 * std::acos(1.0 - gap));
        Quaternation r{};
        r.slerp(id, q1, 0.5);
        const Quaternation lerp{0.5 * q1.x, 0.5 * q1.y, 0.5 * q1.z, 0.5 + 0.5 * q1.w};
        if (gap < 9e-6) {
            expectQuat(r, lerp.x, lerp.y, lerp.z, lerp.w, 1e-15);
            EXPECT_LT(norm(r), 1.0 - 1e-6);  // linear weights shorten the result
        } else {
            EXPECT_NEAR(norm(r), 1.0, 1e-12);
        }
    }
}

TEST(Quaternation, MatrixRoundTrips)
{
    const Quaternation cases[] = {
        axisAngle(0, 0, 1, 0.3),    axisAngle(1, 2, 3, 1.0),  axisAngle(1, 0, 0, 3.1),
        axisAngle(0, 1, 0, kPiDouble),    axisAngle(0, 0, 1, kPiDouble),  axisAngle(1, 1, 0.1, 3.0),
        axisAngle(-2, 0.5, 1, 5.5), axisAngle(0, 0, 0, 0),
    };
    for (const Quaternation& q : cases) {
        Matrix m;
        m.kind = 63;
        q.toMatrix(m);
        EXPECT_EQ(m.kind, 63) << "the kind byte is the caller's";

        Quaternation back{};
        back.fromMatrix(m);
        expectSameRotation(back, q);
    }

    // The same rotation as the matrix's own axis-angle form.
    Matrix fromQuat;
    axisAngle(1, 2, 3, 1.0).toMatrix(fromQuat);
    Matrix direct;
    direct.setAxisAngle({1, 2, 3}, 1.0);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(fromQuat.m[r][c], direct.m[r][c], 1e-6f);
    }

    // A zero quaternion gives the identity.
    Matrix zero;
    Quaternation{0, 0, 0, 0}.toMatrix(zero);
    EXPECT_EQ(zero.m[0][0], 1);
    EXPECT_EQ(zero.m[0][1], 0);
}

TEST(Quaternation, FromTo)
{
    Quaternation q{};
    Point3<float> axis{};
    double angle = 0;

    q.setFromTo({1, 0, 0}, {-1, 0, 0});
    q.toAxisAngle(axis, angle);
    EXPECT_NEAR(angle, kPiDouble, 1e-9);
    EXPECT_FLOAT_EQ(axis.z, 1);

    q.setFromTo({0, 1, 0}, {0, -1, 0});
    q.toAxisAngle(axis, angle);
    EXPECT_NEAR(angle, kPiDouble, 1e-9);
    EXPECT_FLOAT_EQ(axis.z, -1);

    q.setFromTo({0, 0, 2}, {0, 0, 5});
    expectQuat(q, 0, 0, 0, 1, 0);
    q.setFromTo({0, 0, 0}, {1, 0, 0});
    expectQuat(q, 0, 0, 0, 1, 0);

    // The rotation carries u onto v for general directions, not only unit ones.
    for (const auto& [u, v] : {std::pair<Point3<float>, Point3<float>>{{2, 0, 0}, {0, 3, 0}},
                               {{1, 2, 3}, {-3, 0.5f, 1}},
                               {{1, 1, 0}, {-1, -0.9f, 0.2f}}}) {
        q.setFromTo(u, v);
        Matrix m;
        q.toMatrix(m);
        Point3<float> moved;
        m.transformPoint(u.normalized(), moved);
        const Point3<float> target = v.normalized();
        EXPECT_NEAR(moved.x, target.x, 1e-5f);
        EXPECT_NEAR(moved.y, target.y, 1e-5f);
        EXPECT_NEAR(moved.z, target.z, 1e-5f);
    }
}

TEST(Quaternation, ToEuler)
{
    struct Case {
        Quaternation q;
        double yaw, pitch, roll;
    };
    const Case cases[] = {
        {axisAngle(0, 1, 0, 0.7), 0.7, 0, 0},
        {axisAngle(1, 0, 0, -0.4), 0, -0.4, 0},
        {axisAngle(0, 0, 1, 1.2), 0, 0, 1.2},
    };
    for (const Case& c : cases) {
        double yaw = 9, pitch = 9, roll = 9;
        EXPECT_TRUE(c.q.toEuler(yaw, pitch, roll));
        EXPECT_NEAR(yaw, c.yaw, 1e-12);
        EXPECT_NEAR(pitch, c.pitch, 1e-12);
        EXPECT_NEAR(roll, c.roll, 1e-12);
    }

    // At the poles: yaw 30 degrees after a pitch of +-90 comes back as 30. (A quarter turn computed in
    // double lands a hair either side of the pole, so the quaternion is built a hair past it.)
    const double c = std::sqrt(0.5) * (1 + 1e-12);
    const double half = kPiDouble / 12;
    for (const double side : {1.0, -1.0}) {
        SCOPED_TRACE(side);
        double yaw = 0, pitch = 0, roll = 0;
        const Quaternation q{side * c * std::cos(half), c * std::sin(half), -side * c * std::sin(half),
                             c * std::cos(half)};
        EXPECT_FALSE(q.toEuler(yaw, pitch, roll));
        EXPECT_NEAR(pitch, side * kPiDouble / 2, 1e-9);
        EXPECT_NEAR(yaw, kPiDouble / 6, 1e-9);
        EXPECT_EQ(roll, 0);
    }

    // An incoming roll is the caller's: the yaw given back is the one that goes with it. A quarter turn
    // about x is yaw r with roll r at +90 degrees, and yaw -r with roll r at -90.
    double yaw = 0, pitch = 0, roll = 0.3;
    EXPECT_FALSE((Quaternation{0.75, 0, 0, 0.75}).toEuler(yaw, pitch, roll));
    EXPECT_NEAR(pitch, kPiDouble / 2, 1e-12);
    EXPECT_NEAR(yaw, 0.3, 1e-12);
    EXPECT_EQ(roll, 0);

    roll = 0.3;
    EXPECT_FALSE((Quaternation{-0.75, 0, 0, 0.75}).toEuler(yaw, pitch, roll));
    EXPECT_NEAR(pitch, -kPiDouble / 2, 1e-12);
    EXPECT_NEAR(yaw, -0.3, 1e-12);
    EXPECT_EQ(roll, 0);
}

TEST(RotationText, FormatsLikePercentG)
{
    EXPECT_EQ(text({0, 1, 0, 1.5708f}), L"0 1 0 1.5708");

    // Six significant digits and the exponent form of "%g".
    const float values[] = {1e-5f, 123456.7f, 1e6f, -0.000123456f, 3.14159265f, 0.1f, -0.0f};
    for (float v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g %g %g %g", v, 1.0, 0.0, static_cast<double>(v));
        const std::wstring got = text({v, 1, 0, v});
        EXPECT_EQ(got, std::wstring(expected, expected + std::char_traits<char>::length(expected)));
    }

    // The previous contents are replaced, long or short.
    GString s(L"a rather long text that sits on the heap already");
    ASSERT_TRUE((Rotation{1, 0, 0, 2}.toText(s)));
    EXPECT_TRUE(s.equalsText(L"1 0 0 2"));
    EXPECT_EQ(s.length(), 7);
}

TEST(RotationText, Parses)
{
    Rotation r{9, 9, 9, 9};
    EXPECT_TRUE(r.fromText(L"0 1 0 1.5708"));
    EXPECT_FLOAT_EQ(r.y, 1);
    EXPECT_FLOAT_EQ(r.angle, 1.5708f);

    EXPECT_TRUE(r.fromText(L"\t+1e-1\n-.5  2E2 0x1p1 trailing"));
    EXPECT_FLOAT_EQ(r.x, 0.1f);
    EXPECT_FLOAT_EQ(r.y, -0.5f);
    EXPECT_FLOAT_EQ(r.z, 200);
    EXPECT_FLOAT_EQ(r.angle, 2);

    // A short read keeps what was read before it.
    r.set(9, 9, 9, 9);
    EXPECT_FALSE(r.fromText(L"1 2 3"));
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.z, 3);
    EXPECT_EQ(r.angle, 9);

    r.set(9, 9, 9, 9);
    EXPECT_FALSE(r.fromText(L"1,5 2 3 4"));
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 9);

    EXPECT_FALSE(r.fromText(L"1 2 3 +-4"));
    EXPECT_FALSE(r.fromText(L""));
    EXPECT_FALSE(r.fromText(nullptr));

    // Out of the float range: infinity, like the C library.
    EXPECT_TRUE(r.fromText(L"1e39 -1e400 1e-50 0"));
    EXPECT_EQ(r.x, HUGE_VALF);
    EXPECT_EQ(r.y, -HUGE_VALF);
    EXPECT_EQ(r.z, 0);
}

TEST(RotationText, DecimalPointWhateverTheLocale)
{
    const DecimalCommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    ASSERT_STREQ(probe, "1,5");

    EXPECT_EQ(text({0, 1, 0, 1.5708f}), L"0 1 0 1.5708");
    Rotation r{};
    EXPECT_TRUE(r.fromText(L"0.5 0 1 0.25"));
    EXPECT_FLOAT_EQ(r.x, 0.5f);
    EXPECT_FLOAT_EQ(r.angle, 0.25f);
}
