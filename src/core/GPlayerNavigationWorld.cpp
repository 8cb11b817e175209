#include "core/GPlayerNavigationWorld.h"

#include "core/GPlayer.h"
#include "core/GViewpointBinding.h"
#include "nodes/picking/GvRayHitInfo.h"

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

bool GPlayerNavigationWorld::collisionQuery(const Point3<float>& from, const Point3<float>& to,
                                            Point3<float>& touch, Point3<float>& normal)
{
    Point3<float> stop{};
    if (!player_.collideMove(from, to, stop, normal))
        return false;
    // The browser answers where the avatar's centre stops, one radius short of the surface.
    const Point3<float> move = to - from;
    const float length = move.length();
    touch = length > 0.0f ? stop + move * (collisionRadius() / length) : stop;
    return true;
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

void GPlayerNavigationWorld::report(const wchar_t* text)
{
    player_.print(text);
}
