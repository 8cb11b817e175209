// Prints figures for the builders of indexed shells as the input grows: per corner for finding or adding
// the vertex tuples of a grid of quads, for crease-angle grouping of that grid folded along every row, and
// for crease-angle grouping of a fan whose faces all meet at one coordinate (what an outside world can send
// to make every corner meet every other). Flat figures mean work linear in the input.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "base/Array.h"
#include "base/GPoint.h"
#include "geometry/GShellRecords.h"
#include "geometry/GVertexTuples.h"
#include "tools/ToolArguments.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A side x side grid of quads, folded up and down from row to row so that the crease angle matters.
struct Grid {
    explicit Grid(int32_t side)
    {
        for (int32_t row = 0; row <= side; ++row) {
            for (int32_t column = 0; column <= side; ++column)
                points.push_back({static_cast<float>(column), static_cast<float>(row), (row % 2) * 0.5f});
        }
        for (int32_t row = 0; row < side; ++row) {
            for (int32_t column = 0; column < side; ++column) {
                const int32_t a = row * (side + 1) + column;
                list.insert(list.end(), {a, a + 1, a + side + 2, a + side + 1, -1});
            }
        }
    }

    std::vector<Point3<float>> points;
    std::vector<int32_t> list;
};

// count triangles around coordinate 0 in one plane.
struct Fan {
    explicit Fan(int32_t count)
    {
        points.push_back({0.0f, 0.0f, 0.0f});
        for (int32_t i = 0; i < count; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / count;
            points.push_back({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f});
        }
        for (int32_t i = 0; i < count; ++i)
            list.insert(list.end(), {0, 1 + i, 1 + (i + 1) % count, -1});
    }

    std::vector<Point3<float>> points;
    std::vector<int32_t> list;
};

double tuplesPerCorner(const Grid& grid)
{
    const auto start = std::chrono::steady_clock::now();
    Array<ShellVertexIndexRecord> tuples;
    GVertexTupleHash hash;
    hash.init(tuples, static_cast<int32_t>(grid.points.size()), static_cast<int32_t>(grid.list.size()));
    int32_t corners = 0;
    int32_t face = 0;
    for (int32_t index : grid.list) {
        if (index < 0) {
            ++face;
            continue;
        }
        hash.findOrAdd({index, face % 3, index, index});
        ++corners;
    }
    hash.clear();
    return secondsSince(start) * 1e9 / corners;
}

// faces triangles on the same three coordinates, each face with a normal of its own: every corner is a new
// tuple at one of three positions, what an outside world sends to make each lookup meet all earlier ones.
double onePositionPerCorner(int32_t faces)
{
    std::vector<int32_t> list;
    list.reserve(static_cast<size_t>(faces) * 4);
    for (int32_t face = 0; face < faces; ++face)
        list.insert(list.end(), {0, 1, 2, -1});
    const auto start = std::chrono::steady_clock::now();
    Array<ShellVertexIndexRecord> tuples;
    GVertexTupleHash hash;
    hash.init(tuples, 3, static_cast<int32_t>(list.size()));
    int32_t face = 0;
    for (int32_t index : list) {
        if (index < 0)
            ++face;
        else
            hash.findOrAdd({index, face, index, index});
    }
    hash.clear();
    return secondsSince(start) * 1e9 / (3.0 * faces);
}

double creasePerCorner(const std::vector<Point3<float>>& points, const std::vector<int32_t>& list, int32_t& result)
{
    PointArray faceNormals;
    Array<int32_t> groups;
    const auto start = std::chrono::steady_clock::now();
    result = computeCreaseNormalGroups(list.data(), static_cast<int32_t>(list.size()),
                                       static_cast<int32_t>(points.size()), points.data(), 0.5f, true, faceNormals,
                                       groups);
    return secondsSince(start) * 1e9 / static_cast<double>(list.size());
}

}  // namespace

const char* const kUsage =
    "usage: telvora-vertex-tuple-bench\n"
    "Prints per corner figures of the indexed shell builders (vertex tuples, crease-angle grouping) as the\n"
    "input grows; flat figures mean linear work.\n";

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 0, 0, kUsage); answered >= 0)
        return answered;
    std::printf("%10s %16s %16s\n", "corners", "tuple ns/corner", "crease ns/entry");
    for (int32_t side : {32, 128, 512, 1024}) {
        const Grid grid(side);
        int32_t result = 0;
        const double tuples = tuplesPerCorner(grid);
        const double crease = creasePerCorner(grid.points, grid.list, result);
        std::printf("%10d %16.1f %16.1f   (grid %dx%d, result %d)\n", side * side * 4, tuples, crease, side, side,
                    result);
    }
    std::printf("\n%10s %16s\n", "faces", "tuple ns/corner");
    for (int32_t faces : {10000, 100000, 1000000})
        std::printf("%10d %16.1f   (three positions, a normal a face)\n", faces, onePositionPerCorner(faces));
    std::printf("\n%10s %16s\n", "fan faces", "crease ns/entry");
    for (int32_t count : {256, 4096, 65536, 262144}) {
        const Fan fan(count);
        int32_t result = 0;
        const double crease = creasePerCorner(fan.points, fan.list, result);
        std::printf("%10d %16.1f   (result %d)\n", count, crease, result);
    }
    return 0;
}
