#include "core/GPlayerNavigationWorld.h"

#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldLoader.h"
#include "geometry/GShell.h"
#include "nodes/picking/GvRayHitInfo.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvScene.h"

double GPlayerNavigationWorld::worldTime()
{
    return player_.getWorldTime();
}

float GPlayerNavigationWorld::collisionRadius() const
{
    return player_.binding().collisionDistance;
}

float GPlayerNavigationWorld::avatarHeight() const
{
    return player_.binding().avatarHeight;
}

float GPlayerNavigationWorld::stepHeight() const
{
    return player_.binding().stepHeight;
}

bool GPlayerNavigationWorld::collisionQuery(GShell& probe, Point3<float>& normal)
{
    const PointArray& vertices = probe.vertices;
    if (vertices.getCount() == 0)
        return false;
    BBox box;
    box.setFromPoints(vertices.getCount(), vertices.data());
    const Point3<float> center = (box.minimum + box.maximum) * 0.5f;
    Point3<float> touch{};
    Point3<float> worldNormal{};
    const Matrix placement = viewpointMatrix();
    if (!player_.picker().collideShape(GRaySelectTraversal::kPickVolume, placement, center, center,
                                       box.maximum - box.minimum, &probe, touch, worldNormal, 1, 0))
        return false;
    // The normal comes back in world coordinates.
    Matrix toFrame;
    if (toFrame.setInverse(placement) && toFrame.isFinite())
        toFrame.transformVector(worldNormal, normal);
    else
        normal = worldNormal;
    return true;
}

bool GPlayerNavigationWorld::collisionSweep(int32_t kind, GShell& probe, const Point3<float>& start,
                                            const Point3<float>& end, Point3<float>& touch, Point3<float>& normal)
{
    return player_.collisionQuery(kind, Matrix(), start, end, &probe, touch, normal, 0);
}

int32_t GPlayerNavigationWorld::findGround(const Point3<float>& eye, Point3<float>& standing, Point3<float>& normal)
{
    Point3<float> groundPoint{};
    return player_.findGround(eye, standing, groundPoint, normal);
}

bool GPlayerNavigationWorld::pickPoint(float x, float y, Point3<float>& hit)
{
    GvNodeHandle node = player_.computeRayHitAtPoint(x, y);
    if (!node)
        return false;
    hit = static_cast<GvRayHitInfo&>(*node).hitPoint.getValue();
    return true;
}

void GPlayerNavigationWorld::setOnGround(bool on)
{
    if (player_.groundContact.getValue() != on)
        player_.groundContact.setValue(on);
}

void GPlayerNavigationWorld::report(const wchar_t* text)
{
    player_.print(text);
}

BBox GPlayerNavigationWorld::sceneBox()
{
    return player_.worldLoader().worldBox();
}

Matrix GPlayerNavigationWorld::viewpointMatrix()
{
    const GMatrixPair& pair = player_.binding().matrixPair;
    return pair.viewpointMatrixIdentity ? Matrix() : pair.viewpointMatrix;
}

Point3<float> GPlayerNavigationWorld::worldToScreen(const Point3<float>& point)
{
    Point3<float> out{};
    player_.getCamera().getViewProjection().transformPoint(point, out);
    return out;
}

Point3<float> GPlayerNavigationWorld::screenToWorld(const Point3<float>& point)
{
    Point3<float> out{};
    player_.getCamera().getInverseViewProjection().transformPoint(point, out);
    return out;
}

bool GPlayerNavigationWorld::pickRay(float x, float y, Point3<float>& nearPoint, Point3<float>& farPoint)
{
    player_.getPickRay({x, y, 0.0f}, nearPoint, farPoint);
    return nearPoint.x != farPoint.x || nearPoint.y != farPoint.y || nearPoint.z != farPoint.z;
}

bool GPlayerNavigationWorld::setClipboardText(const std::string& text)
{
    clipboard_ = text;
    return true;
}
