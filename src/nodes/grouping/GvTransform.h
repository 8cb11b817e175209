#pragma once

// The Transform node: a Group whose children are placed by a local matrix built from translation,
// rotation, scale, scale orientation and center. The matrix is cached until the next field change.

#include <cstdint>

#include "base/Matrix.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

class GTraversal;

class alignas(16) GvTransform : public GvGroup {
    RT_DECLARE_TYPE(GvTransform);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 93;

    GvTransform();
    ~GvTransform() override;

    // An identity matrix renders and picks as a Group; otherwise the matrix is pushed first.
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    // Without a declared box the node's computed box; else the declared box carried through the matrix.
    bool getBBox(BBox& box) override;
    bool getMatrix(Matrix& matrix) override;
    bool markDefaultFields() override;
    int32_t setChanged() override;

    // The cached local matrix, computed first when stale.
    const Matrix& getMatrix();
    // Copies the local matrix with its kind into out; 1.
    int32_t copyMatrix(Matrix& out);
    // Sets translation, rotation and scale so that, with center kept, the node reproduces matrix.
    void setMatrix(const Matrix& matrix);

    GvSFVec3f translation;
    GvSFRotation rotation;
    GvSFVec3f scale;
    GvSFRotation scaleOrientation;
    GvSFVec3f center;

protected:
    // The transform fields with their codes, after the group part.
    void addTransformFields(GvFieldTableBuilder& table);
    // The local matrix is computed again at its next use.
    void invalidateMatrix() { matrixValid_ = 0; }

private:
    void computeMatrix(Matrix& out) const;

    Matrix matrix_;
    uint8_t matrixValid_ = 0;
};
