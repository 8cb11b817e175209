#include "base/GNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

Point3<float> pt(float x, float y, float z)
{
    return {x, y, z};
}

const Point3<float> kSamples[] = {
    {0.3f, 0.7f, 0.1f}, {1.25f, -2.5f, 3.75f}, {-7.1f, 4.4f, 0.9f}, {12.6f, 0.05f, -3.3f}, {100.5f, 200.25f, 50.125f},
};

// Runs first in this file so that, when nothing earlier in the binary sampled noise, the threads race
// into the table set-up together; every thread must then see the same tables as later calls.
TEST(GNoiseTest, ConcurrentFirstCallsSeeOneSetOfTables)
{
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<std::vector<float>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (const Point3<float>& p : kSamples)
                seen[i].push_back(gradientNoise3(p));
            seen[i].push_back(noise1(0.37f));
        });
    }
    for (std::thread& t : threads)
        t.join();

    std::vector<float> expected;
    for (const Point3<float>& p : kSamples)
        expected.push_back(gradientNoise3(p));
    expected.push_back(noise1(0.37f));
    for (const std::vector<float>& values : seen)
        EXPECT_EQ(values, expected);
}

TEST(GNoiseTest, ZeroAtLatticePointsAndBoundedElsewhere)
{
    const Point3<float> lattice[] = {pt(0, 0, 0), pt(1, 2, 3), pt(-5, 17, -300), pt(255, 256, 257), pt(-4095, 0, 4095)};
    for (const Point3<float>& p : lattice)
        EXPECT_EQ(gradientNoise3(p), 0.0f) << p.x << ' ' << p.y << ' ' << p.z;
    for (float x : {0.0f, 3.0f, -12.0f, 511.0f})
        EXPECT_EQ(noise1(x), 0.0f) << x;

    bool anyNonZero = false;
    for (int i = 0; i < 200; ++i) {
        const float v = gradientNoise3(pt(i * 0.137f, i * 0.291f - 9.0f, i * 0.053f + 0.5f));
        EXPECT_LE(std::fabs(v), 1.5f);
        anyNonZero = anyNonZero || v != 0.0f;
    }
    EXPECT_TRUE(anyNonZero);
}

TEST(GNoiseTest, FarCoordinatesStayDefined)
{
    // Coordinates past the integer range (deep octaves) must not overflow the lattice index.
    for (float c : {3.0e9f, -3.0e9f, 1.0e30f, std::numeric_limits<float>::infinity()}) {
        const float v = gradientNoise3(pt(c, 0.5f, 0.25f));
        EXPECT_TRUE(std::isnan(v) || std::fabs(v) <= 1.5f) << c;
        (void)noise1(c);
    }
    EXPECT_GE(fbmNoise(pt(0.3f, 0.2f, 0.1f), 0.5f, 4.0f, 32.0f), 0.0f);
}

// Generous bound on |gradientNoise3|; also used by the bounds of the sums below.
constexpr float kNoiseBound = 1.5f;

// Points off the lattice, where the noise is in general not zero.
std::vector<Point3<float>> offLattice()
{
    std::vector<Point3<float>> points;
    for (int i = 0; i < 60; ++i)
        points.push_back(pt(i * 0.173f + 0.05f, i * 0.311f - 7.3f, i * 0.097f + 0.41f));
    return points;
}

TEST(GNoiseTest, TurbulenceWithoutAnOctaveIsZero)
{
    const float none[] = {0.99f, 0.0f, -4.0f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
    for (float frequency : none)
        EXPECT_EQ(turbulence(pt(0.31f, 0.77f, 0.13f), frequency), 0.0f) << frequency;
}

TEST(GNoiseTest, TurbulenceIsBoundedAndEachDoublingAddsOneSmallerOctave)
{
    bool anyNonZero = false;
    for (const Point3<float>& p : offLattice()) {
        // One octave at frequency 1 is the absolute noise itself.
        EXPECT_EQ(turbulence(p, 1.0f), std::fabs(gradientNoise3(p)));
        for (float f = 1.0f; f <= 64.0f; f *= 2.0f) {
            const float t = turbulence(p, f);
            const float doubled = turbulence(p, 2.0f * f);
            EXPECT_GE(t, 0.0f);
            // Octave weights 1/f, 2/f, ..., 1 sum to less than 2.
            EXPECT_LE(doubled, 2.0f * kNoiseBound);
            EXPECT_GE(doubled, t) << f;
            EXPECT_LE(doubled - t, kNoiseBound / (2.0f * f) * 1.001f) << f;
            anyNonZero = anyNonZero || t > 0.0f;
        }
    }
    EXPECT_TRUE(anyNonZero);
}

TEST(GNoiseTest, SumsAreRepeatableAndChangeLittleOverASmallStep)
{
    const Point3<float> step = pt(1e-4f, 1e-4f, 1e-4f);
    float lowest = std::numeric_limits<float>::infinity();
    float highest = 0.0f;
    for (const Point3<float>& p : offLattice()) {
        const float t = turbulence(p, 16.0f);
        const float f = fbmNoise(p, 0.8f, 2.0f, 6.0f);
        EXPECT_EQ(turbulence(p, 16.0f), t);
        EXPECT_EQ(fbmNoise(p, 0.8f, 2.0f, 6.0f), f);
        EXPECT_NEAR(turbulence(p + step, 16.0f), t, 0.01f);
        EXPECT_NEAR(fbmNoise(p + step, 0.8f, 2.0f, 6.0f), f, 0.01f);
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
    }
    // Far apart, the values differ.
    EXPECT_GT(highest - lowest, 0.05f);
}

TEST(GNoiseTest, FbmWithoutOctavesIsZeroAndOneOctaveIsTheAbsoluteNoise)
{
    for (const Point3<float>& p : offLattice()) {
        for (float octaves : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
            EXPECT_EQ(fbmNoise(p, 0.8f, 2.0f, octaves), 0.0f) << octaves;
        EXPECT_EQ(fbmNoise(p, 0.8f, 2.0f, 1.0f), std::fabs(gradientNoise3(p)));
        EXPECT_EQ(fbmNoise(p, 0.3f, 3.0f, 1.0f), std::fabs(gradientNoise3(p)));
    }
}

TEST(GNoiseTest, FbmGrowsWithTheOctavesAndAFractionAddsThatPartOfTheNext)
{
    for (const Point3<float>& p : offLattice()) {
        float previous = 0.0f;
        for (int k = 1; k <= 8; ++k) {
            const float whole = fbmNoise(p, 0.8f, 2.0f, float(k));
            EXPECT_GE(whole, previous) << k;
            for (float part : {0.25f, 0.5f, 0.75f}) {
                const float between = fbmNoise(p, 0.8f, 2.0f, float(k - 1) + part);
                EXPECT_GE(between, previous);
                EXPECT_LE(between, whole);
                EXPECT_NEAR(between, previous + part * (whole - previous), 1e-6f) << k << " " << part;
            }
            previous = whole;
        }
        // With H > 0 the octave weights fall geometrically, so the sum stays below the series' limit.
        EXPECT_LE(fbmNoise(p, 0.8f, 2.0f, 32.0f), kNoiseBound / (1.0f - std::pow(2.0f, -0.8f)));
    }
}

TEST(GNoiseTest, FbmRougherParametersWeighHigherOctavesMore)
{
    bool anyStrict = false;
    for (const Point3<float>& p : offLattice()) {
        const float smooth = fbmNoise(p, 0.8f, 2.0f, 4.0f);
        const float rough = fbmNoise(p, 0.3f, 2.0f, 4.0f);
        EXPECT_LE(smooth, rough);
        anyStrict = anyStrict || smooth < rough;
        // Going back to the first parameters gives the first answer again.
        EXPECT_EQ(fbmNoise(p, 0.8f, 2.0f, 4.0f), smooth);
    }
    EXPECT_TRUE(anyStrict);
}

TEST(GNoiseTest, FbmCountsOctavesAboveTheTableAs32)
{
    const Point3<float> p = pt(0.41f, 0.23f, 0.67f);
    const float at32 = fbmNoise(p, 0.25f, 1.5f, 32.0f);
    EXPECT_GT(at32, fbmNoise(p, 0.25f, 1.5f, 31.0f));
    for (float octaves : {32.5f, 33.0f, 40.0f, 1.0e9f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(fbmNoise(p, 0.25f, 1.5f, octaves), at32) << octaves;
}

TEST(GNoiseTest, ConcurrentFbmWithDifferentParametersAgreesWithSerialResults)
{
    struct Params {
        float H, lacunarity, octaves;
    };
    const Params params[] = {{0.5f, 2.0f, 6.5f}, {0.9f, 3.0f, 5.0f}, {0.2f, 1.7f, 8.25f}, {1.0f, 2.5f, 4.0f}};
    constexpr int kParams = 4;
    std::vector<float> serial;
    for (const Params& q : params)
        serial.push_back(fbmNoise(kSamples[1], q.H, q.lacunarity, q.octaves));

    std::barrier start(kParams);
    std::vector<int> mismatches(kParams, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kParams; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (int round = 0; round < 2000; ++round) {
                const Params& q = params[(i + round) % kParams];
                if (fbmNoise(kSamples[1], q.H, q.lacunarity, q.octaves) != serial[(i + round) % kParams])
                    ++mismatches[i];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

}  // namespace
