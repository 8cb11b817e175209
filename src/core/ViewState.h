#pragma once

// A camera state that a view transition runs between: eye, rotation centre, orientation, the projection
// window and field of view, how perspective it is, and the focal distance when one is known.

#include "base/GPoint.h"
#include "base/Rotation.h"

class GCamera;
class GViewpointAnimation;
class GvNode;
class Matrix;

struct ViewState {
    Point3<float> position{};
    Point3<float> center{};
    float width = 2.0f;
    float height = 2.0f;
    Quaternation orientation{0.0, 0.0, 0.0, 1.0};
    float fieldOfView = 0.785398f;
    // 1 perspective, 0 orthographic; in between while a transition runs.
    float perspectiveWeight = 1.0f;
    double distance = 0.0;
    // distance came from a stored focal distance.
    bool hasDistance = false;
    bool distanceValid = false;

    // The matrix, when given, carries the state into the world.
    void fromCamera(const GCamera& camera, const Matrix* matrix);
    // Viewpoint nodes and their derivatives only; false otherwise.
    bool fromViewpoint(const GvNode& node, const Matrix* matrix);
    // Keeps the camera's eye-to-target distance; perspective states carry their field of view,
    // orthographic ones their window.
    void applyToCamera(GCamera& camera) const;
    void interpolate(const ViewState& from, const ViewState& to, double t);
    // Through the animation Script, which keeps the centre at a steady place in the view; interpolate
    // without one.
    void interpolateByScript(const ViewState& from, const ViewState& to, const Point3<float>& centre, double t,
                             GViewpointAnimation* animation);

private:
    void transformBy(const Matrix& matrix);
    void distanceFrom(const ViewState& from, const ViewState& to, double t);
};
