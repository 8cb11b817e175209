#pragma once

// The browser's navigation controller: the browser and the camera it moves, the mode codes and their
// NavigationInfo names, the speeds, the switches the browser and the navigation nodes read and set, the
// rotation centre, the motion input slots that input sources drive, and the camera operations they ask for.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"
#include "vrml/GvNode.h"
#include "vrml/GvPath.h"

class GCamera;
class GShell;
class GvBrowserServices;
class INavigationHost;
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
    static constexpr int32_t kModeGame = 7;
    static constexpr int32_t kModeFollow = 8;
    static constexpr int32_t kModeRoll = 9;
    static constexpr int32_t kModeMove = 10;         // alternate variant of ROTATE and EXAMINE
    static constexpr int32_t kModeWalkAlternate = 11;
    static constexpr int32_t kModeBeamTo = 12;
    static constexpr int32_t kModeLens = 15;
    static constexpr int32_t kModeZoom = 16;
    static constexpr int32_t kModeSlide2D = 17;
    static constexpr int32_t kModeGeoExamine = 18;
    static constexpr int32_t kModeGeoExamineAlternate = 19;
    static constexpr int32_t kModeGeoFly = 20;
    static constexpr int32_t kModeGeoFlyAlternate = 21;
    static constexpr int32_t kModeGeoWalk = 22;
    static constexpr int32_t kModeGeoWalkAlternate = 23;
    static constexpr int32_t kModeSelect = 24;

    static constexpr int kSpeedChannels = 28;
    static constexpr int kIncrementChannels = 21;
    static constexpr int kIncrementDoubles = 7;
    // Speed channels.
    static constexpr int kSpeedX = 0;
    static constexpr int kSpeedY = 1;
    static constexpr int kSpeedZ = 2;
    static constexpr int kSpeedYaw = 3;
    static constexpr int kSpeedPitch = 4;
    static constexpr int kSpeedRoll = 5;
    static constexpr int kSpeedPhi = 6;
    static constexpr int kSpeedOmega = 7;
    // Increment channels.
    static constexpr int kIncX = 0;
    static constexpr int kIncY = 1;
    static constexpr int kIncZ = 2;
    static constexpr int kIncYaw = 3;
    static constexpr int kIncPitch = 4;
    static constexpr int kIncPhi = 6;
    static constexpr int kIncOmega = 7;
    static constexpr int kIncAlpha = 9;
    static constexpr int kIncBeta = 10;
    static constexpr int kIncZoom = 11;
    static constexpr int kIncAltitude = 4;  // among the increment doubles

    // One input source's channels: rates per second and one-time increments for the next motion step.
    struct MotionSlot {
        std::array<float, kSpeedChannels> speed{};
        std::array<float, kIncrementChannels> increment{};
        std::array<double, kIncrementDoubles> incrementDouble{};
        bool used = false;
    };

    CNavigation();
    virtual ~CNavigation();
    CNavigation(const CNavigation&) = delete;
    CNavigation& operator=(const CNavigation&) = delete;

    // Mode. A locked controller ignores every mode change.
    void setMode(int32_t code, bool report);
    void setEffectiveMode(int32_t code);
    // The mode from a NavigationInfo type (case ignored); false for an unknown name, which changes nothing.
    bool setType(const GString& type);
    void setAlternateMode(bool on);
    void setDragDirection(int32_t direction);
    void updateCursor();
    // Mode code of a NavigationInfo type name (-1 when absent), and the first name of a code (empty if none).
    int32_t lookupType(const GString& lowered) const;
    static GString modeName(int32_t code);
    // The cursor flag of the effective mode.
    uint32_t cursorFlag() const;

    // Speeds.
    void setSpeed(float s);
    void scaleSpeedFactor(float notches);
    void setRotateLimit(float value, int32_t index);
    float getRotateLimit(int32_t index) const;

    // Marks the centre as set explicitly rather than picked from geometry.
    void setRotationCenter(const Point3<float>& point);
    // The centre under the middle of the view; without a world the centre of the camera's world box
    // (nothing without a camera or with an empty box).
    void pickRotationCenter();
    // Examine-style modes at the start of a drag: with the eye inside the world's box the surface under the
    // normalised point (else the target), otherwise the box's centre, which counts as set explicitly.
    void pickRotationCenter(float x, float y);
    // The rotation centre as a normalised screen point with depth.
    Point3<float> getRotationCenterOnScreen();

    // Motion slots: the first free slot (cleared), else a new one.
    int32_t allocateMotionSlot();
    // The last slot is removed, others are marked free; an index outside the slots is ignored.
    void releaseMotionSlot(int32_t index);
    // Rates of a slot in use (others are ignored); a value of magnitude 9e-6 or more wakes the controller.
    void setMoveInput(float x, float y, float z, int32_t slot);
    void setRotateInput(float yaw, float pitch, float roll, int32_t slot);
    void setOrbitInput(float phi, float omega, int32_t slot);
    // One-time increments of slot 0.
    void addMoveDelta(float dx, float dy, float dz);
    void addRotateDelta(float dyaw, float dpitch);
    void addOrbitDelta(float dphi, float domega);
    void addTurnDelta(float dalpha, float dbeta);
    void addZoomDelta(float dzoom);
    void addAltitudeDelta(double d);
    // Named channels of a slot (the Navigator node's script methods); false for a bad slot, lists of
    // different lengths or an unknown name (channels set before it stay set).
    bool setSlotChannels(int32_t slot, const std::vector<GString>& names, const std::vector<float>& values);
    bool addSlotDeltas(int32_t slot, const std::vector<GString>& names, const std::vector<double>& values);
    bool isMoving() const;
    void resetMotion();
    void setNavigating(bool on);
    void resetDynamics();
    void viewpointChanged();
    const std::vector<MotionSlot>& motionSlots() const { return slots_; }

    // Camera operations: the view turned to the orientation keeping eye and eye-target distance; the view
    // levelled keeping eye and distance (an eased orbit path, at once without a world clock); the
    // third-person offset (zero switches it off); animated moves.
    void setOrientation(const Rotation& orientation);
    void straighten();
    void setThirdPersonView(const Point3<float>& offset);
    void animateMoveTo(const Point3<float>& point, double duration);
    void animateOrientTo(const Point3<float>& point, double duration);
    // The level view started as an eased orbit path keeping the pitch (GAME).
    void straightenKeepPitch();
    // Level the view when ground is found below the eye: WALK and SLIDE (2D), and GAME keeping the pitch.
    void levelIfOnGround();
    void levelIfOnGroundGame();

    // Pan drag: the point grabbed under the pointer stays under it.
    struct PanAnchor {
        Point3<float> world{};
        Point3<float> local{};  // the navigation frame
        Point3<float> previousScreen{};
        Point3<float> screen{};
        bool valid = false;
    };
    PanAnchor panAnchor;
    // The anchor at the surface under the normalised point, or at the depth of the world box's centre.
    void setPanAnchorByPick(float x, float y);
    // The anchor at a point of the navigation frame.
    void setPanAnchor(const Point3<float>& point);
    void dropPanAnchor() { panAnchor.valid = false; }
    // Moves so that the anchor follows the pointer to the normalised point.
    void panDrag(float x, float y);
    // The target put at the distance of the surface under the normalised point; false without a hit.
    bool setTargetDistanceByPick(float x, float y);

    // Reports the eye, the orientation and the projection; the text reported.
    std::string showCoordinates();
    // While set, every motion step reports the coordinates.
    bool coordinateDisplay = false;
    // The view as a Viewpoint node on the session's clipboard (never the machine's); false when refused.
    bool copyViewpointToClipboard();

    // A twist gesture: the view turns by angle (radians) about the ray through the normalised point. The
    // queue keeps the newest kMaxTwists gestures until the next step.
    static constexpr size_t kMaxTwists = 64;
    void queueTwist(float x, float y, float angle);
    void processTwists();
    // A one-shot move by side, up and forward distances, applied by the next step in place of the channels.
    void moveOnce(float side, float up, float forward);

    GvBrowserServices* player = nullptr;  // not owned
    INavigationHost* host = nullptr;  // not owned: the browser's outputs, cursor and handlers
    GCamera* camera = nullptr;  // not owned: the browser's navigation camera

    int32_t mode = kModeWalk;
    int32_t effectiveMode = kModeWalk;
    bool alternateActive = false;
    int32_t alternateSubState = 0;
    bool modeLocked = false;
    bool modeChangeAllowed = true;
    bool beamToArmed = false;
    bool dragging = false;
    bool pickSuppressed = false;
    bool fastMode = false;
    bool followTargetPending = false;

    float speedUnit = 1.0f;
    float speed = 6.0f;
    float translationSpeed = 6.0f;
    float rotationUnit = 0.15707964f;
    float rotationSpeed = 0.9424778f;
    float auxUnitA = 0.05f;
    float auxSpeedA = 0.3f;
    float auxUnitB = 0.05f;
    float auxSpeedB = 0.3f;
    float userSpeedFactor = 1.0f;
    float rotateLimits[4] = {-400.0f, 400.0f, -400.0f, 400.0f};

    bool groundDetection = true;
    bool collisionDetection = true;
    bool gravity = false;  // stays off until a mode is set
    bool thirdPersonCollision = true;
    bool groundFollowing = false;
    bool onGround = false;
    float collisionResponseFactor = 1.0f;
    float collisionMinAngle = 30.0f;
    float gravityAcceleration = 49.05f;
    float fallSpeed = 1.0f;
    float maxSlope = 0.34f;
    bool recenterMouseOnUp = false;
    int32_t collisionCount = 0;
    // Set on entry to WALK, GAME and SLIDE (2D): the view is to be levelled if ground is below.
    bool levelPending = false;

    Point3<float> rotationCenter{};
    bool rotationCenterFromInfo = false;
    // The rotation-centre flag: the centre was set rather than picked from geometry.
    bool centerExplicit = true;

    double lastStepTime = 0.0;
    float stepDelta = 0.0f;
    bool idle = true;
    bool animationRunning = false;
    bool inputChanged = false;
    bool navigatingNow = false;
    bool moving = false;
    // Set when a viewpoint is bound or jumped to; the input mapper clears it.
    bool viewpointChangedFlag = false;

    // Motion state of the smoothed channels: speeds, this step's increments, accumulated targets, followers.
    static constexpr int kSmoothedChannels = kIncrementChannels + kIncrementDoubles;
    std::array<double, kSmoothedChannels> smoothedSpeed{};
    std::array<double, kSmoothedChannels> stepIncrement{};
    std::array<double, kSmoothedChannels> incrementTarget{};
    std::array<double, kSmoothedChannels> incrementFollower{};
    float inputTau = 0.08f;
    bool smoothingEnabled = true;

    float thirdPersonTau = 0.13f;
    bool cameraBoom = false;
    // The browser's third-person flag: the frame renders from thirdPersonCamera while it is set.
    bool thirdPersonView = false;

    // Camera animation records: a straight move of the eye, an orientation change, an orbit path.
    struct Animation {
        bool active = false;
        bool locked = false;
    };
    std::array<Animation, 3> animations{};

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
    // A one-step increment of slot 0 by channel in smoothed order, consumed by the next step.
    void addIncrement(int32_t channel, double value);
    // Soft limit of an angle (radians) moved by delta between min and max degrees; beyond 360 no limit.
    static double limitAngle(double angle, double delta, double minimum, double maximum);
    // The eye turned about the centre by alpha in azimuth and beta in elevation within rotateLimits, the view
    // keeping its direction relative to the centre while its roll is taken out over the following turns.
    void turnAboutCenter(const Point3<float>& center, double dt, double alpha, double beta);
    // After an orbit move at the given rates: a small turn about the centre towards the nearest level (or,
    // with an explicit centre, axis-aligned) orientation. time in seconds.
    void alignOrbit(bool realTime, double phiRate, double omegaRate, double time);

    // Keeps the eye out of the geometry swept since previousEye, sliding along walls.
    void collide(const Point3<float>& previousEye);
    // The probe box of the move from..to (eye down to step height, 1.6 radii across, one radius beyond to),
    // swept through the world; the world's answer.
    bool sweepBox(const Point3<float>& from, const Point3<float>& to, const Point3<float>& up, Point3<float>& touch,
                  Point3<float>& normal);
    // The probe's eight corners for the move, in the probe shell's vertex order.
    std::array<Point3<float>, 8> probeCorners(const Point3<float>& from, const Point3<float>& to,
                                              const Point3<float>& up) const;
    // The probe shell made or moved to the eight corners, numbered as probeCorners numbers them.
    static GShell& probeBox(GvNodeHandle& shell, const std::array<Point3<float>, 8>& corners);
    // The slide along a wall for the penetration c at a surface of the normal.
    Point3<float> slideResponse(const Point3<float>& c, const Point3<float>& normal,
                                const Point3<float>& previousEye) const;
    // Keeps the eye at avatar height over the ground, follows it down and falls with gravity.
    void groundStep();

    // Runs the animated eye and orientation moves; before the step each frame.
    void runCameraAnimations();
    void animateEyeTo(double duration, const Point3<float>& point);
    void animateLookAt(double duration, const Point3<float>& point);
    void startOrientationRecord(const Rotation& from, const Rotation& to, double startTime, double endTime);
    // The orientation due at t; the record stops at its end time.
    Rotation evaluateOrientationRecord(double t);
    // The eased orbit path of 38 steps at 50 steps per second from one orientation to another.
    void startOrbitPath(const Rotation& from, const Rotation& to, double startTime);
    // The rotation due since the last evaluation; the record stops after its 38th step.
    Rotation evaluateOrbitPath(double t);
    // Beam-to: animates towards the surface under the normalised point; false without a hit.
    bool pickUnderCursor(float x, float y);
    // Beam-to a known surface point: the eye travels 0.9 of the way, stopping four radii short.
    void beamTo(const Point3<float>& hit);

    // Set by the browser around its frame step; not owned.
    INavigationWorld* world = nullptr;

    bool motionSuspended = false;
    bool beaming = false;

    Point3<float> groundReference{};
    bool groundReferenceValid = false;

    // Records of animations[0] (eye) and animations[1] (orientation), which hold their active and locked flags.
    struct EyeAnimation {
        Point3<float> from{};
        Point3<float> to{};
        double start = 0.0;
        double end = 0.0;
        double firstStart = 0.0;
        bool easeOut = false;
    };
    struct OrientationAnimation {
        std::array<double, 4> from{};  // quaternion x y z w
        std::array<double, 4> to{};
        double start = 0.0;
        double end = 0.0;
        double firstStart = 0.0;
        bool easeOut = false;
    };
    EyeAnimation eyeAnimation;
    OrientationAnimation orientationAnimation;
    // Record of animations[2]: the step rotations of the orbit path.
    static constexpr int kOrbitPathSteps = 38;
    struct OrbitPath {
        double start = 0.0;
        double lastEvaluation = 0.0;
        std::array<std::array<double, 4>, kOrbitPathSteps> steps{};  // quaternions x y z w
    };
    OrbitPath orbitPath;

    // The one-shot move.
    bool externalMove = false;
    bool externalMovePending = false;
    Point3<float> externalMoveDistances{};  // side, up, forward

    struct Twist {
        float x = 0.0f;
        float y = 0.0f;
        float angle = 0.0f;
    };
    std::deque<Twist> twists;
    double alignLastTime = 0.0;

    // State of the turn about the centre between steps.
    struct TurnCache {
        bool valid = false;
        Point3<float> eye{};
        Point3<float> target{};
        Point3<float> up{};
        Point3<float> center{};
        const GCamera* camera = nullptr;
        double phi = 0.0;
        double theta = 0.0;
        double distance = 0.0;
        double targetDistance = 0.0;
        Point3<float> viewIn{};  // view direction in the (n, u, u x n) frame
        Point3<float> upIn{};
        double relativeRoll = 0.0;
        double rollRemoved = 0.0;
    };
    TurnCache turnCache;

    // The collision probe, made on first use.
    GvNodeHandle probeShell;

    // ---- The third-person camera and FOLLOW (CNavigationThirdPerson.cpp).

    // The active camera (the navigation camera in world coordinates) and the trailing camera; set by the
    // browser with camera, not owned.
    GCamera* activeCamera = nullptr;
    GCamera* thirdPersonCamera = nullptr;
    // The third-person camera placed from the active one by "followDolly", "followOrbit" and "followPan".
    void placeThirdPerson();
    // Placing, the boom probe and smoothing; at the end of every step while the flag is set.
    void updateThirdPerson(double dt);
    void smoothThirdPerson(double dt);
    void captureThirdPerson(const GCamera& from);
    // Following the node at the end of path: point in its coordinates, position the point in world.
    void setFollowTarget(const GvPath& path, const Point3<float>& point, const Point3<float>& position,
                         const Point3<float>& extra);
    void clearFollowTarget();
    // The FOLLOW part of the step: the camera moves as far as the followed point did.
    void followStep();

    struct ThirdPersonSmoothing {
        bool valid = false;
        Point3<float> eye{};
        Point3<float> up{};
        Point3<float> direction{};
    };
    ThirdPersonSmoothing thirdPersonSmoothing;
    // The third-person camera's window extents and near distance before the step's placing.
    struct ThirdPersonExtents {
        double width = 0.0;
        double height = 0.0;
        double nearDistance = 0.0;
    };
    ThirdPersonExtents thirdPersonExtents;
    // The boom probe box, made on first use.
    GvNodeHandle boomProbeShell;

    GvPath followPath;
    Point3<float> followPoint{};
    Point3<float> lastFollowPosition{};
    Point3<float> followExtra{};
    Point3<float> followEye{};

private:
    MotionSlot* usedSlot(int32_t index);
    void wake();
    void addIncrements(int first, const float* values, int count);
    void applyModeRow(int32_t code, bool report);
    // Speed channels of a used slot set, waking on a value of 9e-6 or more; false for a bad slot.
    bool storeRates(int32_t slot, int first, const float* values, int count);

    std::vector<MotionSlot> slots_;
};
