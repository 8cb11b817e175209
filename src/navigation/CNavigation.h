#pragma once

// The browser's navigation controller: the browser and the camera it moves, the mode codes, the switches the
// browser and the navigation nodes read and set, the rotation centre, the motion input slots that nodes
// drive, and the camera operations they ask for. Moving the camera each frame by the inputs is not here yet:
// the inputs and requested moves are kept for the frame step.

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"

class GCamera;
class GvBrowserServices;

class CNavigation {
public:
    static constexpr int32_t kModeNone = 0;
    static constexpr int32_t kModeWalk = 1;
    static constexpr int32_t kModeFly = 2;
    static constexpr int32_t kModeSlide = 3;
    static constexpr int32_t kModeRotate = 4;
    static constexpr int32_t kModeExamine = 5;
    static constexpr int32_t kModePan = 6;

    // One set of motion channels a node or device feeds.
    struct MotionSlot {
        Point3<float> move{};
        Point3<float> rotate{};  // yaw, pitch, roll
        Point2d<float> orbit{};  // phi, omega
        bool used = false;
    };

    // Marks the centre as set explicitly rather than picked from geometry.
    void setRotationCenter(const Point3<float>& point);
    // Without a pick the centre of the camera's world box; nothing without a camera or with an empty box.
    void pickRotationCenter();

    // The mode from a NavigationInfo type (case ignored): a known name sets its mode unless locked; "none"
    // and a "_restricted" suffix allow no other mode; "any" changes nothing. Unknown names keep the mode.
    void setType(const GString& type);

    // The first free slot, else a new one.
    int32_t acquireMotionSlot();
    // The last slot is removed, others are marked free; an index outside the slots is ignored.
    void releaseMotionSlot(int32_t index);
    // Non-zero values wake the controller. A slot not yet there is made.
    void setMoveInput(float x, float y, float z, int32_t slot);
    void setRotateInput(float yaw, float pitch, float roll, int32_t slot);
    void setOrbitInput(float phi, float omega, int32_t slot);
    const std::vector<MotionSlot>& motionSlots() const { return slots_; }

    // Camera operations: the view turned to the orientation keeping eye and eye-target distance; the view
    // levelled keeping eye and distance; the third-person offset (zero switches it off); animated moves.
    void setOrientation(const Rotation& orientation);
    void straighten();
    void setThirdPersonView(const Point3<float>& offset);
    void animateMoveTo(const Point3<float>& point, double duration);
    void animateOrientTo(const Point3<float>& point, double duration);

    GvBrowserServices* player = nullptr;  // not owned
    GCamera* camera = nullptr;  // not owned: the browser's navigation camera

    int32_t mode = kModeWalk;
    int32_t effectiveMode = kModeWalk;
    bool everyModeAllowed = true;
    // Mode changes are refused while set.
    bool locked = false;
    bool groundDetection = true;
    bool groundFollow = true;
    bool groundContact = false;
    bool collisionDetection = true;
    bool gravity = false;  // stays off until a mode is set
    float speed = 1.0f;
    bool awake = false;

    Point3<float> rotationCenter{};
    // The rotation-centre flag: the centre was set rather than picked from geometry.
    bool centerExplicit = true;

    bool thirdPersonView = false;
    Point3<float> thirdPersonOffset{};

    // The last requested animated move and turn, for the frame step.
    bool moveToRequested = false;
    Point3<float> moveToPoint{};
    double moveToDuration = 0.0;
    bool orientToRequested = false;
    Point3<float> orientToPoint{};
    double orientToDuration = 0.0;

private:
    MotionSlot& slotAt(int32_t index);

    std::vector<MotionSlot> slots_;
};
