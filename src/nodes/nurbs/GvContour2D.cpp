/*
 * Draws a contour by preparing 2D drawing, switching lighting off and then traversing its
 * children, which are the curves themselves. Changes to a field or a child set the changed flag
 * and ask the browser, if there is one, for a redraw.
 */
#include "nodes/nurbs/GvContour2D.h"

#include "nodes/nurbs/GvCurve2DDrawing.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvContour2D, GvGroup)
GV_DEFINE_FIELD_TABLE(GvContour2D)

GvContour2D::GvContour2D()
{
    fill.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"fill", fill, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

int32_t GvContour2D::doRender(GTraversal& traversal)
{
    auto* renderer = rtCast<GglRenderTraversal>(&traversal);
    // Covers both results that forbid drawing: -1 for an invisible appearance and 0 for no 2D
    // renderer.
    if (renderer == nullptr || GvCurve2DDrawing::prepare(traversal) <= 0)
        return 0;
    renderer->setCulling(0, 1);
    renderer->renderState->setLighting(false);
    traverseChildren(traversal);
    return 1;
}

int32_t GvContour2D::fieldChanged(GvField* field)
{
    changed = true;
    if (GvBrowserServices* browser = getBrowser())
        browser->setRedraw();
    return GvGroup::fieldChanged(field);
}

int32_t GvContour2D::childChanged(GvNode*)
{
    changed = true;
    if (GvBrowserServices* browser = getBrowser())
        browser->setRedraw();
    // The notice ends here; unlike fieldChanged, it is not handed on to GvGroup.
    return 0;
}
