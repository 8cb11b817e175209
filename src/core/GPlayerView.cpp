#include "core/GPlayerView.h"

#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/Matrix.h"
#include "base/Rotation.h"
#include "core/GBindingHost.h"
#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerStereo.h"
#include "core/GViewCommandWords.h"
#include "core/GViewpointAnimation.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldClock.h"
#include "core/GWorldLoader.h"
#include "core/ViewTransition.h"
#include "navigation/CNavigation.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderState.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"

namespace {

using P = Point3<float>;

// Arguments become integers by truncation; values outside the 32-bit range become the lowest one.
int32_t toInt(float value)
{
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

Quaternation multiply(const Quaternation& a, const Quaternation& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A rotation from axis and angle; an axis shorter than 1e-10 gives none.
Quaternation fromAxisAngle(const P& axis, double angle)
{
    const double length = axis.length();
    if (length < 1e-10)
        return {0.0, 0.0, 0.0, std::cos(angle / 2.0)};
    const double s = std::sin(angle / 2.0) / length;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0)};
}

P rotate(const Quaternation& q, const P& v)
{
    // Back to axis and angle first, so that a quaternion that is not of unit length still only turns.
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    const double angle = 2.0 * std::atan2(length, q.w);
    const P axis = length < 1e-10 ? P{0.0f, 0.0f, 1.0f}
                                  : P{static_cast<float>(q.x / length), static_cast<float>(q.y / length),
                                      static_cast<float>(q.z / length)};
    Matrix m;
    m.setAxisAngle(axis, angle);
    P out{};
    m.transformVector(v, out);
    return out;
}

// 1 +x, 2 +y, 3 +z, 4 -x, 5 -y, 6 -z for the dominant component; 0 when none dominates.
int32_t dominantAxis(const P& v)
{
    const auto dominant = [](float a, float b, float c) { return a > 0.0f && a >= std::fabs(b) && a > std::fabs(c); };
    if (dominant(v.x, v.y, v.z))
        return 1;
    if (v.y > 0.0f && v.y >= std::fabs(v.z) && v.y > std::fabs(v.x))
        return 2;
    if (v.z > 0.0f && v.z >= std::fabs(v.x) && v.z > std::fabs(v.y))
        return 3;
    if (dominant(-v.x, v.y, v.z))
        return 4;
    if (-v.y > 0.0f && -v.y >= std::fabs(v.z) && -v.y > std::fabs(v.x))
        return 5;
    if (-v.z > 0.0f && -v.z >= std::fabs(v.x) && -v.z > std::fabs(v.y))
        return 6;
    return 0;
}

const GString* stringValue(const GvNode& node, const wchar_t* name)
{
    const auto* field = rtCast<GvSFString>(node.getFieldByName(name));
    return field != nullptr ? &field->getValue() : nullptr;
}

bool isExclusion(const GvNode* node)
{
    if (node == nullptr || std::wcscmp(node->typeName(), L"MetadataString") != 0)
        return false;
    const GString* reference = stringValue(*node, L"reference");
    const GString* name = stringValue(*node, L"name");
    const auto* value = rtCast<GvMFString>(node->getFieldByName(L"value"));
    return reference != nullptr && reference->equalsText(GPlayerView::kFitReference) && name != nullptr &&
           name->equalsText(L"navigation.fitToView") && value != nullptr && value->getCount() == 1 &&
           (*value)[0].equalsText(L"exclude");
}

}  // namespace

const wchar_t* const GPlayerView::kFitReference = L"com.telvora";

GPlayerView::GPlayerView(GPlayer& player) : player_(player) {}

GPlayerView::~GPlayerView() = default;

void GPlayerView::release()
{
    transition_.reset();
    animation_.reset();
    trackedViewpoint_.set(nullptr);
    trackedViewpointPath_.clear();
}

GViewpointAnimation* GPlayerView::getViewpointAnimation()
{
    if (!animation_)
        animation_ = std::make_unique<GViewpointAnimation>(player_);
    return animation_.get();
}

bool GPlayerView::fadeTransitions() const
{
    const int32_t fade = player_.options().viewpointAnimationFade;
    return fade == 1 || (fade == 0 && player_.stereo().stereoMode == 36);
}

bool GPlayerView::centreMode() const
{
    const GPlayerOptions& options = player_.options();
    if (options.viewpointAnimationCenterGiven)
        return options.viewpointAnimationCenter;
    const int32_t mode = player_.navigation().mode;
    return mode == CNavigation::kModeRotate || mode == CNavigation::kModeExamine || mode == CNavigation::kModeMove;
}

double GPlayerView::defaultDuration(double duration) const
{
    return duration >= 0.0 ? duration : player_.options().viewpointAnimationDuration;
}

void GPlayerView::beginTransition()
{
    CNavigation& navigation = player_.navigation();
    navigation.animationRunning = true;
    navigation.resetMotion();
    // The transition runs in world coordinates.
    player_.binding().bindViewpoint(nullptr);
    if (!transition_)
        transition_ = std::make_unique<ViewTransition>(getViewpointAnimation());
    transition_->start.fromCamera(player_.getWorldCamera(), nullptr);
}

void GPlayerView::startTimes(double duration)
{
    // The last frame's step of world time, not of the wall clock, so stepped frames are the same on every run.
    transition_->setTimes(player_.getTime(), duration, player_.worldClock().lastTimeStep());
    transition_->fraction = 0.0f;
    transition_->current = transition_->start;
    player_.setRedraw();
}

int32_t GPlayerView::animateToViewpoint(GvNode& node, const Matrix* matrix, double duration)
{
    const GvNodeHandle hold(&node);
    beginTransition();
    if (!transition_->dest.fromViewpoint(node, matrix))
        transition_->dest = transition_->start;
    startTimes(defaultDuration(duration));
    return 1;
}

int32_t GPlayerView::animateToCamera(const GCamera& camera, double duration)
{
    beginTransition();
    transition_->dest.fromCamera(camera, nullptr);
    startTimes(defaultDuration(duration));
    player_.binding().viewpointIndex = -1;
    return 1;
}

int32_t GPlayerView::animateAlongPath(GvNode& node, const GvPath& path, double duration)
{
    const GvNodeHandle hold(&node);
    beginTransition();
    trackedViewpoint_.set(&node);
    trackedViewpointPath_ = path;
    Matrix matrix;
    const bool placed = path.accumulatedMatrix(matrix);
    if (!transition_->dest.fromViewpoint(node, placed ? &matrix : nullptr))
        transition_->dest = transition_->start;
    startTimes(defaultDuration(duration));
    return 1;
}

int32_t GPlayerView::stepViewpointAnimation()
{
    if (!transition_)
        return 0;
    ViewTransition& transition = *transition_;
    const double t = transition.timeFraction(player_.getTime());
    if (trackedViewpoint_) {
        Matrix matrix;
        const bool placed = trackedViewpointPath_.accumulatedMatrix(matrix);
        transition.dest.fromViewpoint(*trackedViewpoint_, placed ? &matrix : nullptr);
    }
    CNavigation& navigation = player_.navigation();
    transition.centerPos = navigation.rotationCenter;
    GCamera& camera = player_.getNavigationCamera();
    const bool fade = fadeTransitions();
    player_.setRedraw();

    if (t >= 0.99999999) {
        transition.dest.applyToCamera(camera);
        player_.getWorldCamera() = camera;
        if (fade)
            fadeValue_ = 0.0f;
        GViewpointBinding& binding = player_.binding();
        if (binding.tourActive && binding.viewpointIndex < binding.tourStopCount) {
            binding.nextViewpoint(true);
            return 2;
        }
        const int32_t index = binding.viewpointIndex;
        stopViewpointAnimation();
        GvSceneInfo* info = player_.getSceneInfo(false);
        if (info != nullptr && index >= 0 && index < static_cast<int32_t>(info->viewpoints.size()) &&
            index < static_cast<int32_t>(info->viewpointMatrices.size())) {
            const Matrix matrix = info->viewpointMatrices[static_cast<size_t>(index)];
            binding.setViewpoint(info->viewpoints[static_cast<size_t>(index)].get(), &matrix, false);
        } else {
            binding.viewpointIndex = 0;
        }
        return 2;
    }
    if (fade) {
        (t <= 0.5 ? transition.start : transition.dest).applyToCamera(camera);
        fadeValue_ = static_cast<float>(4.0 * t * (1.0 - t));
        return 1;
    }
    transition.advance(t, player_.options().viewpointAnimationLinear, centreMode());
    transition.current.applyToCamera(camera);
    player_.getWorldCamera() = camera;
    return 1;
}

bool GPlayerView::stopViewpointAnimation()
{
    // At rest the fade layer is clear, whatever the fade option says now.
    fadeValue_ = 0.0f;
    const bool existed = transition_ != nullptr;
    transition_.reset();
    GViewpointBinding& binding = player_.binding();
    binding.tourActive = false;
    trackedViewpoint_.set(nullptr);
    trackedViewpointPath_.clear();
    player_.navigation().animationRunning = false;
    player_.isAnimatingCamera.setValue(false);
    binding.tourStopCount = -1;
    return existed;
}

int32_t GPlayerView::viewCommand(const GString& word, const P& a, const P& b, float n, const GString& t1,
                                 const GString& t2)
{
    const int32_t code = GViewCommandWords::command(word.text());
    int32_t first = 0;
    int32_t second = 0;
    switch (code) {
    case 34:
        first = GViewCommandWords::viewType(word.length() > 4 ? word.text() + 5 : t1.text());
        break;
    case 37:
        first = GViewCommandWords::side(t1.text());
        second = GViewCommandWords::upAxis(t2.text());
        break;
    case 38:
        first = GViewCommandWords::direction(t1.text());
        break;
    case 40:
        first = GViewCommandWords::closestSideMode(t1.text());
        break;
    default:
        break;
    }
    return applyViewCommand(code, a, b, n, first, second);
}

int32_t GPlayerView::applyViewCommand(int32_t code, const P& a, const P& b, float n, int32_t sideOrDirection,
                                      int32_t upCode)
{
    player_.setRedraw();
    GCamera& camera = player_.getNavigationCamera();
    GViewpointBinding& binding = player_.binding();
    GPlayerOptions& options = player_.options();
    CNavigation& navigation = player_.navigation();
    const auto cameraCommand = [&](int32_t command) {
        const int32_t answer = camera.applyCommand(command, a);
        if (command == 18 && answer == 0) {
            // The ratio is the browser's: every camera of it takes it.
            player_.getWorldCamera().nearFarRatio = camera.nearFarRatio;
            player_.getThirdPersonCamera().nearFarRatio = camera.nearFarRatio;
        }
        if (camera.changeCount > 0)
            player_.setRedraw();
        return answer;
    };
    switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 11: case 12: case 13: case 14: case 15:
    case 16: case 17: case 18: case 19:
        return cameraCommand(code);
    case 20:
        binding.bindViewpoint(nullptr);
        return 0;
    case 21:
        stopViewpointAnimation();
        return 0;
    case 22:
        fitToView(true, true, GCamera::kViewFront, false, 0, false, false);
        return 0;
    case 23:
        return binding.nextViewpoint(toInt(a.x) != 0);
    case 24:
        return binding.previousViewpoint(toInt(a.x) != 0);
    case 25:
        binding.viewpointIndex = 0;
        return binding.bindViewpointAtIndex(toInt(a.x) != 0);
    case 26:
    case 27: {
        int32_t index = toInt(a.x);
        bool animate = toInt(a.y) != 0;
        if (code == 26) {
            const GvSceneInfo* info = player_.getSceneInfo(false);
            const int32_t count = info != nullptr ? static_cast<int32_t>(info->viewpoints.size()) : 0;
            index = count > 0 ? count - 1 : 0;
            animate = toInt(a.x) != 0;
        }
        binding.viewpointIndex = index;
        if (index >= 0)
            return binding.bindViewpointAtIndex(animate);
        binding.viewpointIndex = 0;
        return 0;
    }
    case 28:
        options.viewpointAnimation = a.x > 0.0f;
        return 0;
    case 29:
        options.viewpointAnimationLinear = a.x > 0.0f;
        return 0;
    case 30:
        options.viewpointAnimationCenterGiven = true;
        options.viewpointAnimationCenter = a.x > 0.0f;
        return 0;
    case 31:
        options.viewpointAnimationCenterGiven = false;
        return 0;
    case 32:
        if (!isFinite(a))
            return -1;
        camera.rotationCenter = a;
        camera.rotationCenterSet = true;
        navigation.setRotationCenter(a);
        return 0;
    case 33:
        camera.rotationCenterSet = false;
        navigation.centerExplicit = false;
        return 0;
    case 34:
        fitToView(true, camera.perspective, sideOrDirection, options.viewpointAnimation, 0, false, false, true);
        return 0;
    case 35:
    case 36:
        camera.perspective = code == 35;
        camera.orthographic = code == 36;
        camera.invalidate();
        return 0;
    case 37:
        if (sideOrDirection == 0 || upCode == 0)
            return -1;
        if (sideOrDirection == 7)
            return rotateView(11) != 0 ? 0 : -1;
        return showViewType(sideOrDirection, upCode, false, false) ? 0 : -1;
    case 38:
        if (sideOrDirection == 0)
            return -1;
        return rotateView(sideOrDirection) != 0 ? 0 : -1;
    case 39: {
        if (!isFinite(a) || !isFinite(b) || !std::isfinite(n))
            return -1;
        const Matrix& inverse = binding.matrixPair.viewpointMatrixInverse;
        P origin = a;
        P towards = b;
        if (!binding.matrixPair.viewpointMatrixIdentity) {
            inverse.transformPoint(a, origin);
            inverse.transformPoint(b, towards);
        }
        camera.rotateAboutLine(n, origin, towards - origin);
        return 0;
    }
    case 40:
        return showViewType(GCamera::kViewCurrentHorizontal, 0, sideOrDirection == 1, sideOrDirection == 2) ? 0 : -1;
    case 41:
        if (a.x != 0.0f) {
            navigation.straighten();
            return 0;
        }
        return cameraCommand(41);
    default:
        return -1;
    }
}

bool GPlayerView::fitToView(bool useStandardEye, bool perspective, int32_t viewType, bool animate, int32_t upAxis,
                            bool keepDistance, bool keepRelative, bool fitWorld)
{
    if (viewType < 1)
        viewType = GCamera::kViewFront;
    P direction{};
    P up{};
    if (!player_.getNavigationCamera().viewTypeAxes(viewType, upAxis, direction, up))
        return false;
    if (!animate && transition_)
        stopViewpointAnimation();
    player_.binding().bindViewpoint(nullptr);
    GCamera& navigationCamera = player_.getNavigationCamera();
    GCamera copy;
    if (animate)
        copy = navigationCamera;
    GCamera& cam = animate ? copy : navigationCamera;
    if (viewType != GCamera::kViewCurrent && viewType != GCamera::kViewCurrentHorizontal) {
        if (useStandardEye)
            cam.setEyeTargetUp({0.0f, 0.0f, 10.0f}, {}, {0.0f, 1.0f, 0.0f}, cam.fitMode, std::numbers::pi / 4.0);
        else
            cam.setWindow(false, false, false, GCamera::kFitModeFit, -1.0, 1.0, -1.0, 1.0);
        cam.autoView = true;
    }
    cam.perspective = perspective;
    bool result = true;
    const GPlayerOptions& options = player_.options();
    const bool fits = !useStandardEye || fitWorld;
    if (GvScene* world = player_.getScene()) {
        const bool is2D = world->is2D.getValue() != 0;
        if (world->pixelMetric) {
            fitPixelWindow(cam, *world);
        } else if (options.fitToViewTopLevelNodes && !is2D) {
            std::vector<P> points;
            for (int32_t i = 0; i < world->children.getCount(); ++i) {
                GvNode* node = world->children.get1Value(i);
                BBox box;
                if (node == nullptr || isExcludedFromFit(*node) || !player_.computeBBox(*node, box, true) ||
                    box.isEmpty())
                    continue;
                for (int32_t k = 0; k < 8; ++k) {
                    points.push_back({(k & 1) != 0 ? box.maximum.x : box.minimum.x,
                                      (k & 2) != 0 ? box.maximum.y : box.minimum.y,
                                      (k & 4) != 0 ? box.maximum.z : box.minimum.z});
                }
            }
            if (fits && !points.empty()) {
                const auto count = static_cast<int32_t>(points.size());
                cam.fitToPoints(points.data(), count, GCamera::pointSetCenter(points.data(), count), viewType,
                                cam.fitMode, upAxis, keepDistance, keepRelative, &result, std::numbers::pi / 4.0,
                                options.fitToViewZoomFactor);
            }
        } else {
            if (player_.binding().worldBoxStale != 0 || player_.worldLoader().worldBox().isEmpty())
                player_.worldLoader().computeWorldBox(false);
            const BBox box = player_.worldLoader().worldBox();
            if (!box.isEmpty()) {
                if (!fits) {
                    cam.setWorldBox(box);
                } else if (is2D) {
                    cam.setWindow(true, false, false, GCamera::kFitModeFit, box.minimum.x, box.maximum.x,
                                  box.minimum.y, box.maximum.y);
                    cam.autoView = true;
                    cam.setWorldBox(box);
                } else {
                    cam.fitToBox(box.minimum, box.maximum, viewType, cam.fitMode, upAxis, keepDistance, keepRelative,
                                 &result, std::numbers::pi / 4.0, options.fitToViewZoomFactor);
                    player_.navigation().rotationCenter = cam.center();
                    cam.autoView = true;
                    cam.setWorldBox(box);
                }
            }
        }
    }
    player_.navigation().viewpointChanged();
    if (animate)
        animateToCamera(cam, -1.0);
    player_.setRedraw();
    return result;
}

void GPlayerView::fitPixelWindow(GCamera& cam, const GvScene& world) const
{
    int32_t w = static_cast<int32_t>(cam.pixelWidth);
    int32_t h = static_cast<int32_t>(cam.pixelHeight);
    if (const GRenderState* state = player_.getRenderState();
        state != nullptr && state->backBufferWidth > 0 && state->backBufferHeight > 0) {
        w = state->backBufferWidth;
        h = state->backBufferHeight;
    }
    if (world.pixelWidth > 1)
        w = world.pixelWidth;
    if (world.pixelHeight > 1)
        h = world.pixelHeight;
    cam.setWindow(world.is2D.getValue() != 0, true, world.declaresPixelSize(), GCamera::kFitModeFit, -(w / 2),
                  w - w / 2 - 1, -(h / 2), h - h / 2 - 1);
}

int32_t GPlayerView::fitCameraToBox(const BBox& box, const P& angles, float zoom, const Matrix* matrix, bool animate,
                                    double duration, double fieldOfView)
{
    GViewpointBinding& binding = player_.binding();
    binding.host().siteViewChanging();
    binding.bindViewpoint(nullptr);
    GCamera& navigationCamera = player_.getNavigationCamera();
    if (fieldOfView <= 0.0)
        fieldOfView = navigationCamera.getFieldOfView();
    duration = duration > 0.0 ? duration : player_.options().viewpointAnimationDuration;
    GCamera copy;
    if (animate) {
        if (!transition_)
            transition_ = std::make_unique<ViewTransition>(getViewpointAnimation());
        transition_->start.fromCamera(navigationCamera, nullptr);
        copy = navigationCamera;
    } else {
        stopViewpointAnimation();
    }
    GCamera& cam = animate ? copy : navigationCamera;
    if (!box.isEmpty()) {
        const GvScene* world = player_.getScene();
        if (world != nullptr && world->is2D.getValue() != 0) {
            cam.setWindow(true, false, false, GCamera::kFitModeFit, box.minimum.x, box.maximum.x, box.minimum.y,
                          box.maximum.y);
            if (zoom != 1.0f && zoom != 0.0f) {
                cam.windowWidth *= zoom;
                cam.windowHeight *= zoom;
                cam.invalidate();
            }
        } else {
            cam.fitToBox(box.minimum, box.maximum, GCamera::kViewFront, cam.fitMode, 0, false, false, nullptr,
                         fieldOfView, zoom);
        }
        cam.autoView = false;
        cam.orbit(angles.x, angles.y);
        cam.roll(angles.z);
        CNavigation& navigation = player_.navigation();
        navigation.centerExplicit = cam.rotationCenterSet;
        if (cam.rotationCenterSet)
            navigation.rotationCenter = cam.rotationCenter;
        for (GCamera* each : {&navigationCamera, &player_.getWorldCamera()}) {
            each->rotationCenter = cam.rotationCenter;
            each->rotationCenterSet = cam.rotationCenterSet;
        }
    }
    if (animate) {
        transition_->dest.fromCamera(cam, matrix);
        startTimes(duration);
        trackedViewpoint_.set(nullptr);
        binding.viewpointIndex = -1;
        player_.navigation().animationRunning = true;
        player_.navigation().resetMotion();
    }
    player_.navigation().viewpointChanged();
    player_.setRedraw();
    return 0;
}

int32_t GPlayerView::fitCameraToNode(GvNode* node, const P& angles, float zoom, bool animate, double duration,
                                     double fieldOfView)
{
    if (node == nullptr)
        return -1;
    const GvNodeHandle hold(node);
    BBox box;
    player_.computeBBox(*node, box, false);
    GViewpointBinding& binding = player_.binding();
    GvPath path;
    if (!binding.host().findPath(*node, path)) {
        binding.viewpoint.path.clear();
        binding.matrixPair.reset();
        return fitCameraToBox(box, angles, zoom, nullptr, animate, duration, fieldOfView);
    }
    Matrix matrix;
    const bool placed = path.accumulatedMatrix(matrix);
    if (animate) {
        const int32_t answer = fitCameraToBox(box, angles, zoom, placed ? &matrix : nullptr, true, duration,
                                              fieldOfView);
        binding.viewpoint.path.clear();
        binding.matrixPair.reset();
        trackedViewpointPath_.clear();
        return answer;
    }
    const int32_t answer = fitCameraToBox(box, angles, zoom, nullptr, false, duration, fieldOfView);
    // The camera fitted in the node's frame sees the node in place.
    binding.viewpoint.path = path;
    if (placed && !isIdentityMatrix(matrix))
        binding.matrixPair.set(matrix);
    return answer;
}

bool GPlayerView::isExcludedFromFit(const GvNode& node)
{
    const auto* metadata = rtCast<GvSFNode>(node.getFieldByName(L"metadata"));
    const GvNode* value = metadata != nullptr ? metadata->getValue() : nullptr;
    if (value == nullptr)
        return false;
    if (isExclusion(value))
        return true;
    if (std::wcscmp(value->typeName(), L"MetadataSet") != 0)
        return false;
    const auto* members = rtCast<GvMFNode>(value->getFieldByName(L"value"));
    for (int32_t i = 0; members != nullptr && i < members->getCount(); ++i) {
        if (isExclusion(members->get1Value(i)))
            return true;
    }
    return false;
}

bool GPlayerView::showViewType(int32_t viewType, int32_t upAxis, bool keepDistance, bool keepRelative)
{
    if (transition_)
        stopViewpointAnimation();
    const bool result = fitToView(false, player_.getNavigationCamera().perspective, viewType, true, upAxis,
                                  keepDistance, keepRelative, true);
    player_.notifySettingsChanged();
    return result;
}

int32_t GPlayerView::rotateView(int32_t direction)
{
    Quaternation r{};
    if (transition_) {
        r = transition_->dest.orientation;
    } else {
        const GCamera& camera = player_.getWorldCamera();
        const Rotation rotation = computeLookAtOrientation(camera.eye, camera.target, camera.up);
        r = fromAxisAngle({rotation.x, rotation.y, rotation.z}, rotation.angle);
    }
    const P up = rotate(r, {0.0f, 1.0f, 0.0f});
    const P forward = rotate(r, {0.0f, 0.0f, -1.0f});
    const P side = rotate(r, {1.0f, 0.0f, 0.0f});
    constexpr double kQuarter = 1.5707964;
    P axis{0.0f, 1.0f, 0.0f};
    double angle = 0.0;
    switch (direction) {
    case 1:
        axis = up;
        angle = kQuarter;
        break;
    case 2:
        axis = up;
        angle = -kQuarter;
        break;
    case 3:
        axis = side;
        angle = kQuarter;
        break;
    case 4:
        axis = side;
        angle = -kQuarter;
        break;
    case 9:
        axis = forward;
        angle = -kQuarter;
        break;
    case 10:
        axis = forward;
        angle = kQuarter;
        break;
    case 11:
        break;
    default:
        return 0;
    }
    const Quaternation n = multiply(fromAxisAngle(axis, angle), r);
    const int32_t sideCode = dominantAxis(rotate(n, {0.0f, 0.0f, 1.0f}));
    // The side behind the view: +x is seen from the right, and so on.
    static constexpr int32_t kViewTypeOfSide[7] = {0, 4, 5, 1, 3, 6, 2};
    const int32_t viewType = kViewTypeOfSide[sideCode];
    const int32_t upCode = dominantAxis(rotate(n, {0.0f, 1.0f, 0.0f}));
    if (transition_)
        stopViewpointAnimation();
    fitToView(false, player_.getNavigationCamera().perspective, viewType, true, upCode, false, false, true);
    player_.notifySettingsChanged();
    return 1;
}
