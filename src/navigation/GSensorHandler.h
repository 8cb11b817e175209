#pragma once

// Drives one pointing-device sensor through one press-drag-release cycle (or one hover, or one flick):
// projects the pointer onto the sensor's drag surface in the sensor's local coordinates and sends the
// sensor's outputs. The browser's pick makes one per sensor hit; the multi-sensor handler keeps it and
// drops it when it answers 2 (finished).

#include <cstdint>
#include <vector>

#include "base/BBox.h"
#include "base/GPoint.h"
#include "base/Rotation.h"
#include "navigation/GPathHandler.h"
#include "vrml/GvNode.h"

class ISensorHost;

class GSensorHandler : public GPathHandler {
    RT_DECLARE_TYPE(GSensorHandler);

    // Sensor kinds.
    static constexpr int32_t kKindNone = 0;
    static constexpr int32_t kKindTouch = 1;
    static constexpr int32_t kKindPlane = 2;
    static constexpr int32_t kKindPlane2D = 3;
    static constexpr int32_t kKindSphere = 4;
    static constexpr int32_t kKindCylinder = 6;
    static constexpr int32_t kKindFlick = 7;
    // Work states.
    static constexpr int32_t kStateDragging = 1;
    static constexpr int32_t kStateFinished = 2;
    // End reasons: a release of the left button, any other end.
    static constexpr int32_t kReasonRelease = 0;
    static constexpr int32_t kReasonOther = 1;
    static constexpr int32_t kRightButton = 0x2;

    GSensorHandler();
    explicit GSensorHandler(ISensorHost* host);
    ~GSensorHandler() override;

    // Classifies node; a node of no driven kind leaves kind 0 and no sensor.
    void setSensor(GvNode* node);
    // The path from the hit's root to the innermost group on it that holds the sensor, and the matrices of
    // that group's children (rotated by "axisRotation" for a plane sensor). False without such a group.
    bool computeSensorMatrix();
    // Starts the cycle at the press of buttons (0x1 left, 0x2 right): 1 active, 2 finished (no sensor).
    int32_t beginDrag(uint32_t modifiers, int32_t buttons, const Point3<float>& normalized, bool doubleClick);
    // One drag step each; 1 when a step was made.
    int32_t onMouseMove(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized) override;
    int32_t onHitStatus(const Point3<float>& window, const Point3<float>& normalized, uint32_t hitStatus) override;
    // Ends the cycle (reason 0 a left release, 1 any other end); 2.
    int32_t onResetDrag(int32_t reason) override;
    // A flick sensor's direction and that direction's time; 1, or 0 for another kind.
    int32_t onFlick(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized,
                    int32_t direction) override;
    // The pointer on the drag surface: world and local points. True on the plane of a plane sensor, false
    // when its ray misses it; kinds without a plane take the camera's unprojection and answer true.
    bool project(const Point3<float>& normalized, Point3<float>& world, Point3<float>& local);
    // Drops the sensor, the path and the hit and sets kind 0; the handler finishes at its next end.
    void clearSensor();

    int32_t kind = kKindNone;
    GvNodeHandle sensor;
    // Normalised pointer position at the press, with the hit's depth as z.
    Point3<float> startWindow{};
    Point3<float> startLocal{};
    // Normalised position (hit depth as z) and projected local point of the previous step.
    Point3<float> prevPoint{};
    Point3<float> prevLocal{};
    Point3<float> center{};
    float radius = 0.0f;
    bool diskMode = false;
    Plane diskPlane{{0.0f, 1.0f, 0.0f}, 0.0f};
    Point3<float> bearing{};
    // The pointer motion of the last cylinder step that hit the cylinder, its length and its step angle.
    Point3<float> lastMotion{};
    float lastMotionLength = 0.0f;
    float lastStepAngle = 0.0f;
    Plane trackballPlane{{0.0f, 0.0f, 1.0f}, 0.0f};
    // The cylinder's accumulated angle, unclamped.
    float angle = 0.0f;
    // The sphere's accumulated drag rotation.
    Quaternation rotation{0.0, 0.0, 0.0, 0.0};
    // The plane sensor's last translation (three components; two for the 2D sensor).
    Point3<float> translation{};
    // The press was a double click on a TouchSensor2.
    bool doubleClicked = false;
    // False when the path's matrix could not be inverted: the drag then works in world coordinates.
    bool matrixValid = true;

private:
    int32_t dragStep(const Point3<float>& normalized);
    // The pointer ray through a normalised point in local coordinates; direction not normalised.
    void localRay(const Point3<float>& normalized, Point3<float>& origin, Point3<float>& direction);
    // The touch outputs from a hit, in the sensor's coordinates.
    void sendHitOutputs(const GRayHit& hit);
    void dragPlane(const Point3<float>& local);
    void dragPlane2D(const Point3<float>& local);
    bool dragSphere(const Point3<float>& normalized);
    bool dragCylinder(const Point3<float>& normalized, const Point3<float>& local);
    // A point on the trackball: the sphere inside radius / sqrt 2 of the centre, the hyperbolic sheet
    // beyond. False when the ray misses the trackball plane.
    bool trackballPoint(const Point3<float>& normalized, Point3<float>& out, bool& onSheet);

    ISensorHost* host_ = nullptr;  // not owned
};

// The sensor handlers of one press or one flick, each held by one reference.
class GSensorHandlerList {
public:
    explicit GSensorHandlerList(ISensorHost* host) : host_(host) {}
    ~GSensorHandlerList() { clear(); }
    GSensorHandlerList(const GSensorHandlerList&) = delete;
    GSensorHandlerList& operator=(const GSensorHandlerList&) = delete;

    // A new handler for the list's host, appended.
    GSensorHandler& create();
    size_t size() const { return handlers_.size(); }
    bool empty() const { return handlers_.empty(); }
    GSensorHandler& operator[](size_t i) const { return *handlers_[i]; }
    // Removes the handler at i, moving the later ones down, and releases it.
    void removeAt(size_t i);
    void clear();

private:
    ISensorHost* host_;  // not owned
    std::vector<GSensorHandler*> handlers_;  // one reference each
};
