#include "nodes/nurbs/GvNurbsSurface.h"

#include "geometry/GNurbsShell.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvNurbsSurface, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvNurbsSurface)

GvNurbsSurface::GvNurbsSurface()
{
    uOrder.setValue(3);
    vOrder.setValue(3);
    ccw.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"uDimension", uDimension, kExposed);
    table.addField(L"vDimension", vDimension, kExposed);
    table.addField(L"controlPoint", controlPoint, kExposed);
    table.addField(L"weight", weight, kExposed);
    table.addField(L"texCoord", texCoord, kExposed);
    table.addField(L"uOrder", uOrder, kExposed);
    table.addField(L"vOrder", vOrder, kExposed);
    table.addField(L"uKnot", uKnot, kExposed);
    table.addField(L"vKnot", vKnot, kExposed);
    table.addField(L"uTessellation", uTessellation, kExposed);
    table.addField(L"vTessellation", vTessellation, kExposed);
    table.addField(L"solid", solid, kExposed);
    table.addField(L"ccw", ccw, kExposed);
}

int32_t GvNurbsSurface::pointTotal() const
{
    return GvNurbsSurfaceHooks::pointTotal(uDimension.getValue(), vDimension.getValue());
}

int32_t GvNurbsSurface::buildShell(GTraversal& traversal)
{
    state_.pendingUpdates = 0;
    if (!state_.validated) {
        GvNurbsSurfaceHooks::Fields<float> fields;
        fields.uDimension = uDimension.getValue();
        fields.vDimension = vDimension.getValue();
        fields.uOrder = uOrder.getValue();
        fields.vOrder = vOrder.getValue();
        fields.uKnotCount = uKnot.getCount();
        fields.uKnot = uKnot.getValues();
        fields.vKnotCount = vKnot.getCount();
        fields.vKnot = vKnot.getValues();
        fields.pointCount = controlPoint.getCount();
        fields.weightCount = weight.getCount();
        state_.invalid = !GvNurbsSurfaceHooks::validate(GvNurbsSurfaceHooks::reporterFor(*this, traversal), fields,
                                                       L"NurbsSurface: Bad number of controlPoints");
        state_.validated = true;
    }
    if (state_.invalid)
        return -1;
    GvNodeHandle held(new GNurbsShell);
    auto* shell = static_cast<GNurbsShell*>(held.get());
    const int32_t u = uDimension.getValue();
    const int32_t v = vDimension.getValue();
    if (controlPoint.getCount() >= pointTotal()) {
        shell->setup(u, v, uOrder.getValue(), vOrder.getValue(), &controlPoint.storage().data()->x,
                     weight.getCount(), weight.getValues(),
                     GvNurbsSurfaceHooks::knotsForShell(uKnot.getCount(), uKnot.getValues(), u, uOrder.getValue()),
                     GvNurbsSurfaceHooks::knotsForShell(vKnot.getCount(), vKnot.getValues(), v, vOrder.getValue()),
                     uTessellation.getValue(), vTessellation.getValue());
        shell->boundingBox();
    }
    setShell(shell);
    return 0;
}

void GvNurbsSurface::applyPendingUpdates(GNurbsShell& shell)
{
    const uint8_t pending = state_.pendingUpdates;
    state_.pendingUpdates = 0;
    if ((pending & GvNurbsSurfaceState::kPendingPoints) != 0 && controlPoint.getCount() > 0)
        shell.setControlPoints(controlPoint.getCount(), &controlPoint.storage().data()->x);
    if ((pending & GvNurbsSurfaceState::kPendingWeights) != 0)
        shell.setWeights(weight.getCount(), weight.getValues());
    if ((pending & GvNurbsSurfaceState::kPendingTessellation) != 0)
        shell.setTessellation(uTessellation.getValue(), vTessellation.getValue());
}

GNurbsShell* GvNurbsSurface::getShell(GTraversal& traversal)
{
    if (getShell() == nullptr)
        buildShell(traversal);
    auto* shell = rtCast<GNurbsShell>(getShell());
    if (shell != nullptr)
        applyPendingUpdates(*shell);
    return shell;
}

int32_t GvNurbsSurface::doRender(GTraversal& traversal)
{
    return GvNurbsSurfaceHooks::render(*this, state_, traversal, getShell(traversal), isCcw());
}

int32_t GvNurbsSurface::doRaySelect(GTraversal& traversal)
{
    return GvNurbsSurfaceHooks::pick(*this, traversal, getShell(traversal), isCcw());
}

int32_t GvNurbsSurface::doGeometry(GTraversal& traversal)
{
    return GvNurbsSurfaceHooks::exportShell(*this, traversal, getShell(traversal), isCcw());
}

int32_t GvNurbsSurface::doBBox(GTraversal& traversal)
{
    getShell(traversal);
    BBox box;
    getBBox(box);
    return GvNurbsSurfaceHooks::addBox(traversal, box);
}

bool GvNurbsSurface::getBBox(BBox& box)
{
    if (GShell* shell = getShell())
        box = shell->boundingBox();
    else
        box.setFromPoints(controlPoint.getCount(), controlPoint.storage().data());
    return !box.isEmpty();
}

int32_t GvNurbsSurface::fieldChanged(GvField* field)
{
    const bool pointsFit = field == &controlPoint && controlPoint.getCount() >= pointTotal();
    const int32_t weights = weight.getCount();
    const bool weightsFit = field == &weight && (weights == 0 || weights == 1 || weights == pointTotal());
    GvNurbsSurfaceHooks::noteFieldChange(*this, state_, pointsFit, weightsFit,
                                         field == &uTessellation || field == &vTessellation,
                                         field == &solid || field == &ccw);
    return setChanged();
}

bool GvNurbsSurface::isCcw()
{
    return ccw.getValue() != 0;
}
