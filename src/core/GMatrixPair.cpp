/*
 * Stores a viewpoint matrix with its inverse and an identity flag, changing all three together so
 * that they agree.
 */
#include "core/GMatrixPair.h"

bool isIdentityMatrix(const Matrix& matrix)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (matrix.m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
        }
    }
    return true;
}

void GMatrixPair::reset()
{
    viewpointMatrix.setIdentity();
    viewpointMatrixInverse.setIdentity();
    viewpointMatrixIdentity = true;
}

void GMatrixPair::set(const Matrix& matrix)
{
    // Inverting into a local keeps a failed inversion out of the stored pair.
    Matrix inverse;
    if (isIdentityMatrix(matrix) || !matrix.isFinite() || !inverse.setInverse(matrix)) {
        reset();
        return;
    }
    viewpointMatrix = matrix;
    viewpointMatrixInverse = inverse;
    viewpointMatrixIdentity = false;
}
