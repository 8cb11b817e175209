#pragma once

// The bound viewpoint's accumulated matrix with its inverse. The identity flag lets the per-frame camera
// derivation and the navigation scaling skip the matrices when the viewpoint sits in the world's frame.

#include "base/Matrix.h"

class GMatrixPair {
public:
    GMatrixPair() = default;

    // Both identity, flag set.
    void reset();
    // The matrix and its inverse; a matrix equal to the identity (or one without an inverse) resets.
    void set(const Matrix& matrix);

    Matrix viewpointMatrix;
    Matrix viewpointMatrixInverse;
    bool viewpointMatrixIdentity = true;
};

// Element-wise comparison: products of transforms that cancel out carry a non-zero kind.
bool isIdentityMatrix(const Matrix& matrix);
