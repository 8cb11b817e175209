/*
 * Turns a geometry shell into a list of triangles and picks random points on them for a particle
 * emitter. setShell must succeed first: it keeps the shell and copies its usable triangles, and
 * sample then reads corner positions and normals from the shell itself. Since the shell may change
 * in between, sample checks the corner indices again before each read.
 */
#include "nodes/particlesystems/GParticleEmitterSurface.h"

#include <algorithm>

#include "geometry/GShell.h"

bool GParticleEmitterSurface::setShell(GShell* shell)
{
    shell_.set(shell);
    triangles_.resize(0);
    faceIndices_.resize(0);
    triangleCount_ = 0;
    vertexCount_ = 0;
    if (shell == nullptr)
        return false;
    shell->getNormals();
    vertexCount_ = shell->vertices.getCount();
    Array<int32_t> all;
    Array<int32_t> faces;
    shell->triangulate(all, faces, false);
    // Only whole triangles within the vertices are kept: a tessellated corner may name a vertex the
    // shell does not hold.
    const int32_t* list = all.data();
    triangles_.reserve(all.getCount());
    // The list holds four numbers per triangle: the count 3, then three vertex indices.
    for (int32_t i = 0; i + 3 < all.getCount(); i += 4) {
        const bool fits = list[i] == 3 && std::all_of(list + i + 1, list + i + 4, [&](int32_t v) {
            return v >= 0 && v < vertexCount_;
        });
        if (!fits)
            continue;
        for (int32_t k = 0; k < 4; ++k)
            triangles_.append(list[i + k]);
        // i / 4 numbers the triangle before filtering, which is how faces is indexed;
        // triangleCount_ would drift after a skipped one.
        const int32_t triangle = i / 4;
        faceIndices_.append(triangle < faces.getCount() ? faces[triangle] : -1);
        ++triangleCount_;
    }
    return triangleCount_ > 0;
}

int32_t GParticleEmitterSurface::triangleIndex(float r, int32_t triangles)
{
    if (triangles <= 0)
        return -1;
    // With 5 triangles, r = 0.5 gives 2.5 and picks 2; the end triangles get half the share of the
    // others.
    const auto picked = static_cast<int64_t>(static_cast<double>(r) * (triangles - 1) + 0.5);
    return static_cast<int32_t>(std::clamp<int64_t>(picked, 0, triangles - 1));
}

bool GParticleEmitterSurface::sample(Point3<float>& point, Point3<float>& normal)
{
    const auto* shell = static_cast<GShell*>(shell_.get());
    const int32_t triangle = triangleIndex(random.unit(), triangleCount_);
    const float u = random.unit();
    // Scaling by 1 - u keeps u + v within about 1, so the point stays on the triangle.
    const float v = random.unit() * (1.0f - u);
    const float w = 1.0f - (u + v);
    if (shell == nullptr || triangle < 0)
        return false;
    const int32_t* corners = triangles_.data() + 4 * triangle + 1;
    const int32_t vertices = shell->vertices.getCount();
    if (std::any_of(corners, corners + 3, [&](int32_t c) { return c >= vertices; }))
        return false;
    const Point3<float>& p0 = shell->vertices[corners[0]];
    const Point3<float>& p1 = shell->vertices[corners[1]];
    const Point3<float>& p2 = shell->vertices[corners[2]];
    point = {w * p0.x + u * p1.x + v * p2.x, w * p0.y + u * p1.y + v * p2.y, w * p0.z + u * p1.z + v * p2.z};
    const PointArray& normals = shell->normals;
    if (std::all_of(corners, corners + 3, [&](int32_t c) { return c < normals.getCount(); })) {
        const Point3<float>& n0 = normals[corners[0]];
        const Point3<float>& n1 = normals[corners[1]];
        const Point3<float>& n2 = normals[corners[2]];
        normal = {w * n0.x + u * n1.x + v * n2.x, w * n0.y + u * n1.y + v * n2.y, w * n0.z + u * n1.z + v * n2.z};
    } else {
        normal = {0.0f, 1.0f, 0.0f};
    }
    return true;
}
