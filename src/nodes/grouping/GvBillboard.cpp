/*
 * Keeps matrix_ turned towards the camera for the group's children. computeMatrix() brings the
 * camera into the node's frame with the traversal's inverse matrix, then either calls
 * viewerAlignment() or works out a single angle about the axis. Degenerate geometry leaves matrix_
 * at its last value, and getBBox() uses that value without computing a new one.
 */
#include "nodes/grouping/GvBillboard.h"

#include <algorithm>
#include <cmath>

#include "base/BBox.h"
#include "nodes/grouping/GvLocalMatrixWalk.h"
#include "traversal/GCamera.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvBillboard, GvGroup)
GV_DEFINE_FIELD_TABLE(GvBillboard)

namespace {

// Class table mark shared with the level-of-detail classes: the node depends on the view.
constexpr uint32_t kViewDependentClass = 0x04;
// Lengths below this count as zero: the direction is undefined.
constexpr float kDegenerate = 1e-6f;
// An axis at most this long asks for full alignment with the viewer.
constexpr float kViewerAlignedAxis = 0.001f;

bool unitOrFail(Point3<float>& v)
{
    const float length = v.length();
    // Written as a negated comparison so that a NaN length fails too; isfinite catches infinity. v
    // is unchanged on failure.
    if (!(length > kDegenerate) || !std::isfinite(length))
        return false;
    v = v * (1.0f / length);
    return true;
}

Point3<float> throughMatrix(const Matrix* matrix, const Point3<float>& v, bool point)
{
    // Without a matrix the frames are the same. A point takes the translation along and a
    // direction does not, so the eye and the camera's axes need different calls.
    if (matrix == nullptr)
        return v;
    Point3<float> out{};
    if (point)
        matrix->transformPoint(v, out);
    else
        matrix->transformVector(v, out);
    return out;
}

}  // namespace

GvBillboard::GvBillboard()
{
    axisOfRotation.setValue(0.0f, 1.0f, 0.0f);
    axisOfRotation.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 4, 2, 1);
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"axisOfRotation", axisOfRotation, kExposed, 0, 1, 3, 1, 0, 9, 9);
    table.addFieldWithCodes(L"bboxSize", bboxSize, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none);
    table.completeCoding();
    // The mark belongs to the class table, so it is set while the table is being registered and
    // not again for each instance.
    if (table.registering())
        table.table().classFlags |= kViewDependentClass;
}

const GCamera* GvBillboard::cameraOf(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (geometry == nullptr)
        return nullptr;
    return geometry->viewCamera != nullptr ? geometry->viewCamera : geometry->frustumCamera;
}

bool GvBillboard::viewerAlignment(const GCamera& camera, const Matrix* inverse, Matrix& out)
{
    Point3<float> back = camera.eye - camera.target;
    Point3<float> up = camera.up;
    if (!unitOrFail(back))
        return false;
    // With up 0 1 0 and back 0 0 1 this gives 1 0 0, the camera's right. An up vector that is zero
    // or parallel to the view fails here.
    Point3<float> right = up.cross(back);
    if (!unitOrFail(right))
        return false;
    Point3<float> x = throughMatrix(inverse, right, false);
    Point3<float> y = throughMatrix(inverse, up, false);
    if (!unitOrFail(x) || !unitOrFail(y))
        return false;
    // Built from x and y instead of back, so z is at right angles to both even when the camera's
    // up is tilted against its view direction.
    Point3<float> z = x.cross(y);
    if (!unitOrFail(z))
        return false;
    Matrix axes;
    axes.setAxes(x, y, z);
    // out is written only after these tests, which lets callers keep their previous matrix on
    // failure.
    if (!axes.invert() || !axes.isFinite())
        return false;
    out = axes;
    return true;
}

const Matrix& GvBillboard::computeMatrix(GTraversal& traversal)
{
    const GCamera* camera = cameraOf(traversal);
    if (camera == nullptr) {
        matrix_.setIdentity();
        return matrix_;
    }
    // The cast holds because cameraOf() returns a camera for a GGeometryTraversal only.
    const Matrix* inverse = static_cast<GGeometryTraversal&>(traversal).getInverseMatrix();
    Point3<float> axis = axisOfRotation.getValue();
    if (axis.length() <= kViewerAlignedAxis) {
        // The result needs no test: on failure matrix_ still holds the previous alignment.
        viewerAlignment(*camera, inverse, matrix_);
        return matrix_;
    }
    axis.normalize();
    // The viewer and the local z axis, both projected onto the plane normal to the axis.
    Point3<float> viewer = throughMatrix(inverse, camera->eye, true);
    // Takes away the part along the axis. For axis 0 1 0 and a viewer at 3 5 4, 3 0 4 remains,
    // which unitOrFail turns into 0.6 0 0.8.
    viewer = viewer - viewer.dot(axis) * axis;
    Point3<float> z = Point3<float>{0.0f, 0.0f, 1.0f} - axis.z * axis;
    if (!unitOrFail(viewer) || !unitOrFail(z))
        return matrix_;
    // Rounding can push the product of two unit vectors just past 1, where acos would give NaN.
    const double cosine = std::clamp(static_cast<double>(z.dot(viewer)), -1.0, 1.0);
    const double angle = std::acos(cosine);
    // The turn from z to the viewer runs about the axis or against it, as their cross product says.
    const Point3<float> normal = z.cross(viewer);
    // In the example above the cosine is 0.8, the angle about 36.9 degrees and the normal 0 0.6 0,
    // so the turn runs about the axis; a viewer at -3 5 4 flips the normal and the axis. A viewer
    // straight ahead or behind gives no normal, and the axis itself serves.
    const bool against = normal.length() > 0.0f && normal.dot(axis) < 0.0f;
    Matrix rotation;
    rotation.setAxisAngle(against ? -axis : axis, angle);
    if (rotation.isFinite())
        matrix_ = rotation;
    return matrix_;
}

int32_t GvBillboard::doBBox(GTraversal& traversal)
{
    return bboxWithMatrix(traversal, true);
}

bool GvBillboard::getBBox(BBox& box)
{
    if (bboxSize.getValue().x < 0.0f)
        return GvGroup::getBBox(box);
    return gvDeclaredBoxThrough(*this, matrix_, box);
}
