// Picking and pointer rays: window points to rays, the interactive pick that drives pointing-device sensors,
// and the ray-hit queries that answer nodes.

#include "core/GFrameRenderer.h"
#include "core/GPicker.h"

#include <algorithm>
#include <cmath>

#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerStereo.h"
#include "core/GWorldServices.h"
#include "geometry/GShell.h"
#include "geometry/GShellRaySelect.h"
#include "io/GReporter.h"
#include "navigation/CNavigation.h"
#include "navigation/GMultiSensorHandler.h"
#include "navigation/GSensorHandler.h"
#include "nodes/grouping/GvAnchor.h"
#include "nodes/picking/GvCollisionInfo.h"
#include "nodes/picking/GvRayHitInfo.h"
#include "nodes/pointingdevicesensor/GvCylinderSensor.h"
#include "nodes/pointingdevicesensor/GvFlickSensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor2D.h"
#include "nodes/pointingdevicesensor/GvSphereSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderMethodStereo.h"
#include "vrml/GvPath.h"
#include "vrml/GvScene.h"

namespace {

// The "sensorEnable" bit that lets Anchors react.
constexpr uint32_t kAnchorsEnabled = 0x200;

// The "sensorEnable" bit of a pointing-device sensor kind; 0 for a kind without one.
uint32_t sensorEnableBit(const GvNode& sensor)
{
    if (rtCast<GvTouchSensor>(&sensor) != nullptr)
        return 0x2;
    if (rtCast<GvPlaneSensor>(&sensor) != nullptr)
        return 0x4;
    if (rtCast<GvPlaneSensor2D>(&sensor) != nullptr)
        return 0x8;
    if (rtCast<GvSphereSensor>(&sensor) != nullptr)
        return 0x10;
    if (rtCast<GvCylinderSensor>(&sensor) != nullptr)
        return 0x40;
    if (rtCast<GvFlickSensor>(&sensor) != nullptr)
        return 0x80;
    return 0;
}

bool onPath(const GRayHit& hit, const GvNode* node)
{
    // Both lists count, because a sensor beside the hit geometry acts as if it were on the path.
    return std::find(hit.path.begin(), hit.path.end(), node) != hit.path.end() ||
           std::find(hit.sensors.begin(), hit.sensors.end(), node) != hit.sensors.end();
}

// Whether a hover over the hit needs its texture coordinates: when a pointing sensor of the hit asks for
// hit details, or when no pointing sensor is there to ask (the hit is kept as the last hit for scripts).
bool hoverNeedsTexCoords(const GRayHit& hit)
{
    // One sensor that wants the details settles the question at once. asked only records that a
    // pointing sensor was present, so a hit whose sensors all decline gives false and a hit
    // without any gives true.
    bool asked = false;
    for (const std::vector<GvNode*>* nodes : {&hit.path, &hit.sensors}) {
        for (const GvNode* node : *nodes) {
            if (const auto* sensor = rtCast<GvGeometrySensor>(node)) {
                if (sensor->needsHitInfo())
                    return true;
                asked = true;
            }
        }
    }
    return !asked;
}

// A tooltip shows a long description cut, with "..." in place of the rest.
GString tooltipOf(const GString& description)
{
    // A text of exactly kTooltipLongest characters is still shown whole; a longer one becomes its
    // first kTooltipKept characters plus the three dots.
    if (description.length() <= GPicker::kTooltipLongest)
        return description;
    GString cut = description.substring(0, GPicker::kTooltipKept);
    cut.append(L"...");
    return cut;
}

// A touched output sends its event also when the value stays the same.
void setTouched(GvSFBool& field, bool value)
{
    if (field.getValue() != value)
        field.setValue(value);
    else
        field.touch();
}

// A normal carried by the point matrix whose inverse is given: the inverse transposed.
Point3<float> normalThrough(const Matrix& inverse, const Point3<float>& n)
{
    // Only the upper three by three part is used, since a translation does not turn a normal. For
    // a point matrix that doubles x, the inverse holds 0.5 there and the normal (1, 1, 0) becomes
    // (0.5, 1, 0), which is still perpendicular to the stretched surface. The result is not of
    // unit length.
    Point3<float> out;
    for (int j = 0; j < 3; ++j)
        out[j] = inverse(j, 0) * n.x + inverse(j, 1) * n.y + inverse(j, 2) * n.z;
    return out;
}

Point3<float> unitOrZero(const Point3<float>& p)
{
    // A zero vector is returned as it is, where dividing by its length would give values that are
    // not numbers.
    const float length = std::sqrt(p.dot(p));
    return length > 0.0f ? p * (1.0f / length) : p;
}

}  // namespace

GPicker::GPicker(GPlayer& player) : player_(player) {}

GPicker::~GPicker() = default;

// Maps a window point, with y running down, to -1..1 on both axes with y running up. z is passed
// through unless a stereo method takes over the mapping. With a render state, a viewport of 101 by
// 101 that fills its window and a device scale of 1, the point (50, 100) gives (0, -1).
void GPicker::windowToNormalized(const Point3<float>& window, Point3<float>& normalized)
{
    const int32_t windowWidth = std::max(1, player_.windowWidth());
    const int32_t windowHeight = std::max(1, player_.windowHeight());
    int32_t viewport[4] = {0, 0, windowWidth, windowHeight};
    // The absolute viewport counts only when it is at least one pixel in both directions;
    // otherwise the whole window is used. The other methods that read it apply the same test.
    if (absoluteViewport_[2] >= 1 && absoluteViewport_[3] >= 1)
        std::copy(std::begin(absoluteViewport_), std::end(absoluteViewport_), viewport);
    // A split stereo display maps the point into the view it falls in.
    if (const GRenderMethodStereo* stereo = player_.stereo().stereoMethod()) {
        const Point3<float> flipped{window.x, static_cast<float>(windowHeight - 1) - window.y, window.z};
        int32_t view = -1;
        stereo->pointToView(viewport, flipped, normalized, view);
        return;
    }
    const float sx = window.x * deviceScaleX_;
    const float sy = window.y * deviceScaleY_;
    // A viewport one pixel wide or high has its single pixel at the centre rather than a division by zero.
    const auto ratio = [](float offset, int32_t extent) {
        return extent > 1 ? offset / static_cast<float>(extent - 1) : 0.5f;
    };
    float u = 0.0f;
    float v = 0.0f;
    if (player_.getRenderState() != nullptr) {
        u = ratio(sx - static_cast<float>(viewport[0]), viewport[2]);
        v = ratio(static_cast<float>(windowHeight - 1) - sy - static_cast<float>(viewport[1]), viewport[3]);
    } else {
        // Without a render state the camera's pixel size takes the place of the viewport, and no
        // offset is subtracted.
        const GCamera& main = player_.getCamera();
        const int32_t width = std::max(1, static_cast<int32_t>(main.pixelWidth));
        const int32_t height = std::max(1, static_cast<int32_t>(main.pixelHeight));
        u = ratio(sx, width);
        v = height > 1 ? (static_cast<float>(height) - sy) / static_cast<float>(height - 1) : 0.5f;
    }
    normalized = {2.0f * u - 1.0f, 2.0f * v - 1.0f, window.z};
}

// Maps -1..1 back to window pixels, turning y over again so that it runs down. x keeps its
// fraction while y is cut to a whole pixel: in a viewport 800 wide starting at 0, x = 0 gives
// 399.5.
void GPicker::normalizedToWindow(const Point3<float>& normalized, Point3<float>& window)
{
    const float a = (normalized.x + 1.0f) * 0.5f;
    const float b = (normalized.y + 1.0f) * 0.5f;
    const int32_t windowWidth = std::max(1, player_.windowWidth());
    const int32_t windowHeight = std::max(1, player_.windowHeight());
    int32_t viewport[4] = {0, 0, windowWidth, windowHeight};
    if (absoluteViewport_[2] >= 1 && absoluteViewport_[3] >= 1)
        std::copy(std::begin(absoluteViewport_), std::end(absoluteViewport_), viewport);
    if (player_.getRenderState() != nullptr) {
        window.x = static_cast<float>(viewport[2] - 1) * a + static_cast<float>(viewport[0]);
        window.y = static_cast<float>(windowHeight - static_cast<int32_t>(static_cast<float>(viewport[3] - 1) * b) +
                                      viewport[1] - 1);
    } else {
        const GCamera& main = player_.getCamera();
        const float width = static_cast<float>(std::max(1.0, main.pixelWidth));
        const float height = static_cast<float>(std::max(1.0, main.pixelHeight));
        window.x = (width - 1.0f) * a;
        window.y = std::trunc((height - 1.0f) - std::trunc((height - 1.0f) * b));
    }
    window.z = normalized.z;
}

void GPicker::setAbsoluteViewport(int32_t left, int32_t top, int32_t width, int32_t height)
{
    absoluteViewport_[0] = left;
    absoluteViewport_[1] = top;
    absoluteViewport_[2] = width;
    absoluteViewport_[3] = height;
}

void GPicker::getPickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to)
{
    GCamera& active = player_.getCamera();
    // The unprojection uses the camera's matrices, so stale ones are rebuilt first. The -1..1
    // position is then shifted to the 0..1 range passed to unprojectPoint: 0 becomes 0.5.
    if (!active.matricesValid)
        active.updateMatrices();
    active.unprojectPoint((normalized.x + 1.0f) * 0.5f, (normalized.y + 1.0f) * 0.5f, from, to);
}

// Prepares a traversal for a walk: the player, the stacks, the view of the current camera and its
// matrices. The ray or the selection volume is not set here; the caller supplies it.
void GPicker::setUpPick(GRaySelectTraversal& traversal)
{
    traversal.browser = &player_;
    traversal.registerWWWElements();
    traversal.initStacks();
    GCamera& active = player_.getCamera();
    traversal.setViewContext(&active);
    traversal.setViewFrustum(&active, 0);
    traversal.viewMatrices = &player_.viewMatrices();
    // Layers are picked after the world, as they are drawn.
    traversal.layerPass = 1;
}

// Prepares the traversal, sends one ray through root, or through the whole scene when root is
// null, and returns the number of hits collected. The traversal's pick mode and its nearestOnly
// and detailedHits switches must be set before the call.
size_t GPicker::pickAlong(GRaySelectTraversal& traversal, const Point3<float>& from, const Point3<float>& to,
                          GvNode* root)
{
    setUpPick(traversal);
    traversal.setRay(from, to);
    if (root != nullptr)
        player_.frameRenderer().traverseNode(traversal, root);
    else
        player_.frameRenderer().traverseScene(traversal);
    // The layers gathered during the walk are picked only now, so hits is complete only after this
    // call.
    traversal.pickLayerEntries(0);
    return traversal.hits.size();
}

// Casts a ray through a normalized point and lets the sensors it meets react as kind demands. The
// return value tells what was reached; pickResult_ additionally keeps the hit bit when geometry
// without sensors was hit. Kind 1 is the hover, which alone updates the status text. Kinds 3 and 9
// create entries in handlers, if a list is given. When picking cannot run it returns 0 at once and
// leaves the last hit, the texts and the over list as they were.
uint32_t GPicker::pickAtPoint(float x, float y, int32_t kind, uint32_t, GSensorHandlerList* handlers)
{
    // Preload frames do not pick.
    GWorldServices& services = player_.worldServices();
    GvScene* builtin = services.isBuiltinSceneShown() ? services.builtinScene() : nullptr;
    GvScene* interface = services.interfaceScene();
    // A missing world scene alone does not stop the pick, since the interface or built-in scene
    // can still take the pointer.
    if (player_.navigation().pickSuppressed || player_.options().preload ||
        (player_.getScene() == nullptr && builtin == nullptr && interface == nullptr) ||
        player_.getRenderState() == nullptr)
        return 0;
    // Kept for the comparisons below: the reporter hears a status only if it differs from this
    // one.
    const GString savedStatus = statusText_;
    GRaySelectTraversal traversal;
    traversal.pickMode = GRaySelectTraversal::kPickPointer;
    traversal.detailedHits = true;
    // A hover computes texture coordinates only for the hit that turns out to need them.
    traversal.deferTexCoords = kind == 1;
    // The viewport in use and the pick position in its pixels.
    const int32_t windowWidth = std::max(1, player_.windowWidth());
    const int32_t windowHeight = std::max(1, player_.windowHeight());
    int32_t viewport[4] = {0, 0, windowWidth, windowHeight};
    std::copy(std::begin(viewport), std::end(viewport), traversal.windowRect);
    if (absoluteViewport_[2] >= 1 && absoluteViewport_[3] >= 1)
        std::copy(std::begin(absoluteViewport_), std::end(absoluteViewport_), viewport);
    std::copy(std::begin(viewport), std::end(viewport), traversal.viewportRect);
    // From -1..1 to a pixel of the viewport: x = 0 in a viewport 101 wide starting at 10 gives 50
    // + 10 = 60.
    traversal.pointer[0] = static_cast<int32_t>((x + 1.0f) * 0.5f * static_cast<float>(viewport[2] - 1)) + viewport[0];
    traversal.pointer[1] = static_cast<int32_t>((y + 1.0f) * 0.5f * static_cast<float>(viewport[3] - 1)) + viewport[1];
    Point3<float> from;
    Point3<float> to;
    getPickRay({x, y, 0.0f}, from, to);
    // The user-interface scene and the shown built-in scene take the pointer as the world does.
    setUpPick(traversal);
    traversal.setRay(from, to);
    player_.frameRenderer().traverseScene(traversal);
    // Both scenes go through the same traversal as the world, so the nearest hit is chosen among
    // all of them.
    for (GvScene* scene : {interface, builtin}) {
        if (scene != nullptr)
            player_.frameRenderer().traverseNode(traversal, scene);
    }
    traversal.pickLayerEntries(0);
    GRayHit* nearest = traversal.nearestHit();
    // This has to happen before the hit is copied to lastHit_ and before the sensors read it;
    // otherwise they would find the coordinates still pending.
    if (nearest != nullptr && nearest->texCoordsPending && hoverNeedsTexCoords(*nearest))
        completeHitTexCoords(*nearest);
    const GRayHit* hit = nearest;

    // The outcome of the previous pick is dropped first, so a miss leaves neither a result nor an
    // anchor to follow.
    pickResult_ = 0;
    pendingAnchor_ = nullptr;
    uint32_t result = 0;
    if (hit == nullptr) {
        // On a miss nothing stays under the pointer: clearPick() sends the isOver events and
        // empties the tooltip. The status text is emptied for a hover only.
        lastHit_.reset();
        clearPick();
        if (kind == 1 && !savedStatus.isEmpty())
            statusText_ = GString();
    } else {
        if (!lastHit_)
            lastHit_ = std::make_unique<GRayHit>();
        *lastHit_ = *hit;
        result = kPickHit;
        if (kind == 5) {
            // A point-based move of the navigation controller: the hover state goes first.
            clearPick();
            GvPath path;
            for (GvNode* node : hit->path)
                path.setEntry(path.getCount(), GvPathEntry{GvNodeHandle(node)});
            player_.navigation().setFollowTarget(path, hit->localPoint, hit->point, hit->normal);
        }
        if (kind == 1 || kind == 2 || kind == 3 || kind == 7 || kind == 8) {
            // Sensors no longer under the pointer hear so first.
            GvMFNode stillOver;
            // The list from earlier picks is split in two: sensors still on the hit stay, and the
            // others get isOver FALSE. This runs before the new sensors are handled, so a leave
            // event precedes the enter event when the pointer passes from one sensor to the next.
            for (int32_t i = 0; i < player_.overTouchSensors.getCount(); ++i) {
                GvNode* node = player_.overTouchSensors.get1Value(i);
                if (node != nullptr && onPath(*hit, node)) {
                    stillOver.append(node);
                } else if (auto* sensor = rtCast<GvGeometrySensor>(node)) {
                    setTouched(sensor->isOver, false);
                }
            }
            // stillOver keeps the order of the old list and can only be shorter, so equal counts
            // mean that nothing changed and the list need not be rebuilt.
            if (stillOver.getCount() != player_.overTouchSensors.getCount()) {
                player_.overTouchSensors.removeAll();
                for (int32_t i = 0; i < stillOver.getCount(); ++i)
                    player_.overTouchSensors.append(stillOver.get1Value(i));
            }
            if (hit->path.empty() && hit->sensors.empty()) {
                // Geometry without sensors counts as nothing for the caller and for the cursor
                // flags, while pickResult_ below still records the hit.
                result = 0;
                if (kind == 1 && !savedStatus.isEmpty())
                    statusText_ = GString();
                tooltipText_ = GString();
            } else {
                // Texts are gathered in locals over all the nodes, so the members change once,
                // after the last sensor has added its part.
                GString status;
                GString tooltip;
                for (GvNode* node : hit->path)
                    result |= handlePickedNode(kind, *hit, node, status, tooltip, handlers);
                // The sensors beside the geometry act as if on its path; an Anchor among them is the link
                // a release follows.
                for (GvNode* node : hit->sensors) {
                    if (auto* anchor = rtCast<GvAnchor>(node)) {
                        // If several anchors are listed, the last one is kept. With anchors
                        // disabled the node is skipped altogether, because the continue below
                        // applies either way.
                        if ((player_.options().sensorEnable & kAnchorsEnabled) != 0) {
                            pendingAnchor_ = anchor;
                            result |= kPickAnchor;
                        }
                        continue;
                    }
                    result |= handlePickedNode(kind, *hit, node, status, tooltip, handlers);
                }
                if (kind == 1 && status.differs(savedStatus))
                    statusText_ = status;
                tooltipText_ = tooltip;
            }
        }
        pickResult_ = result | kPickHit;
    }
    // The page hears the status text once per change, not once per pointer move.
    if (GReporter* reporter = player_.getReporter(); kind == 1 && reporter != nullptr && statusText_.differs(savedStatus))
        reporter->status(statusText_.text());
    // Kind 9 does not set the flags here, and kind 5 clears them even when a sensor was hit.
    if (kind != 9 && playerControl_ != nullptr) {
        if ((result & (kPickSensor | kPickAnchor)) != 0 && kind != 5)
            playerControl_->setFlags(GPlayerControl::kOverSensor);
        else
            playerControl_->clearFlags(GPlayerControl::kOverSensor | GPlayerControl::kOverActive);
    }
    return result;
}

// Lets one node of the hit react and returns the result bits it adds, or 0 when it is no sensor or
// its kind is disabled. Text for the status and the tooltip is added to what earlier nodes left
// there. The events go out in a fixed order: isOver, isActive, the hit details, then the release
// with touchTime.
uint32_t GPicker::handlePickedNode(int32_t kind, const GRayHit& hit, GvNode* node, GString& status, GString& tooltip,
                                   GSensorHandlerList* handlers)
{
    auto* sensor = rtCast<GvSensor>(node);
    if (sensor == nullptr)
        return 0;
    auto* pointing = rtCast<GvGeometrySensor>(sensor);
    // A sensor that is no pointing-device sensor only adds its type name to the status; it gets no
    // events and is not subject to sensorEnable.
    if (pointing == nullptr) {
        status.append(sensor->typeName());
        status.append(L" ");
        return 3;
    }
    // A kind without a bit of its own gives 0 and cannot be switched off through sensorEnable.
    const uint32_t bit = sensorEnableBit(*pointing);
    if (bit != 0 && (player_.options().sensorEnable & bit) == 0)
        return 0;
    // A handler for the sensor a press grabs or a flick reaches, classified and placed in its group.
    const auto grab = [&]() {
        if (handlers == nullptr)
            return;
        // The hit and the sensor are put in place before computeSensorMatrix() is called on the
        // handler.
        GSensorHandler& handler = handlers->create();
        handler.hit = hit;
        handler.setSensor(pointing);
        handler.computeSensorMatrix();
    };
    // A press returns before the texts are built, so it adds neither status nor tooltip. The
    // handler is created even if the sensor is not enabled; only the result differs, 19 being 3
    // with the additional bit 16.
    if (kind == 3) {
        grab();
        if (!pointing->isOver.getValue()) {
            setTouched(pointing->isOver, true);
            player_.overTouchSensors.append(pointing);
        }
        return pointing->enabled.getValue() ? 19 : 3;
    }

    const GString& description = pointing->description.getValue();
    if (description.isEmpty()) {
        const wchar_t* word = kind == 9 ? L"Flick" : L"Touch";
        // The word is left out when the status consists of just that word, so two sensors without
        // name and description give one "Touch". A sensor named Door gives "Touch Door".
        if (!status.equalsText(word)) {
            if (!status.isEmpty())
                status.append(L" ");
            status.append(word);
        }
        const GAtom name = pointing->getName();
        if (name.text() != nullptr && name.text()[0] != 0) {
            status.append(L" ");
            status.append(name.text());
        }
    } else {
        // Descriptions pile up in the status, but the tooltip is replaced, so the last sensor with
        // a description supplies it.
        status.appendString(description);
        status.append(L"  ");
        tooltip = tooltipOf(description);
    }

    if (kind == 9) {
        grab();
    } else {
        // Only sensors that were not over yet are added, which keeps the isOver event to the
        // moment of entering and the list free of repeats.
        if (!pointing->isOver.getValue()) {
            setTouched(pointing->isOver, true);
            player_.overTouchSensors.append(pointing);
        }
        // For a touch sensor this kind is a whole click in one call: it becomes active here and is
        // released again at the end. Another kind of sensor stays active and in the list.
        if (kind == 2) {
            player_.activeTouchSensors.addUnique(pointing);
            setTouched(pointing->isActive, true);
        }
    }
    const bool touch = rtCast<GvTouchSensor>(pointing) != nullptr;
    if (touch || (kind == 9 && rtCast<GvFlickSensor>(pointing) != nullptr)) {
        // Into the sensor's space: the space of the group that holds it on the hit's path; without that
        // path the geometry's own space stands for it.
        Point3<float> point = hit.localPoint;
        Point3<float> normal = hit.normal;
        Matrix toWorld;
        Matrix fromWorld;
        // The normal makes two steps: through the hit's inverse into the world, then into the
        // sensor's space. The second step takes toWorld because normalThrough() expects the
        // inverse of the matrix that carries points, and here that matrix is fromWorld.
        if (hit.matrixToNode(pointing, toWorld, fromWorld)) {
            fromWorld.transformPoint(hit.point, point);
            normal = normalThrough(toWorld, normalThrough(hit.inverse, hit.normal));
        }
        normal = unitOrZero(normal);
        // A zero normal is not written, so the sensor keeps its last usable one. Unchanged values
        // are not set again, so a pointer at rest causes no repeated events.
        if (normal.dot(normal) > 0.0f && normal.differs(pointing->hitNormal.getValue()))
            pointing->hitNormal.setValue(normal);
        if (point.differs(pointing->hitPoint.getValue()))
            pointing->hitPoint.setValue(point);
        const Point2d<float> texCoord{hit.texCoords[0].x, hit.texCoords[0].y};
        // Coordinates that were deferred and not completed are not valid yet and must not reach
        // the sensor.
        if (!hit.texCoordsPending && texCoord.differs(pointing->hitTexCoord.getValue()))
            pointing->hitTexCoord.setValue(texCoord);
    }
    // The release comes after the hit details, so whoever reacts to touchTime finds the point and
    // normal of this very hit.
    if (touch && (kind == 2 || kind == 8)) {
        setTouched(pointing->isActive, false);
        pointing->touchTime.setValue(player_.getWorldTime());
        player_.activeTouchSensors.remove(pointing);
    }
    return 3;
}

// Ends the hover state: isOver goes FALSE for the listed sensors, and the tooltip, the cursor
// flags and the pending anchor are dropped. The last hit, the status text and the active sensors
// are not touched. The result is always 0.
int32_t GPicker::clearPick()
{
    if (player_.overTouchSensors.getCount() > 0) {
        for (int32_t i = 0; i < player_.overTouchSensors.getCount(); ++i) {
            if (auto* sensor = rtCast<GvGeometrySensor>(player_.overTouchSensors.get1Value(i))) {
                setTouched(sensor->isOver, false);
            }
        }
        player_.overTouchSensors.removeAll();
    }
    tooltipText_ = GString();
    if (playerControl_ != nullptr)
        playerControl_->clearFlags(GPlayerControl::kOverSensor | GPlayerControl::kOverActive);
    pendingAnchor_ = nullptr;
    return 0;
}

void GPicker::resetSensorHandlers()
{
    if (sensorHandler_ != nullptr)
        sensorHandler_->resetSensors();
}

void GPicker::clearSensorLists()
{
    // The lists are emptied without sending events; clearPick() is the way to let sensors know
    // that the pointer has left.
    for (GvMFNode* list : {&player_.overTouchSensors, &player_.activeTouchSensors, &player_.activeVisibilitySensors,
                           &activeProximitySensors_, &player_.activeZones}) {
        if (list->getCount() > 0)
            list->removeAll();
    }
}

// Drops the picker's hold on the world's nodes before that world goes away. The sensors are not
// told, as their lists are simply emptied.
void GPicker::forgetWorld()
{
    clearSensorLists();
    // The last pick and the sensor drags name nodes of the world that goes.
    lastHit_.reset();
    resetSensorHandlers();
    // A MouseSensor of the world that goes may have forced the cursor and so held the session's pointer.
    if (playerControl_ != nullptr)
        playerControl_->setForcedCursor(false);
    pendingAnchor_ = nullptr;
    pickResult_ = 0;
}

// Keeps a copy of the hit, or none for null. The copy is finished before the old record is
// released, so a pointer to the current last hit may be passed in.
void GPicker::setLastHit(const GRayHit* hit)
{
    if (hit == nullptr)
        lastHit_.reset();
    else
        lastHit_ = std::make_unique<GRayHit>(*hit);
}

// Walks with a traversal the caller has already prepared, including its ray; unlike pickAlong()
// nothing is set up here. The result tells whether there was something to walk, not whether
// anything was hit.
bool GPicker::walkPick(GRaySelectTraversal& traversal, GvNode* root)
{
    if (root == nullptr && player_.getScene() == nullptr)
        return false;
    if (root != nullptr)
        player_.frameRenderer().traverseNode(traversal, root);
    else
        player_.frameRenderer().traverseScene(traversal);
    traversal.pickLayerEntries(0);
    return true;
}

const GRayHit* GPicker::pickWithSensors(float x, float y)
{
    // The pick below leaves the last hit alone when it cannot run.
    if (player_.getScene() == nullptr || player_.getRenderState() == nullptr)
        return nullptr;
    // This is a full hover, so sensors, tooltip and status text react as if the pointer had moved
    // there. The record returned belongs to the picker: a later pick overwrites it, and a miss
    // releases it.
    pickAtPoint(x, y, 1);
    return lastHit_.get();
}

// Returns a node describing the hit, or an empty handle when the ray meets nothing. The browser is
// set before the pick runs on the node.
GvNodeHandle GPicker::computeRayHitAtPoint(float x, float y)
{
    GvNodeHandle node(new GvRayHitInfo);
    node->setBrowser(&player_);
    if (!static_cast<GvRayHitInfo&>(*node).pickAt(player_, {x, y, 0.0f}, false))
        node.set(nullptr);
    return node;
}

GvNodeHandle GPicker::computeRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root)
{
    GvNodeHandle node(new GvRayHitInfo);
    node->setBrowser(&player_);
    if (!static_cast<GvRayHitInfo&>(*node).pickBetween(player_, from, to, root))
        node.set(nullptr);
    return node;
}

// Appends one node for each hit along the ray to out, without clearing it first. If nothing is
// hit, out is left alone and the result is false.
bool GPicker::computeAllRayHits(const Point3<float>& from, const Point3<float>& to, GvNode* root, GvMFNode& out)
{
    GRaySelectTraversal traversal;
    traversal.pickMode = GRaySelectTraversal::kPickPlain;
    traversal.nearestOnly = false;
    traversal.detailedHits = true;
    if (pickAlong(traversal, from, to, root) == 0)
        return false;
    // Sorting comes before the conversion, since the nodes are appended in the order of the
    // records.
    traversal.sortHits();
    for (const GRayHit& hit : traversal.hits) {
        auto* info = new GvRayHitInfo;
        out.append(info);
        info->setBrowser(&player_);
        info->setFromPickRecord(hit);
    }
    return true;
}

GvNodeHandle GPicker::computeCollisionInfo(const Point3<float>& position, const Point3<float>& motion,
                                           float distance, GvNode* root)
{
    GvNodeHandle node(new GvCollisionInfo);
    node->setBrowser(&player_);
    if (!static_cast<GvCollisionInfo&>(*node).compute(position, motion, distance, root))
        node.set(nullptr);
    return node;
}

GvNodeHandle GPicker::computeCollision(GvNode* moving, const Matrix& placement, GvNode* obstacle,
                                       const Matrix& obstacleMatrix)
{
    // Without a moving node there is nothing to test and the handle is empty. The obstacle is
    // passed on unchecked.
    if (moving == nullptr)
        return {};
    GvNodeHandle node(new GvCollisionInfo);
    node->setBrowser(&player_);
    if (!static_cast<GvCollisionInfo&>(*node).collide(player_, moving, &placement, obstacle, &obstacleMatrix))
        node.set(nullptr);
    return node;
}

// Selects what lies in the part of the view between two opposite corners, given in -1..1. The
// rectangle is carried back into the world as a solid with eight corners, and the scene is walked
// with its planes, its box and its shell. Hits are appended to out; equal corners or no hits give
// false.
bool GPicker::pickArea(const Point3<float>& corner1, const Point3<float>& corner2, GvMFNode& out)
{
    if (!corner1.differs(corner2))
        return false;
    GCamera& active = player_.getCamera();
    if (!active.matricesValid)
        active.updateMatrices();
    const Matrix& inverse = active.getInverseViewProjection();
    const float xmin = std::min(corner1.x, corner2.x);
    const float xmax = std::max(corner1.x, corner2.x);
    const float ymin = std::min(corner1.y, corner2.y);
    const float ymax = std::max(corner1.y, corner2.y);
    // The four corners on the far plane, then the same on the near plane.
    Point3<float> points[8];
    // Bit 0 of a corner's index selects xmax, bit 1 selects ymax and bit 2 the near plane. Corner
    // 5, for example, is at xmax, ymin on the near plane. The face table relies on this numbering.
    const float xs[4] = {xmin, xmax, xmin, xmax};
    const float ys[4] = {ymin, ymin, ymax, ymax};
    for (int i = 0; i < 8; ++i)
        inverse.transformPoint({xs[i % 4], ys[i % 4], i < 4 ? 1.0f : 0.0f}, points[i]);
    // Six faces of five entries each: the count 4, then four corner indices.
    static constexpr int32_t kFaces[30] = {4, 0, 2, 3, 1, 4, 1, 3, 7, 5, 4, 5, 7, 6, 4, 4, 6, 2, 0, 4,
                                           4, 2, 6, 7, 3, 4, 0, 1, 5, 4};
    GvNodeHandle selection(new GShell(8, points, 30, kFaces));

    // The planes of the six faces, turned so that the inside of the selection is behind them all.
    Point3<float> centre{0.0f, 0.0f, 0.0f};
    for (const Point3<float>& p : points)
        centre += p * 0.125f;
    GRaySelectTraversal traversal;
    for (int32_t face = 0; face < 6; ++face) {
        // Skips the count at the head of the face. Face 1 starts at entry 5, so its corners are
        // read from entry 6: 1, 3 and 7 define the plane.
        const int32_t* corner = kFaces + face * 5 + 1;
        Plane plane;
        plane.setFromPoints(points[corner[0]], points[corner[1]], points[corner[2]]);
        // The mean of the eight corners lies inside the solid, so a positive distance means that
        // the plane faces inwards. Normal and d change sign together, which turns the plane
        // without moving it.
        if (plane.distance(centre) > 0.0f) {
            plane.normal = -plane.normal;
            plane.d = -plane.d;
        }
        traversal.volumePlanes.push_back(plane);
    }
    BBox volume;
    volume.setFromPoints(8, points);
    traversal.pickMode = GRaySelectTraversal::kPickArea;
    traversal.nearestOnly = false;
    // The traversal only points to the box and the shell, so both locals must live until the walk
    // is over.
    traversal.volume = &volume;
    traversal.selectionShell = selection.get();
    setUpPick(traversal);
    player_.frameRenderer().traverseScene(traversal);
    if (traversal.hits.empty())
        return false;
    for (const GRayHit& hit : traversal.hits) {
        auto* info = new GvRayHitInfo;
        out.append(info);
        info->setBrowser(&player_);
        info->setFromPickRecord(hit);
    }
    return true;
}
