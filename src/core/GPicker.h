#pragma once

// The browser's picking: window points to rays, the interactive pick that drives the pointing-device
// sensors and composes the status text and tooltip, the ray-hit queries that answer nodes, the end-of-frame
// lists of sensors that are active only while frames reach them, and the collision and ground queries of
// the avatar.

#include <cstdint>
#include <memory>

#include "base/GPoint.h"
#include "base/GString.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

class GMultiSensorHandler;
class GPlayer;
class GPlayerControl;
class GRaySelectTraversal;
class GSensorHandlerList;
class GShell;
struct GAvatarCollision;
class GTraversal;
class Matrix;
struct GRayHit;
namespace Opcode {
class TreeCollider;
}

class GPicker {
public:
    // Bits of a pick result: something was hit; a sensor, an Anchor.
    static constexpr uint32_t kPickHit = 0x1;
    static constexpr uint32_t kPickSensor = 0x2;
    static constexpr uint32_t kPickAnchor = 0x4;
    // Tooltips longer than this many characters are cut to kTooltipKept and "...".
    static constexpr int32_t kTooltipLongest = 59;
    static constexpr int32_t kTooltipKept = 57;
    // How far below the knee the ground is looked for.
    static constexpr float kGroundReach = 100000.0f;

    explicit GPicker(GPlayer& player);
    ~GPicker();
    GPicker(const GPicker&) = delete;
    GPicker& operator=(const GPicker&) = delete;

    // Window pixels to normalised view coordinates (x right, y up, -1..1; z carried through) and back.
    void windowToNormalized(const Point3<float>& window, Point3<float>& normalized);
    void normalizedToWindow(const Point3<float>& normalized, Point3<float>& window);
    // Left, top, width, height in window pixels; used for conversions when at least 1 x 1.
    void setAbsoluteViewport(int32_t left, int32_t top, int32_t width, int32_t height);
    const int32_t* absoluteViewport() const { return absoluteViewport_; }
    // Window pixels to device pixels, when a fixed render size differs from the window.
    void setDeviceScale(float x, float y)
    {
        deviceScaleX_ = x;
        deviceScaleY_ = y;
    }
    // The world ray through a normalised point, from the near plane to the far plane of the active camera.
    void getPickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to);

    // The interactive pick at a normalised point: records the nearest hit, drives the pointing-device
    // sensors on its path by the pick kind and composes the status text and the tooltip. A press (kind 3)
    // or a flick (kind 9) appends one sensor handler per sensor hit to handlers, when given. The result
    // bits; 0 when nothing was picked or picking is not possible (also while navigation suppresses picks).
    uint32_t pickAtPoint(float x, float y, int32_t kind, uint32_t modifiers = 0,
                         GSensorHandlerList* handlers = nullptr);
    // One node of a hit's path (or a sensor at the hit); the result bits the node adds.
    uint32_t handlePickedNode(int32_t kind, const GRayHit& hit, GvNode* node, GString& status, GString& tooltip,
                              GSensorHandlerList* handlers = nullptr);
    // Drops the hover state. 0.
    int32_t clearPick();
    // The interactive pick at a normalised point as the world's nodes ask for it; null when it cannot run.
    const GRayHit* pickWithSensors(float x, float y);
    // Copy of the nearest hit of the last pick that hit something; null before one.
    const GRayHit* lastHit() const { return lastHit_.get(); }
    void setLastHit(const GRayHit* hit);
    uint32_t pickResult() const { return pickResult_; }
    // The Anchor the last pick found innermost at its hit; null when it found none, and after the world
    // went (not owned).
    GvNode* pendingAnchor() const { return pendingAnchor_; }
    // What the pointer shows: the status text and the tooltip.
    const GString& statusText() const { return statusText_; }
    const GString& tooltipText() const { return tooltipText_; }

    // The input chain's handler of the browser's pointing-device sensors; its holder links it and unlinks
    // it before the handler goes (not owned).
    void setSensorHandler(GMultiSensorHandler* handler) { sensorHandler_ = handler; }
    GMultiSensorHandler* sensorHandler() const { return sensorHandler_; }
    // Detaches the multi-sensor handler's sensor handlers from their sensors; a world that goes calls it.
    void resetSensorHandlers();
    // Linked by the engine holder, which owns it.
    void setPlayerControl(GPlayerControl* control) { playerControl_ = control; }
    GPlayerControl* playerControl() const { return playerControl_; }
    // The world goes: its sensors leave the lists, the last pick and the sensor drags are dropped and a
    // cursor the world forced is let go.
    void forgetWorld();
    // Empties the lists of sensors under the pointer, active or reached by frames.
    void clearSensorLists();

    // New ray-hit nodes attached to the browser; none when nothing was hit.
    GvNodeHandle computeRayHitAtPoint(float x, float y);
    GvNodeHandle computeRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root);
    // Every hit of the ray, nearest first, as ray-hit nodes appended to out; false when nothing was hit.
    bool computeAllRayHits(const Point3<float>& from, const Point3<float>& to, GvNode* root, GvMFNode& out);
    // Every shell inside or across the screen rectangle between two normalised corners, as ray-hit nodes
    // appended to out in walk order; false for equal corners or when nothing is there.
    bool pickArea(const Point3<float>& corner1, const Point3<float>& corner2, GvMFNode& out);
    // A collision-query node attached to the browser with its answer; none when the query cannot run.
    GvNodeHandle computeCollisionInfo(const Point3<float>& position, const Point3<float>& motion, float distance,
                                      GvNode* root);
    // A collision record attached to the browser for the moving node's geometry, placed by placement, against
    // the obstacle (the world when null) placed by obstacleMatrix; none when they do not touch or the moving
    // node has no geometry.
    GvNodeHandle computeCollision(GvNode* moving, const Matrix& placement, GvNode* obstacle,
                                  const Matrix& obstacleMatrix);
    // The ray-select traversal of a pick with the browser's view.
    void setUpPick(GRaySelectTraversal& traversal);
    // The traversal's walk below root (or the world) and its layer entries; false without either.
    bool walkPick(GRaySelectTraversal& traversal, GvNode* root);

    // End-of-frame sensor lists: members this frame did not confirm are ended.
    void addActiveSensor(GvNode* sensor);
    void addActiveZone(GvNode* zone);
    void endVisibilitySensors();
    void endProximitySensors();
    void endZones();
    void endFrameSensors();
    GvMFNode& activeProximitySensors() { return activeProximitySensors_; }

    // Collision and ground queries of the avatar: ray picks over the world without the user's avatar.
    // Positions come and go in the navigation camera's frame; every query that hits stamps the Collision
    // nodes on the hit's path.
    // The move lengthened by the collision distance: on a hit, the hit point pulled back towards from by that
    // distance and the hit normal facing from. False without a hit, with equal points or no distance.
    bool collideMove(const Point3<float>& from, const Point3<float>& to, Point3<float>& hitPoint,
                     Point3<float>& hitNormal);
    // The ground along gravity from knee level: 1 when it lies within the avatar's height (newPosition
    // stands on it), 2 when further (newPosition is where the avatar lands), 0 without ground or height.
    // groundPoint and groundNormal are in world coordinates; newPosition in the navigation frame.
    int32_t findGround(const Point3<float>& position, Point3<float>& newPosition, Point3<float>& groundPoint,
                       Point3<float>& groundNormal);
    // Whether the avatar's shell, placed by placement, touches the world: a walk in the collision mode (4 and
    // up) with the tree collider over the avatar's triangles. touchKind 1 collects every touching pair, 2
    // stops at the first. On a touch, touchPoint is origin (a single test moves nothing) and touchNormal the
    // unit sum of the touched shells' normals. False without a world, a shell or a touch.
    bool collideShape(int32_t mode, const Matrix& placement, const Point3<float>& origin,
                      const Point3<float>& reference, const Point3<float>& size, GShell* avatarShell,
                      Point3<float>& touchPoint, Point3<float>& touchNormal, int32_t touchKind, int32_t option);
    // Kind 5 (the viewer) or 6 (the third-person camera): the probe shell, placed by placement, swept from
    // start towards end. With flags kSweepSphere it is a sphere at start that moves; otherwise a box reaching
    // from start to end that is shortened until it touches nothing. On a touch, touch is how far from start
    // the sweep gets and normal the world normal of the surface met first. False without a world, a probe
    // or a touch.
    static constexpr int32_t kSweepSphere = 0x1;
    bool collisionQuery(int32_t kind, const Matrix& placement, const Point3<float>& start, const Point3<float>& end,
                        GShell* probe, Point3<float>& touch, Point3<float>& normal, int32_t flags);

private:
    // The avatar walk of collideShape and collisionQuery; the traversal keeps the hits, stamped. False when
    // nothing was touched.
    bool walkAvatar(int32_t mode, const Matrix& placement, const Point3<float>& reference, const Point3<float>& size,
                    GShell* avatarShell, int32_t touchKind, int32_t option, const Point3<float>& motion, bool sphere,
                    GRaySelectTraversal& traversal, GAvatarCollision& avatar);
    // The traversal's hits below root (or the world); the number of hits.
    size_t pickAlong(GRaySelectTraversal& traversal, const Point3<float>& from, const Point3<float>& to,
                     GvNode* root);
    // The nearest hit of the ray from from through to over the world without the avatar, in collision mode,
    // with its Collision nodes stamped; null without a world or a hit. The hit lives in traversal.
    const GRayHit* collisionPick(GRaySelectTraversal& traversal, const Point3<float>& from, const Point3<float>& to);
    void markCollisionNodes(const GRayHit& hit);

    GPlayer& player_;
    std::unique_ptr<GRayHit> lastHit_;
    uint32_t pickResult_ = 0;
    GvNode* pendingAnchor_ = nullptr;  // not owned
    GMultiSensorHandler* sensorHandler_ = nullptr;
    GPlayerControl* playerControl_ = nullptr;
    int32_t absoluteViewport_[4] = {0, 0, 0, 0};
    float deviceScaleX_ = 1.0f;
    float deviceScaleY_ = 1.0f;
    GString statusText_;
    GString tooltipText_;
    GvMFNode activeProximitySensors_;
    // The avatar's tree collider and the copy of its shell whose model the collider tests, made on first use.
    std::shared_ptr<Opcode::TreeCollider> avatarCollider_;
    GvNodeHandle avatarShellCopy_;
};
