#pragma once

// The transform kind: the accumulated model matrix (local to world) with its inverse and the view frustum
// carried into local coordinates, each computed at most once per element.

#include "base/Array.h"
#include "base/BBox.h"
#include "base/Matrix.h"
#include "vrml/GStackableAttribute.h"

class GMatrixStack : public GStackableAttribute {
    RT_DECLARE_TYPE(GMatrixStack);

    // Cache bits.
    static constexpr uint32_t kInverseValid = 0x01;
    static constexpr uint32_t kLocalEyePointValid = 0x02;
    static constexpr uint32_t kLocalFrustumPointsValid = 0x04;
    static constexpr uint32_t kLocalFrustumPlanesValid = 0x10;
    static constexpr uint32_t kAllCacheBits = 0x1F;

    GMatrixStack();

    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    // Makes the element the geometry traversal's current matrix element, to be loaded anew.
    void apply(GTraversal& traversal) override;
    // The caches are cleared; the matrix is the pusher's to set.
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    // The inverse of matrix, computed on first request.
    const Matrix& getInverse();
    // Keeps the world point in local coordinates.
    void setLocalEyePoint(const Point3<float>& worldPoint);

    Matrix matrix;
    Matrix inverse;
    uint32_t cacheBits = 0;
    Point3<float> localEyePoint{0.0f, 0.0f, 0.0f};
    PointArray localFrustumPoints;
    Array<Plane> localFrustumPlanes;

private:
    static GStackIndex index_;
};
