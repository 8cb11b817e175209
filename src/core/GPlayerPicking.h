#pragma once

// The browser's picking and collision queries, each carried out by its GPicker (GPlayerForwards.cpp). A base
// of GPlayer: callers ask the browser.

#include <cstdint>

#include "base/GPoint.h"
#include "vrml/GvNode.h"

class GPlayer;
class GSensorHandlerList;
class GShell;
class Matrix;

class GPlayerPicking {
public:
    void windowToNormalized(const Point3<float>& window, Point3<float>& normalized);
    void normalizedToWindow(const Point3<float>& normalized, Point3<float>& window);
    void getPickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to);
    uint32_t pickAtPoint(float x, float y, int32_t kind, uint32_t modifiers = 0,
                         GSensorHandlerList* handlers = nullptr);
    GvNodeHandle computeRayHitAtPoint(float x, float y);
    GvNodeHandle computeRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root);
    int32_t findGround(const Point3<float>& position, Point3<float>& newPosition, Point3<float>& groundPoint,
                       Point3<float>& groundNormal);
    // The swept probe of the viewer (kind 5) or the third-person camera (kind 6); see GPicker.
    bool collisionQuery(int32_t kind, const Matrix& placement, const Point3<float>& start, const Point3<float>& end,
                        GShell* probe, Point3<float>& touch, Point3<float>& normal, int32_t flags);

private:
    GPlayer& player();
};
