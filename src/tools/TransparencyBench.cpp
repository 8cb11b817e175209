// Prints figures for the transparency sort: BSP insertion and drawing of convex shells of growing size
// (each triangle's plane has the rest on one side, the worst case of a sort that does not split), and the
// frame time of a static clustered scene, whose tree is built in the first frame only.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/ToolArguments.h"
#include "traversal/GBspSortCache.h"
#include "traversal/GBspSortTree.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GTransparencySortHost.h"
#include "traversal/GTransparentElement.h"
#include "traversal/GvTransparentGeometry.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A latitude-longitude sphere of about the given number of triangles, drawn by counting.
class BenchSphere : public GvNode, public GvTransparentGeometry {
    RT_DECLARE_TYPE(BenchSphere);

    void build(int32_t triangles, const Point3<float>& centre)
    {
        const auto bands = static_cast<int32_t>(std::sqrt(triangles / 2.0));
        vertices.clear();
        indices.clear();
        for (int32_t j = 0; j <= bands; ++j) {
            const double theta = M_PI * j / bands;
            for (int32_t i = 0; i <= bands; ++i) {
                const double phi = 2.0 * M_PI * i / bands;
                vertices.push_back({centre.x + static_cast<float>(std::sin(theta) * std::cos(phi)),
                                    centre.y + static_cast<float>(std::cos(theta)),
                                    centre.z + static_cast<float>(std::sin(theta) * std::sin(phi))});
            }
        }
        for (int32_t j = 0; j < bands; ++j) {
            for (int32_t i = 0; i < bands; ++i) {
                const int32_t a = j * (bands + 1) + i;
                const int32_t b = a + 1;
                const int32_t c = a + bands + 1;
                const int32_t d = c + 1;
                if (j != 0)
                    indices.insert(indices.end(), {a, c, b});
                if (j != bands - 1)
                    indices.insert(indices.end(), {b, c, d});
            }
        }
    }
    BBox box() const
    {
        BBox result;
        for (const Point3<float>& p : vertices)
            result.extendByPoint(p);
        return result;
    }

    bool shellTriangles(GvShellTriangles& triangles) override
    {
        triangles.vertices = vertices.data();
        triangles.vertexCount = static_cast<int32_t>(vertices.size());
        triangles.indices = indices.data();
        triangles.triangleCount = static_cast<int32_t>(indices.size() / 3);
        return !indices.empty();
    }
    bool shellIsDynamic() override { return false; }
    int32_t polygonCount() override { return static_cast<int32_t>(indices.size() / 3); }
    bool isParticleSystem() const override { return false; }
    bool isSolid() const override { return false; }
    bool isCcw() const override { return true; }
    bool needsLighting() const override { return false; }
    int32_t drawTriangles(GRenderState&, const int32_t*, int32_t) override { return 0; }

    std::vector<Point3<float>> vertices;
    std::vector<int32_t> indices;
};

RT_DEFINE_TYPE(BenchSphere, GvNode)

class BenchHost : public GTransparencySortHost {
public:
    int32_t transparencyQuality() const override { return 3; }
    std::vector<std::unique_ptr<GBspSortCache>>& transparencyClusters() override { return clusters; }

    std::vector<std::unique_ptr<GBspSortCache>> clusters;
};

}  // namespace

const char* const kUsage =
    "usage: telvora-transparency-bench\n"
    "Prints BSP insertion and drawing figures of convex shells of growing size, and the frame time of a\n"
    "static clustered scene.\n";

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 0, 0, kUsage); answered >= 0)
        return answered;
    GCamera camera;
    camera.eye = {0.3f, 0.2f, 5.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.farDistance = 100.0;

    std::printf("%-10s %10s %8s %12s %14s %12s\n", "triangles", "nodes", "insert s", "us/triangle", "draw s", "us/triangle");
    for (int32_t size : {10000, 20000, 40000, 80000, 160000}) {
        GvNodeHandle sphere(new BenchSphere);
        auto& geometry = static_cast<BenchSphere&>(*sphere);
        geometry.build(size, {0.0f, 0.0f, 0.0f});
        GTransparentElement element(nullptr, &geometry, geometry.box(), Matrix(), 1.0f);
        GvShellTriangles triangles;
        geometry.shellTriangles(triangles);
        GBspSortTree tree;
        auto start = std::chrono::steady_clock::now();
        tree.insert(triangles, element);
        const double insert = secondsSince(start);
        GGvglRenderTraversal traversal;
        traversal.initStacks();
        start = std::chrono::steady_clock::now();
        tree.draw(traversal, camera.eye);
        const double draw = secondsSince(start);
        const int32_t count = triangles.triangleCount;
        std::printf("%-10d %10d %8.3f %12.3f %14.4f %12.4f\n", count, tree.nodeCount(), insert, insert * 1e6 / count,
                    draw, draw * 1e6 / count);
    }

    // Two overlapping spheres of 20000 triangles in one cluster, 100 frames.
    BenchHost host;
    GvNodeHandle first(new BenchSphere);
    GvNodeHandle second(new BenchSphere);
    static_cast<BenchSphere&>(*first).build(20000, {0.0f, 0.0f, 0.0f});
    static_cast<BenchSphere&>(*second).build(20000, {0.5f, 0.0f, 0.0f});
    double firstFrame = 0.0;
    const auto start = std::chrono::steady_clock::now();
    constexpr int32_t kFrames = 100;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        const auto frameStart = std::chrono::steady_clock::now();
        GGvglRenderTraversal traversal;
        traversal.sortHost = &host;
        traversal.initStacks();
        traversal.setViewContext(&camera);
        for (GvNodeHandle* node : {&first, &second}) {
            auto& sphere = static_cast<BenchSphere&>(**node);
            traversal.queueTransparent(
                std::make_unique<GTransparentElement>(nullptr, &sphere, sphere.box(), Matrix(), 1.0f));
        }
        traversal.drawTransparentQueue(0);
        if (frame == 0)
            firstFrame = secondsSince(frameStart);
    }
    const double rest = (secondsSince(start) - firstFrame) / (kFrames - 1);
    std::printf("cluster of 2 x 20000 triangles: first frame %.4f s, later frames %.6f s each, clusters %zu\n",
                firstFrame, rest, host.clusters.size());

    // Many small shapes apart from each other: the merge compares pairs until its budget is spent.
    std::printf("%-10s %14s\n", "shapes", "frame s");
    for (int32_t shapes : {2500, 5000, 10000, 20000}) {
        std::vector<GvNodeHandle> nodes;
        for (int32_t k = 0; k < shapes; ++k) {
            auto* sphere = new BenchSphere;
            nodes.emplace_back(sphere);
            sphere->build(50, {static_cast<float>(k % 100) * 3.0f, static_cast<float>(k / 100) * 3.0f, 0.0f});
        }
        BenchHost manyHost;
        GGvglRenderTraversal traversal;
        traversal.sortHost = &manyHost;
        traversal.initStacks();
        traversal.setViewContext(&camera);
        for (GvNodeHandle& node : nodes) {
            auto& sphere = static_cast<BenchSphere&>(*node);
            traversal.queueTransparent(
                std::make_unique<GTransparentElement>(nullptr, &sphere, sphere.box(), Matrix(), 1.0f));
        }
        const auto frameStart = std::chrono::steady_clock::now();
        traversal.drawTransparentQueue(0);
        std::printf("%-10d %14.4f\n", shapes, secondsSince(frameStart));
    }
    return 0;
}
