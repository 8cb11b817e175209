#pragma once

// The GeometryInstance node: one Shape drawn once per entry of its translation list, each copy under its
// own translation, rotation, scale and scale orientation, culled by its distance from the viewer. Picks
// report the copy that was hit.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Array.h"
#include "base/Matrix.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

class BBox;
class GInstanceBuffers;
class GRenderState;
class GRenderTraversal;
class GReporter;

class GvGeometryInstance : public GvChildNode, public GvBoundedObject {
    RT_DECLARE_TYPE(GvGeometryInstance);
    GV_DECLARE_FIELD_TABLE();

    GvGeometryInstance();
    ~GvGeometryInstance() override;

    // Where the render state draws copies in one call and the shader field holds a PackagedShader with an
    // effect, every visible copy in one instanced draw; else the shape once per copy within range. The last
    // answer, -4 when culled as a whole.
    int32_t doRender(GTraversal& traversal) override;
    // The instancing objects go with the device (the per-copy buffer lives in the device's memory).
    void deviceLost(GRenderState* renderState) override;
    void releaseResources(GRenderState* renderState) override;
    // The shape once per copy within range; a hit records the copy's index.
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    // The box of all copies, computed (and sent through bboxSize and bboxCenter) while bboxSize x < 0.
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;

    // The copy matrices (T x R x SO x S x SO^-1 in column terms), rebuilt after a transform field changed;
    // mismatched list lengths are reported to reporter.
    const MatrixArray& copyMatrices(GReporter* reporter);

    GvSFVec2f range;
    GvSFNode shader;
    GvMFVec3f translation;
    GvMFRotation rotation;
    GvMFVec3f scale;
    GvMFRotation scaleOrientation;
    GvSFNode shape;

private:
    // Per copy within range of the local viewer: the copy matrix pushed on one level and visit called.
    template <class Visit>
    int32_t forEachCopyInRange(GTraversal& traversal, Visit visit);
    // The instanced draw; kDrawPerCopy when the copies are to be drawn one by one instead.
    int32_t renderInstanced(GRenderTraversal& render);
    bool computeBBox(GReporter* reporter);
    void dropBBox();
    GvNode* shapeNode() const;

    MatrixArray matrices_;
    bool matricesValid_ = false;
    bool registered_ = false;
    bool computingBox_ = false;
    bool visitingCopies_ = false;
    std::unique_ptr<GInstanceBuffers> instanceBuffers_;
    // The render state draws no copies in one call.
    bool instancingRefused_ = false;
    bool shaderFailureReported_ = false;
    bool bufferFailureReported_ = false;
    // The visible copies' records of the frame, reused.
    std::vector<float> records_;
};
