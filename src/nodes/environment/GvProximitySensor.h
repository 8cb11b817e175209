#pragma once

// The proximity sensor: reports when the viewer is inside a box of its local coordinates, and where the viewer
// is and looks while inside. Like lights, it is listed first in node lists. The render traversal tests it; the
// browser ends it at the end of a frame that did not confirm it.

#include <cstdint>

#include "base/GPoint.h"
#include "base/Rotation.h"
#include "nodes/time/GvSensor.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvProximitySensor : public GvSensor {
    RT_DECLARE_TYPE(GvProximitySensor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 75;

    GvProximitySensor();

    // Render hook: tests the viewer against the box and sends entry, position and orientation. 0 when the
    // traversal does not test proximity, the sensor is disabled or has no size; 1 otherwise.
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    // center +- size / 2; false for a negative size.
    bool getBBox(BBox& box) override;

    // Called while a frame reaches the sensor, held telling whether the viewer was inside: sets the per-frame
    // marks and, when held and not yet active, sends "isActive" TRUE and "enterTime" and hands the sensor to
    // its browser's active list. True when it became active in this call.
    bool markFrame(bool held);

    GvSFVec3f center;
    GvSFVec3f size;
    GvSFVec3f position;
    GvSFRotation orientation;
    GvSFTime enterTime;
    GvSFTime exitTime;
    GvSFVec3f centerOfRotation;
    // Per-frame marks: reached in this frame; condition held in this frame.
    uint8_t frameReached = 0;
    uint8_t frameHeld = 0;
    // -1 not yet known, 0 bounded, 1 every size component at least 1e30 (always inside).
    int16_t unbounded = -1;

private:
    static constexpr float kNoPosition = -1e35f;

    Point3<float> lastPosition_{kNoPosition, 0.0f, 0.0f};
    Rotation lastOrientation_{0.0f, 0.0f, 0.0f, 0.0f};
    double lastTestTime_ = 0.0;
};
