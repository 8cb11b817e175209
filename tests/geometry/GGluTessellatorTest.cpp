#include "geometry/GGluTessellator.h"
#include "geometry/GTessCombiner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

Array<int> intArray(std::initializer_list<int> values)
{
    Array<int> a;
    for (int v : values)
        a.append(v);
    return a;
}

PointArray pointArray(std::initializer_list<Point3<float>> values)
{
    PointArray a;
    for (const Point3<float>& p : values)
        a.append(p);
    return a;
}

std::vector<int> toVector(const Array<int>& a)
{
    return std::vector<int>(a.begin(), a.end());
}

// Signed area of a triangle of the xy plane (positive when counter-clockwise).
double signedArea(const PointArray& points, int a, int b, int c)
{
    const Point3<float>& p = points[a];
    const Point3<float>& q = points[b];
    const Point3<float>& r = points[c];
    return 0.5 * (double(q.x - p.x) * (r.y - p.y) - double(q.y - p.y) * (r.x - p.x));
}

// Every triangle is a 3-count entry wound counter-clockwise in the xy plane (the tessellator may report
// flat ones); answers their total area.
double checkTrianglesAndSumArea(const Array<int>& triangles, const PointArray& points)
{
    EXPECT_EQ(triangles.getCount() % 4, 0);
    double area = 0.0;
    for (int32_t i = 0; i + 3 < triangles.getCount(); i += 4) {
        EXPECT_EQ(triangles[i], 3);
        const double a = signedArea(points, triangles[i + 1], triangles[i + 2], triangles[i + 3]);
        EXPECT_GE(a, 0.0) << "triangle " << i / 4 << " is clockwise";
        area += a;
    }
    return area;
}

struct CountingCombiner final : GTessCombiner {
    explicit CountingCombiner(PointArray& points) : points(points) {}
    int32_t combineVertex(const double position[3], const int32_t*, const float*) override
    {
        ++calls;
        points.append(Point3<float>{float(position[0]), float(position[1]), float(position[2])});
        return points.getCount() - 1;
    }
    PointArray& points;
    int calls = 0;
};

// A 4 x 4 square, counter-clockwise, then its 2 x 2 middle wound the other way.
PointArray squareWithHolePoints()
{
    return pointArray({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}});
}

}  // namespace

TEST(GGluTessellator, SquareWithSquareHoleGivesEightTrianglesOfFaceZero)
{
    ASSERT_TRUE(gluLoad());
    PointArray points = squareWithHolePoints();
    const Array<int> faces = intArray({4, 0, 1, 2, 3, -4, 4, 5, 6, 7});
    Array<int> triangles;
    Array<int> faceMap;
    EXPECT_EQ(tessellateFacesGuarded(faces, points, nullptr, triangles, &faceMap, nullptr), -1);
    ASSERT_EQ(triangles.getCount(), 8 * 4);
    EXPECT_EQ(toVector(faceMap), std::vector<int>(8, 0));
    EXPECT_NEAR(checkTrianglesAndSumArea(triangles, points), 16.0 - 4.0, 1e-9);
    EXPECT_EQ(points.getCount(), 8) << "no vertex was added";
}

TEST(GGluTessellator, ConcaveLShapeIsCoveredExactly)
{
    PointArray points = pointArray({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}});
    Array<int> triangles;
    Array<int> faceMap;
    tessellateFacesGuarded(intArray({6, 0, 1, 2, 3, 4, 5}), points, nullptr, triangles, &faceMap, nullptr);
    ASSERT_EQ(triangles.getCount(), 4 * 4);
    EXPECT_NEAR(checkTrianglesAndSumArea(triangles, points), 3.0, 1e-9);
    // A triangle over the notch would have its centroid in the missing quarter.
    for (int32_t i = 0; i < triangles.getCount(); i += 4) {
        float cx = 0, cy = 0;
        for (int k = 1; k <= 3; ++k) {
            cx += points[triangles[i + k]].x / 3;
            cy += points[triangles[i + k]].y / 3;
        }
        EXPECT_FALSE(cx > 1 && cy > 1) << "triangle " << i / 4 << " lies in the notch";
    }
}

TEST(GGluTessellator, FaceMapCountsEveryOuterFace)
{
    // A segment, an empty face, a square with a hole, a hole after the segment's skipped polygon (ignored),
    // then a triangle: outer faces 0, 1, 2 and 3.
    PointArray points = squareWithHolePoints();
    points.append(Point3<float>{10, 0, 0});
    points.append(Point3<float>{11, 0, 0});
    points.append(Point3<float>{10, 1, 0});
    const Array<int> faces = intArray({2, 0, 1, -3, 8, 9, 10, 0, 4, 0, 1, 2, 3, -4, 4, 5, 6, 7, 3, 8, 9, 10});
    Array<int> triangles;
    Array<int> faceMap;
    tessellateFacesGuarded(faces, points, nullptr, triangles, &faceMap, nullptr);
    std::vector<int> expected(8, 2);
    expected.push_back(3);
    EXPECT_EQ(toVector(faceMap), expected);
    EXPECT_NEAR(checkTrianglesAndSumArea(triangles, points), 12.0 + 0.5, 1e-9);
}

TEST(GGluTessellator, RemapPicksThePointsAndTrianglesKeepFaceListIndexes)
{
    // Face-list index i stands for point remap[i].
    PointArray points = pointArray({{1, 1, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    const Array<int> remap = intArray({1, 3, 0, 2});
    Array<int> triangles;
    tessellateFacesGuarded(intArray({4, 0, 1, 2, 3}), points, &remap, triangles, nullptr, nullptr);
    ASSERT_EQ(triangles.getCount(), 2 * 4);
    PointArray remapped;
    for (int i = 0; i < 4; ++i)
        remapped.append(points[remap[i]]);
    EXPECT_NEAR(checkTrianglesAndSumArea(triangles, remapped), 1.0, 1e-9);
}

TEST(GGluTessellator, OnlyAPointEqualToTheOneBeforeItIsSkipped)
{
    struct Case {
        const char* name;
        std::vector<int> faces;
        int combines;
    };
    // Index 4 is a second vertex at the position of vertex 1.
    const Case cases[] = {
        {"same index twice", {5, 0, 1, 1, 2, 3}, 0},
        {"same position twice", {5, 0, 1, 4, 2, 3}, 0},
        // The closing repeat reaches the tessellator, which merges it with the first point.
        {"last repeats first", {5, 0, 1, 2, 3, 0}, 1},
    };
    for (const Case& c : cases) {
        PointArray points = pointArray({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}});
        CountingCombiner combiner(points);
        Array<int> faces;
        faces.appendItems(int32_t(c.faces.size()), c.faces.data());
        Array<int> triangles;
        tessellateFacesGuarded(faces, points, nullptr, triangles, nullptr, &combiner);
        EXPECT_EQ(combiner.calls, c.combines) << c.name;
        EXPECT_NEAR(checkTrianglesAndSumArea(triangles, points), 1.0, 1e-9) << c.name;
    }
}

TEST(GGluTessellator, BadIndexesAndPointsAreNotPassedOn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PointArray points = pointArray({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {nan, 0, 0}});
    Array<int> triangles;
    Array<int> faceMap;
    // Out of range both ways, a point that is not finite, and a count running past the end of the list.
    tessellateFacesGuarded(intArray({7, 0, -5, 1, 99, 2, 4, 3}), points, nullptr, triangles, &faceMap, nullptr);
    EXPECT_EQ(toVector(faceMap), std::vector<int>(2, 0));
    EXPECT_NEAR(checkTrianglesAndSumArea(triangles, points), 1.0, 1e-9);

    const Array<int> shortRemap = intArray({0, 1});
    tessellateFacesGuarded(intArray({4, 0, 1, 2, 3}), points, &shortRemap, triangles, &faceMap, nullptr);
    EXPECT_EQ(triangles.getCount(), 0);
    EXPECT_EQ(faceMap.getCount(), 0);
}

TEST(GGluTessellator, WithoutACombinerTheNewVertexGoesToThePoints)
{
    PointArray points = pointArray({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}});
    Array<int> triangles;
    tessellateFacesGuarded(intArray({4, 0, 1, 2, 3}), points, nullptr, triangles, nullptr, nullptr);
    ASSERT_EQ(points.getCount(), 5);
    EXPECT_NEAR(points[4].x, 1.0f, 1e-6);
    EXPECT_EQ(triangles.getCount(), 2 * 4);
}

TEST(GGluTessellator, MissingLibraryTessellatesNothing)
{
    struct Case {
        const char* library;
        const char* why;
    };
    const Case cases[] = {
        {"missing-glu.dll", "no such library"},
        {"libm.so.6", "a library without the entry points"},
    };
    for (const Case& c : cases) {
        GGluTessellator tessellator(c.library);
        EXPECT_FALSE(tessellator.gluLoad()) << c.why;
        EXPECT_FALSE(tessellator.isAvailable()) << c.why;
        PointArray points = squareWithHolePoints();
        Array<int> triangles = intArray({3, 0, 1, 2});
        Array<int> faceMap = intArray({0});
        EXPECT_EQ(tessellator.tessellateFacesGuarded(intArray({4, 0, 1, 2, 3, -4, 4, 5, 6, 7}), points, nullptr,
                                                     triangles, &faceMap, nullptr),
                  -1);
        EXPECT_EQ(triangles.getCount(), 0) << c.why;
        EXPECT_EQ(faceMap.getCount(), 0) << c.why;
        EXPECT_EQ(tessellator.tessellateFaces(intArray({3, 0, 1, 2}), points, nullptr, triangles, nullptr,
                                              nullptr),
                  0);
        EXPECT_EQ(triangles.getCount(), 0) << c.why;
    }
}

TEST(GGluTessellator, OwnInstanceWorksBesideTheSharedOne)
{
    GGluTessellator tessellator;
    ASSERT_TRUE(tessellator.gluLoad());
    PointArray points = squareWithHolePoints();
    Array<int> triangles;
    tessellator.tessellateFacesGuarded(intArray({4, 0, 1, 2, 3, -4, 4, 5, 6, 7}), points, nullptr, triangles,
                                       nullptr, nullptr);
    EXPECT_EQ(triangles.getCount(), 8 * 4);
}

TEST(GGluTessellator, ConcurrentCallersEachGetTheirOwnResult)
{
    // Sessions tessellate at once; each thread checks its own shapes.
    auto work = [](int seed, bool& ok) {
        ok = true;
        for (int round = 0; round < 50; ++round) {
            const float s = float(1 + (seed + round) % 5);
            PointArray points = pointArray({{0, 0, 0}, {4 * s, 0, 0}, {4 * s, 4 * s, 0}, {0, 4 * s, 0},
                                            {s, s, 0}, {s, 3 * s, 0}, {3 * s, 3 * s, 0}, {3 * s, s, 0}});
            Array<int> triangles;
            Array<int> faceMap;
            tessellateFacesGuarded(intArray({3, 0, 1, 2, 4, 0, 1, 2, 3, -4, 4, 5, 6, 7}), points, nullptr,
                                   triangles, &faceMap, nullptr);
            double area = 0;
            for (int32_t i = 0; i + 3 < triangles.getCount(); i += 4)
                area += signedArea(points, triangles[i + 1], triangles[i + 2], triangles[i + 3]);
            const std::vector<int> expectedMap = {0, 1, 1, 1, 1, 1, 1, 1, 1};
            if (toVector(faceMap) != expectedMap || std::fabs(area - (8 + 12) * s * s) > 1e-6)
                ok = false;
        }
    };
    constexpr int kThreads = 4;
    bool ok[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t, std::ref(ok[t]));
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(ok[t]) << "thread " << t;
}

TEST(GGluTessellator, OneCallerDoesNotHoldUpAnother)
{
    // The first caller stops inside its tessellation until the second one has finished its own.
    std::mutex mutex;
    std::condition_variable changed;
    bool firstInside = false;
    bool secondDone = false;
    bool firstSawSecondDone = false;

    struct WaitingCombiner final : GTessCombiner {
        std::function<void()> wait;
        PointArray* points = nullptr;
        int32_t combineVertex(const double position[3], const int32_t*, const float*) override
        {
            wait();
            points->append(Point3<float>{float(position[0]), float(position[1]), float(position[2])});
            return points->getCount() - 1;
        }
    };

    std::thread first([&] {
        PointArray points = pointArray({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}});
        WaitingCombiner combiner;
        combiner.points = &points;
        combiner.wait = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            firstInside = true;
            changed.notify_all();
            // Bounded, so that a caller that does wait for the first one fails instead of hanging.
            firstSawSecondDone = changed.wait_for(lock, std::chrono::seconds(20), [&] { return secondDone; });
        };
        Array<int> triangles;
        tessellateFacesGuarded(intArray({4, 0, 1, 2, 3}), points, nullptr, triangles, nullptr, &combiner);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return firstInside; });
    }
    PointArray points = squareWithHolePoints();
    Array<int> triangles;
    tessellateFacesGuarded(intArray({4, 0, 1, 2, 3, -4, 4, 5, 6, 7}), points, nullptr, triangles, nullptr, nullptr);
    EXPECT_EQ(triangles.getCount(), 8 * 4);
    {
        std::lock_guard<std::mutex> lock(mutex);
        secondDone = true;
    }
    changed.notify_all();
    first.join();
    EXPECT_TRUE(firstSawSecondDone);
}

// A stop request seen between polygons leaves both outputs empty; without it every L shape is cut.
TEST(GGluTessellator, AStopRequestLeavesNothing)
{
    ASSERT_TRUE(gluLoad());
    PointArray points = pointArray({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}});
    constexpr int kShapes = 2000;
    Array<int> faces;
    for (int shape = 0; shape < kShapes; ++shape)
        faces.appendItems(7, intArray({6, 0, 1, 2, 3, 4, 5}).data());
    Array<int> triangles;
    Array<int> faceMap;
    std::atomic<bool> stop{false};
    tessellateFacesGuarded(faces, points, nullptr, triangles, &faceMap, nullptr, &stop);
    EXPECT_EQ(triangles.getCount(), kShapes * 4 * 4);
    EXPECT_EQ(faceMap.getCount(), kShapes * 4);

    stop = true;
    tessellateFacesGuarded(faces, points, nullptr, triangles, &faceMap, nullptr, &stop);
    EXPECT_EQ(triangles.getCount(), 0);
    EXPECT_EQ(faceMap.getCount(), 0);
}
