#include "geometry/GSphereSubdiv.h"

#include "ShellTestSupport.h"
#include "geometry/GStripBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

std::vector<int> strips(const std::vector<int>& faces)
{
    Array<int> out;
    int32_t count = -7;
    EXPECT_EQ(buildTriangleStrips(int32_t(faces.size()), faces.data(), count, out), 0);
    EXPECT_EQ(count, out.getCount());
    return std::vector<int>(out.begin(), out.end());
}

// A triangle with its face, rotated so that its smallest vertex comes first (winding kept).
using FaceTriangle = std::array<int, 4>;

FaceTriangle canonical(int a, int b, int c, int face)
{
    while (a > b || a > c) {
        const int t = a;
        a = b;
        b = c;
        c = t;
    }
    return {a, b, c, face};
}

// The triangles a strip list draws, as a renderer reads it; fails on a malformed list.
std::multiset<FaceTriangle> decode(const std::vector<int>& list, int* stripCount = nullptr)
{
    std::multiset<FaceTriangle> triangles;
    size_t i = 0;
    int count = 0;
    while (i < list.size() && list[i] == kStripBegin) {
        ++count;
        ++i;
        EXPECT_LE(i + 4, list.size());
        if (i + 4 > list.size())
            return triangles;
        std::vector<int> v = {list[i], list[i + 1]};
        i += 2;
        int k = 0;
        while (i + 1 < list.size() && list[i] >= 0) {
            const int face = list[i];
            v.push_back(list[i + 1]);
            i += 2;
            const int a = v[k], b = v[k + 1], c = v[k + 2];
            triangles.insert(k % 2 == 0 ? canonical(a, b, c, face) : canonical(b, a, c, face));
            ++k;
        }
    }
    EXPECT_EQ(i + 1, list.size()) << "the list ends with one end marker";
    if (i < list.size()) {
        EXPECT_EQ(list[i], kStripListEnd);
    }
    if (stripCount)
        *stripCount = count;
    return triangles;
}

// The fan triangles of a face list, each with its outer face.
std::multiset<FaceTriangle> fanTriangles(const std::vector<int>& faces)
{
    std::multiset<FaceTriangle> triangles;
    int face = -1;
    for (size_t i = 0; i < faces.size();) {
        const int n = faces[i++];
        if (n >= 0)
            ++face;
        const int m = std::abs(n);
        for (int k = 1; k + 1 < m; ++k)
            triangles.insert(canonical(faces[i], faces[i + k], faces[i + k + 1], face));
        i += m;
    }
    return triangles;
}

std::vector<int> gridFaces(int columns, int rows)
{
    std::vector<int> faces;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int v = r * (columns + 1) + c;
            faces.insert(faces.end(), {4, v, v + 1, v + columns + 2, v + columns + 1});
        }
    }
    return faces;
}

std::vector<int> sphereFaces(int level)
{
    shelltest::Held<GSphereSubdiv> sphere(Point3<float>{0, 0, 0}, 1.0f, level);
    const Array<int>& faces = sphere->meshFaces();
    return std::vector<int>(faces.begin(), faces.end());
}

}  // namespace

TEST(GStripBuilder, SmallCases)
{
    struct Case {
        const char* name;
        std::vector<int> faces;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"single triangle", {3, 4, 5, 6}, {-12, 4, 5, 0, 6, -1}},
        {"quad: one strip of both fan triangles", {4, 0, 1, 2, 3}, {-12, 3, 0, 0, 2, 0, 1, -1}},
        {"fan of three: a strip of two, then one", {5, 0, 1, 2, 3, 4}, {-12, 4, 0, 0, 3, 0, 2, -12, 0, 1, 0, 2, -1}},
        {"repeated vertex loses its flat triangle", {4, 0, 0, 1, 2}, {-12, 0, 1, 0, 2, -1}},
        {"duplicate triangles keep the later face", {3, 0, 1, 2, 3, 2, 0, 1}, {-12, 2, 0, 1, 1, -1}},
        {"holes carry their outer face", {2, 7, 8, 3, 0, 1, 2, -3, 3, 4, 5},
         {-12, 0, 1, 1, 2, -12, 3, 4, 1, 5, -1}},
        {"empty list", {}, {-1}},
        {"a leading hole has no face", {-3, 0, 1, 2}, {-1}},
        {"a count past the end takes what is there", {6, 0, 1, 2}, {-12, 0, 1, 0, 2, -1}},
        {"the most negative count", {INT32_MIN, 0, 1, 2}, {-1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strips(c.faces), c.expected) << c.name;
}

TEST(GStripBuilder, StripsDrawEveryTriangleOnceWithItsWinding)
{
    struct Case {
        const char* name;
        std::vector<int> faces;
    };
    std::vector<int> mixed = gridFaces(3, 2);
    mixed.insert(mixed.end(), {5, 20, 21, 22, 23, 24, 3, 24, 23, 25, -4, 30, 31, 32, 33});
    const Case cases[] = {
        {"grid of quads", gridFaces(7, 5)},
        {"closed sphere", sphereFaces(2)},
        {"mixed faces and a hole", mixed},
    };
    for (const Case& c : cases) {
        int stripCount = 0;
        const std::multiset<FaceTriangle> drawn = decode(strips(c.faces), &stripCount);
        const std::multiset<FaceTriangle> expected = fanTriangles(c.faces);
        EXPECT_EQ(drawn, expected) << c.name;
        EXPECT_LT(stripCount, int(expected.size())) << c.name << ": triangles are grouped";
    }
}

TEST(GStripBuilder, VertexIndexesBeyondAnyTableSizeStayExact)
{
    const std::vector<int> faces = {4, 70000, 9991, 0, 19982};
    EXPECT_EQ(decode(strips(faces)), fanTriangles(faces));
}

TEST(GStripBuilder, CallbacksSeeCountsVerticesAndStrips)
{
    struct Recorder final : GStripBuilder::Callbacks {
        void begin(int32_t v, int32_t t) override
        {
            vertices = v;
            triangles = t;
        }
        void end() override { ++ends; }
        void vertexNotice(int32_t id, int32_t vertex) override { noticed[id] = vertex; }
        void faceIndex(int32_t) override {}
        void stripBegin() override { ++open; }
        void stripEnd() override { ++closed; }
        void emitVertex(int32_t) override {}
        int vertices = 0, triangles = 0, ends = 0, open = 0, closed = 0;
        std::map<int, int> noticed;
    } recorder;
    GStripBuilder builder(recorder);
    const std::vector<int> faces = {5, 0, 1, 2, 3, 4, 3, 0, 0, 1};
    builder.build(int32_t(faces.size()), faces.data());
    EXPECT_EQ(recorder.vertices, 5);
    EXPECT_EQ(recorder.triangles, 4) << "counted before the flat triangle is dropped";
    EXPECT_EQ(recorder.ends, 1);
    EXPECT_EQ(recorder.open, 2);
    EXPECT_EQ(recorder.closed, 2);
    // Ids in list order, newest vertex first.
    EXPECT_EQ(recorder.noticed, (std::map<int, int>{{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}}));
}

TEST(GStripBuilder, SessionsBuildStripsAtOnce)
{
    // Each thread builds strips of its own meshes; a shared output buffer would mix them.
    const std::vector<std::vector<int>> meshes = {gridFaces(9, 4), sphereFaces(1), gridFaces(2, 11), sphereFaces(2)};
    std::vector<std::vector<int>> expected;
    for (const std::vector<int>& faces : meshes)
        expected.push_back(strips(faces));
    std::vector<int> mismatches(meshes.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < meshes.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                Array<int> out;
                int32_t count = 0;
                buildTriangleStrips(int32_t(meshes[t].size()), meshes[t].data(), count, out);
                if (std::vector<int>(out.begin(), out.end()) != expected[t] || count != out.getCount())
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(meshes.size(), 0));
}
