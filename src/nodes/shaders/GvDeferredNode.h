#pragma once

// The DeferredNode: a Group whose children are shaded in a deferred frame. The children draw through a
// global effect (a PackagedShader) into the render targets, behind the browser's background while the
// browser draws backgrounds; a light pass then adds every light collected on the way into the light render
// target through a light effect, one screen quad per light clipped to the light's reach; post-processing
// nodes finally show the result, and the transparent children draw over it against the depth the children
// left. Where the global effect does not load
// the node renders as a plain Group, and without a PackagedShader it draws nothing.

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "nodes/grouping/GvGroup.h"
#include "traversal/GRenderStateTypes.h"
#include "traversal/GShaderParameters.h"
#include "vrml/GvNodeFields.h"

class GglRenderTraversal;
class GShader;
class GvCompositeTexture3D;
class GvPackagedShader;

class GvDeferredNode : public GvGroup {
    RT_DECLARE_TYPE(GvDeferredNode);
    GV_DECLARE_FIELD_TABLE();

    // Answers of the render walk besides the children's.
    static constexpr int32_t kNoGlobalEffect = -1;
    static constexpr int32_t kFrameAbandoned = -4;

    GvDeferredNode();
    ~GvDeferredNode() override;

    int32_t doRender(GTraversal& traversal) override;

    // 0, or -1 once a problem with the global shader was reported.
    int32_t globalState() const { return globalState_; }
    // 0 light pass not prepared, 1 prepared, -1 a problem with the light shader was reported.
    int32_t lightState() const { return lightState_; }
    // The lights collected during the last geometry pass.
    const std::vector<GShaderLight>& lights() const { return lights_; }
    // What the last render answered.
    int32_t lastAnswer() const { return lastAnswer_; }
    // The texture a post-processing pass renders into while the frame goes to a bitmap; null before.
    GvCompositeTexture3D* compositionTexture() const;

    GvSFNode globalShader;
    GvSFNode lightShader;
    GvMFNode renderTargets;
    GvSFNode lightRenderTarget;
    GvMFNode combinePostProcess;

private:
    int32_t renderDeferred(GglRenderTraversal& traversal, GvPackagedShader& effect);
    // Loads a target that has no usable render target yet, and marks it drawn for this frame; false (told
    // once per target) while it has none.
    bool prepareTarget(GvCompositeTexture3D& target, GglRenderTraversal& traversal, bool viewportChanged,
                       double time);
    int32_t lightPass(GglRenderTraversal& traversal, const GRenderRect& viewport, double time);
    // The lights into the bound light target through the light effect.
    void drawLights(GglRenderTraversal& traversal, GShader& effect, int32_t width, int32_t height,
                    const Matrix& sceneView, const Matrix& sceneViewProjection, bool viewportChanged);
    void prepareLightPass(GglRenderTraversal& traversal, GShader& effect);
    // depthSource: the target whose depth the geometry pass drew, shared by the composition texture.
    int32_t compose(GglRenderTraversal& traversal, GvPackagedShader& effect, const GRenderRect& viewport,
                    int32_t transparentMark, int32_t layerMark, int32_t answer, GvCompositeTexture3D* depthSource);
    void showComposition(GglRenderTraversal& traversal, GvCompositeTexture3D& texture, const GRenderRect& viewport);

    struct QuadVertex {
        float x, y, z;
        float u, v;
    };

    int32_t globalState_ = 0;
    int32_t lightState_ = 0;
    int32_t lastAnswer_ = 0;
    GRenderRect lastViewport_{-1, -1, -1, -1};
    std::vector<GShaderLight> lights_;
    // The light effect the parameter locations belong to (the light shader holds it).
    const GShader* preparedEffect_ = nullptr;
    int32_t halfPixelLocation_ = -1;
    std::vector<int32_t> renderTargetLocations_;
    std::array<QuadVertex, 4> quad_{};
    // Light kinds whose technique the light effect lacks, told once.
    uint32_t missingTechniques_ = 0;
    // Targets reported undefined; a target leaves when it is defined again.
    std::unordered_set<const GvNode*> undefinedTargets_;
    GvNodeHandle composition_;
};
