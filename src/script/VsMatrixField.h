#pragma once

// The matrix wrapper: 16 elements (row i div 4, column i mod 4; points are row vectors, the translation in
// elements 12 to 14), the matrix constructor forms, composing a matrix from transform parameters or a
// viewpoint, decomposing one into variables the script names, inverse, transpose, products and point
// transforms.

#include <cstdint>

#include "base/Matrix.h"
#include "base/Rotation.h"
#include "script/VsField.h"

// The transform of the Transform node: a point is moved by -center, turned by the inverse scale
// orientation, scaled, turned back, rotated and moved by center + translation.
Matrix composeTransform(const Point3<float>& translation, const Rotation& rotation, const Point3<float>& scale,
                        const Rotation& scaleOrientation, const Point3<float>& center);
// The view matrix of a viewpoint at eye with the orientation (kind 25), in single precision.
Matrix composeView(const Point3<float>& eye, const Rotation& orientation);

class VsSFMatrix : public VsField {
public:
    VsSFMatrix(GvField* field, bool borrowed);
    // Owns a fresh field holding the matrix (set through the field's setter).
    explicit VsSFMatrix(const Matrix& value);

    int32_t getTypeId() const override;
    int32_t getLength(VsContext&) override { return 16; }
    // All 16 elements compared exactly.
    bool equals(VsField* other, VsContext& context) override;
    // m[i] = v: a number at 0 .. 15 is stored as a float, the kind becomes general and the field is sent;
    // anything else gives undefined and, while the script's reporter echoes, "VsSFMatrix:Bad
    // assignment in %s".
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
    // No arguments: the identity; one: the generic rule; an SFVec3f first: rows 0 to 3 from vectors and
    // element 15 from a fifth argument; numbers: elements 0 .. 15 in turn.
    void construct(VsValue& out, VsContext& context, const VsExprList& arguments) override;

    // The matrix the wrapper holds; the identity without a field.
    Matrix matrix(VsContext& context);
};
