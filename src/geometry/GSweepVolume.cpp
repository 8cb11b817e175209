#include "geometry/GSweepVolume.h"

#include <cmath>
#include <unordered_set>

#include "geometry/GShell.h"

// The single-precision values of the decimals as written (0.866, not the square root of 3 over 2).
const std::array<Point3<float>, GSweepVolume::kTemplatePoints> GSweepVolume::kTemplate = {{
    {0.0f, 1.0f, 0.0f},          {0.5f, 0.866f, 0.0f},       {0.0f, 0.866f, -0.5f},
    {0.866f, 0.5f, 0.0f},        {0.548f, 0.632f, -0.548f},  {0.0f, 0.5f, -0.866f},
    {1.0f, 0.0f, 0.0f},          {0.866f, 0.0f, -0.5f},      {0.5f, 0.0f, -0.866f},
    {0.0f, 0.0f, -1.0f},         {-0.5f, 0.866f, 0.0f},      {-0.548f, 0.632f, -0.548f},
    {-0.866f, 0.5f, 0.0f},       {-0.5f, 0.0f, -0.866f},     {-0.866f, 0.0f, -0.5f},
    {-1.0f, 0.0f, 0.0f},         {0.0f, 0.866f, 0.5f},       {-0.548f, 0.632f, 0.548f},
    {0.0f, 0.5f, 0.866f},        {-0.866f, 0.0f, 0.5f},      {-0.5f, 0.0f, 0.866f},
    {0.0f, 0.0f, 1.0f},          {0.548f, 0.632f, 0.548f},   {0.5f, 0.0f, 0.866f},
    {0.866f, 0.0f, 0.5f},        {0.0f, -1.0f, 0.0f},        {0.0f, -0.866f, -0.5f},
    {0.5f, -0.866f, 0.0f},       {0.0f, -0.5f, -0.866f},     {0.548f, -0.632f, -0.548f},
    {0.866f, -0.5f, 0.0f},       {-0.5f, -0.866f, 0.0f},     {-0.866f, -0.5f, 0.0f},
    {-0.548f, -0.632f, -0.548f}, {0.0f, -0.866f, 0.5f},      {0.0f, -0.5f, 0.866f},
    {-0.548f, -0.632f, 0.548f},  {0.548f, -0.632f, 0.548f},
}};

namespace {

bool isTemplateIndex(int32_t i)
{
    return i >= 0 && i < GSweepVolume::kTemplatePoints;
}

// The vertex of template point i in map, -1 for none or an index outside the template.
int32_t vertexOf(const GSweepVolume::IndexMap& map, int32_t i)
{
    return isTemplateIndex(i) ? map[static_cast<size_t>(i)] : -1;
}

}  // namespace

GSweepVolume::CapLayout GSweepVolume::capLayout() const
{
    CapLayout layout{-kCapAspect * radius, stepHeight - height + kCapAspect * radius, kCapAspect * radius};
    // A span shorter than two cap heights: the caps become one ellipsoid over the whole span.
    if (layout.top < layout.bottom) {
        layout.top = (stepHeight - height) * 0.5f;
        layout.bottom = layout.top;
        layout.scale = (height - stepHeight) * 0.5f;
    }
    return layout;
}

void GSweepVolume::addVertices(const std::vector<Triangle>& list, IndexMap& map, float capOffset,
                               const CapLayout& layout)
{
    for (const Triangle& t : list) {
        for (int32_t corner : {t.a, t.b, t.c}) {
            if (!isTemplateIndex(corner) || map[static_cast<size_t>(corner)] >= 0)
                continue;
            const Point3<float>& p = kTemplate[static_cast<size_t>(corner)];
            map[static_cast<size_t>(corner)] = static_cast<int32_t>(local_.size());
            local_.push_back({radius * p.x, layout.scale * p.y + capOffset, radius * p.z});
        }
    }
}

void GSweepVolume::emit(const IndexMap& first, int32_t i, const IndexMap& second, int32_t j, const IndexMap& third,
                        int32_t k)
{
    const Triangle t{vertexOf(first, i), vertexOf(second, j), vertexOf(third, k)};
    // A corner whose template point no cap list holds has no vertex: the triangle would point nowhere.
    if (t.a >= 0 && t.b >= 0 && t.c >= 0)
        triangles_.push_back(t);
}

void GSweepVolume::generate()
{
    local_.clear();
    triangles_.clear();
    for (IndexMap* map : {&a1_, &a2_, &b1_, &b2_})
        map->fill(-1);

    // One running number: copy A's vertices come first.
    const CapLayout layout = capLayout();
    addVertices(topA, a1_, layout.top, layout);
    addVertices(bottomA, a2_, layout.bottom, layout);
    copyACount_ = static_cast<int32_t>(local_.size());
    addVertices(topB, b1_, layout.top, layout);
    addVertices(bottomB, b2_, layout.bottom, layout);

    // Copy A's caps are not emitted: the volume is open at its rear.
    for (const Triangle& t : topB)
        emit(b1_, t.a, b1_, t.b, b1_, t.c);
    for (const Triangle& t : bottomB)
        emit(b2_, t.a, b2_, t.b, b2_, t.c);
    for (const Edge& e : middleEdges) {
        emit(b2_, e.a, b1_, e.b, b1_, e.a);
        emit(b2_, e.a, b2_, e.b, b1_, e.b);
    }
    for (const Edge& e : topSweepEdges) {
        emit(a1_, e.a, b1_, e.b, b1_, e.a);
        emit(a1_, e.a, a1_, e.b, b1_, e.b);
    }
    for (const Edge& e : bottomSweepEdges) {
        emit(a2_, e.a, b2_, e.b, b2_, e.a);
        emit(a2_, e.a, a2_, e.b, b2_, e.b);
    }
    if (turnPoint1 != -1) {
        const int32_t x = turnPoint1;
        emit(a2_, x, b2_, x, b1_, x);
        emit(a2_, x, b1_, x, a1_, x);
    }
    if (turnPoint2 != -1) {
        const int32_t x = turnPoint2;
        emit(a2_, x, b1_, x, b2_, x);
        emit(a2_, x, a1_, x, b1_, x);
    }
    canonicalizeTriangles();

    faces_.clear();
    faces_.reserve(triangles_.size() * 4);
    for (const Triangle& t : triangles_)
        faces_.insert(faces_.end(), {3, t.a, t.b, t.c});
    templateChanged = false;
    // The placed lists no longer match the new vertices.
    placementChanged = true;
}

void GSweepVolume::canonicalizeTriangles()
{
    canonicalize(triangles_);
}

void GSweepVolume::canonicalize(std::vector<Triangle>& triangles)
{
    std::unordered_set<uint64_t> seen;
    seen.reserve(triangles.size());
    size_t kept = 0;
    for (const Triangle& given : triangles) {
        Triangle t = given;
        if (t.b < t.a && t.b <= t.c)
            t = {t.b, t.c, t.a};
        else if (t.c < t.a && t.c < t.b)
            t = {t.c, t.a, t.b};
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(t.a)) << 42) ^
                             (static_cast<uint64_t>(static_cast<uint32_t>(t.b)) << 21) ^
                             static_cast<uint64_t>(static_cast<uint32_t>(t.c));
        if (seen.insert(key).second)
            triangles[kept++] = t;
    }
    triangles.resize(kept);
}

void GSweepVolume::placeVertices()
{
    const float c = static_cast<float>(std::cos(static_cast<double>(heading)));
    const float s = static_cast<float>(std::sin(static_cast<double>(heading)));
    placed_.resize(local_.size());
    for (size_t i = 0; i < local_.size(); ++i) {
        const Point3<float>& p = local_[i];
        const float x = p.x * c - p.z * s;
        const float z = p.z * c + p.x * s;
        if (simplePlacement) {
            placed_[i] = {x + offset.x, p.y + offset.y, z + offset.z};
        } else {
            const std::array<float, 9>& m = matrix;
            placed_[i] = {m[0] * x + m[3] * p.y + m[6] * z + offset.x, m[1] * x + m[4] * p.y + m[7] * z + offset.y,
                          m[2] * x + m[5] * p.y + m[8] * z + offset.z};
        }
    }
    output_ = placed_;
    placementChanged = false;
    placementRequested = false;
}

void GSweepVolume::buildShell(GShell& shell)
{
    if (templateChanged)
        generate();
    if (placementChanged || placementRequested)
        placeVertices();
    shell.setFacesInPlace(static_cast<int32_t>(faces_.size()), faces_.data());
}

void GSweepVolume::setSweepFraction(float fraction, GShell& shell)
{
    if (templateChanged || placementChanged || placementRequested)
        buildShell(shell);
    // The displacement is the fraction of the motion, never below the smallest one: copy B never meets A.
    const double length = motionLength;
    double distance = length * static_cast<double>(fraction);
    if (length != 0.0 && distance < kMinimumDisplacement)
        distance = kMinimumDisplacement;
    Point3<float> d{0.0f, 0.0f, static_cast<float>(kMinimumDisplacement)};
    if (length != 0.0) {
        d = {static_cast<float>(motionDirection.x * distance), static_cast<float>(motionDirection.y * distance),
             static_cast<float>(motionDirection.z * distance)};
    }
    for (size_t i = static_cast<size_t>(copyACount_); i < placed_.size(); ++i)
        output_[i] = {placed_[i].x + d.x, placed_[i].y + d.y, placed_[i].z + d.z};
    shell.setVerticesInPlace(static_cast<int32_t>(output_.size()), output_.data());
}
