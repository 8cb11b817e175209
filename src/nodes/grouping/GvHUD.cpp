#include "nodes/grouping/GvHUD.h"

#include "nodes/grouping/GvBillboard.h"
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
    addBoxFields(table);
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

int32_t GvHUD::doRaySelect(GTraversal& traversal)
{
    if (auto* picker = rtCast<GRaySelectTraversal>(&traversal); picker != nullptr && picker->pickMode > 1)
        return 0;
    return GvViewerFrameGroup::doRaySelect(traversal);
}

int32_t GvHUD::doBBox(GTraversal& traversal)
{
    return bboxWithMatrix(traversal, hasFlag(kInvalid));
}
