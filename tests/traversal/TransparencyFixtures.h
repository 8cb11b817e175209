#pragma once

// Small stand-ins for the nodes and the browser that the transparency queue works with: a geometry node
// with a shell of its own that records how it is drawn, an appearance, a light, a texture, and the browser's
// transparency setting with its cluster list.

#include <memory>
#include <string>
#include <vector>

#include "traversal/GBspSortCache.h"
#include "traversal/GRenderState.h"
#include "traversal/GTransparencySortHost.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GvAppearanceApply.h"
#include "traversal/GvDeviceTextureSource.h"
#include "traversal/GvLightSource.h"
#include "traversal/GvTransparentGeometry.h"
#include "vrml/GvNode.h"

namespace transparency_test {

// What was drawn, in order: "shape <id>" for a whole shape, "bsp <id> <triangles>" for a gathered list,
// "appearance", "light <index>".
inline std::vector<std::string> drawLog;

struct DrawState {
    bool blending = false;
    bool depthWrite = true;
    int32_t blendSource = 0;
    int32_t blendDestination = 0;
    float globalAlpha = 1.0f;
};

class FakeGeometry : public GvNode, public GvTransparentGeometry {
    RT_DECLARE_TYPE(FakeGeometry);

    int32_t doRender(GTraversal& traversal) override
    {
        drawLog.push_back("shape " + std::to_string(id));
        if (auto* render = rtCast<GglRenderTraversal>(&traversal); render != nullptr && render->renderState) {
            GRenderState& state = *render->renderState;
            seen = {state.blending, state.depthWrite, state.blendSource, state.blendDestination,
                    state.globalAlpha()};
        }
        return id;
    }

    bool shellTriangles(GvShellTriangles& triangles) override
    {
        if (indices.empty())
            return false;
        triangles.vertices = vertices.data();
        triangles.vertexCount = static_cast<int32_t>(vertices.size());
        triangles.indices = indices.data();
        triangles.triangleCount = static_cast<int32_t>(indices.size() / 3);
        return true;
    }
    bool shellIsDynamic() override { return dynamic; }
    int32_t polygonCount() override { return static_cast<int32_t>(indices.size() / 3); }
    bool isParticleSystem() const override { return false; }
    bool isSolid() const override { return true; }
    bool isCcw() const override { return true; }
    bool needsLighting() const override { return true; }
    int32_t drawTriangles(GRenderState&, const int32_t*, int32_t indexCount) override
    {
        drawLog.push_back("bsp " + std::to_string(id) + " " + std::to_string(indexCount / 3));
        return id;
    }

    // A box shell between the corners: 8 vertices, 12 triangles.
    void makeBox(const Point3<float>& low, const Point3<float>& high)
    {
        vertices.clear();
        for (int32_t i = 0; i < 8; ++i)
            vertices.push_back({(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z});
        indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    }
    // A square at depth z, x and y in -1..1: 2 triangles facing +z.
    void makeSquare(float z)
    {
        vertices = {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}};
        indices = {0, 1, 2, 0, 2, 3};
    }
    BBox box() const
    {
        BBox result;
        for (const Point3<float>& p : vertices)
            result.extendByPoint(p);
        return result;
    }

    int32_t id = 0;
    bool dynamic = false;
    std::vector<Point3<float>> vertices;
    std::vector<int32_t> indices;
    DrawState seen;
};

class FakeAppearance : public GvNode, public GvAppearanceApply {
    RT_DECLARE_TYPE(FakeAppearance);

    int32_t doRender(GTraversal&) override
    {
        drawLog.push_back("appearance");
        return 0;
    }
    int32_t applyAppearance(GglRenderTraversal&) override
    {
        drawLog.push_back("apply");
        return 5;
    }
};

class FakeLight : public GvNode, public GvLightSource {
    RT_DECLARE_TYPE(FakeLight);

    bool setLight(GRenderState&, int32_t index, const Matrix& matrix) override
    {
        drawLog.push_back("light " + std::to_string(index));
        lastMatrix = matrix;
        return true;
    }

    Matrix lastMatrix;
};

// A texture node holding a device texture the test sets.
class FakeTextureNode : public GvNode, public GvDeviceTextureSource {
    RT_DECLARE_TYPE(FakeTextureNode);

    GTextureHandle* deviceTexture() override { return handle.isValid() ? &handle : nullptr; }

    GTextureHandle handle;
};

class SortHost : public GTransparencySortHost {
public:
    int32_t transparencyQuality() const override { return quality; }
    std::vector<std::unique_ptr<GBspSortCache>>& transparencyClusters() override { return clusters; }

    int32_t quality = 0;
    std::vector<std::unique_ptr<GBspSortCache>> clusters;
};

// A node held by the test the way a scene holds it.
template <class T>
T* makeNode(std::vector<GvNodeHandle>& owners)
{
    auto* node = new T;
    owners.emplace_back(node);
    return node;
}

}  // namespace transparency_test
