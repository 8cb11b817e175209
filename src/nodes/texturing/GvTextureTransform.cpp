/*
 * Turns centre, rotation, scale and translation into one matrix that is built on demand and kept.
 * Applying it alone or combined with another matrix goes through getTextureMatrix, which rebuilds
 * only while valid_ is false. setChanged and markDefaultFields both clear valid_, because the
 * result depends on the fields' default flags as well as on their values.
 */
#include "nodes/texturing/GvTextureTransform.h"

#include <cmath>
#include <limits>

RT_DEFINE_TYPE(GvTextureTransform, GvTextureTransformNode)
GV_DEFINE_FIELD_TABLE(GvTextureTransform)

namespace {

constexpr int32_t kTextureTransformTag = 90;
constexpr uint32_t kCodedField = 0x04;
constexpr float kLargest = std::numeric_limits<float>::max();
// In radians and slightly above 2π (about 6.2831853); it is the upper bound given for rotation in
// the field table.
constexpr float kFullTurn = 6.2831898f;

bool equals(const Point2d<float>& p, float x, float y)
{
    return p.x == x && p.y == y;
}

}  // namespace

GvTextureTransform::GvTextureTransform()
{
    // A standard node: the writer declares no interface for it and the reader drops one found in its body.
    setFlag(kGrouping);
    scale.setValue(1.0f, 1.0f);
    matrix_.kind = Matrix::kGeneral;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kTextureTransformTag, 4, 4, 4, 4);
    table.addFieldWithCodes(L"center", center, kExposed, kCodedField, 0, 0, 0, 0, 2, 2, -1, -1, -kLargest, kLargest);
    table.addFieldWithCodes(L"rotation", rotation, kExposed, kCodedField, 1, 1, 1, 1, 6, 6, -1, -1, 0.0f, kFullTurn);
    table.addFieldWithCodes(L"scale", scale, kExposed, kCodedField, 2, 2, 2, 2, 7, 12, -1, -1, -kLargest, kLargest);
    table.addFieldWithCodes(L"translation", translation, kExposed, kCodedField, 3, 3, 3, 3, 2, 2, -1, -1, -kLargest,
                            kLargest);
    addMetadataField(table, metadata);
    table.completeCoding();
}

void GvTextureTransform::computeMatrix()
{
    const Point2d<float>& c = center.getValue();
    const Point2d<float>& t = translation.getValue();
    // The product is built from its last factor to its first, as preMultiply puts each new matrix
    // in front. With center 0.5 0.5, scale 2 2, translation 0.1 0 and no rotation, the coordinate
    // (0, 0) moves to (0.6, 0.5), scales to (1.2, 1) and ends at (0.7, 0.5).
    matrix_.initTranslation(Point3<float>{-c.x, -c.y, -0.0f});
    // The skips follow the fields' default flags, not their values: a scale set to 1 1 still scales.
    if (!scale.isDefault())
        matrix_.scale(Point3<float>{scale.getValue().x, scale.getValue().y, 1.0f});
    // Unlike the other steps, the turn goes by the value: angle 0 adds none, whatever the default
    // flag says.
    if (const float angle = rotation.getValue(); angle != 0.0f) {
        Matrix turn;
        turn.setRotationZ(angle);
        matrix_.preMultiply(turn);
    }
    if (!center.isDefault() || !translation.isDefault()) {
        Matrix move;
        move.initTranslation(Point3<float>{c.x + t.x, c.y + t.y, 0.0f});
        matrix_.preMultiply(move);
    }
    valid_ = true;
}

const Matrix* GvTextureTransform::getTextureMatrix()
{
    if (!valid_)
        computeMatrix();
    return &matrix_;
}

int32_t GvTextureTransform::applyCombined(GTraversal& traversal, const Matrix& textureMatrix)
{
    return setCombinedMatrix(traversal, *getTextureMatrix(), textureMatrix);
}

int32_t GvTextureTransform::apply(GTraversal& traversal)
{
    return setTextureMatrix(traversal, *getTextureMatrix(), kTextureTransformTag);
}

int32_t GvTextureTransform::setChanged()
{
    // Cleared before the base passes the change on, so a matrix asked for from there is already
    // rebuilt.
    valid_ = false;
    setRedraw();
    return GvTextureTransformNode::setChanged();
}

bool GvTextureTransform::markDefaultFields()
{
    if (equals(center.getValue(), 0.0f, 0.0f))
        center.setDefault(true);
    if (rotation.getValue() == 0.0f)
        rotation.setDefault(true);
    if (equals(scale.getValue(), 1.0f, 1.0f))
        scale.setDefault(true);
    if (equals(translation.getValue(), 0.0f, 0.0f))
        translation.setDefault(true);
    // The matrix skips its steps by the default flags.
    valid_ = false;
    return false;
}
