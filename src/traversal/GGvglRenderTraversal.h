#pragma once

// The traversal that draws a world. Besides walking the scene it keeps the transparent shapes met in the
// opaque pass and draws them afterwards back to front (merging overlapping ones into BSP-sorted clusters
// when the browser asks for it), keeps deferred layers, and supplies shader parameters by semantic code.

#include <cstdint>
#include <memory>
#include <map>
#include <utility>
#include <vector>

#include "base/GPoint.h"
#include "traversal/GSetStateParameter.h"
#include "traversal/GglRenderTraversal.h"

class GBspSortCache;
class GCamera;
class GTransparencySortHost;
class GTransparentElement;
class GvglLightElement;
struct GLayerEntry;

class GGvglRenderTraversal : public GglRenderTraversal, public GSetStateParameter {
    RT_DECLARE_TYPE(GGvglRenderTraversal);

    // pickingMode bit: a pick target is pending.
    static constexpr int32_t kPickPending = 0x20;
    static constexpr int32_t kPickLayers = 2;
    static constexpr int32_t kRandomMax = 32767;

    explicit GGvglRenderTraversal(GRenderState* renderState = nullptr);
    ~GGvglRenderTraversal() override;

    bool setFlag(bool flag) override;
    // The light kind (with the headlight as its base when there is one), then the base's kinds.
    void initStacks() override;
    void reset() override;
    // The current appearance's apply, once per shape; its marks are kept as the material flags.
    int32_t applyAppearance(GShell* shell, bool lacksColors) override;

    int32_t transparentCount() override;
    // -1 for an empty queue; otherwise draws the queue from start with blending on and depth writes off,
    // sets both and the blend factors back, empties the queue from start and answers the last draw's result.
    int32_t drawTransparentQueue(int32_t start) override;
    // -1 without layers; otherwise draws them from start and removes them.
    int32_t drawLayers(int32_t start) override;
    void queueLayer(std::unique_ptr<GLayerEntry> entry);
    // Computes the sort key, captures the lights in scope (for a shape with an appearance) and appends;
    // 0 for a null element, else 1.
    int32_t queueTransparent(std::unique_ptr<GTransparentElement> element);
    void clearQueue(int32_t start);
    // Sorts the queue from start back to front (equal keys keep their order), merges clusters, draws.
    int32_t drawQueued(int32_t start);
    int32_t drawQueuedLayers(int32_t start);

    void setStateParameter(int32_t code, int32_t index, GShaderParameters& parameters) override;

    // Larger is farther from the eye: its distance in perspective, its depth along the view otherwise.
    float sortKeyOf(const Point3<float>& point) const;
    // The next value of the traversal's own generator, 0..kRandomMax.
    int32_t nextRandom();
    const GTransparentElement* queuedElement(int32_t index) const;
    // A captured light switched on again at matrix; nothing for a slot not in the table.
    void reapplyCapturedLight(int32_t slot, const Matrix& matrix);
    int32_t capturedLightCount() const { return static_cast<int32_t>(lightTable_.size()); }
    // One gathered draw of a cluster's tree: lights, appearance, lighting, culling and world matrix (set
    // only when lastMatrix is another matrix) for the element, then its triangles.
    int32_t drawBspTriangles(const GTransparentElement& element, const std::vector<int32_t>& indices,
                             const Matrix*& lastMatrix);
    std::vector<int32_t>& bspIndexScratch() { return bspScratch_; }

    // The browser's transparency setting and cluster list; none: no clusters.
    GTransparencySortHost* sortHost = nullptr;  // not owned
    // The browser's headlight when it is on.
    GvNode* headlight = nullptr;  // not owned
    int32_t stereoPass = 0;
    int32_t stereoPassCount = 0;
    int32_t pickingMode = 0;
    GvNode* pickTarget = nullptr;  // not owned
    bool pickTargetStale = false;
    // Set while the queue is drawn, so that transparent shapes draw instead of queueing again.
    bool drawingTransparent = false;
    // Semantic code 49 subtracts it from world time; code 50 is the previous frame's time.
    double startTimeOffset = 0.0;
    double previousFrameTime = 0.0;
    // Semantic code 123.
    Point3<float> shaderPoint{0.0f, 0.0f, 0.0f};
    uint32_t randomState = 1;
    // Box comparisons the cluster merge may make per queue draw; a world with many transparent shapes
    // cannot stall the frame in it.
    int64_t mergeTestBudget = int64_t{1} << 20;

private:
    // The camera of the frame: the view camera, else the frustum camera.
    const GCamera* frameCamera() const;
    // Merges overlapping elements from start into the browser's clusters.
    void mergeClusters(int32_t start, int32_t quality);
    // The light table slot holding the element's light, copied in when missing.
    int32_t captureLight(const GStackableAttribute& element);

    std::vector<std::unique_ptr<GTransparentElement>> queue_;
    std::vector<std::unique_ptr<GvglLightElement>> lightTable_;
    using CaptureKey = std::pair<const GStackableAttribute*, int32_t>;
    // (light element, its stamp) -> table slot.
    std::map<CaptureKey, int32_t> capturedSlots_;
    std::vector<int32_t> bspScratch_;
};
