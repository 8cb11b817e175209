#pragma once

// The browser's navigation controller: the browser and the camera it moves, the mode codes, the switches the
// browser and the navigation nodes read and set, the rotation centre, the motion input slots that nodes
// drive, and the camera operations they ask for. Moving the camera each frame by the inputs is not here yet:
// the inputs and requested moves are kept for the frame step.

#include <array>
#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"

class GCamera;
class GvBrowserServices;
class INavigationWorld;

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

    // ---- Per-frame motion, collision and ground, camera animations and beam-to
    // (CNavigationMotion.cpp, CNavigationCollision.cpp, CNavigationViews.cpp).

    // Motion channels in smoothed order; the geographic ones move no camera here.
    enum Channel : int32_t {
        kChX, kChY, kChZ, kChYaw, kChPitch, kChRoll, kChYawR, kChPitchR, kChPhi, kChOmega, kChRadius,
        kChAlpha, kChBeta, kChZoom, kChPhiR, kChOmegaR, kChRhoR, kChSpare1, kChSpare2, kChA, kChB,
        kChLat, kChLon, kChElev, kChAzimuth, kChAltitude, kChGeoX, kChGeoZ, kChannelCount
    };
    using Channels = std::array<double, kChannelCount>;

    // Once per frame: integrates the inputs and moves the camera, then collision and ground. realTime false
    // steps 0.04 s whatever the frame rate.
    void step(bool realTime);
    // Integrates the slots' speeds and the pending increments over dt seconds.
    void animate(double dt);
    void resetDynamics();
    // A one-step increment of a channel, consumed by the next step.
    void addIncrement(int32_t channel, double value);
    // Soft limit of an angle (radians) moved by delta between min and max degrees; beyond 360 no limit.
    static double limitAngle(double angle, double delta, double minimum, double maximum);
    // The eye turned about the centre by alpha in azimuth and beta in elevation within rotateLimits, the view
    // keeping its direction relative to the centre.
    void turnAboutCenter(const Point3<float>& center, double alpha, double beta);

    // Keeps the eye out of the geometry swept since previousEye, sliding along walls.
    void collide(const Point3<float>& previousEye);
    // The slide along a wall for the penetration c at a surface of the normal.
    Point3<float> slideResponse(const Point3<float>& c, const Point3<float>& normal,
                                const Point3<float>& previousEye) const;
    // Keeps the eye at avatar height over the ground, follows it down and falls with gravity.
    void groundStep();

    // Runs the animated eye and orientation moves; before the step each frame.
    void runCameraAnimations();
    void animateEyeTo(double duration, const Point3<float>& point);
    void animateLookAt(double duration, const Point3<float>& point);
    // Beam-to: animates towards the surface under the normalised point; false without a hit.
    bool pickUnderCursor(float x, float y);
    // Beam-to a known surface point: the eye travels 0.9 of the way, stopping four radii short.
    void beamTo(const Point3<float>& hit);

    // Set by the browser around its frame step; not owned.
    INavigationWorld* world = nullptr;

    Channels smoothedSpeed{};
    Channels stepIncrement{};
    Channels incrementTarget{};
    Channels incrementFollower{};
    Channels pendingIncrement{};
    float inputTau = 0.08f;
    bool smoothingEnabled = true;
    bool fastMode = false;
    bool moving = false;
    bool motionSuspended = false;
    bool beaming = false;
    bool animationRunning = false;
    double lastStepTime = 0.0;
    float stepDelta = 0.0f;
    // Horizontal min/max, vertical min/max in degrees.
    float rotateLimits[4] = {-400.0f, 400.0f, -400.0f, 400.0f};

    bool groundFollowing = false;
    bool onGround = false;
    int32_t collisionCount = 0;
    float collisionResponseFactor = 1.0f;
    float collisionMinAngle = 30.0f;
    float gravityAcceleration = 49.05f;
    float fallSpeed = 1.0f;
    float maxSlope = 0.34f;
    Point3<float> groundReference{};
    bool groundReferenceValid = false;

    struct EyeAnimation {
        bool active = false;
        bool locked = false;
        Point3<float> from{};
        Point3<float> to{};
        double start = 0.0;
        double end = 0.0;
        double firstStart = 0.0;
        bool easeOut = false;
    };
    struct OrientationAnimation {
        bool active = false;
        bool locked = false;
        std::array<double, 4> from{};  // quaternion x y z w
        std::array<double, 4> to{};
        double start = 0.0;
        double end = 0.0;
        double firstStart = 0.0;
        bool easeOut = false;
    };
    EyeAnimation eyeAnimation;
    OrientationAnimation orientationAnimation;

private:
    MotionSlot& slotAt(int32_t index);

    std::vector<MotionSlot> slots_;
};
