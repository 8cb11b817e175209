#pragma once

// The skin kind: the matrix a Humanoid's joints accumulate in the Humanoid's own coordinates while it
// deforms its skin. The base element is inactive, so outside a Humanoid joints behave as Transforms.

#include "base/Array.h"
#include "base/Matrix.h"
#include "vrml/GStackableAttribute.h"

class GSkinMatrixStack : public GStackableAttribute {
    RT_DECLARE_TYPE(GSkinMatrixStack);

    GSkinMatrixStack() = default;

    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    // An inactive element; the matrix is the pusher's to set.
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    Matrix matrix;
    bool active = false;

private:
    static GStackIndex index_;
};

// The point arrays a Humanoid deforms while its skeleton is walked: the rest pose read, the deformed pose
// written. Not owned; all null outside a Humanoid's deformation.
struct GSkinArrays {
    const PointArray* sourceCoords = nullptr;
    PointArray* targetCoords = nullptr;
    const PointArray* sourceNormals = nullptr;
    PointArray* targetNormals = nullptr;
};
