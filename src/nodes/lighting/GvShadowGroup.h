#pragma once

// The ShadowGroup node: a group that draws the shadows its emitters cast from its lights, then its
// children. Modes "shadowMap", "shadowDepthMap" and "shadowDepthMapAtlas" render shadow maps into the
// composite textures of shadowMap and apply them to the receivers; any other mode flattens the emitters
// onto each receiver plane (the floor y = 0 without receivers) as seen from the light.

#include <cstdint>
#include <memory>

#include "base/Array.h"
#include "base/BBox.h"
#include "base/Matrix.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GCamera;
class GRenderState;
class GglRenderTraversal;
class GvCompositeTexture3D;
class GvLightNode;
class GvPolygon;
class GvVertexShader;
class TextureBlurrContext;

class GvShadowGroup : public GvGroup {
    RT_DECLARE_TYPE(GvShadowGroup);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kMaxSplits = 8;
    static constexpr int32_t kCompareLessEqual = 4;

    GvShadowGroup();
    ~GvShadowGroup() override;

    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    void deviceLost(GRenderState* renderState) override;
    void releaseResources(GRenderState* renderState) override;

    // Drops the blur context and the built state; the next shadow-map render sets the maps up again.
    void releaseDeviceObjects();
    // The planar shadows of every emitter for one light; nothing for a light that is missing or off.
    void drawPlanarShadows(GglRenderTraversal& traversal, GvLightNode* light);

    // The projection of points (row vectors) onto plane from light (w 1 a point, w 0 a direction).
    static void makePlanarShadowMatrix(Matrix& out, const Point4<float>& plane, const Point4<float>& light);
    // splits[0 .. count]: lambda blends the logarithmic (1) and uniform (0) split schemes.
    static void computeSplitDistances(float* splits, float lambda, float nearDistance, float farDistance,
                                      int32_t count);
    // The light camera's view-projection, followed unless raw by the bias into texture space (v flipped
    // with flip, half a texel of a map mapHeight high added).
    static void makeLightMatrix(Matrix& out, GCamera& lightCamera, bool raw, bool flip, float mapHeight);
    // The orthographic projection of the light camera fitted around the slice corners, snapped to texels
    // of the slice's diagonal / 1024; near and far from boxCorners. The previous projection stays when the
    // diagonal or an extent is 0.
    static void fitOrthographicProjection(GCamera& lightCamera, const PointArray& sliceCorners,
                                          const PointArray& boxCorners);

    GvMFNode light;
    GvMFNode plane;
    GvMFNode appearance;
    GvMFNode emitter;
    GvSFString mode;
    GvMFNode shadowMap;
    GvSFNode shadowMapGenAppearance;
    GvSFNode shadowMapUseAppearance;
    GvSFBool shadowMapBlurr;
    GvSFFloat shadowMapBlurrFactor;
    GvSFFloat shadowMapSplitDistance;
    GvMFFloat splitDistance;

    bool mapsBuilt = false;
    std::unique_ptr<TextureBlurrContext> blur;
    // The blur target's bytes, held against the world's budget while the blur context lives.
    GvBudgetCharge blurCharge;
    float splits[kMaxSplits + 1] = {};
    bool boxDirty = true;
    BBox sceneBox;
    PointArray boxCorners;
    int32_t splitCount = 1;

protected:
    // The render once the caller's own checks passed: emitters, culling, the level and the mode's branch.
    int32_t renderShadows(GTraversal& traversal);

private:
    enum class MapMode { planar, shadowMap, depthMap, depthMapAtlas };

    // What a split's map was last drawn from: the scene's change count, the light's view and the tile, and
    // the viewer's place when the map picks levels of detail by it. The same again reuses the map.
    struct MapSource {
        bool valid = false;
        uint64_t changes = 0;
        float view[16] = {};
        float projection[16] = {};
        int32_t tile[4] = {};
        float viewer[3] = {};
        bool operator==(const MapSource& other) const = default;
    };
    MapSource mapSources_[kMaxSplits];
    MapMode mapMode() const;
    bool isDepthMode() const;

    // The light as a point (w 1) or a direction (w 0); false for a node that is neither.
    static bool lightVectorOf(GvNode* light, Point4<float>& vector, bool& directional);
    // The receiver's plane, turned to face away from its front, when the polygon takes a shadow from the
    // light: a solid one only when the viewer sees its front and the light lies on its front side; any one
    // only when its box is in view.
    static bool receiverPlane(GglRenderTraversal& traversal, GvPolygon& receiver, const Point4<float>& lightVector,
                              bool directional, Point4<float>& plane);
    // The receiver planes of one light: the plane entries that are Polygon nodes, else the floor y = 0.
    void drawOntoReceivers(GglRenderTraversal& traversal, const Point4<float>& lightVector, bool directional,
                           bool clip);
    void drawFlattenedEmitters(GglRenderTraversal& traversal, const Matrix& projection);

    // The shadow-map branch (GvShadowGroupMaps.cpp).
    int32_t renderShadowMaps(GglRenderTraversal& traversal);
    void setUpMaps(GglRenderTraversal& traversal);
    void updateSceneBox();
    int32_t renderSplitMap(GglRenderTraversal& traversal, GvLightNode* light, int32_t split, float splitNear,
                           float splitFar, GCamera& lightCamera);
    int32_t renderMap(GglRenderTraversal& traversal, GvCompositeTexture3D& texture, const int32_t tile[4],
                      GCamera& lightCamera);
    // The shadow parameters of one split, into the fields the receivers' vertex shader declares.
    void setReceiverParameters(GvVertexShader& shader, const GRenderState& state, GCamera& lightCamera,
                               const Matrix& lightMatrix, GvCompositeTexture3D& texture, int32_t split) const;
    int32_t drawReceivers(GglRenderTraversal& traversal, GvLightNode* light, GCamera& lightCamera,
                          const Matrix& lightMatrix, GvCompositeTexture3D& texture, int32_t split);
    int32_t finalPass(GglRenderTraversal& traversal, int32_t result);
};
