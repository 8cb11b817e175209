#pragma once

// One small shell of each drawing kind, for the tables that check what each back end makes of them:
// a triangle, a concave face with a hole, face colours, a polyline, points, a mesh grid and indexed tuples.

#include <functional>
#include <vector>

#include "ShellTestSupport.h"
#include "geometry/GMesh.h"
#include "geometry/GPoints.h"
#include "geometry/GPolyline.h"
#include "geometry/GShellI.h"

namespace shelltest {

struct ShellKind {
    const char* name;
    std::function<GvNodeHandle()> make;
};

inline std::vector<ShellKind> shellsOfEachKind()
{
    using Ints = std::vector<int32_t>;
    const std::vector<Point3<float>> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // An L-shaped hexagon with a square hole.
    const std::vector<Point3<float>> lWithHole = {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0},
                                                  {0, 4, 0}, {0.2f, 0.2f, 0}, {0.8f, 0.2f, 0},
                                                  {0.8f, 0.8f, 0}, {0.2f, 0.8f, 0}};
    return {
        {"triangle", [=] { return GvNodeHandle(GShell::constructWithFaces(3, triangle.data(), 4, Ints{3, 0, 1, 2}.data())); }},
        {"concave face with a hole",
         [=] {
             const Ints faces = {6, 0, 1, 2, 3, 4, 5, -4, 6, 7, 8, 9};
             return GvNodeHandle(GShell::constructWithFaces(10, lWithHole.data(), 12, faces.data()));
         }},
        {"face colours",
         [] {
             GShell* shell =
                 GShell::constructWithFaces(4, unitSquare().data(), 8, Ints{3, 0, 1, 2, 3, 0, 2, 3}.data());
             const Point3<float> colors[] = {{1, 0, 0}, {0, 1, 0}};
             shell->copyFaceColors(2, colors);
             return GvNodeHandle(shell);
         }},
        {"polyline",
         [=] {
             auto* line = new GPolyline;
             line->setVertices(3, triangle.data());
             line->setFaces(4, Ints{3, 0, 1, 2}.data());
             return GvNodeHandle(line);
         }},
        {"points", [=] { return GvNodeHandle(new GPoints(3, triangle.data())); }},
        {"mesh",
         [] {
             std::vector<Point3<float>> grid;
             for (int32_t i = 0; i < 6; ++i)
                 grid.push_back({static_cast<float>(i % 3), static_cast<float>(i / 3), 0});
             return GvNodeHandle(new GMesh(3, 2, grid.data()));
         }},
        {"indexed tuples",
         [] {
             const Ints faces = {4, 0, 1, 2, 3};
             return GvNodeHandle(GShellI::constructWithFaces(4, unitSquare().data(), 5, faces.data(), true));
         }},
    };
}

}  // namespace shelltest
