#pragma once

// Elementary moves of a camera that placing a view by script or automation uses: straight moves along
// the camera's own axes and turns about the eye. Each ends with the camera invalidated. Vectors are
// unit-free; angles are radians; a zero vector stays zero when made unit.

#include "base/GPoint.h"

class GCamera;

namespace GCameraMotion {

// defaultUp x unit(eye - target), not normalised; its unit form.
Point3<float> horizontalSideVector(const GCamera& camera);
Point3<float> unitHorizontalSideVector(const GCamera& camera);

// Eye and target move by v.
void translate(GCamera& camera, const Point3<float>& v);
// Along the side vector (or the horizontal one); nothing for 0.
void moveSideways(GCamera& camera, float amount, bool horizontal);
// Along up.
void moveUp(GCamera& camera, float amount);
// Along the view (or the horizontal forward direction).
void moveForward(GCamera& camera, float amount, bool horizontal);
// Sideways by x, up by y, forward by z.
void dolly(GCamera& camera, float x, float y, float z);

// The target turned about the eye: about defaultUp (or up) by a turn, about the side axis by a pitch
// (up follows it); roll turns up about the view. Nothing for a zero angle.
void turn(GCamera& camera, float angle, bool useDefaultUp = true);
void pitch(GCamera& camera, float angle);
void roll(GCamera& camera, float angle);

}  // namespace GCameraMotion
