#include "base/GNoise.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

constexpr int kB = 0x100;
constexpr int kBM = 0xff;
constexpr float kN = 4096.0f;
constexpr int kTableSize = kB + kB + 2;
constexpr int kOctaveWeights = 32;

struct NoiseTables {
    int p[kTableSize];
    float g1[kTableSize];
    Point3<float> g3[kTableSize];
};

NoiseTables gTables;
std::once_flag gTablesOnce;

float randomGradientValue()
{
    return float((std::rand() % (kB + kB)) - kB) / float(kB);
}

void buildTables()
{
    NoiseTables& t = gTables;
    int i = 0;
    for (; i < kB; ++i) {
        t.p[i] = i;
        t.g1[i] = randomGradientValue();
        Point3<float>& g = t.g3[i];
        g.x = randomGradientValue();
        g.y = randomGradientValue();
        g.z = randomGradientValue();
        g.normalize();
    }
    while (--i) {
        const int j = std::rand() % kB;
        std::swap(t.p[i], t.p[j]);
    }
    for (i = 0; i < kB + 2; ++i) {
        t.p[kB + i] = t.p[i];
        t.g1[kB + i] = t.g1[i];
        t.g3[kB + i] = t.g3[i];
    }
}

// Several sessions may ask for their first noise sample together; the tables are filled exactly once.
const NoiseTables& tables()
{
    std::call_once(gTablesOnce, buildTables);
    return gTables;
}

struct LatticeAxis {
    int b0, b1;
    float r0, r1;
};

LatticeAxis setup(float coordinate)
{
    const float t = coordinate + kN;
    const float whole = std::trunc(t);
    // Far-out or non-finite coordinates (deep fbm octaves) must not overflow the integer conversion;
    // only the lattice cell modulo 256 matters.
    int cell = 0;
    if (whole >= -2147483648.0f && whole < 2147483648.0f)
        cell = int(whole);
    else if (std::isfinite(whole))
        cell = int(std::fmod(whole, 256.0f));
    LatticeAxis a;
    a.b0 = cell & kBM;
    a.b1 = (a.b0 + 1) & kBM;
    a.r0 = t - whole;
    a.r1 = a.r0 - 1.0f;
    return a;
}

float sCurve(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

float lerp(float t, float a, float b)
{
    return a + t * (b - a);
}

float at3(const Point3<float>& q, float rx, float ry, float rz)
{
    return rx * q.x + ry * q.y + rz * q.z;
}

// Octave weights for the parameters of the last call on this thread; threads with different parameters
// keep their own tables instead of rebuilding a shared one under each other.
struct OctaveWeights {
    bool firstUse = true;
    float H = 0.0f;
    float lacunarity = 0.0f;
    float weight[kOctaveWeights + 1];

    const float* forParameters(float h, float lac)
    {
        if (firstUse || h != H || lac != lacunarity) {
            for (int k = 0; k < kOctaveWeights; ++k)
                weight[k] = std::pow(lac, -float(k) * h);
            // A count of exactly 32 reads no weight past the table; this slot keeps that read harmless.
            weight[kOctaveWeights] = 0.0f;
            firstUse = false;
            H = h;
            lacunarity = lac;
        }
        return weight;
    }
};

thread_local OctaveWeights tWeights;

}  // namespace

float noise1(float x)
{
    const NoiseTables& t = tables();
    const LatticeAxis a = setup(x);
    const float s = sCurve(a.r0);
    const float u = a.r0 * t.g1[t.p[a.b0]];
    const float v = a.r1 * t.g1[t.p[a.b1]];
    return lerp(s, u, v);
}

float gradientNoise3(const Point3<float>& point)
{
    const NoiseTables& t = tables();
    const LatticeAxis ax = setup(point.x);
    const LatticeAxis ay = setup(point.y);
    const LatticeAxis az = setup(point.z);

    const int i = t.p[ax.b0];
    const int j = t.p[ax.b1];
    const int b00 = t.p[i + ay.b0];
    const int b10 = t.p[j + ay.b0];
    const int b01 = t.p[i + ay.b1];
    const int b11 = t.p[j + ay.b1];

    const float sx = sCurve(ax.r0);
    const float sy = sCurve(ay.r0);
    const float sz = sCurve(az.r0);

    float u = at3(t.g3[b00 + az.b0], ax.r0, ay.r0, az.r0);
    float v = at3(t.g3[b10 + az.b0], ax.r1, ay.r0, az.r0);
    float a = lerp(sx, u, v);
    u = at3(t.g3[b01 + az.b0], ax.r0, ay.r1, az.r0);
    v = at3(t.g3[b11 + az.b0], ax.r1, ay.r1, az.r0);
    float b = lerp(sx, u, v);
    const float c = lerp(sy, a, b);

    u = at3(t.g3[b00 + az.b1], ax.r0, ay.r0, az.r1);
    v = at3(t.g3[b10 + az.b1], ax.r1, ay.r0, az.r1);
    a = lerp(sx, u, v);
    u = at3(t.g3[b01 + az.b1], ax.r0, ay.r1, az.r1);
    v = at3(t.g3[b11 + az.b1], ax.r1, ay.r1, az.r1);
    b = lerp(sx, u, v);
    const float d = lerp(sy, a, b);

    return lerp(sz, c, d);
}

float turbulence(const Point3<float>& point, float frequency)
{
    float t = 0.0f;
    // An infinite frequency would never halve below 1.
    if (!std::isfinite(frequency))
        return t;
    for (float f = frequency; f >= 1.0f; f *= 0.5f)
        t += std::fabs(gradientNoise3(point * f)) / f;
    return t;
}

float fbmNoise(const Point3<float>& point, float H, float lacunarity, float octaves)
{
    const float* weight = tWeights.forParameters(H, lacunarity);
    // Counts beyond the table would read past it; NaN counts as no octaves.
    float count = octaves;
    if (!(count > 0.0f))
        count = 0.0f;
    else if (count > float(kOctaveWeights))
        count = float(kOctaveWeights);

    const int n = int(count);
    Point3<float> p = point;
    float value = 0.0f;
    for (int k = 0; k < n; ++k) {
        value += std::fabs(gradientNoise3(p) * weight[k]);
        p *= lacunarity;
    }
    const float remainder = count - float(n);
    if (remainder != 0.0f)
        value += std::fabs(gradientNoise3(p) * remainder * weight[n]);
    return value;
}
