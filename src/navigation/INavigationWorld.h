#pragma once

// What the navigation controller asks of the browser's world: its clock, the avatar's dimensions, the swept
// collision and ground queries, picks under the pointer, the world's box and the matrices between the
// navigation frame, the world and the screen, the on-ground output and the session's clipboard.
// The browser implements it; tests hand a scripted world.
//
// Frames: the camera, the collision and ground queries work in the navigation frame (the bound viewpoint's
// coordinates); picks, the world's box and the screen projections work in world coordinates, and
// viewpointMatrix carries the navigation frame into the world.

#include <cstdint>
#include <string>

#include "base/BBox.h"
#include "base/GPoint.h"
#include "base/Matrix.h"

class GShell;

class INavigationWorld {
public:
    // World time in seconds.
    virtual double worldTime() = 0;
    // The bound NavigationInfo's avatar: collision radius, eye height above the ground, step height.
    virtual float collisionRadius() const = 0;
    virtual float avatarHeight() const = 0;
    virtual float stepHeight() const = 0;
    // Whether the probe shell, its vertices in the navigation frame, touches the world's geometry; on a touch
    // the surface normal.
    virtual bool collisionQuery(GShell& probe, Point3<float>& normal) = 0;
    // The probe shell, its vertices in world coordinates placed at start, swept towards end (kind 5 the viewer,
    // 6 the third-person camera): on a touch where start comes to rest and the surface's world normal.
    virtual bool collisionSweep(int32_t /*kind*/, GShell& /*probe*/, const Point3<float>& /*start*/,
                                const Point3<float>& /*end*/, Point3<float>& /*touch*/, Point3<float>& /*normal*/)
    {
        return false;
    }
    // The ground below the eye: the number of hits (0 without ground), where the eye stands on it and the
    // ground's normal.
    virtual int32_t findGround(const Point3<float>& eye, Point3<float>& standing, Point3<float>& normal) = 0;
    // The world point of the nearest surface under the normalised window point (-1..1 both ways); false
    // without a hit.
    virtual bool pickPoint(float x, float y, Point3<float>& hit) = 0;
    virtual void setOnGround(bool on) = 0;
    // A status message for the user.
    virtual void report(const wchar_t* text) = 0;

    // The world's bounding box in world coordinates; empty without a world.
    virtual BBox sceneBox() { return BBox(); }
    // Navigation frame to world.
    virtual Matrix viewpointMatrix() { return Matrix(); }
    // World point to normalised screen point with depth (the view-projection, divided by w), and back.
    virtual Point3<float> worldToScreen(const Point3<float>& point) { return point; }
    virtual Point3<float> screenToWorld(const Point3<float>& point) { return point; }
    // The ray through the normalised window point (-1..1 both ways) in world coordinates; false when the
    // active camera gives none.
    virtual bool pickRay(float /*x*/, float /*y*/, Point3<float>& /*nearPoint*/, Point3<float>& /*farPoint*/)
    {
        return false;
    }
    // Plain 8-bit text put on the session's own clipboard (never the machine's); false when refused.
    virtual bool setClipboardText(const std::string& /*text*/) { return false; }

protected:
    ~INavigationWorld() = default;
};
