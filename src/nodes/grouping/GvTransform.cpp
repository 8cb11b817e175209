#include "nodes/grouping/GvTransform.h"

#include "base/Rotation.h"
#include "base/BBox.h"
#include "nodes/grouping/GvLocalMatrixWalk.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvTransform, GvGroup)
GV_DEFINE_FIELD_TABLE(GvTransform)

namespace {

constexpr int32_t kDefCount = 6;
constexpr int32_t kInCount = 8;
constexpr int32_t kOutCount = 6;
constexpr int32_t kDynCount = 5;

bool isDefaultRotation(const Rotation& r)
{
    return r.x == 0.0f && r.y == 0.0f && r.z == 1.0f && r.angle == 0.0f;
}

bool isVector(const Point3<float>& v, float x, float y, float z)
{
    return v.x == x && v.y == y && v.z == z;
}

Matrix rotationMatrix(const Rotation& r, double angle)
{
    Matrix out;
    out.setAxisAngle(Point3<float>{r.x, r.y, r.z}, angle);
    return out;
}

Matrix translationMatrix(const Point3<float>& t)
{
    Matrix out;
    if (!isVector(t, 0.0f, 0.0f, 0.0f))
        out.initTranslation(t);
    return out;
}

}  // namespace

GvTransform::GvTransform()
{
    scale.setValue(1.0f, 1.0f, 1.0f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, kDefCount, kInCount,
                              kOutCount, kDynCount);
    addTransformFields(table);
    table.completeCoding();
    matrix_.kind = 63;
}

GvTransform::~GvTransform() = default;

void GvTransform::addTransformFields(GvFieldTableBuilder& table)
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    const int32_t none = -1;
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler), 0, 0);
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler), 0, 1);
    table.addFieldWithCodes(L"center", center, kExposed, 0, 0, 2, 0, 0, 1, 1);
    table.addFieldWithCodes(L"rotation", rotation, kExposed, 0, 2, 4, 2, 1, 10, 10);
    table.addFieldWithCodes(L"scale", scale, kExposed, 0, 3, 5, 3, 2, 7, 11, -1, -1, 0.0f);
    table.addFieldWithCodes(L"scaleOrientation", scaleOrientation, kExposed, 0, 4, 6, 4, 3, 10, 10);
    table.addFieldWithCodes(L"translation", translation, kExposed, 0, 5, 7, 5, 4, 1, 1);
    table.addFieldWithCodes(L"children", children, kExposed, 0, 1, 3, 1, none, none, none);
    table.addFieldWithCodes(L"bboxSize", bboxSize, GvFieldEntry::kExposedField, 0, none, none, none, none, none, none);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, GvFieldEntry::kExposedField, 0, none, none, none, none, none,
                            none);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none,
                            none, none);
}

void GvTransform::computeMatrix(Matrix& out) const
{
    const Point3<float>& t = translation.getValue();
    const Point3<float>& c = center.getValue();
    out = translationMatrix(Point3<float>{t.x + c.x, t.y + c.y, t.z + c.z});
    const Rotation& r = rotation.getValue();
    if (!(rotation.isDefault() && r.angle == 0.0f))
        out.preMultiply(rotationMatrix(r, static_cast<double>(r.angle)));
    if (!scale.isDefault()) {
        const Rotation& so = scaleOrientation.getValue();
        if (scaleOrientation.isDefault() || so.angle == 0.0f) {
            out.scale(scale.getValue());
        } else {
            out.preMultiply(rotationMatrix(so, static_cast<double>(so.angle)));
            out.scale(scale.getValue());
            out.preMultiply(rotationMatrix(so, -static_cast<double>(so.angle)));
        }
    }
    if (!center.isDefault())
        out.preMultiply(translationMatrix(Point3<float>{-c.x, -c.y, -c.z}));
}

const Matrix& GvTransform::getMatrix()
{
    if (matrixValid_ == 0) {
        computeMatrix(matrix_);
        matrixValid_ = 1;
    }
    return matrix_;
}

bool GvTransform::getMatrix(Matrix& matrix)
{
    matrix = getMatrix();
    return true;
}

int32_t GvTransform::copyMatrix(Matrix& out)
{
    out = getMatrix();
    return 1;
}

void GvTransform::setMatrix(const Matrix& matrix)
{
    Point3<float> s{};
    Point3<float> shear{};
    Point3<float> angles{};
    Point3<float> t{};
    matrix.decompose(s, shear, angles, t);
    Point3<float> rows[3];
    Point3<float> basisScale{};
    matrix.orthonormalBasis(basisScale, shear, rows);
    Matrix rotationRows;
    rotationRows.setRows(rows[0], rows[1], rows[2]);
    Quaternation q;
    q.fromMatrix(rotationRows);
    Rotation r{};
    r.setFromQuaternation(q);

    Matrix n = rotationMatrix(r, static_cast<double>(r.angle));
    n.scale(s);
    const Point3<float>& c = center.getValue();
    Point3<float> q2{};
    n.transformPoint(c, q2);
    translation.setValue(Point3<float>{t.x - c.x + q2.x, t.y - c.y + q2.y, t.z - c.z + q2.z});
    scale.setValue(s);
    rotation.setValue(r);
    if (!scaleOrientation.isDefault())
        scaleOrientation.setValue(0.0f, 1.0f, 0.0f, 0.0f);
}

bool GvTransform::markDefaultFields()
{
    bool allDefault = true;
    auto mark = [&allDefault](GvField& field, bool equal) {
        if (equal)
            field.setDefault(true);
        allDefault = allDefault && equal;
    };
    mark(translation, isVector(translation.getValue(), 0.0f, 0.0f, 0.0f));
    mark(scale, isVector(scale.getValue(), 1.0f, 1.0f, 1.0f));
    mark(center, isVector(center.getValue(), 0.0f, 0.0f, 0.0f));
    mark(rotation, isDefaultRotation(rotation.getValue()));
    mark(scaleOrientation, isDefaultRotation(scaleOrientation.getValue()));
    return allDefault;
}

int32_t GvTransform::setChanged()
{
    matrixValid_ = 0;
    setFlag(kInvalid);
    return GvGroup::setChanged();
}

int32_t GvTransform::doRender(GTraversal& traversal)
{
    const Matrix& local = getMatrix();
    if (local.kind == 0)
        return GvGroup::doRender(traversal);
    return renderWithMatrix(traversal, local);
}

int32_t GvTransform::doRaySelect(GTraversal& traversal)
{
    const Matrix& local = getMatrix();
    if (local.kind == 0)
        return GvGroup::doRaySelect(traversal);
    return pickWithMatrix(traversal, local);
}

int32_t GvTransform::doGeometry(GTraversal& traversal)
{
    return gvWalkWithLocalMatrix(*this, traversal, getMatrix());
}

int32_t GvTransform::doPath(GTraversal& traversal)
{
    return gvWalkPath(*this, traversal, getMatrix());
}

int32_t GvTransform::doGeneric(GTraversal& traversal)
{
    return gvWalkChildren(*this, traversal);
}

int32_t GvTransform::doBBox(GTraversal& traversal)
{
    // A point box (size 0 0 0) declares nothing here: the children are measured.
    const bool declared = (groupFlags() & kHasDeclaredBox) != 0;
    const int32_t result = gvWalkBBox(*this, traversal, getMatrix(), declared, hasFlag(kInvalid));
    clearFlag(kInvalid);
    return result;
}

bool GvTransform::getBBox(BBox& box)
{
    if (bboxSize.getValue().x < 0.0f)
        return GvGroup::getBBox(box);
    return gvDeclaredBoxThrough(*this, getMatrix(), box);
}
