/*
 * Builds the 3D texture matrix from the node's fields on first use and keeps it until valid_ is
 * cleared. The apply methods fetch it through getTextureMatrix and never read matrix_ themselves,
 * so they cannot pick up an outdated one. A field change or a new marking of defaults forces the
 * next rebuild.
 */
#include "nodes/texturing/GvTextureTransform3D.h"

RT_DEFINE_TYPE(GvTextureTransform3D, GvTextureTransformNode)
GV_DEFINE_FIELD_TABLE(GvTextureTransform3D)

namespace {

bool equals(const Point3<float>& p, float x, float y, float z)
{
    // The comparison is exact: a scale of 0.9999 in one component keeps the field from counting as
    // default.
    return p.x == x && p.y == y && p.z == z;
}

}  // namespace

GvTextureTransform3D::GvTextureTransform3D()
{
    scale.setValue(1.0f, 1.0f, 1.0f);
    matrix_.kind = Matrix::kGeneral;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, kExposed);
    table.addField(L"center", center, kExposed);
    table.addField(L"rotation", rotation, kExposed);
    table.addField(L"scale", scale, kExposed);
    table.addField(L"translation", translation, kExposed);
}

void GvTextureTransform3D::computeMatrix()
{
    const Point3<float>& c = center.getValue();
    const Point3<float>& t = translation.getValue();
    // The last factor comes first and the others are put in front of it. With center 1 0 0 and
    // scale 2 2 2 alone, the coordinate (0, 0, 0) moves to (1, 0, 0), scales to (2, 0, 0) and
    // returns to (1, 0, 0).
    matrix_.initTranslation(Point3<float>{-c.x, -c.y, -c.z});
    if (!scale.isDefault())
        matrix_.scale(scale.getValue());
    const Rotation& r = rotation.getValue();
    // The turn is left out only when the flag is default and the angle is 0; a rotation explicitly
    // set to angle 0 is still multiplied in.
    if (!rotation.isDefault() || r.angle != 0.0f) {
        Matrix turn;
        turn.setAxisAngle(Point3<float>{r.x, r.y, r.z}, r.angle);
        matrix_.preMultiply(turn);
    }
    if (!center.isDefault() || !translation.isDefault()) {
        Matrix move;
        move.initTranslation(Point3<float>{c.x + t.x, c.y + t.y, c.z + t.z});
        matrix_.preMultiply(move);
    }
    valid_ = true;
}

const Matrix* GvTextureTransform3D::getTextureMatrix()
{
    if (!valid_)
        computeMatrix();
    return &matrix_;
}

int32_t GvTextureTransform3D::applyCombined(GTraversal& traversal, const Matrix& textureMatrix)
{
    return setCombinedMatrix(traversal, *getTextureMatrix(), textureMatrix);
}

int32_t GvTextureTransform3D::apply(GTraversal& traversal)
{
    return setTextureMatrix(traversal, *getTextureMatrix(), kOtherTag);
}

int32_t GvTextureTransform3D::setChanged()
{
    valid_ = false;
    setRedraw();
    return GvTextureTransformNode::setChanged();
}

bool GvTextureTransform3D::markDefaultFields()
{
    if (equals(center.getValue(), 0.0f, 0.0f, 0.0f))
        center.setDefault(true);
    if (equals(scale.getValue(), 1.0f, 1.0f, 1.0f))
        scale.setDefault(true);
    if (equals(translation.getValue(), 0.0f, 0.0f, 0.0f))
        translation.setDefault(true);
    // computeMatrix chooses its steps by the flags that may just have changed, so the kept matrix
    // must go.
    valid_ = false;
    return false;
}
