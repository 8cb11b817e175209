#include "device/dx9/GDX9ShellDrawer.h"

#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9VBRenderer.h"
#include "device/dx9/GDX9VertexBuffer.h"
#include "geometry/GFaceLists.h"
#include "traversal/GFvfVertexArray.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GShellDrawData.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kFvfPosition = 0x2;
constexpr uint32_t kFvfNormalBit = 0x10;
constexpr uint32_t kFvfDiffuseBit = 0x40;
constexpr int32_t kMaxUnits = 8;
constexpr int16_t kKindCube = 5;
constexpr HRESULT kSurfaceLost = static_cast<HRESULT>(0x887601C2);

template <class T>
bool inside(int32_t i, std::span<const T> data)
{
    return i >= 0 && static_cast<size_t>(i) < data.size();
}

uint32_t packed(const Point3<float>& c, float alpha)
{
    return packColorArgb(c.x, c.y, c.z, alpha);
}

uint32_t packed(const Point4<float>& c)
{
    return packColorArgb(c.x, c.y, c.z, c.w);
}

}  // namespace

GDX9ShellDrawer::Layout GDX9ShellDrawer::layoutFor(bool lit, bool smooth, bool colors, bool textured)
{
    Layout layout;
    // Reflected cube maps read the vertex normals, lit or not.
    if (lit || state_.reflectingUnits() != 0) {
        if (smooth || !lit || shell_.kind != GShellDrawData::Kind::faces) {
            shell_.computeNormals();
            normals_ = shell_.normals;
            layout.normals = !normals_.empty();
        } else {
            shell_.computeFaceNormals();
            layout.faceNormals = !shell_.faceNormals.empty();
        }
    }
    const bool vertexColors = colors && (!shell_.colors.empty() || !shell_.colorsRGBA.empty());
    layout.vertexColors = vertexColors;
    layout.faceColors = colors && !vertexColors && (!shell_.faceColors.empty() || !shell_.faceColorsRGBA.empty());
    // Unlit records carry the current colour unless it is white, which the device draws without one.
    layout.colors = vertexColors || layout.faceColors || (!lit && state_.colorArgb() != 0xFFFFFFFFu);
    // Coordinates go while some unit textures, and to a vertex program or effect, which reads them from set 0
    // on whether or not the appearance has a texture.
    const bool texturing = std::any_of(state_.unitTexturing, state_.unitTexturing + kMaxUnits, [](bool on) { return on; });
    layout.units = textured && texturing
                       ? std::clamp(std::max(shell_.texCoordSetCount, state_.textureUnitsInUse), 1, kMaxUnits)
                       : 0;
    if (state_.programReadsTexCoords())
        layout.units = std::max(layout.units, std::clamp(shell_.texCoordSetCount, 1, kMaxUnits));
    layout.fvf = kFvfPosition | (layout.normals || layout.faceNormals ? kFvfNormalBit : 0u) |
                 (layout.colors ? kFvfDiffuseBit : 0u) | static_cast<uint32_t>(layout.units) << 8;
    layout.words = 3 + (layout.normals || layout.faceNormals ? 3 : 0) + (layout.colors ? 1 : 0);
    // The set each unit reads, as addVertex picks it: its own, else the last before it with data.
    int32_t source = -1;
    for (int32_t u = 0; u < layout.units; ++u) {
        if (u < shell_.texCoordSetCount && !shell_.texCoords[u].empty())
            source = u;
        const bool spatial = source >= 0 && shell_.texCoordDimensions[source] == 3;
        if (state_.boundTextureKind(u) == kKindCube || spatial) {
            layout.dimensions[u] = 3;
            layout.fvf |= 1u << (16 + 2 * u);  // three coordinates for the set
        }
        layout.words += layout.dimensions[u];
    }
    return layout;
}

void GDX9ShellDrawer::addVertex(const Layout& layout, int32_t v, int32_t f)
{
    const bool valid = !shell_.indexed || inside(v, shell_.tuples);
    const ShellVertexIndexRecord r = valid ? shell_.corner(v) : ShellVertexIndexRecord{-1, -1, -1, -1};
    auto put = [this](float value) { scratch_.push_back(std::bit_cast<uint32_t>(value)); };
    const Point3<float> origin{0.0f, 0.0f, 0.0f};
    const Point3<float>& p = inside(r.vertex, shell_.positions) ? shell_.positions[static_cast<size_t>(r.vertex)] : origin;
    put(p.x);
    put(p.y);
    put(p.z);
    if (layout.normals || layout.faceNormals) {
        const Point3<float> none{0.0f, 0.0f, 1.0f};
        const Point3<float>& n = layout.faceNormals
                                     ? (inside(f, shell_.faceNormals) ? shell_.faceNormals[static_cast<size_t>(f)] : none)
                                     : (inside(r.normal, normals_) ? normals_[static_cast<size_t>(r.normal)] : none);
        const float sign = negate_ ? -1.0f : 1.0f;
        put(n.x * sign);
        put(n.y * sign);
        put(n.z * sign);
    }
    if (layout.fvf & kFvfDiffuseBit) {
        uint32_t color = state_.colorArgb();
        const float alpha = state_.currentAlpha;
        if (layout.faceColors) {
            int32_t entry = f;
            if (!shell_.faceColorIndex.empty())
                entry = inside(f, shell_.faceColorIndex) ? shell_.faceColorIndex[static_cast<size_t>(f)] : -1;
            if (inside(entry, shell_.faceColors))
                color = packed(shell_.faceColors[static_cast<size_t>(entry)], alpha);
            else if (inside(entry, shell_.faceColorsRGBA))
                color = packed(shell_.faceColorsRGBA[static_cast<size_t>(entry)]);
        } else if (inside(r.color, shell_.colors)) {
            color = packed(shell_.colors[static_cast<size_t>(r.color)], alpha);
        } else if (inside(r.color, shell_.colorsRGBA)) {
            color = packed(shell_.colorsRGBA[static_cast<size_t>(r.color)]);
        }
        scratch_.push_back(color);
    }
    // Unit u takes set u, else the last set before it with data, else the positions.
    std::span<const Point3<float>> source = shell_.positions;
    bool byVertex = true;
    for (int32_t u = 0; u < layout.units; ++u) {
        if (u < shell_.texCoordSetCount && !shell_.texCoords[u].empty()) {
            source = shell_.texCoords[u];
            byVertex = shell_.texCoordsByVertex[u];
        }
        const int32_t k = byVertex ? r.vertex : r.texCoord;
        const Point3<float>& t = inside(k, source) ? source[static_cast<size_t>(k)] : origin;
        put(t.x);
        put(t.y);
        if (layout.dimensions[u] == 3)
            put(t.z);
    }
    ++scratchVertices_;
}

void GDX9ShellDrawer::flush(const Layout& layout, int32_t type, int32_t verticesPerPrimitive)
{
    IDirect3DDevice9* device = state_.d3dDevice();
    const int32_t primitives = scratchVertices_ / verticesPerPrimitive;
    if (device != nullptr && primitives > 0) {
        state_.setFvf(layout.fvf);
        const auto stride = static_cast<uint32_t>(layout.words * 4);
        const int32_t part = std::max(state_.maxPrimitivesPerDraw() / 3 * 3, 1);
        for (int32_t first = 0; first < primitives; first += part) {
            const int32_t count = std::min(part, primitives - first);
            const size_t offset = static_cast<size_t>(first) * verticesPerPrimitive * layout.words;
            state_.lastResult = device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type),
                                                        static_cast<uint32_t>(count), scratch_.data() + offset, stride);
            ++state_.drawCalls;
            state_.primitivesDrawn += count;
        }
    }
    scratch_.clear();
    scratchVertices_ = 0;
}

// Lit faces seen from both sides draw twice: as given with back faces culled, then turned over with their
// normals negated, so that each side is lit from its own side.
void GDX9ShellDrawer::drawFaces(const Layout& layout)
{
    const bool surface =
        shell_.kind == GShellDrawData::Kind::faces || shell_.kind == GShellDrawData::Kind::meshGrid;
    if (!surface) {
        const int32_t kind =
            shell_.kind == GShellDrawData::Kind::points ? kPrimitivePoints : kPrimitiveLineList;
        if (drawShared(layout, false, kind) <= 0)
            drawFacesOnce(layout);
        return;
    }
    const bool twoSided = !state_.cullFaces && (layout.normals || layout.faceNormals);
    const uint32_t mode = state_.cullMode();
    if (twoSided)
        state_.setCullMode(state_.frontClockwise ? 3u : 2u);
    const int32_t shared = drawShared(layout, twoSided, kPrimitiveTriangleList);
    if (shared == 0 || (shared < 0 && !drawFromBuffer(layout, twoSided))) {
        drawFacesOnce(layout);
        if (twoSided) {
            negate_ = true;
            drawFacesOnce(layout);
            negate_ = false;
        }
    }
    if (twoSided)
        state_.setCullMode(mode);
}

// Faces whose records are the vertices' own (vertex normals, no values per face) draw from one record per
// vertex (per tuple of an indexed shell) and the shell's triangle list, kept in the shell's buffer: refilled
// when only the values or the baked colour changed, made anew when the layout or the counts did, and made
// again once when the draw finds its surface lost. Polylines keep their segments there, point sets their
// points. 1 drawn, 0 when the buffer could not be made, -1 where the faces need records per corner.
int32_t GDX9ShellDrawer::drawShared(const Layout& layout, bool twoSided, int32_t kind)
{
    const GShellDrawData::Kind shellKind = kind == kPrimitiveTriangleList ? GShellDrawData::Kind::faces
                                           : kind == kPrimitiveLineList   ? GShellDrawData::Kind::polyline
                                                                          : GShellDrawData::Kind::points;
    if (shell_.deviceBuffer == nullptr || state_.d3dDevice() == nullptr || shell_.kind != shellKind ||
        layout.faceNormals || layout.faceColors || shell_.vertexCount <= 0)
        return -1;
    GDX9VBRenderer renderer(state_);
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        GDX9VertexBuffer* buffer = readyBuffer(layout, twoSided, kind, attempt > 0);
        if (buffer == nullptr)
            return 0;
        bufferReady_ = true;
        if (renderer.draw(*buffer) >= 0 || state_.lastResult != kSurfaceLost)
            return 1;
        renderer.releaseBuffer(buffer);
        bufferReady_ = false;
    }
    return 1;
}

GDX9VertexBuffer* GDX9ShellDrawer::readyBuffer(const Layout& layout, bool twoSided, int32_t kind, bool rebuild)
{
    GDX9VBRenderer renderer(state_);
    GVertexBuffer*& held = *shell_.deviceBuffer;
    auto* buffer = dynamic_cast<GDX9VertexBuffer*>(held);
    const GDX9VBRenderer::Check check = renderer.validate(buffer, layout.fvf, twoSided, shell_.vertexCount,
                                                          shell_.bufferStale, shell_.bufferRecreate || rebuild, kind);
    if (check == GDX9VBRenderer::Check::current)
        return buffer;
    const auto records = [&](std::span<uint32_t> out) {
        collectVertices(layout, twoSided && kind == kPrimitiveTriangleList, out);
    };
    bool filled = check == GDX9VBRenderer::Check::refill && renderer.refill(*buffer, records);
    if (!filled) {
        const std::span<const int32_t> indices = indicesFor(kind);
        filled = renderer.create(held, records, shell_.vertexCount, layout.fvf, layout.words * 4, indices, twoSided,
                                 false, kind);
    }
    return filled ? static_cast<GDX9VertexBuffer*>(held) : nullptr;
}

std::span<const int32_t> GDX9ShellDrawer::indicesFor(int32_t kind)
{
    if (kind == kPrimitiveTriangleList) {
        shell_.buildIndexList(kPrimitiveTriangleList);
        return shell_.indices;
    }
    scratchIndices_.clear();
    if (kind == kPrimitivePoints) {
        for (int32_t v = 0; v < shell_.vertexCount; ++v)
            scratchIndices_.push_back(v);
        return scratchIndices_;
    }
    const std::span<const int32_t> faces = shell_.faces;
    forEachFace(faces.data(), static_cast<int32_t>(faces.size()), [&](int32_t count, const int32_t* v, int32_t) {
        for (int32_t i = 0; i + 1 < std::abs(count); ++i)
            scratchIndices_.insert(scratchIndices_.end(), {v[i], v[i + 1]});
    });
    return scratchIndices_;
}

// The records serve the pass as they are when it wants the same ones (any colour baked into them the
// current one); an unlit pass in one colour draws them in that colour as the texture factor.
bool GDX9ShellDrawer::drawOverBuffer(const Layout& layout, uint32_t flags, std::span<const int32_t> pairs,
                                     bool edges, bool points)
{
    if (!bufferReady_ || shell_.deviceBuffer == nullptr)
        return false;
    auto* buffer = dynamic_cast<GDX9VertexBuffer*>(*shell_.deviceBuffer);
    if (buffer == nullptr || !buffer->isValid() || !buffer->perVertex ||
        buffer->primitiveKind != kPrimitiveTriangleList)
        return false;
    const bool same = buffer->fvf == layout.fvf && !layout.faceNormals && !layout.faceColors &&
                      ((layout.fvf & kFvfDiffuseBit) == 0 || layout.vertexColors ||
                       buffer->filledColor == state_.colorArgb());
    const bool factor = !same && !state_.lighting && (flags & GRenderModeSettings::kStyleKeepColors) == 0;
    if (!same && !factor)
        return false;
    GDX9VBRenderer renderer(state_);
    GDX9RenderState::FactorColorSave saved;
    if (factor)
        saved = state_.applyAttributeColorAsFactor(state_.colorArgb());
    const int32_t answer = points  ? renderer.drawPoints(*buffer)
                           : edges ? renderer.drawEdges(*buffer, pairs)
                                   : renderer.drawPairs(*buffer, pairs);
    if (factor)
        state_.restoreAfterColorFactor(saved);
    return answer >= 0 || pairs.size() < 2;
}

// One record per vertex, then (two-sided) the same records with their normals turned, into out a piece at a
// time, so that the scratch stays small whatever the shell's size.
void GDX9ShellDrawer::collectVertices(const Layout& layout, bool twoSided, std::span<uint32_t> out)
{
    constexpr int32_t kRecordsPerPiece = 4096;
    scratch_.clear();
    scratchVertices_ = 0;
    size_t written = 0;
    const auto drain = [&] {
        const size_t n = std::min(scratch_.size(), out.size() - written);
        std::memcpy(out.data() + written, scratch_.data(), n * sizeof(uint32_t));
        written += n;
        scratch_.clear();
        scratchVertices_ = 0;
    };
    for (int32_t copy = 0; copy < (twoSided ? 2 : 1); ++copy) {
        negate_ = copy == 1;
        for (int32_t v = 0; v < shell_.vertexCount; ++v) {
            addVertex(layout, v, -1);
            if (scratchVertices_ == kRecordsPerPiece)
                drain();
        }
    }
    drain();
    negate_ = false;
}

// The records of the faces (then of their back sides) go into the shell's buffer, made again when the shell
// changed, the records would differ or the colour baked into them changed; false where the shell keeps no
// buffer or the device refuses one (the faces then draw from memory).
bool GDX9ShellDrawer::drawFromBuffer(const Layout& layout, bool twoSided)
{
    IDirect3DDevice9* device = state_.d3dDevice();
    if (shell_.deviceBuffer == nullptr || device == nullptr)
        return false;
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        GDX9VertexBuffer* buffer = currentBuffer(layout, twoSided, false);
        if (buffer == nullptr)
            return false;
        if (buffer->vertexCount == 0)
            return true;
        state_.setFvf(buffer->fvf);
        device->SetStreamSource(0, buffer->vertexBuffer, 0, static_cast<uint32_t>(buffer->vertexStride));
        device->SetIndices(buffer->indexBuffer);
        const int32_t primitives = buffer->indexCount / 3;
        state_.lastResult =
            state_.drawIndexedInParts(D3DPT_TRIANGLELIST, static_cast<uint32_t>(buffer->vertexCount), primitives);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        state_.primitivesDrawn += primitives;
        // A lost surface: the buffer is made again once.
        if (state_.lastResult != kSurfaceLost)
            return true;
        buffer->releaseDeviceResources();
    }
    return true;
}

GDX9VertexBuffer* GDX9ShellDrawer::currentBuffer(const Layout& layout, bool twoSided, bool forceFill)
{
    if (shell_.deviceBuffer == nullptr)
        return nullptr;
    auto* buffer = dynamic_cast<GDX9VertexBuffer*>(*shell_.deviceBuffer);
    const bool current = !forceFill && buffer != nullptr && buffer->isValid() && !buffer->perVertex &&
                         !shell_.bufferStale && !shell_.bufferRecreate && buffer->fvf == layout.fvf &&
                         buffer->twoSided == twoSided &&
                         ((layout.fvf & kFvfDiffuseBit) == 0 || buffer->filledColor == state_.colorArgb());
    return current ? buffer : fillBuffer(layout, twoSided);
}

GDX9ShellDrawer::Layout GDX9ShellDrawer::facesLayout()
{
    const uint32_t flags = state_.style(GDrawPass::faces).flags;
    return layoutFor(state_.lighting, (flags & GRenderModeSettings::kStyleSmooth) != 0 && !shell_.flat,
                     (flags & GRenderModeSettings::kStyleColorMaterial) != 0,
                     (flags & GRenderModeSettings::kStyleTextured) != 0);
}

GDX9VertexBuffer* GDX9ShellDrawer::facesBuffer()
{
    if (shell_.kind != GShellDrawData::Kind::faces || state_.d3dDevice() == nullptr)
        return nullptr;
    if (shell_.bufferRecreate)
        shell_.clearIndexList();
    const Layout layout = facesLayout();
    GDX9VertexBuffer* buffer = currentBuffer(layout, false, false);
    if (buffer != nullptr && !buffer->isValid() && buffer->vertexCount > 0)
        buffer = nullptr;
    shell_.bufferCurrent();
    return buffer;
}

GDX9VertexBuffer* GDX9ShellDrawer::fillBuffer(const Layout& layout, bool twoSided)
{
    scratch_.clear();
    scratchVertices_ = 0;
    collectFaces(layout);
    if (twoSided) {
        negate_ = true;
        collectFaces(layout);
        negate_ = false;
    }
    GVertexBuffer*& held = *shell_.deviceBuffer;
    auto* buffer = dynamic_cast<GDX9VertexBuffer*>(held);
    if (buffer == nullptr || buffer->renderState != &state_) {
        buffer = GDX9VertexBuffer::create(&state_);
        buffer->addRef();
        GVertexBuffer* old = held;
        held = buffer;
        refReleaseObject(old);
    }
    buffer->releaseDeviceResources();
    const int32_t count = scratchVertices_;
    const auto stride = static_cast<uint32_t>(layout.words * 4);
    buffer->fvf = layout.fvf;
    buffer->vertexStride = static_cast<int32_t>(stride);
    buffer->twoSided = twoSided;
    buffer->perVertex = false;
    buffer->filledColor = state_.colorArgb();
    buffer->vertexCount = count;
    buffer->indexCount = count;
    if (count == 0)
        return buffer;
    IDirect3DDevice9* device = state_.d3dDevice();
    HRESULT result = device->CreateVertexBuffer(static_cast<uint32_t>(count) * stride, D3DUSAGE_WRITEONLY, layout.fvf,
                                                D3DPOOL_MANAGED, &buffer->vertexBuffer, nullptr);
    void* data = nullptr;
    if (SUCCEEDED(result))
        result = buffer->vertexBuffer->Lock(0, 0, &data, 0);
    if (FAILED(result)) {
        state_.reportD3DError(L"CreateVertexBuffer failed:!", result, "..\\..\\out\\video\\dx9\\dx9vbrenderer", 300);
        state_.lastResult = result;
        refReleaseObject(held);
        held = nullptr;
        scratch_.clear();
        scratchVertices_ = 0;
        return nullptr;
    }
    std::memcpy(data, scratch_.data(), scratch_.size() * sizeof(uint32_t));
    buffer->vertexBuffer->Unlock();
    // The records are one per corner, in order: the indexes count up, 16-bit while they fit.
    const bool wide = count > 65535;
    result = device->CreateIndexBuffer(static_cast<uint32_t>(count) * (wide ? 4u : 2u), D3DUSAGE_WRITEONLY,
                                       wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer->indexBuffer,
                                       nullptr);
    if (SUCCEEDED(result))
        result = buffer->indexBuffer->Lock(0, 0, &data, 0);
    if (FAILED(result)) {
        state_.reportD3DError(L"SetIndexBuffer failed", result, "..\\..\\out\\video\\dx9\\dx9vbrenderer", 617);
        refReleaseObject(held);
        held = nullptr;
        scratch_.clear();
        scratchVertices_ = 0;
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (wide)
            static_cast<uint32_t*>(data)[i] = static_cast<uint32_t>(i);
        else
            static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(i);
    }
    buffer->indexBuffer->Unlock();
    scratch_.clear();
    scratchVertices_ = 0;
    return buffer;
}

void GDX9ShellDrawer::addTriangle(const Layout& layout, int32_t a, int32_t b, int32_t c, int32_t f)
{
    addVertex(layout, a, f);
    addVertex(layout, negate_ ? c : b, f);
    addVertex(layout, negate_ ? b : c, f);
}

void GDX9ShellDrawer::drawFacesOnce(const Layout& layout)
{
    const std::span<const int32_t> faces = shell_.faces;
    if (shell_.kind == GShellDrawData::Kind::polyline) {
        forEachFace(faces.data(), static_cast<int32_t>(faces.size()), [&](int32_t count, const int32_t* v, int32_t f) {
            for (int32_t i = 0; i + 1 < std::abs(count); ++i) {
                addVertex(layout, v[i], f);
                addVertex(layout, v[i + 1], f);
            }
        });
        flush(layout, kPrimitiveLineList, 2);
        return;
    }
    if (shell_.kind == GShellDrawData::Kind::points) {
        drawPoints(layout);
        return;
    }
    collectFaces(layout);
    flush(layout, kPrimitiveTriangleList, 3);
}

// The triangles of the faces (a grid's quads) into the scratch, turned over while the back sides go.
void GDX9ShellDrawer::collectFaces(const Layout& layout)
{
    if (shell_.kind == GShellDrawData::Kind::meshGrid) {
        const int32_t columns = shell_.meshColumns;
        for (int32_t r = 0; r + 1 < shell_.meshRows; ++r) {
            for (int32_t c = 0; c + 1 < columns; ++c) {
                const int32_t a = r * columns + c;
                const int32_t f = r * (columns - 1) + c;
                addTriangle(layout, a, a + columns, a + columns + 1, f);
                addTriangle(layout, a, a + columns + 1, a + 1, f);
            }
        }
        return;
    }
    const std::span<const int32_t> faces = shell_.faces;
    forEachFace(faces.data(), static_cast<int32_t>(faces.size()), [&](int32_t count, const int32_t* v, int32_t f) {
        for (int32_t i = 1; i + 1 < std::abs(count); ++i)
            addTriangle(layout, v[0], v[i], v[i + 1], f);
    });
}

void GDX9ShellDrawer::drawEdges(std::span<const int32_t> pairs, const Layout& layout)
{
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        addVertex(layout, pairs[i], -1);
        addVertex(layout, pairs[i + 1], -1);
    }
    flush(layout, kPrimitiveLineList, 2);
}

void GDX9ShellDrawer::drawPoints(const Layout& layout)
{
    for (int32_t v = 0; v < shell_.vertexCount; ++v)
        addVertex(layout, v, -1);
    flush(layout, kPrimitivePoints, 1);
}

int32_t GDX9ShellDrawer::render(GGeometryTraversal& traversal)
{
    if (shell_.bufferRecreate)
        shell_.clearIndexList();
    const bool lineShell =
        shell_.kind == GShellDrawData::Kind::polyline || shell_.kind == GShellDrawData::Kind::points;
    auto passLayout = [&](GDrawPass pass) {
        const uint32_t flags = state_.style(pass).flags;
        return layoutFor(state_.lighting, (flags & GRenderModeSettings::kStyleSmooth) != 0 && !shell_.flat,
                         (flags & GRenderModeSettings::kStyleColorMaterial) != 0,
                         (flags & GRenderModeSettings::kStyleTextured) != 0);
    };
    bool facesDrawn = false;
    if (state_.applyPassStyle(GDrawPass::faces)) {
        drawFaces(passLayout(GDrawPass::faces));
        facesDrawn = true;
    }
    if (!lineShell && state_.applyPassStyle(GDrawPass::edges)) {
        shell_.buildEdges();
        const Layout layout = passLayout(GDrawPass::edges);
        // Without a faces pass the records are made for this one.
        if (!facesDrawn && shell_.deviceBuffer != nullptr && state_.d3dDevice() != nullptr &&
            shell_.kind == GShellDrawData::Kind::faces && !layout.faceNormals && !layout.faceColors &&
            shell_.vertexCount > 0)
            bufferReady_ = readyBuffer(layout, false, kPrimitiveTriangleList, false) != nullptr;
        if (!drawOverBuffer(layout, state_.style(GDrawPass::edges).flags, shell_.edges, true, false))
            drawEdges(shell_.edges, layout);
    } else if (lineShell && !facesDrawn && state_.applyPassStyle(GDrawPass::edges)) {
        drawFaces(passLayout(GDrawPass::edges));
    }
    if (!lineShell && state_.applyPassStyle(GDrawPass::silhouette)) {
        Array<int32_t> pairs;
        const int32_t count = shell_.findSilhouetteEdges(traversal.localEyePoint(), state_.drawAllBoundaryEdges, pairs);
        const std::span<const int32_t> edges(pairs.data(), static_cast<size_t>(std::max(count, 0)));
        const Layout layout = passLayout(GDrawPass::silhouette);
        if (!drawOverBuffer(layout, state_.style(GDrawPass::silhouette).flags, edges, false, false))
            drawEdges(edges, layout);
    }
    if (state_.applyPassStyle(GDrawPass::vertices)) {
        const Layout layout = passLayout(GDrawPass::vertices);
        if (lineShell || !drawOverBuffer(layout, state_.style(GDrawPass::vertices).flags, {}, false, true))
            drawPoints(layout);
    }
    if (state_.applyPassStyle(GDrawPass::boundingBoxes)) {
        const BBox& box = shell_.boundingBox();
        state_.drawLine(box.minimum, box.maximum);
    }
    shell_.bufferCurrent();
    return 0;
}

int32_t GDX9ShellDrawer::fillFvfVertexArray(GFvfVertexArray& array, std::vector<uint32_t>& records,
                                            std::vector<int32_t>& indices, int32_t kind, bool negate, bool twoSided,
                                            std::optional<uint32_t> defaultColor)
{
    records.clear();
    indices.clear();
    array = GFvfVertexArray{};
    const int32_t n = shell_.vertexCount;
    if (n <= 0)
        return 0;
    // The coordinate generators that read normals need them in the records.
    const bool generatorNormals = (state_.textureGenerationMask & 0x9u) == 0x9u;
    if (generatorNormals || !shell_.normals.empty())
        shell_.computeNormals();
    const bool normals = !shell_.normals.empty();
    const bool colors = !shell_.colors.empty() || !shell_.colorsRGBA.empty() || defaultColor.has_value();
    const int32_t sets = std::clamp(shell_.texCoordSetCount, 0, kMaxUnits);
    uint32_t fvf = kFvfPosition | (normals ? kFvfNormalBit : 0u) | (colors ? kFvfDiffuseBit : 0u) |
                   static_cast<uint32_t>(sets) << 8;
    for (int32_t set = 0; set < sets; ++set) {
        // Two bits per set: 3 one component, 0 two, 1 three, 2 four.
        static constexpr uint32_t kSizeBits[5] = {0, 3, 0, 1, 2};
        fvf |= kSizeBits[std::clamp(shell_.texCoordDimensions[set], 1, 4)] << (16 + 2 * set);
    }
    twoSided = twoSided && kind == kPrimitiveTriangleList;
    array.format = fvf;
    array.vertexCount = n * (twoSided ? 2 : 1);
    array.stride = array.vertexBytes();

    if (kind == kPrimitiveTriangleList || kind == kPrimitiveLineList) {
        shell_.buildIndexList(kind);
        indices.assign(shell_.indices.begin(), shell_.indices.end());
        if (twoSided) {
            const size_t front = indices.size() / 3 * 3;
            for (size_t i = 0; i < front; i += 3)
                indices.insert(indices.end(), {indices[i] + n, indices[i + 2] + n, indices[i + 1] + n});
        }
    }
    const std::span<const Point3<float>> normalSpan = shell_.normals;
    const Point3<float> origin{0.0f, 0.0f, 0.0f};
    const Point3<float> up{0.0f, 0.0f, 1.0f};
    auto put = [&records](float value) { records.push_back(std::bit_cast<uint32_t>(value)); };
    records.reserve(static_cast<size_t>(array.vertexCount) * static_cast<size_t>(array.stride) / 4);
    for (int32_t copy = 0; copy < (twoSided ? 2 : 1); ++copy) {
        const float sign = (negate ? -1.0f : 1.0f) * (copy == 1 ? -1.0f : 1.0f);
        for (int32_t v = 0; v < n; ++v) {
            const bool valid = !shell_.indexed || inside(v, shell_.tuples);
            const ShellVertexIndexRecord r = valid ? shell_.corner(v) : ShellVertexIndexRecord{-1, -1, -1, -1};
            const Point3<float>& p = inside(r.vertex, shell_.positions) ? shell_.positions[static_cast<size_t>(r.vertex)]
                                                                        : origin;
            put(p.x);
            put(p.y);
            put(p.z);
            if (normals) {
                const Point3<float>& m = inside(r.normal, normalSpan) ? normalSpan[static_cast<size_t>(r.normal)] : up;
                put(m.x * sign);
                put(m.y * sign);
                put(m.z * sign);
            }
            if (colors) {
                uint32_t color = defaultColor.value_or(state_.colorArgb());
                if (inside(r.color, shell_.colors))
                    color = packed(shell_.colors[static_cast<size_t>(r.color)], state_.currentAlpha);
                else if (inside(r.color, shell_.colorsRGBA))
                    color = packed(shell_.colorsRGBA[static_cast<size_t>(r.color)]);
                records.push_back(color);
            }
            // Set s reads its own array, else the last set before it with data, else the positions.
            std::span<const Point3<float>> source = shell_.positions;
            bool byVertex = true;
            for (int32_t set = 0; set < sets; ++set) {
                if (!shell_.texCoords[set].empty()) {
                    source = shell_.texCoords[set];
                    byVertex = shell_.texCoordsByVertex[set];
                }
                const int32_t k = byVertex ? r.vertex : r.texCoord;
                const Point3<float>& t = inside(k, source) ? source[static_cast<size_t>(k)] : origin;
                const float values[4] = {t.x, t.y, t.z, 1.0f};
                for (int32_t c = 0; c < array.texCoordComponents(set); ++c)
                    put(values[c]);
            }
        }
    }
    array.data = records.data();
    return n;
}
