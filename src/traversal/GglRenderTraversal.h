#pragma once

// The render traversal bound to one render state: it registers the matrix, texture-matrix and
// render-option kinds and addresses traversal switches and render-state attributes alike by option id, so
// that nodes can save, change and restore render state for a subtree.

#include <cstdint>

#include "base/GString.h"
#include "base/Matrix.h"
#include "traversal/GRenderTraversal.h"

class GRenderState;
class GShaderParameters;
class GShell;
class GvNode;

class GglRenderTraversal : public GRenderTraversal {
    RT_DECLARE_TYPE(GglRenderTraversal);

    // Option ids the traversal answers itself; every other id belongs to the render state.
    static constexpr int32_t kOptionApplyAppearances = 12;
    static constexpr int32_t kOptionApplyTextures = 13;
    static constexpr int32_t kOptionViewCulling = 34;
    static constexpr int32_t kOptionOcclusionCulling = 35;
    static constexpr int32_t kOptionOcclusionCullingGeometry = 36;
    static constexpr int32_t kOptionOcclusionVisiblePixels = 37;
    static constexpr int32_t kOptionOcclusionCullingVertexLimit = 38;
    static constexpr int32_t kOptionLodScale = 39;
    static constexpr int32_t kOptionSpatialSortMode = 40;
    static constexpr int32_t kOptionEyeDistance = 75;
    static constexpr int32_t kOptionEyeVertDistance = 77;
    static constexpr int32_t kOptionSolidCulling = 80;
    static constexpr int32_t kOptionFarDistance = 89;
    // Scales the far distance; saved as the far distance itself.
    static constexpr int32_t kOptionFarDistanceScale = 90;
    static constexpr int32_t kOptionTextureAlpha = 106;
    static constexpr int32_t kTextureWords = 6;

    explicit GglRenderTraversal(GRenderState* renderState = nullptr);
    ~GglRenderTraversal() override;

    // The node's render hook.
    int32_t visit(GNode& node) override;
    void initStacks() override;
    GRenderState* queryRenderState() override { return renderState; }

    // Geometry render hooks call it before they draw; 0 here.
    virtual int32_t applyAppearance(GShell* shell, bool lacksColors);
    // True when the path changed; then the next shape applies its appearance again.
    virtual bool setRenderPath(const GString& path);
    // The appearance nodes' operations; the node classes bring the bodies, the base only refuses (-1).
    virtual int32_t applyMaterialNode(GvNode* node);
    virtual int32_t applyTextureNode(GvNode* node);
    // A texture-transform node is applied and becomes current (its answer); anything else resets the
    // texture matrix, clears the current transform and answers 1.
    virtual int32_t applyTextureTransformNode(GvNode* node);

    int32_t setRenderOption(int32_t id, int32_t value);
    // Only the first float counts for the traversal's own ids.
    int32_t setRenderOptionValue(int32_t id, const float* value);
    // False for the float-only ids (39, 75, 77, 89, 90).
    bool getRenderOption(int32_t id, int32_t& value);
    bool getRenderOptionValue(int32_t id, float* value);
    // Pushes the option's current value at this depth; false (nothing pushed) when neither the traversal
    // nor the render state knows the id, or the option kind is not registered.
    bool saveRenderOption(int32_t id);
    // popAttributes that first sets every option saved at this level back, latest first.
    void popRenderAttributes();
    // Forgets the appearance applied last, so that the next shape applies its own afresh.
    void resetState();

    GRenderState* renderState = nullptr;  // not owned
    int32_t lastLightIndex = -1;
    GShell* defaultBoxShell = nullptr;  // not owned
    GString renderPath;
    // The bound texture object, for the texture nodes.
    uintptr_t textureWords[kTextureWords] = {};
    Matrix textureNodeMatrix;
    int32_t textureNodeValue = 0;
    // Effect mode (a deferred geometry pass): shaders stay bound between shapes, and an appearance without
    // shaders applies the default effect node once, which sets effectApplied; applying a shader clears it.
    bool effectMode = false;
    GvNode* defaultEffectNode = nullptr;  // not owned
    bool effectApplied = false;
    // The shadow map the receivers of a shadow group draw with, and its light matrix; none outside them.
    GvNode* shadowMap = nullptr;  // not owned
    Matrix shadowMatrix;
    // Raised by every light element that switches its light on; the stamp of that element.
    int32_t lightSequence = 0;
    // The light parameter that light nodes of a shader field set themselves into; none outside that upload.
    GShaderParameters* lightParameters = nullptr;  // not owned
    int32_t lightParameterLocation = -1;
    // The PhysicsTransform being rendered, whose body a PhysicsMaterial drawn below it gives its friction;
    // none outside one.
    GvNode* physicsTransform = nullptr;  // not owned

private:
    // Options 75 and 77: the frustum camera's value, sent to the render state again.
    void setCameraDistance(int32_t id, float value);
};
