#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/GDX9ShellDrawer.h"
#include "traversal/GFvfVertexArray.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Drawing from caller memory: polygons, box and quad outlines, textured rectangles and vertex arrays.

namespace {

constexpr uint32_t kFvfXyz = 0x2;
constexpr uint32_t kFvfNormal = 0x10;
constexpr uint32_t kFvfDiffuse = 0x40;
constexpr uint32_t kFvfTex1 = 0x100;
constexpr uint32_t kLineStageDisable = 1;
// Polygons larger than this are refused rather than copied.
constexpr int32_t kMaxPolygonVertices = 1 << 20;

struct ColoredVertex {
    float x, y, z;
    uint32_t color;
};

// Every index names a vertex of the array.
bool indicesWithin(const int32_t* indices, int32_t count, int32_t vertices)
{
    return std::all_of(indices, indices + count, [vertices](int32_t i) { return i >= 0 && i < vertices; });
}

}  // namespace

int32_t GDX9RenderState::drawPolygon(int32_t, int32_t count, const Point3<float>* points,
                                     const Point3<float>* normals, const Point3<float>* colors, int32_t texCoordSets,
                                     const Point3<float>* const* texCoords, const int32_t* indices, int32_t indexCount,
                                     const Point3<float>* defaultNormal)
{
    if (count < 3 || points == nullptr || count > kMaxPolygonVertices || d3dDevice_ == nullptr)
        return -1;
    texCoordSets = std::clamp(texCoordSets, 0, 8);
    if (indices != nullptr && indexCount != 0 && (indexCount < 3 || !indicesWithin(indices, indexCount, count)))
        return -1;
    const bool withNormal = lighting;
    const bool withColor = colors != nullptr || !lighting;
    const uint32_t fvf = kFvfXyz | (withNormal ? kFvfNormal : 0u) | (withColor ? kFvfDiffuse : 0u) |
                         static_cast<uint32_t>(texCoordSets) << 8;
    const int32_t words = 3 + (withNormal ? 3 : 0) + (withColor ? 1 : 0) + 2 * texCoordSets;
    drawScratch_.assign(static_cast<size_t>(count) * static_cast<size_t>(words), 0u);
    const float normalSign = !frontClockwise && !twoSidedLighting ? -1.0f : 1.0f;
    const Point3<float> noNormal{0.0f, 0.0f, 1.0f};
    uint32_t* out = drawScratch_.data();
    auto put = [&out](float value) { *out++ = std::bit_cast<uint32_t>(value); };
    for (int32_t i = 0; i < count; ++i) {
        put(points[i].x);
        put(points[i].y);
        put(points[i].z);
        if (withNormal) {
            const Point3<float>& n = normals != nullptr ? normals[i] : defaultNormal != nullptr ? *defaultNormal : noNormal;
            put(n.x * normalSign);
            put(n.y * normalSign);
            put(n.z * normalSign);
        }
        if (withColor)
            *out++ = colors != nullptr ? packColorArgb(colors[i].x, colors[i].y, colors[i].z, currentAlpha) : colorArgb_;
        const Point3<float>* set = points;
        for (int32_t s = 0; s < texCoordSets; ++s) {
            if (texCoords != nullptr && texCoords[s] != nullptr)
                set = texCoords[s];
            put(set[i].x);
            put(set[i].y);
        }
    }
    setFvf(fvf);
    const auto stride = static_cast<uint32_t>(words * 4);
    const bool indexed = indices != nullptr && indexCount != 0;
    const int32_t primitives = (indexed ? indexCount : count) - 2;
    lastResult = indexed ? d3dDevice_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLEFAN, 0, static_cast<uint32_t>(count),
                                                              static_cast<uint32_t>(primitives), indices,
                                                              D3DFMT_INDEX32, drawScratch_.data(), stride)
                         : d3dDevice_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, static_cast<uint32_t>(primitives),
                                                       drawScratch_.data(), stride);
    ++drawCalls;
    primitivesDrawn += primitives;
    return 0;
}

bool GDX9RenderState::drawColoredLines(const Point3<float>* ends, int32_t lines)
{
    if (d3dDevice_ == nullptr)
        return false;
    const bool wasLit = lighting;
    setLighting(false);
    const size_t colorOp = static_cast<size_t>(D3DTSS_COLOROP);
    const size_t alphaOp = static_cast<size_t>(D3DTSS_ALPHAOP);
    const uint64_t savedColor = stageStateCache_[colorOp];
    const uint64_t savedAlpha = stageStateCache_[alphaOp];
    setTextureStageState(0, D3DTSS_COLOROP, kLineStageDisable);
    setTextureStageState(0, D3DTSS_ALPHAOP, kLineStageDisable);
    std::vector<ColoredVertex> vertices;
    vertices.reserve(static_cast<size_t>(lines) * 2);
    for (int32_t i = 0; i < lines * 2; ++i)
        vertices.push_back({ends[i].x, ends[i].y, ends[i].z, colorArgb_});
    setFvf(kFvfXyz | kFvfDiffuse);
    lastResult = d3dDevice_->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<uint32_t>(lines), vertices.data(),
                                             sizeof(ColoredVertex));
    ++drawCalls;
    // The stage goes back to what it held (when it held something known).
    if (savedColor != UINT64_MAX)
        setTextureStageState(0, D3DTSS_COLOROP, static_cast<uint32_t>(savedColor));
    if (savedAlpha != UINT64_MAX)
        setTextureStageState(0, D3DTSS_ALPHAOP, static_cast<uint32_t>(savedAlpha));
    setLighting(wasLit);
    return true;
}

// The twelve edges of the axis-aligned box between the corners.
bool GDX9RenderState::drawLine(const Point3<float>& from, const Point3<float>& to)
{
    Point3<float> ends[24];
    int32_t n = 0;
    const float xs[2] = {from.x, to.x};
    const float ys[2] = {from.y, to.y};
    const float zs[2] = {from.z, to.z};
    for (int32_t a = 0; a < 2; ++a) {
        for (int32_t b = 0; b < 2; ++b) {
            ends[n++] = {xs[0], ys[a], zs[b]};
            ends[n++] = {xs[1], ys[a], zs[b]};
            ends[n++] = {xs[a], ys[0], zs[b]};
            ends[n++] = {xs[a], ys[1], zs[b]};
            ends[n++] = {xs[a], ys[b], zs[0]};
            ends[n++] = {xs[a], ys[b], zs[1]};
        }
    }
    return drawColoredLines(ends, 12);
}

bool GDX9RenderState::drawLineLoop(const float* points)
{
    if (points == nullptr)
        return false;
    Point3<float> ends[8];
    for (int32_t i = 0; i < 4; ++i) {
        const float* p = points + 3 * i;
        const float* q = points + 3 * ((i + 1) % 4);
        ends[2 * i] = {p[0], p[1], p[2]};
        ends[2 * i + 1] = {q[0], q[1], q[2]};
    }
    return drawColoredLines(ends, 4);
}

bool GDX9RenderState::drawTexturedRect(float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1,
                                       float v1)
{
    if (d3dDevice_ == nullptr)
        return false;
    struct TexturedVertex {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    // t0 belongs to the y1 edge.
    const TexturedVertex vertices[4] = {{x0, y0, z, colorArgb_, u0, v1}, {x0, y1, z, colorArgb_, u0, v0},
                                        {x1, y0, z, colorArgb_, u1, v1}, {x1, y1, z, colorArgb_, u1, v0}};
    setFvf(kFvfXyz | kFvfDiffuse | kFvfTex1);
    // A current effect draws the rectangle in each of its passes.
    return drawThroughEffect([&] {
        lastResult = d3dDevice_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(TexturedVertex));
        ++drawCalls;
        primitivesDrawn += 2;
        return SUCCEEDED(lastResult) ? 1 : 0;
    }) > 0;
}

int32_t GDX9RenderState::drawArrays(GFvfVertexArray& vertices, int32_t type, int32_t primitives, int32_t first)
{
    if (d3dDevice_ == nullptr || vertices.data == nullptr || vertices.stride <= 0 || primitives <= 0 || first < 0)
        return -1;
    // The primitives must lie within the array.
    int32_t needed = 0;
    switch (type) {
    case D3DPT_POINTLIST: needed = primitives; break;
    case D3DPT_LINELIST: needed = primitives * 2; break;
    case D3DPT_LINESTRIP: needed = primitives + 1; break;
    case D3DPT_TRIANGLELIST: needed = primitives * 3; break;
    case D3DPT_TRIANGLESTRIP: case D3DPT_TRIANGLEFAN: needed = primitives + 2; break;
    default: return -1;
    }
    if (static_cast<int64_t>(first) + needed > vertices.vertexCount)
        return -1;
    setFvf(vertices.format);
    const auto* data = static_cast<const uint8_t*>(vertices.data) + static_cast<size_t>(first) * vertices.stride;
    lastResult = d3dDevice_->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), static_cast<uint32_t>(primitives),
                                             data, static_cast<uint32_t>(vertices.stride));
    ++drawCalls;
    primitivesDrawn += primitives;
    return SUCCEEDED(lastResult) ? 0 : -1;
}

int32_t GDX9RenderState::drawIndexed(GFvfVertexArray& vertices, int32_t type, int32_t count, const int32_t* indices)
{
    const int32_t primitives = primitiveCount(type, count);
    if (d3dDevice_ == nullptr || vertices.data == nullptr || vertices.stride <= 0 || vertices.vertexCount <= 0 ||
        indices == nullptr || primitives <= 0 || !indicesWithin(indices, count, vertices.vertexCount))
        return -1;
    setFvf(vertices.format);
    lastResult = d3dDevice_->DrawIndexedPrimitiveUP(
        static_cast<D3DPRIMITIVETYPE>(type), 0, static_cast<uint32_t>(vertices.vertexCount),
        static_cast<uint32_t>(primitives), indices, D3DFMT_INDEX32, vertices.data,
        static_cast<uint32_t>(vertices.stride));
    ++drawCalls;
    primitivesDrawn += primitives;
    return SUCCEEDED(lastResult) ? 0 : -1;
}

int32_t GDX9RenderState::drawShell(GGeometryTraversal& traversal, GShellDrawData& shell)
{
    const uint32_t reflected = beginCubeReflection();
    GDX9ShellDrawer drawer(*this, shell);
    const int32_t result = drawThroughEffect([&] { return drawer.render(traversal); });
    endCubeReflection(reflected);
    return result;
}

// Units with a cube map and no coordinates of their own look it up along the camera-space reflection, turned
// back into the world so that the environment stays put while the camera turns. The units changed.
uint32_t GDX9RenderState::beginCubeReflection()
{
    if (d3dDevice_ == nullptr)
        return 0;
    uint32_t units = 0;
    const int32_t inUse = std::clamp(textureUnitsInUse, 0, kMatrixUnits);
    for (int32_t unit = 0; unit < std::max(inUse, 1); ++unit) {
        if (unitTexturing[unit] && boundTextureKind(unit) == 5 && (texGenMask() & (1u << unit)) == 0)
            units |= 1u << unit;
    }
    reflectingUnits_ = units;
    if (units == 0)
        return 0;
    D3DMATRIX toWorld{};
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column)
            toWorld.m[row][column] = viewMatrix.m[column][row];
    }
    toWorld.m[3][3] = 1.0f;
    for (int32_t unit = 0; unit < kMatrixUnits; ++unit) {
        if ((units & (1u << unit)) == 0)
            continue;
        setTextureStageState(unit, D3DTSS_TEXCOORDINDEX,
                             static_cast<uint32_t>(unit) | D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        setTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, 3);  // three coordinates
        lastResult = d3dDevice_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + unit), &toWorld);
    }
    return units;
}

void GDX9RenderState::endCubeReflection(uint32_t units)
{
    reflectingUnits_ = 0;
    const int32_t current = textureUnit;
    for (int32_t unit = 0; unit < kMatrixUnits && d3dDevice_ != nullptr; ++unit) {
        if ((units & (1u << unit)) == 0)
            continue;
        setTextureStageState(unit, D3DTSS_TEXCOORDINDEX, static_cast<uint32_t>(unit));
        setTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        // The unit's own texture matrix comes back.
        static const D3DMATRIX identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        lastResult = d3dDevice_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + unit), &identity);
        if (!unitTextureMatrixIdentity[unit]) {
            setTextureUnit(unit);
            const Matrix own = textureMatrices[unit];
            setTextureMatrix(own, textureMatrixSerial);
        }
    }
    setTextureUnit(current);
}
