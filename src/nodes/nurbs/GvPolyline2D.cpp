/*
 * Keeps a list of 2D points and serves it as a polyline in the plane z = 0, for drawing and for
 * trimming contours alike.
 */
#include "nodes/nurbs/GvPolyline2D.h"

#include "base/BBox.h"
#include "nodes/nurbs/GvCurve2DDrawing.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvPolyline2D, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvPolyline2D)

GvPolyline2D::GvPolyline2D()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"point", point, GvFieldEntry::kExposedField);
}

// The step count is ignored, as straight segments need no sampling. Points are added behind
// whatever out already holds.
bool GvPolyline2D::evaluate(int32_t, PointArray& out)
{
    for (int32_t i = 0; i < point.getCount(); ++i)
        out.append(Point3<float>{point[i].x, point[i].y, 0.0f});
    return true;
}

int32_t GvPolyline2D::doRender(GTraversal& traversal)
{
    const int32_t drawable = GvCurve2DDrawing::prepare(traversal);
    if (drawable <= 0)
        return 0;
    PointArray points;
    evaluate(0, points);
    return GvCurve2DDrawing::drawPolyline(traversal, points) ? 1 : 0;
}

// Without points the box stays empty and the answer is false.
bool GvPolyline2D::getBBox(BBox& box)
{
    box.setEmpty();
    for (int32_t i = 0; i < point.getCount(); ++i)
        box.extendByPoint(Point3<float>{point[i].x, point[i].y, 0.0f});
    return !box.isEmpty();
}

// Whichever field changed, a redraw is requested if there is a browser.
int32_t GvPolyline2D::fieldChanged(GvField*)
{
    changed = true;
    if (GvBrowserServices* browser = getBrowser())
        browser->setRedraw();
    return setChanged();
}
