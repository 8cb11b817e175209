#include "base/GNoise.h"

#include <gtest/gtest.h>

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

TEST(GNoiseTest, TurbulenceSumsHalvingFrequencies)
{
    const Point3<float> p = pt(0.31f, 0.77f, 0.13f);
    EXPECT_EQ(turbulence(p, 0.99f), 0.0f);
    EXPECT_EQ(turbulence(p, std::numeric_limits<float>::infinity()), 0.0f);

    const float expected = std::fabs(gradientNoise3(p * 4.0f)) / 4.0f + std::fabs(gradientNoise3(p * 2.0f)) / 2.0f +
                           std::fabs(gradientNoise3(p));
    EXPECT_FLOAT_EQ(turbulence(p, 4.0f), expected);
    EXPECT_GT(turbulence(p, 4.0f), 0.0f);
}

float octave(const Point3<float>& p, float H, float lacunarity, int k)
{
    return std::fabs(gradientNoise3(p * std::pow(lacunarity, float(k))) * std::pow(lacunarity, -float(k) * H));
}

TEST(GNoiseTest, FbmAddsWeightedOctavesAndAFraction)
{
    const Point3<float> p = pt(0.41f, 0.23f, 0.67f);
    const float two = octave(p, 0.8f, 2.0f, 0) + octave(p, 0.8f, 2.0f, 1);
    EXPECT_FLOAT_EQ(fbmNoise(p, 0.8f, 2.0f, 2.0f), two);
    EXPECT_FLOAT_EQ(fbmNoise(p, 0.8f, 2.0f, 2.5f), two + 0.5f * octave(p, 0.8f, 2.0f, 2));
    EXPECT_EQ(fbmNoise(p, 0.8f, 2.0f, 0.0f), 0.0f);
    EXPECT_EQ(fbmNoise(p, 0.8f, 2.0f, -3.0f), 0.0f);

    // Changing the parameters rebuilds the weights.
    EXPECT_FLOAT_EQ(fbmNoise(p, 0.3f, 3.0f, 2.0f), octave(p, 0.3f, 3.0f, 0) + octave(p, 0.3f, 3.0f, 1));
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
