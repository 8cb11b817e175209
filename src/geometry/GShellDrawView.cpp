#include "geometry/GShellDrawView.h"

#include "geometry/GShell.h"

GShellDrawView::GShellDrawView(GShell& shell) : shell_(shell)
{
    refresh();
}

void GShellDrawView::refresh()
{
    shell_.describeDrawing(*this);
}

void GShellDrawView::computeNormals()
{
    shell_.getNormals();
    refresh();
}

void GShellDrawView::computeFaceNormals()
{
    shell_.getFaceNormals();
    refresh();
}

void GShellDrawView::buildIndexList(int32_t kind)
{
    shell_.buildIndexList(kind, false);
    refresh();
}

void GShellDrawView::clearIndexList()
{
    shell_.indices.resize(0);
    shell_.indexCount = 0;
    refresh();
}

void GShellDrawView::buildEdges()
{
    if ((shell_.attributes & GShell::kAttributeEdgesValid) == 0)
        shell_.buildEdges(false);
    refresh();
}

int32_t GShellDrawView::findSilhouetteEdges(const Point3<float>& eye, bool allBoundary, Array<int32_t>& pairs)
{
    const int32_t count = shell_.findSilhouetteEdges(eye, allBoundary, pairs);
    refresh();
    return count;
}

const BBox& GShellDrawView::boundingBox()
{
    const BBox& box = shell_.boundingBox();
    refresh();
    return box;
}

void GShellDrawView::bufferCurrent()
{
    shell_.pending &= ~(GShell::kPendingCreateBuffer | GShell::kPendingRefillBuffer);
    refresh();
}
