#include "base/Rotation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/Matrix.h"

namespace {

constexpr int32_t kTextUnits = 323;

bool isCSpace(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// Like strtof: overflow gives infinity, underflow zero or a denormal. [digits, end) is unsigned.
float outOfRangeFloat(const char* digits, const char* end, std::chars_format fmt)
{
    double d = 0.0;
    if (std::from_chars(digits, end, d, fmt).ec == std::errc())
        return d > std::numeric_limits<float>::max() ? HUGE_VALF : static_cast<float>(d);
    // Beyond the double range as well: a negative exponent means tiny, anything else huge.
    const char* markers = fmt == std::chars_format::hex ? "pP" : "eE";
    for (const char* q = digits; q < end; ++q) {
        if (*q == markers[0] || *q == markers[1])
            return q + 1 < end && q[1] == '-' ? 0.0f : HUGE_VALF;
    }
    return HUGE_VALF;
}

// Reads one number the way "%f" does, from the C locale's point of view: leading white space, an
// optional sign, decimal or hexadecimal digits, inf and nan. Advances text past what was read.
bool readFloat(const wchar_t*& text, float& value)
{
    const wchar_t* p = text;
    while (isCSpace(*p))
        ++p;

    // The number is ASCII; copy the candidate run so the standard parser can see it.
    char buf[256];
    int n = 0;
    while (n < static_cast<int>(sizeof(buf)) - 1 && p[n] > 0 && p[n] < 0x80 && !isCSpace(p[n])) {
        buf[n] = static_cast<char>(p[n]);
        ++n;
    }
    buf[n] = 0;

    const char* first = buf;
    const char* last = buf + n;
    bool negative = false;
    if (first < last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    std::chars_format fmt = std::chars_format::general;
    const char* digits = first;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        fmt = std::chars_format::hex;
        digits = first + 2;
    }
    if (digits < last && (*digits == '+' || *digits == '-'))
        return false;

    float v = 0.0f;
    auto [end, ec] = std::from_chars(digits, last, v, fmt);
    if (end == digits) {
        if (fmt != std::chars_format::hex)
            return false;
        // "0x" with no hex digits behind it reads as the number 0.
        v = 0.0f;
        end = first + 1;
    } else if (ec == std::errc::result_out_of_range) {
        v = outOfRangeFloat(digits, end, fmt);
    }
    value = negative ? -v : v;
    text = p + (end - buf);
    return true;
}

}  // namespace

Rotation& Rotation::setFromQuaternation(const Quaternation& q)
{
    q.toAxisAngle(x, y, z, angle);
    return *this;
}

bool Rotation::toText(GStringT<wchar_t>& out) const
{
    // std::to_chars with precision 6 formats as "%g" does in the C locale, independent of any locale
    // setting of the process or thread.
    char buf[kTextUnits + 1];
    char* p = buf;
    char* const end = buf + kTextUnits;
    const float values[4] = {x, y, z, angle};
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && p < end)
            *p++ = ' ';
        auto [next, ec] = std::to_chars(p, end, static_cast<double>(values[i]), std::chars_format::general, 6);
        if (ec != std::errc())
            break;
        p = next;
    }
    const int32_t count = static_cast<int32_t>(p - buf);
    wchar_t* dst = out.reserveBuffer(kTextUnits, false);
    for (int32_t i = 0; i < count; ++i)
        dst[i] = static_cast<unsigned char>(buf[i]);
    dst[count] = 0;
    out.setLength(-1);
    return count > 0;
}

bool Rotation::fromText(const wchar_t* text)
{
    if (text == nullptr)
        return false;
    float* const fields[4] = {&x, &y, &z, &angle};
    for (float* f : fields) {
        if (!readFloat(text, *f))
            return false;
    }
    return true;
}

Quaternation& Quaternation::setAxisAngle(double ax, double ay, double az, double angle)
{
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    const double half = angle / 2.0;
    if (len < 1e-10) {
        x = y = z = 0.0;
    } else {
        const double f = std::sin(half) / len;
        x = ax * f;
        y = ay * f;
        z = az * f;
    }
    w = std::cos(half);
    return *this;
}

void Quaternation::toAxisAngle(Point3<float>& axis, double& angle) const
{
    const double len = std::sqrt(x * x + y * y + z * z);
    angle = 2.0 * std::atan2(len, w);
    if (len >= 1e-10)
        axis.set(static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len));
    else
        axis.set(0.0f, 0.0f, 1.0f);
}

void Quaternation::toAxisAngle(float& ax, float& ay, float& az, float& angle) const
{
    Point3<float> axis;
    double a = 0.0;
    toAxisAngle(axis, a);
    ax = axis.x;
    ay = axis.y;
    az = axis.z;
    angle = static_cast<float>(a);
}

Quaternation& Quaternation::slerp(const Quaternation& q0, const Quaternation& q1, double t)
{
    double c = q0.dot(q1);
    bool flip = false;
    if (c < 0.0) {
        c = -c;
        flip = true;
    }
    double w0 = 0.0;
    double w1 = 0.0;
    if (1.0 - c < 9e-6) {
        w0 = 1.0 - t;
        w1 = t;
    } else {
        const double omega = std::acos(c);
        const double so = std::sin(omega);
        w0 = std::sin(omega - omega * t) / so;
        w1 = std::sin(omega * t) / so;
    }
    if (flip)
        w1 = -w1;
    const Quaternation a = q0;  // this may be q0 or q1
    const Quaternation b = q1;
    x = w0 * a.x + w1 * b.x;
    y = w0 * a.y + w1 * b.y;
    z = w0 * a.z + w1 * b.z;
    w = w0 * a.w + w1 * b.w;
    return *this;
}

void Quaternation::toMatrix(Matrix& out) const
{
    const double n = x * x + y * y + z * z + w * w;
    const double s = n > 0.0 ? 2.0 / n : 0.0;
    const double xs = x * s, ys = y * s, zs = z * s;
    const double wx = w * xs, wy = w * ys, wz = w * zs;
    const double xx = x * xs, xy = x * ys, xz = x * zs;
    const double yy = y * ys, yz = y * zs, zz = z * zs;
    auto row = [&out](int r, double a, double b, double c) {
        out.m[r][0] = static_cast<float>(a);
        out.m[r][1] = static_cast<float>(b);
        out.m[r][2] = static_cast<float>(c);
        out.m[r][3] = 0.0f;
    };
    row(0, 1.0 - (yy + zz), xy + wz, xz - wy);
    row(1, xy - wz, 1.0 - (xx + zz), yz + wx);
    row(2, xz + wy, yz - wx, 1.0 - (xx + yy));
    row(3, 0.0, 0.0, 0.0);
    out.m[3][3] = 1.0f;
}

Quaternation& Quaternation::fromMatrix(const Matrix& mat)
{
    auto m = [&mat](int r, int c) { return static_cast<double>(mat.m[r][c]); };
    const double trace = m(0, 0) + m(1, 1) + m(2, 2);
    if (trace > 0.0) {
        const double r = std::sqrt(trace + 1.0);
        const double f = 0.5 / r;
        w = r / 2.0;
        x = (m(1, 2) - m(2, 1)) * f;
        y = (m(2, 0) - m(0, 2)) * f;
        z = (m(0, 1) - m(1, 0)) * f;
        return *this;
    }
    int i = 0;
    if (m(1, 1) > m(0, 0))
        i = 1;
    if (m(2, 2) > m(i, i))
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const double r = std::sqrt(m(i, i) - (m(j, j) + m(k, k)) + 1.0);
    const double f = 0.5 / r;
    double* const q[3] = {&x, &y, &z};
    *q[i] = r / 2.0;
    w = (m(j, k) - m(k, j)) * f;
    *q[j] = (m(j, i) + m(i, j)) * f;
    *q[k] = (m(k, i) + m(i, k)) * f;
    return *this;
}

Quaternation& Quaternation::setFromTo(const Point3<float>& from, const Point3<float>& to)
{
    const Point3<float> u = from.normalized();
    const Point3<float> v = to.normalized();
    const Point3<float> c = u.cross(v);
    const double s = std::min(static_cast<double>(c.length()), 1.0);
    double a = std::asin(s);
    if (u.dot(v) < 0.0f)
        a = std::numbers::pi - a;
    const double b = std::numbers::pi - a;

    if (a < 1e-10) {
        x = y = z = 0.0;
        w = 1.0;
        return *this;
    }
    if (b < 1e-10) {
        // Opposite directions: any axis normal to u will do; prefer one in the y-z plane.
        const double yz = static_cast<double>(u.y) * u.y + static_cast<double>(u.z) * u.z;
        if (yz >= 1e-10)
            return setAxisAngle(0.0, u.z, -u.y, a);
        return setAxisAngle(0.0, 0.0, 1.0, a);
    }
    return setAxisAngle(c.x, c.y, c.z, a);
}

bool Quaternation::toEuler(double& yaw, double& pitch, double& roll) const
{
    const double d = x * w - y * z;
    if (d >= 0.5)
        pitch = std::numbers::pi / 2.0;
    else if (d <= -0.5)
        pitch = -std::numbers::pi / 2.0;
    else
        pitch = std::asin(2.0 * d);

    // At a pole the rotation is a turn about y after the pitch: atan2 gives it as -turn at +90 degrees and
    // as +turn at -90 degrees, and the roll about z turns the other way about y at +90 than at -90.
    if (d <= -0.5) {
        yaw = std::atan2(z * w - y * x, 0.5 - y * y - z * z) - roll;
        roll = 0.0;
        return false;
    }
    if (d >= 0.5) {
        yaw = roll - std::atan2(z * w - y * x, 0.5 - y * y - z * z);
        roll = 0.0;
        return false;
    }
    yaw = std::atan2(z * x + y * w, 0.5 - x * x - y * y);
    roll = std::atan2(y * x + z * w, 0.5 - x * x - z * z);
    return true;
}
