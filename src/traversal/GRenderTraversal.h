#pragma once

// The drawing base: the per-frame switches node hooks consult, the frame statistics and the NURBS
// settings. Also the base of the shell-building traversal.

#include <cstdint>

#include "traversal/GGeometryTraversal.h"
#include "traversal/GTextureOverride.h"

class GRenderState;
class GvNode;

class GRenderTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GRenderTraversal);

    static constexpr int32_t kStatsWords = 6;
    // nurbsTessellationMode: NURBS shells adapt to the screen size.
    static constexpr int32_t kNurbsAdaptToScreen = 0x1;
    // Appearance and texture mark: the shape lets the scene behind it through.
    static constexpr uint32_t kTransparentMark = 0x02;

    GRenderTraversal();

    int32_t visit(GNode& node) override;
    void initStacks() override;

    // Once per shape: the current model matrix (identity without one) into the render state, unless it is
    // loaded already.
    void loadModelMatrix(GRenderState& renderState);
    // False when view culling is on and box (local coordinates) lies wholly outside one frustum plane.
    bool isShellVisible(const BBox& box);
    // The culling of the current shape (solid, counter-clockwise) into the traversal's culling pair; with
    // applyCullingNow also into the render state at once.
    void setCulling(int32_t solidValue, int32_t ccw);
    // The current shape goes to the transparency queue: every shape when sortTransparent is 2, else, while
    // it is above 0, a shape whose appearance or texture marks say transparent.
    bool isTransparentShape() const;

    // Frustum tests of a box in the current local coordinates; true while viewCulling is off. A box under
    // a mirroring matrix is taken as visible (and mirroredMatrix set). A centre-size box with a negative x
    // size declares nothing and is visible; one wholly inside every plane switches viewCulling off when
    // mayClearCulling is set (the caller restores it after the subtree).
    bool isCenterSizeBoxVisible(const Point3<float>& center, const Point3<float>& size, bool mayClearCulling);
    bool isBoxVisible(const BBox& box);

    // Draws the box under a GPU occlusion query: hidden when fewer than occlusionVisiblePixels samples
    // pass. A query that cannot start counts as visible, one whose result cannot be read as hidden.
    // cullFaces: draw front faces only (the box lies wholly in view, so it cannot reach through the near
    // plane).
    bool isBoxOccluded(const Point3<float>& center, const Point3<float>& size, bool cullFaces);
    bool isMinMaxBoxOccluded(const BBox& box, bool cullFaces);
    // The device state the queries run on; none here.
    virtual GRenderState* queryRenderState();

    // Set when a box test met a matrix with a negative scale.
    bool mirroredMatrix = false;

    // Set when the last box tested was cut by a frustum plane or skipped; the view-culling test keeps it.
    int32_t partlyOutside = 1;
    int32_t lightCount = 0;
    bool applyAppearances = true;
    bool applyTextures = true;
    bool textureAlpha = true;
    bool solidCulling = true;
    bool updateProximitySensors = true;
    bool updateVisibilitySensors = true;
    bool applyCullingNow = false;
    // The material applied last (apart from the current material node, which the appearance sets).
    GvNode* lastMaterial = nullptr;  // not owned
    // Cleared when the current line properties change; set once they reached the render state.
    bool linePropertiesApplied = false;
    int32_t previousStats[kStatsWords] = {};
    // Word 0: the frame number; word 1: NURBS surfaces tessellated; word 2: their summed sizes.
    int32_t currentStats[kStatsWords] = {};
    // Set while a background draws: appearances pick their background variant.
    bool backgroundPass = false;
    // A deferred-shading pass: a background builds its spheres from the colours alone.
    bool deferredShadingPass = false;
    // The Fog applied last by a layer or composite texture; a layer puts it back when it ends.
    GvNode* currentFog = nullptr;  // not owned
    // Layers clip to their parent layer's rectangle (viewportRect); otherwise to layerClipRect.
    bool clipLayersToParent = true;
    int32_t layerClipRect[4] = {0, 0, 0, 0};
    // 0 normal; positive while transparent shapes are drawn in passes (2: appearances count as applied
    // without touching the state).
    int32_t transparencyPass = 0;
    // Installed by effects that take unit 0's texture themselves; empty otherwise.
    GTextureOverrideRecord textureOverride;
    float nurbsTessellationScale = 1.0f;
    float nurbsTrimScale = 1.0f;
    int32_t nurbsTessellationMode = 0;
    // NURBS grids may be evaluated four samples at a time (the session's "ISSE" option).
    bool vectorRoutines = true;
    // How many Layer2D levels (a 2D world counts as one) the walk is inside: text there follows the 2D
    // font-texture preference.
    int32_t flatLayers = 0;

private:
    // The current matrix element's frustum planes in local coordinates (cached on the element); null without
    // an element, or (with checkMirror) under a mirroring matrix, which sets mirroredMatrix.
    const Array<Plane>* localFrustumPlanes(bool checkMirror);
};
