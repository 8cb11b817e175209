#include "navigation/CNavigation.h"

void CNavigation::setRotationCenter(const Point3<float>& point)
{
    rotationCenter = point;
    centerExplicit = true;
}
