#include "nodes/grouping/GvHUD.h"

#include "nodes/grouping/GvBillboard.h"
#include "nodes/grouping/GvLocalMatrixWalk.h"
#include "traversal/GCamera.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvHUD, GvGroup)
GV_DEFINE_FIELD_TABLE(GvHUD)

GvHUD::GvHUD()
{
    clearFlag(kGrouping);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"align", align, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

const Matrix& GvHUD::computeMatrix(GTraversal& traversal)
{
    const GCamera* camera = GvBillboard::cameraOf(traversal);
    if (camera == nullptr) {
        matrix_.setIdentity();
        return matrix_;
    }
    const Matrix* inverse = static_cast<GGeometryTraversal&>(traversal).getInverseMatrix();
    Matrix placed;
    if (!GvBillboard::viewerAlignment(*camera, inverse, placed))
        return matrix_;
    Point3<float> eye = camera->eye;
    if (inverse != nullptr)
        inverse->transformPoint(camera->eye, eye);
    Matrix translation;
    translation.initTranslation(eye);
    placed.postMultiply(translation);
    if (placed.isFinite())
        matrix_ = placed;
    return matrix_;
}

int32_t GvHUD::copyMatrix(Matrix& out)
{
    out = matrix_;
    return 1;
}

bool GvHUD::getMatrix(Matrix& matrix)
{
    matrix = matrix_;
    return true;
}

bool GvHUD::checkDynamic(PointerHashMap& visited)
{
    setFlag(kDynamic);
    GvGroup::checkDynamic(visited);
    return true;
}

int32_t GvHUD::doRaySelect(GTraversal& traversal)
{
    if (auto* picker = rtCast<GRaySelectTraversal>(&traversal); picker != nullptr && picker->pickMode > 1)
        return 0;
    return pickWithMatrix(traversal, computeMatrix(traversal));
}

int32_t GvHUD::doPath(GTraversal& traversal)
{
    return gvWalkPath(*this, traversal, computeMatrix(traversal));
}

int32_t GvHUD::doRender(GTraversal& traversal)
{
    return renderWithMatrix(traversal, computeMatrix(traversal));
}

int32_t GvHUD::doBBox(GTraversal& traversal)
{
    const bool declared = (groupFlags() & kHasDeclaredBox) != 0;
    const int32_t result = gvWalkBBox(*this, traversal, computeMatrix(traversal), declared, hasFlag(kInvalid));
    clearFlag(kInvalid);
    return result < 0 ? result : 1;
}

int32_t GvHUD::doGeometry(GTraversal& traversal)
{
    return gvWalkWithLocalMatrix(*this, traversal, computeMatrix(traversal));
}

int32_t GvHUD::doGeneric(GTraversal& traversal)
{
    return gvWalkWithLocalMatrix(*this, traversal, computeMatrix(traversal));
}
