#pragma once

// What the navigation controller's frame step asks of the browser's world: its clock, the avatar's
// dimensions, the swept collision and ground queries, a pick under the pointer and the on-ground output.
// The browser implements it for the length of a step; tests hand a scripted world.

#include <cstdint>

#include "base/GPoint.h"

class INavigationWorld {
public:
    // World time in seconds.
    virtual double worldTime() = 0;
    // The bound NavigationInfo's avatar: collision radius, eye height above the ground, step height.
    virtual float collisionRadius() const = 0;
    virtual float avatarHeight() const = 0;
    virtual float stepHeight() const = 0;
    // The move from..to swept by the avatar: on a hit, the surface point the front of the avatar touches and
    // the surface normal. False without a hit.
    virtual bool collisionQuery(const Point3<float>& from, const Point3<float>& to, Point3<float>& touch,
                                Point3<float>& normal) = 0;
    // The ground below the eye: the number of hits (0 without ground), where the eye stands on it and the
    // ground's normal.
    virtual int32_t findGround(const Point3<float>& eye, Point3<float>& standing, Point3<float>& normal) = 0;
    // The nearest surface under the normalised window point (-1..1 both ways); false without a hit.
    virtual bool pickPoint(float x, float y, Point3<float>& hit) = 0;
    virtual void setOnGround(bool on) = 0;
    // A status message for the user.
    virtual void report(const wchar_t* text) = 0;

protected:
    ~INavigationWorld() = default;
};
