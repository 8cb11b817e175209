// Prints build, refit and ray-query figures for a triangle model of about one million triangles.

#include "geometry/opcode/Model.h"
#include "geometry/opcode/RayCollider.h"
#include "tools/ToolArguments.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

const char* const kUsage =
    "usage: telvora-collision-bench\n"
    "Prints build, refit and ray-query figures for a triangle model of about one million triangles.\n";

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 0, 0, kUsage); answered >= 0)
        return answered;
    // A wavy height field of 708 x 708 quads: 1,002,528 triangles.
    const uint32_t n = 708;
    std::vector<Point3<float>> positions;
    positions.reserve(size_t(n + 1) * (n + 1));
    for (uint32_t j = 0; j <= n; ++j) {
        for (uint32_t i = 0; i <= n; ++i) {
            const float x = float(i) / float(n), z = float(j) / float(n);
            positions.push_back({x, 0.05f * std::sin(20.0f * x) * std::cos(17.0f * z), z});
        }
    }
    std::vector<uint32_t> triangles;
    triangles.reserve(size_t(n) * n * 6);
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    }
    const auto triangleCount = uint32_t(triangles.size() / 3);

    Opcode::Model model;
    auto start = std::chrono::steady_clock::now();
    if (!model.build(triangles.data(), triangleCount, positions.data(), uint32_t(positions.size()))) {
        std::fprintf(stderr, "build failed\n");
        return 1;
    }
    const double buildSeconds = secondsSince(start);
    start = std::chrono::steady_clock::now();
    model.refit();
    const double refitSeconds = secondsSince(start);
    std::printf("triangles          %u\n", triangleCount);
    std::printf("build              %.1f ms\n", buildSeconds * 1e3);
    std::printf("refit              %.1f ms\n", refitSeconds * 1e3);

    std::mt19937 rng(42);
    std::uniform_real_distribution<float> across(0.0f, 1.0f), tilt(-0.3f, 0.3f);
    const int rays = 200000;
    std::vector<Point3<float>> origins(rays), directions(rays);
    for (int r = 0; r < rays; ++r) {
        origins[r] = {across(rng), 1.0f, across(rng)};
        directions[r] = Point3<float>{tilt(rng), -1.0f, tilt(rng)}.normalized();
    }

    Opcode::RayCollider rc;
    struct Mode {
        const char* name;
        bool closest, cull;
    };
    for (const Mode& mode : {Mode{"all hits", false, false}, Mode{"closest hit", true, false},
                             Mode{"closest culled", true, true}}) {
        rc.setClosestHit(mode.closest);
        rc.setCulling(mode.cull);
        size_t hits = 0;
        start = std::chrono::steady_clock::now();
        for (int r = 0; r < rays; ++r) {
            rc.collide(origins[r], directions[r], model);
            hits += rc.faces().size();
        }
        const double s = secondsSince(start);
        std::printf("rays/s %-15s %.0f (%zu hits)\n", mode.name, rays / s, hits);
    }
    return 0;
}
