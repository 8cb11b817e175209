// The browser's side of binding: the binding's host answered from the browser and the world-start sequence.

#include <cmath>
#include <numbers>

#include "base/Matrix.h"
#include "base/Rotation.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerAvatar.h"
#include "core/GPlayerBindingHost.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerView.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldLoader.h"
#include "core/GWorldServices.h"
#include "navigation/CDefaultEventHandler.h"
#include "navigation/CEventDispatcher.h"
#include "navigation/CNavigation.h"
#include "nodes/environment/GvBackgroundNode.h"
#include "nodes/environment/GvFog.h"
#include "nodes/navigation/GvCamera.h"
#include "nodes/navigation/GvNavigationInfo.h"
#include "nodes/navigation/GvViewVolume.h"
#include "nodes/navigation/GvViewpoint.h"
#include "nodes/navigation/GvViewpointNode.h"
#include "traversal/GCamera.h"
#include "traversal/GFindNodeTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvScene.h"

double GPlayerBindingHost::browserTime() const
{
    return player_.getTime();
}

void GPlayerBindingHost::requestRedraw()
{
    player_.setRedraw();
}

GvScene* GPlayerBindingHost::scene() const
{
    return player_.getScene();
}

GvSceneInfo* GPlayerBindingHost::sceneInfo(bool build)
{
    return build ? player_.getSceneInfo(false) : player_.worldLoader().sceneInfo();
}

bool GPlayerBindingHost::findPath(GvNode& node, GvPath& path)
{
    GvScene* world = player_.getScene();
    if (world == nullptr)
        return false;
    GFindNodeTraversal search;
    search.browser = &player_;
    search.setViewContext(&player_.getWorldCamera());
    search.target = &node;
    search.initStacks();
    world->traverse(search);
    if (search.found == 0)
        return false;
    path.assign(search.foundPath);
    return true;
}

const BBox& GPlayerBindingHost::worldBox() const
{
    return player_.worldLoader().worldBox();
}

bool GPlayerBindingHost::freshWorld() const
{
    return player_.worldLoader().isFreshWorld();
}

GCamera& GPlayerBindingHost::navigationCamera()
{
    return player_.getNavigationCamera();
}

GCamera& GPlayerBindingHost::camera()
{
    return player_.getWorldCamera();
}

bool GPlayerBindingHost::projectsToGLClipSpace() const
{
    GRenderState* state = player_.getRenderState();
    return state != nullptr && state->projectsToGLClipSpace();
}

float GPlayerBindingHost::visibilityFactor() const
{
    return player_.options().visibilityFactor;
}

bool GPlayerBindingHost::viewpointAnimation() const
{
    return player_.options().viewpointAnimation;
}

void GPlayerBindingHost::setNavigationRotationCenter(bool set, const Point3<float>& center)
{
    if (set)
        player_.navigation().setRotationCenter(center);
    else
        player_.navigation().centerExplicit = false;
}

void GPlayerBindingHost::applyBindable(Kind kind, GvNode& node)
{
    if (kind == Kind::kNavigationInfo) {
        if (auto* info = rtCast<GvNavigationInfo>(&node))
            info->applyToPlayer(*this);
    } else if (kind == Kind::kCamera) {
        if (auto* cameraNode = rtCast<GvCamera>(&node))
            cameraNode->applyToNavigation();
    } else if (kind == Kind::kFog) {
        if (auto* fog = rtCast<GvFog>(&node)) {
            const GMatrixPair& frame = player_.binding().matrixPair;
            fog->applyToPlayer(player_.getRenderState(),
                               frame.viewpointMatrixIdentity ? nullptr : &frame.viewpointMatrix);
        }
    } else if (kind == Kind::kBackground) {
        if (auto* background = rtCast<GvBackgroundNode>(&node)) {
            player_.worldServices().resetBackgroundState();
            player_.setBackgroundColor(background->getClearColor());
        }
    }
}

void GPlayerBindingHost::applyViewpoint(GvNode& node, GCamera& camera, const BBox& box, float nearDistance,
                                        float farDistance)
{
    // The navigation camera lives in the viewpoint's frame: no path matrix.
    if (auto* viewpoint = rtCast<GvViewpointNode>(&node))
        viewpoint->initCamera(camera, box, nearDistance, farDistance, nullptr);
}

void GPlayerBindingHost::setGravityDirection(const Point3<float>& direction)
{
    GViewpointBinding& values = player_.binding();
    values.gravityDirectionLocal = direction;
    values.gravityDirection = direction;
}

void GPlayerBindingHost::setVisibilityLimit(float limit)
{
    GViewpointBinding& values = player_.binding();
    values.visibilityLimitLocal = limit;
    values.visibilityLimit = limit;
}

float GPlayerBindingHost::getCollisionDistance() const
{
    return player_.binding().collisionDistanceLocal;
}

void GPlayerBindingHost::setCollisionDistance(float distance)
{
    GViewpointBinding& values = player_.binding();
    values.collisionDistanceLocal = distance;
    values.collisionDistance = distance;
}

void GPlayerBindingHost::setAvatarHeight(float height)
{
    GViewpointBinding& values = player_.binding();
    values.avatarHeightLocal = height;
    values.avatarHeight = height;
}

void GPlayerBindingHost::setStepHeight(float height)
{
    GViewpointBinding& values = player_.binding();
    values.stepHeightLocal = height;
    values.stepHeight = height;
}

void GPlayerBindingHost::setAvatarNearDistance(float distance)
{
    GViewpointBinding& values = player_.binding();
    values.avatarNearDistanceLocal = distance;
    values.avatarNearDistance = distance;
}

void GPlayerBindingHost::setNavigationSpeed(float speed)
{
    player_.navigation().setSpeed(speed);
}

bool GPlayerBindingHost::getHeadlight() const
{
    return player_.options().headlight;
}

void GPlayerBindingHost::setHeadlight(bool on)
{
    player_.options().headlight = on;
    player_.notifySettingsChanged();
}

void GPlayerBindingHost::scaleNavigationInfo()
{
    player_.binding().scaleNavigationInfo();
}

void GPlayerBindingHost::setMainCameraCenter(const Point3<float>& center)
{
    player_.getWorldCamera().rotationCenter = center;
    player_.getWorldCamera().rotationCenterSet = true;
}

GCamera* GPlayerBindingHost::getControllerCamera()
{
    return player_.navigation().camera;
}

bool GPlayerBindingHost::isControllerLocked() const
{
    return player_.navigation().modeLocked;
}

void GPlayerBindingHost::setRotationCenterFlag(bool set)
{
    player_.navigation().centerExplicit = set;
}

void GPlayerBindingHost::setRotationCenter(const Point3<float>& center)
{
    player_.navigation().setRotationCenter(center);
}

Point3<float> GPlayerBindingHost::getRotationCenter() const
{
    return player_.navigation().rotationCenter;
}

void GPlayerBindingHost::pickRotationCenter()
{
    player_.navigation().pickRotationCenter();
}

void GPlayerBindingHost::setNavigationType(const GString& type)
{
    player_.navigation().setType(type);
}

bool GPlayerBindingHost::isEveryModeAllowed() const
{
    return player_.navigation().modeChangeAllowed;
}

void GPlayerBindingHost::setEveryModeAllowed(bool allowed)
{
    player_.navigation().modeChangeAllowed = allowed;
}

void GPlayerBindingHost::setCollision(bool on)
{
    player_.navigation().collisionDetection = on;
}

void GPlayerBindingHost::setGravity(bool on)
{
    player_.navigation().gravity = on;
}

void GPlayerBindingHost::setGroundDetection(bool on)
{
    CNavigation& navigation = player_.navigation();
    navigation.groundDetection = on;
    navigation.groundFollowing = on;
    navigation.onGround = false;
}

void GPlayerBindingHost::setMoveInput(float x, float y, float z, int32_t slot)
{
    player_.navigation().setMoveInput(x, y, z, slot);
}

void GPlayerBindingHost::setRotateInput(float yaw, float pitch, float roll, int32_t slot)
{
    player_.navigation().setRotateInput(yaw, pitch, roll, slot);
}

void GPlayerBindingHost::setOrbitInput(float phi, float omega, int32_t slot)
{
    player_.navigation().setOrbitInput(phi, omega, slot);
}

void GPlayerBindingHost::setOrientation(const Rotation& orientation)
{
    player_.navigation().setOrientation(orientation);
}

void GPlayerBindingHost::straighten()
{
    player_.navigation().straighten();
}

void GPlayerBindingHost::setThirdPersonView(const Point3<float>& offset)
{
    player_.navigation().setThirdPersonView(offset);
}

void GPlayerBindingHost::animateMoveTo(const Point3<float>& point, double duration)
{
    player_.navigation().animateMoveTo(point, duration);
}

void GPlayerBindingHost::animateOrientTo(const Point3<float>& point, double duration)
{
    player_.navigation().animateOrientTo(point, duration);
}

int32_t GPlayerBindingHost::acquireMotionSlot()
{
    return player_.navigation().allocateMotionSlot();
}

void GPlayerBindingHost::releaseMotionSlot(int32_t slot)
{
    player_.navigation().releaseMotionSlot(slot);
}

bool GPlayerBindingHost::setSlotChannels(int32_t slot, const std::vector<GString>& names,
                                         const std::vector<float>& values)
{
    return player_.navigation().setSlotChannels(slot, names, values);
}

bool GPlayerBindingHost::addSlotDeltas(int32_t slot, const std::vector<GString>& names,
                                       const std::vector<double>& values)
{
    return player_.navigation().addSlotDeltas(slot, names, values);
}

void GPlayerBindingHost::setScriptAltMode(bool on)
{
    // The input chain is emptied when the browser shuts down.
    CDefaultEventHandler* handler = player_.eventDispatcher().getDefaultHandler();
    if (handler == nullptr)
        return;
    if (on)
        handler->beginAlternateMode(CDefaultEventHandler::kAltScript);
    else
        handler->endAlternateReason(CDefaultEventHandler::kAltScript);
}

void GPlayerBindingHost::fogOff()
{
    if (GRenderState* state = player_.getRenderState(); state != nullptr && state->fog)
        state->setFog(false);
}

int32_t GPlayerBindingHost::animateToViewpoint(GvNode& node, const GvPath* path, const Matrix* matrix, bool tour)
{
    const double duration = tour ? player_.options().viewpointAnimationTourDuration : -1.0;
    if (path != nullptr)
        return player_.view().animateAlongPath(node, *path, duration);
    return player_.view().animateToViewpoint(node, matrix, duration);
}

void GPlayerBindingHost::setViewpointPose(const Point3<float>& position, const Rotation& orientation,
                                          int32_t flags)
{
    player_.worldServices().setViewpointPose(position, orientation, flags);
}

void GPlayerBindingHost::resetBackgroundState()
{
    player_.worldServices().resetBackgroundState();
}

void GPlayerBindingHost::setAnimatingCamera(bool animating)
{
    player_.isAnimatingCamera.setValue(animating);
}

GvNode* GPlayerBindingHost::createViewpointNode(bool viewVolume)
{
    if (viewVolume)
        return new GvViewVolume;
    return new GvViewpoint;
}

void GPlayerBindingHost::clearWorldNodes()
{
    player_.picker().clearSensorLists();
    player_.worldServices().setCollaborationNode(nullptr, nullptr);
}

void GPlayer::startWorld()
{
    if (GRenderState* state = getRenderState()) {
        // Nothing of the old world's lights, textures or clipping carries over.
        state->disableLightsAbove(-1);
        state->setTextureUnitsInUse(0);
        state->resetTextureStage();
        state->setCamera(getNavigationCamera(), 0);
        state->setCullEnabled(false);
        state->setNormalize(true);
        state->setFog(false);
        state->setClipPlaneMask(0);
        // The render mode the world's options chose when it loaded.
        state->setRenderMode(options().renderMode);
        // A 2D world draws in order: no depth test.
        const GvScene* world = getScene();
        const bool is2D = world != nullptr && world->is2D.getValue() != 0;
        state->setDepthTest(!is2D);
        state->setDepthWrite(!is2D);
        state->setDepthFunc(is2D ? GRenderState::kCompareAlways : GRenderState::kCompareLess);
    }
    if (GvScene* world = getScene(); world != nullptr && !worldLoader().worldBox().isEmpty()) {
        // The browser's record of the world's box, set each frame: no change of the scene.
        const GvOwnFieldChanges own;
        world->setBBox(worldLoader().worldBox());
    }
    if (!options().headlight) {
        options().headlight = true;
        notifySettingsChanged();
    }
    setColorMaterial();
    setBackgroundColor(Point3<float>{0.0f, 0.0f, 0.0f});

    GvSceneInfo* info = getSceneInfo(false);
    if (info == nullptr)
        return;
    binding().bindFirstBindables(*info);
    // Lights at the root light the whole world.
    if (GvScene* world = getScene()) {
        for (int32_t i = 0; i < world->children.getCount(); ++i) {
            GvNode* node = world->children.get1Value(i);
            auto* global = node != nullptr ? rtCast<GvSFBool>(node->getFieldByName(L"global")) : nullptr;
            if (global != nullptr && node->hasFlag(GvNode::kLight)) {
                global->setValue(true);
                global->touch();
            }
        }
    }
    if (options().bindFirstViewpoint)
        binding().bindFirstViewpoint();
    // A world that binds no viewpoint (none, or all hidden or in sub-scenes) is seen from the standard eye,
    // not from wherever the camera was left.
    if (binding().viewpoint.bound().getValue() == nullptr)
        fitToView(true, true);
    avatar().worldStarted();
}

bool GPlayer::fitToView(bool useStandardEye, bool perspective)
{
    return view().fitToView(useStandardEye, perspective, GCamera::kViewFront, false, 0, false, false);
}
