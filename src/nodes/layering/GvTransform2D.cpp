/*
 * Places a group in the plane with one matrix, built from its five fields and cached until the
 * next change. setChanged drops the cache and marks the box invalid. The render, pick, geometry,
 * path and box walks fetch the matrix through getMatrix, which rebuilds it on demand, while the
 * generic walk visits the children without it.
 */
#include "nodes/layering/GvTransform2D.h"

#include "nodes/grouping/GvLocalMatrixWalk.h"

RT_DEFINE_TYPE(GvTransform2D, GvGroup)
GV_DEFINE_FIELD_TABLE(GvTransform2D)

namespace {

Matrix planeRotation(double angle)
{
    Matrix out;
    out.setAxisAngle(Point3<float>{0.0f, 0.0f, 1.0f}, angle);
    return out;
}

Matrix planeTranslation(float x, float y)
{
    Matrix out;
    if (x != 0.0f || y != 0.0f)
        out.initTranslation(Point3<float>{x, y, 0.0f});
    return out;
}

}  // namespace

GvTransform2D::GvTransform2D()
{
    scale.setValue(1.0f, 1.0f);
    scale.setDefault(true);
    using E = GvFieldEntry;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 6, 8, 6, 5);
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"center", center, E::kExposedField, 0, 1, 3, 1, 0);
    table.addFieldWithCodes(L"rotationAngle", rotationAngle, E::kExposedField, 0, 2, 4, 2, 1);
    table.addFieldWithCodes(L"scale", scale, E::kExposedField, 0, 3, 5, 3, 2);
    table.addFieldWithCodes(L"scaleOrientation", scaleOrientation, E::kExposedField, 0, 4, 6, 4, 3);
    table.addFieldWithCodes(L"translation", translation, E::kExposedField, 0, 5, 7, 5, 4);
    table.completeCoding();
}

// The factors are composed from the outside in, so a point is first moved by -center, then scaled,
// rotated and moved by center plus translation. With center (1, 0), scale (2, 2) and the rest
// zero, the point (2, 0) goes to (1, 0), then (2, 0), then (3, 0), and the center itself stays
// put.
const Matrix& GvTransform2D::getMatrix()
{
    if (matrixValid_)
        return matrix_;
    const Point2d<float>& c = center.getValue();
    const Point2d<float>& t = translation.getValue();
    Matrix out = planeTranslation(c.x + t.x, c.y + t.y);
    if (rotationAngle.getValue() != 0.0f)
        out.preMultiply(planeRotation(rotationAngle.getValue()));
    // A scale set explicitly, even to (1, 1), adds its part.
    if (!scale.isDefault()) {
        const float orientation = scaleOrientation.getValue();
        const Point3<float> s{scale.getValue().x, scale.getValue().y, 1.0f};
        if (orientation == 0.0f) {
            out.scale(s);
        } else {
            // Turning by the orientation, scaling and turning back stretches along tilted axes
            // without leaving a rotation behind.
            out.preMultiply(planeRotation(orientation));
            out.scale(s);
            out.preMultiply(planeRotation(-orientation));
        }
    }
    if (!center.isDefault())
        out.preMultiply(planeTranslation(-c.x, -c.y));
    matrix_ = out;
    matrixValid_ = true;
    return matrix_;
}

bool GvTransform2D::getMatrix(Matrix& matrix)
{
    matrix = getMatrix();
    return true;
}

int32_t GvTransform2D::setChanged()
{
    // The two marks are cleared apart, this one by getMatrix and kInvalid by doBBox, so a change
    // has to set both.
    matrixValid_ = false;
    setFlag(kInvalid);
    return GvGroup::setChanged();
}

int32_t GvTransform2D::doRender(GTraversal& traversal)
{
    const Matrix& local = getMatrix();
    // A matrix of kind 0 needs no matrix step, so the walk is the plain group's.
    if (local.kind == 0)
        return GvGroup::doRender(traversal);
    return renderWithMatrix(traversal, local);
}

int32_t GvTransform2D::doRaySelect(GTraversal& traversal)
{
    const Matrix& local = getMatrix();
    if (local.kind == 0)
        return GvGroup::doRaySelect(traversal);
    return pickWithMatrix(traversal, local);
}

int32_t GvTransform2D::doGeometry(GTraversal& traversal)
{
    return gvWalkWithLocalMatrix(*this, traversal, getMatrix());
}

int32_t GvTransform2D::doPath(GTraversal& traversal)
{
    return gvWalkPath(*this, traversal, getMatrix());
}

int32_t GvTransform2D::doGeneric(GTraversal& traversal)
{
    return gvWalkChildren(*this, traversal);
}

int32_t GvTransform2D::doBBox(GTraversal& traversal)
{
    const bool declared = (groupFlags() & kHasDeclaredBox) != 0;
    // The invalid flag is handed to the walk before it is cleared, so this walk still learns that
    // the box is out of date.
    const int32_t result = gvWalkBBox(*this, traversal, getMatrix(), declared, hasFlag(kInvalid));
    clearFlag(kInvalid);
    return result;
}
