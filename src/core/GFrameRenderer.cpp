// Frame rendering, render modes, default render nodes and the entry of every world walk.

#include "core/GFrameRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cwctype>

#include "base/Matrix.h"
#include "base/Rotation.h"
#include "core/GFuzzyController.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerAvatar.h"
#include "core/GPlayerNavigationWorld.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerSound.h"
#include "core/GPlayerView.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldClock.h"
#include "core/GWorldLoader.h"
#include "core/GWorldServices.h"
#include "geometry/GShell.h"
#include "io/GResourceManager.h"
#include "media/sound/GDSSoundDevice.h"
#include "navigation/CNavigation.h"
#include "nodes/environment/GvBackgroundNode.h"
#include "nodes/lighting/GvLightNode.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvLineProperties.h"
#include "nodes/shape/GvMaterial.h"
#include "platform/win32/Window.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderBitmapMethod.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderMethodDummy.h"
#include "traversal/GRenderMethodSolidEdges.h"
#include "traversal/GRenderMethodStereo.h"
#include "traversal/GRenderState.h"
#include "traversal/GvLightElement.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScene.h"

namespace {

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The light element at the bottom of the traversal's light stack: the lights the frame placed itself.
void setBaseLightIndex(GGvglRenderTraversal& traversal, int32_t index)
{
    if (auto* base = rtCast<GvLightElement>(traversal.currentElement(GvLightElement::stackIndex())))
        base->lightIndex = index;
}

// The "last" camera matrices take the current ones.
void keepLastCameraMatrices(GPlayer& player)
{
    player.lastViewProjectionMatrix.setValue(player.viewProjectionMatrix.getValue());
    player.lastViewMatrix.setValue(player.viewMatrix.getValue());
    player.lastProjectionMatrix.setValue(player.projectionMatrix.getValue());
}

// The browser's world box for the depth fit: measured again only when a viewpoint binding marked it stale.
class WorldBox final : public GWorldBoxSource {
public:
    explicit WorldBox(GPlayer& player) : player_(player) {}
    const BBox& updateWorldBox() override
    {
        if (player_.binding().worldBoxStale != 0 && player_.getScene() != nullptr) {
            player_.worldLoader().computeWorldBox(false);
            measured = true;
        }
        return player_.worldLoader().worldBox();
    }

    // The world was walked for its box in this frame.
    bool measured = false;

private:
    GPlayer& player_;
};

}  // namespace

GFrameRenderer::GFrameRenderer(GPlayer& player)
    : player_(player), nurbsController_(std::make_unique<GFuzzyController>(20.0f))
{
}

GFrameRenderer::~GFrameRenderer() = default;

int32_t GFrameRenderer::traverseScene(GTraversal& traversal)
{
    traversal.browser = &player_;
    traversal.defaultAppearance = defaultAppearance_.get();
    traversal.defaultMaterial = defaultMaterial_.get();
    traversal.defaultLineProperties = defaultLineProperties_.get();
    traversal.defaultTexture = defaultTexture_.get();
    if (auto* render = rtCast<GglRenderTraversal>(&traversal))
        render->lastLightIndex = -1;
    currentTraversal_ = &traversal;
    int32_t result = 0;
    // The walk may replace the world: hold it until the walk is over.
    GvNodeHandle world(player_.getScene());
    if (world)
        result = world->traverse(traversal);
    currentTraversal_ = nullptr;
    return result;
}

int32_t GFrameRenderer::traverseNode(GTraversal& traversal, GvNode* node)
{
    traversal.browser = &player_;
    traversal.defaultAppearance = defaultAppearance_.get();
    traversal.defaultMaterial = defaultMaterial_.get();
    traversal.defaultLineProperties = defaultLineProperties_.get();
    traversal.defaultTexture = defaultTexture_.get();
    if (auto* render = rtCast<GglRenderTraversal>(&traversal))
        render->lastLightIndex = -1;
    currentTraversal_ = &traversal;
    int32_t result = 0;
    GvNodeHandle held(node);
    if (held)
        result = held->traverse(traversal);
    currentTraversal_ = nullptr;
    return result;
}

int32_t GFrameRenderer::traverseSceneWithoutAvatar(GTraversal& traversal)
{
    const GAvatarBinding& avatar = player_.avatar().binding();
    GvNode* chooser = avatar.switchNode.get();
    if (!player_.options().avatarFollow || chooser == nullptr || avatar.whichChoiceIndex < 0)
        return traverseScene(traversal);
    // The avatar follows the camera: hidden, it neither hits nor measures.
    GvSFInt32 choice;
    choice.setValue(-1);
    sendEventIn(&choice, chooser, avatar.whichChoiceIndex);
    const int32_t result = traverseScene(traversal);
    choice.setValue(player_.options().avatarFollow ? 0 : -1);
    sendEventIn(&choice, chooser, avatar.whichChoiceIndex);
    return result;
}

void GFrameRenderer::moveAvatarWithCamera(const GCamera& camera, const Rotation& orientation)
{
    const GPlayerOptions& options = player_.options();
    const GAvatarBinding& avatar = player_.avatar().binding();
    GvNode* moved = avatar.transformNode.get();
    if ((!options.avatarFollow && !options.avatarFollowOrientation) || player_.boundAvatar.getValue() == nullptr ||
        moved == nullptr)
        return;
    Point3<float> direction = camera.target - camera.eye;
    if (const float length = direction.length(); length > 0.0f)
        direction = direction * (1.0f / length);
    // The figure is made facing +z: a half turn about y makes it look where the camera looks.
    Quaternation a;
    a.setAxisAngle(orientation.x, orientation.y, orientation.z, orientation.angle);
    const Quaternation b{0.0, 1.0, 0.0, 0.0};
    const Quaternation turned{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    GvSFRotation rotation;
    Rotation value{};
    rotation.setValue(value.setFromQuaternation(turned));
    GvSFVec3f position;
    position.setValue(player_.isThirdPersonView()
                          ? camera.eye
                          : camera.eye + direction * std::fabs(player_.followDolly.getValue().z));
    if (avatar.rotationIndex >= 0)
        sendEventIn(&rotation, moved, avatar.rotationIndex);
    if (avatar.translationIndex >= 0)
        sendEventIn(&position, moved, avatar.translationIndex);
}

GvNode* GFrameRenderer::defaultLineProperties()
{
    if (!defaultLineProperties_)
        defaultLineProperties_.set(new GvLineProperties);
    return defaultLineProperties_.get();
}

void GFrameRenderer::createDefaultRenderNodes()
{
    // Shapes without an appearance, and appearances without a material, draw with these: nothing of the
    // shape drawn before carries over.
    defaultAppearance_.set(new GvAppearance);
    defaultMaterial_.set(new GvMaterial);
    auto* lines = new GvLineProperties;
    // The browser's line width ("lineWidth") carries over to the new node.
    if (const auto* old = rtCast<GvLineProperties>(defaultLineProperties_.get());
        old != nullptr && !old->linewidthScaleFactor.isDefault()) {
        lines->linewidthScaleFactor.setValue(old->linewidthScaleFactor.getValue());
        lines->linewidthScaleFactor.setDefault(false);
    }
    defaultLineProperties_.set(lines);
    defaultTexture_.set(nullptr);
    Point3<float> corners[8];
    int32_t n = 0;
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 2; ++j)
            for (int32_t k = 0; k < 2; ++k)
                corners[n++] = {k - 1.5f, j - 1.5f, i - 1.5f};
    static constexpr int32_t kFaces[30] = {4, 0, 2, 3, 1, 4, 1, 3, 7, 5, 4, 5, 7, 6, 4,
                                           4, 6, 2, 0, 4, 4, 2, 6, 7, 3, 4, 0, 1, 5, 4};
    defaultBoxShell_.set(new GShell(8, corners, 30, kFaces));
}

int32_t GFrameRenderer::setRenderMode(int32_t code)
{
    GPlayerOptions& options = player_.options();
    const bool changed = code != options.renderMode;
    options.renderMode = code;
    GRenderState* state = player_.getRenderState();
    if (state == nullptr)
        return 0;
    const bool silhouetteBit = (state->style(GDrawPass::silhouette).flags & 0x1) != 0;
    state->setRenderMode(code);
    if (changed) {
        renderModeMethod_.reset();
        GPassStyle& faces = state->style(GDrawPass::faces);
        GPassStyle& edges = state->style(GDrawPass::edges);
        GPassStyle& silhouette = state->style(GDrawPass::silhouette);
        const float alpha = state->globalAlpha();
        auto solidEdges = [&](bool hidden) {
            auto method = std::make_unique<GRenderMethodSolidEdges>();
            if (!method->isEnabled(state))
                return;
            method->hiddenLine = hidden;
            method->silhouette = silhouetteBit;
            renderModeMethod_ = std::move(method);
        };
        switch (code) {
        case 3:
            faces.flags |= GRenderModeSettings::kStyleKeepColors;
            if (options.texturing)
                faces.flags |= GRenderModeSettings::kStyleTextured;
            else
                faces.flags &= ~GRenderModeSettings::kStyleTextured;
            edges.flags &= ~0x30u;
            silhouette.flags &= ~0x30u;
            state->color(GDrawPass::edges) = {1.0f, 1.0f, 1.0f, alpha};
            state->color(GDrawPass::silhouette) = {1.0f, 1.0f, 1.0f, alpha};
            solidEdges(false);
            break;
        case 8:
            faces.flags |= GRenderModeSettings::kStyleKeepColors;
            state->setGlobalAlpha(0.5f);
            transparentMode_ = 1;
            break;
        case 9:
            solidEdges(true);
            edges.flags &= ~0x38u;
            silhouette.flags &= ~0x38u;
            faces.flags &= ~0x38u;
            state->color(GDrawPass::edges) = {1.0f, 1.0f, 1.0f, alpha};
            state->color(GDrawPass::silhouette) = {1.0f, 1.0f, 1.0f, alpha};
            state->color(GDrawPass::faces) = {0.0f, 0.0f, 0.0f, alpha};
            break;
        default:
            faces.flags |= GRenderModeSettings::kStyleKeepColors | GRenderModeSettings::kStyleColorMaterial;
            state->setGlobalAlpha(1.0f);
            transparentMode_ = 0;
            break;
        }
    }
    if (state->globalAlpha() < 1.0f) {
        state->blendingRequested = true;
        state->applyBlending();
        state->setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendInverseSourceAlpha);
    }
    player_.setRedraw();
    return 0;
}

int32_t GFrameRenderer::setRenderModeByName(const wchar_t* name)
{
    GRenderState* state = player_.getRenderState();
    if (state == nullptr || name == nullptr)
        return 0;
    std::wstring lower(name);
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    const int32_t code = state->renderModeByName(lower.c_str());
    setRenderMode(code);
    return code;
}

void GFrameRenderer::placeGlobalLights(int32_t& lightCounter)
{
    GRenderState* state = player_.getRenderState();
    const GvSceneInfo* info = player_.getSceneInfo(false);
    if (state == nullptr || info == nullptr || !player_.options().globalPointLights)
        return;
    const size_t count = std::min(info->lights.size(), info->lightPaths.size());
    for (size_t i = 0; i < count && lightCounter < state->maxLights; ++i) {
        auto* light = rtCast<GvLightNode>(info->lights[i].get());
        const GvPath& path = info->lightPaths[i];
        if (light == nullptr || light->on.getValue() == 0 || light->global.getValue() == 0 ||
            path.getStartIndex() > 0 || path.isHiddenBySwitch())
            continue;
        Matrix matrix;
        path.accumulatedMatrix(matrix);
        // The model-view holds the frame's view here, so the light's world placement lands in eye space.
        if (light->setLight(*state, lightCounter, matrix))
            ++lightCounter;
    }
}

bool GFrameRenderer::renderFrame(const RECT& target, int32_t flags)
{
    drawing_ = true;
    const bool drawn = drawFrame(target, flags);
    drawing_ = false;
    return drawn;
}

bool GFrameRenderer::drawFrame(const RECT& target, int32_t flags)
{
    auto refuse = [this] {
        frameRendered_ = true;
        return false;
    };
    auto refuseAndClear = [this, &refuse] {
        player_.clearRedraw();
        return refuse();
    };

    // A stopping session draws no more.
    if (player_.scriptStopFlag()->load(std::memory_order_relaxed))
        return refuse();

    // Device check.
    GRenderDevice* renderDevice = player_.getRenderDevice();
    GRenderState* state = player_.getRenderState();
    if (renderDevice == nullptr || !renderDevice->isInitialized() || state == nullptr)
        return refuse();
    renderDevice->makeCurrent();
    if (openScenes_ > 0)
        return refuse();
    const int32_t level = renderDevice->testCooperativeLevel();
    if (level < 0 && level != kWrongMode) {
        if (level == kDeviceLost) {
            player_.releaseDeviceResources();
            return refuseAndClear();
        }
        if (level != kDeviceNotReset)
            return refuseAndClear();
        player_.releaseDeviceResources();
        if (!renderDevice->resetDevice() || renderDevice->testCooperativeLevel() < 0)
            return refuseAndClear();
        player_.onDeviceReset(renderDevice);
        createDefaultRenderNodes();
    }

    // Start of the frame.
    ++state->frameNumber;
    state->statisticsCounter = state->drawCalls;
    state->statisticsCounter2 = state->primitivesDrawn;
    state->drawCalls = 0;
    state->primitivesDrawn = 0;
    const double start = nowMs();
    if (renderModeSettingPending_ >= 0) {
        const int32_t pending = renderModeSettingPending_;
        renderModeSettingPending_ = -1;
        setRenderMode(pending);
    }
    const int32_t drawBufferMode = state->drawBufferMode;

    // The last simulation step.
    player_.worldClock().finishFrameStep();

    // The bound viewpoint's frame: the navigation camera lives in it.
    GViewpointBinding& bindings = player_.binding();
    GMatrixPair& viewpointFrame = bindings.matrixPair;
    if (bindings.viewpoint.bound().getValue() != nullptr) {
        Matrix matrix;
        if (bindings.viewpoint.path.accumulatedMatrix(matrix))
            viewpointFrame.set(matrix);
        else if (!viewpointFrame.viewpointMatrixIdentity)
            viewpointFrame.reset();
        bindings.scaleNavigationInfo();
        // A viewpoint bound by set_bind places the cameras in this frame.
        if (bindings.viewpointChanged) {
            bindings.viewpointChanged = false;
            bindings.setViewpoint(bindings.viewpoint.bound().getValue(), nullptr, false);
        }
    }

    // Navigation: the animated camera moves, then the motion step moves the navigation camera.
    CNavigation& navigation = player_.navigation();
    navigation.world = &player_.navigationWorld();
    navigation.runCameraAnimations();
    navigation.step(player_.worldClock().state().clockRealTime);

    // Cameras: the main camera is the navigation camera in world space, fitted in depth every frame.
    GCamera& navigationCamera = player_.getNavigationCamera();
    GCamera& camera = player_.getWorldCamera();
    const GPlayerOptions& options = player_.options();
    bool changed = navigationCamera.changeCount > 0;
    camera = navigationCamera;
    if (!viewpointFrame.viewpointMatrixIdentity)
        camera.transform(viewpointFrame.viewpointMatrix);
    const Rotation orientation = computeLookAtOrientation(camera.eye, camera.target, camera.up);
    if (!changed) {
        // A preload frame always renews the camera outputs.
        const Point3<float>& position = player_.viewpointPosition.getValue();
        const Rotation& shown = player_.viewpointOrientation.getValue();
        changed = options.preload || position.x != camera.eye.x || position.y != camera.eye.y ||
                  position.z != camera.eye.z || shown.x != orientation.x || shown.y != orientation.y || shown.z != orientation.z ||
                  shown.angle != orientation.angle;
    }
    WorldBox worldBox(player_);
    {
        GDepthRangeInputs inputs;
        inputs.visibilityFactor = options.visibilityFactor;
        inputs.visibilityLimit = bindings.visibilityLimit;
        inputs.noVisibilityLimit = bindings.noVisibilityLimit;
        inputs.avatarNearDistance = bindings.avatarNearDistance;
        player_.getCamera().updateDepthRange(navigationCamera, camera, inputs, worldBox);
    }
    if (changed) {
        player_.viewpointPosition.setValue(camera.eye);
        player_.viewpointOrientation.setValue(orientation);
        player_.viewpointFieldOfView.setValue(static_cast<float>(camera.getFieldOfView()));
        if (!options.preload)
            keepLastCameraMatrices(player_);
        GCamera& active = player_.getCamera();
        active.updateMatrices();
        player_.viewProjectionMatrix.setValue(active.getViewProjection());
        player_.projectionMatrix.setValue(active.projectionMatrix);
        player_.viewMatrix.setValue(active.viewMatrix);
        // After a preload frame there is no previous view to move from.
        const double now = player_.getClockTime();
        if (options.preload) {
            keepLastCameraMatrices(player_);
            player_.lastFrameElapsed.setValue(0.0f);
        } else {
            player_.lastFrameElapsed.setValue(static_cast<float>(now - lastCameraChangeTime_));
        }
        lastCameraChangeTime_ = now;
    }
    moveAvatarWithCamera(camera, orientation);
    player_.beginFrame.setValue(player_.getWorldTime());

    // Viewport and clear: the clear covers the window, the frame then draws into the target. A frame drawn
    // into a bitmap's off-screen target leaves the window alone: the target is cleared tile by tile.
    const int32_t targetWidth = target.right - target.left;
    const int32_t targetHeight = target.bottom - target.top;
    state->setViewport(0, 0, player_.windowWidth(), player_.windowHeight());
    const auto* offscreen = rtCast<GRenderBitmapMethod>(renderMethod_);
    const bool windowDrawn = offscreen == nullptr || !offscreen->hasOffscreenTarget();
    if (windowDrawn && ((flags & GPlayer::kFrameClearDepthOnly) != 0 || !options.clearFrame)) {
        if (state->depthTest)
            state->clear(false, true, false, false);
    } else if (windowDrawn) {
        state->clearAll();
    }
    if ((flags & GPlayer::kFrameTargetIsWindow) != 0) {
        state->applyViewport(target.left, target.top, targetWidth, targetHeight);
        player_.setWindowSize(targetWidth, targetHeight);
    } else if (!options.fullScreen) {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        state->getViewport(x, y, width, height);
        if (width != targetWidth || height != targetHeight)
            state->applyViewport(target.left, target.top, targetWidth, targetHeight);
    }
    player_.clearRedraw();
    // A changed bound fog goes on the render state again.
    if (bindings.fogChanged) {
        bindings.reapplyBound(GvSceneInfoNode::Kind::kFog);
        bindings.fogChanged = false;
    }
    viewMatrices_.refresh(player_.getCamera());

    const int32_t begun = state->beginScene();
    if (begun < 0) {
        if (begun == kSurfaceLost || begun == kWrongMode)
            player_.setRedraw();
        return refuse();
    }
    ++openScenes_;

    if (renderMethod_ == nullptr) {
        if (!plainMethod_)
            plainMethod_ = std::make_unique<GRenderMethodDummy>();
        renderMethod_ = plainMethod_.get();
    }
    GRenderMethod* method = stereoMethod_ != nullptr ? stereoMethod_ : renderMethod_;
    GRenderBitmapMethod* bitmap = rtCast<GRenderBitmapMethod>(renderMethod_);
    if (bitmap == method)
        bitmap = nullptr;

    int32_t insideLoads = 0;
    if (GvNode* world = player_.getScene()) {
        if (!defaultBoxShell_)
            createDefaultRenderNodes();
        const bool preloadAll = options.preload && options.preloadLevel > 0;
        if (preloadAll) {
            loadLimits_[0] = 100;
            loadLimits_[1] = 200;
            loadLimits_[2] = 500;
            loadLimits_[3] = 100;
        } else {
            // Fewer loads start per frame while the viewer moves.
            const int32_t limit = player_.isMoving.getValue() ? 5 : 10;
            loadLimits_[0] = limit;
            loadLimits_[2] = limit;
        }
        GGvglRenderTraversal traversal(state);
        traversal.browser = &player_;
        traversal.applyTextures = options.texturing && options.useTextures;
        traversal.preloadInlines = options.preloadInlines;
        traversal.maxInlineLevel = options.maxInlineDepth;
        traversal.viewCulling = options.viewCulling;
        if (const GvScene* world = player_.getScene(); world != nullptr && world->is2D.getValue())
            traversal.flatLayers = 1;
        // Occlusion queries cost a draw each; a preload frame wants everything, seen or not.
        if (state->canQueryOcclusion() && !options.preload) {
            traversal.occlusionCulling = options.occlusionCulling;
            traversal.occlusionVisiblePixels = options.occlusionVisiblePixels;
            traversal.occlusionCullingGeometry = options.occlusionCullingGeometry;
            traversal.occlusionCullingVertexLimit = options.occlusionCullingVertexLimit;
        }
        traversal.bspOrderMode = player_.bspMode;
        if (const GvSceneInfo* info = player_.getSceneInfo(false))
            traversal.globalLights = options.globalPointLights && !info->lights.empty();
        traversal.hasResourceManager = player_.getResourceManager() != nullptr;
        traversal.lineRenderFlag = options.linesLighted ? 0 : 1;
        traversal.linesUseEmissive = options.linesUseEmissive ? 1 : 0;
        traversal.loadLevel[kLoadInlines] = 2;
        traversal.loadLevel[kLoadPrototypes] = 3;
        traversal.loadLevel[kLoadScripts] = 3;
        traversal.loadLevel[kLoadImageTextures] = traversal.applyTextures ? options.textureState : 0;
        traversal.loadLevel[kLoadMovieTextures] = options.useMovies ? options.movieState : 0;
        // Audio loads once the browser has a sound device; the listener stands at the camera, and the
        // sounds the traversal meets count their emitters again.
        GDSSoundDevice* sound = player_.worldServices().existingSoundDevice();
        traversal.loadLevel[kLoadAudioClips] = sound != nullptr ? 3 : 0;
        if (sound != nullptr) {
            const GCamera& camera = player_.getCamera();
            const Point3<float> front{camera.target.x - camera.eye.x, camera.target.y - camera.eye.y,
                                      camera.target.z - camera.eye.z};
            const float position[3] = {camera.eye.x, camera.eye.y, camera.eye.z};
            const float direction[3] = {front.x, front.y, front.z};
            const float up[3] = {camera.up.x, camera.up.y, camera.up.z};
            // The listener's time is milliseconds of the world clock, wrapped into 31 bits.
            const auto milliseconds = static_cast<int32_t>(std::fmod(player_.getWorldTime() * 1000.0, 2147483647.0));
            sound->setListener(position, direction, up, milliseconds);
            sound->clearKeep();
        }
        if (preloadAll) {
            for (const GLoadFamily family :
                 {kLoadInlines, kLoadImageTextures, kLoadMovieTextures, kLoadPrototypes, kLoadShells})
                traversal.loadLevel[family] = 3;
        } else if (options.preload && options.preloadLevel < -1) {
            for (const GLoadFamily family : {kLoadImageTextures, kLoadMovieTextures, kLoadAudioClips})
                traversal.loadLevel[family] = 0;
        }
        // A preload frame loads what lies outside the view too.
        if (options.preload && options.preloadLevel >= 0)
            traversal.viewCulling = false;
        traversal.clampLayer = state->clipsLayerViewports();
        {
            int32_t viewport[4] = {};
            state->getViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
            std::copy(std::begin(viewport), std::end(viewport), traversal.viewportRect);
            std::copy(std::begin(viewport), std::end(viewport), traversal.frameViewportRect);
            std::copy(std::begin(viewport), std::end(viewport), traversal.windowRect);
        }
        traversal.defaultBoxShell = static_cast<GShell*>(defaultBoxShell_.get());
        traversal.viewMatrices = &viewMatrices_;
        traversal.primitiveTessellation = options.primitiveTessellation;
        traversal.nurbsTessellationMode = options.tessellationMode;
        traversal.vectorRoutines = options.vectorRoutines && simdMatrixRoutinesAvailable();
        traversal.nurbsTessellationScale = options.tessellationScale;
        // Transparent shapes are queued and drawn sorted after the opaque scene.
        traversal.sortTransparent = 1;
        // Layers met in the world are deferred and drawn after it.
        traversal.layerPass = 1;
        std::copy(std::begin(frameStats_.traversalStats), std::end(frameStats_.traversalStats),
                  traversal.previousStats);
        traversal.initStacks();
        // A stereo method composing into one image draws all its views into the bitmap's one tile, which is
        // read once the views are composed; a bitmap of stereo images reads each view.
        auto* stereo = rtCast<GRenderMethodStereo>(method);
        const bool composed = bitmap != nullptr && stereo != nullptr && !bitmap->stereoEnable;
        method->setViewContext(traversal, &camera);
        if (bitmap != nullptr && !composed)
            bitmap->setViewContext(traversal, &camera);
        if (composed) {
            bitmap->beginFrame(traversal);
            bitmap->beginPass(traversal, 0);
        }
        method->beginFrame(traversal);
        if (bitmap != nullptr && !composed)
            bitmap->beginFrame(traversal);
        for (int32_t pass = 0; pass < method->passCount(); ++pass) {
            player_.beginPath.setValue(pass);
            method->beginPass(traversal, pass);
            if (bitmap != nullptr && !composed)
                bitmap->beginPass(traversal, pass);
            navigationCamera.changeCount = 0;
            camera.changeCount = 0;
            player_.getThirdPersonCamera().changeCount = 0;
            method->setupCamera(traversal, player_.getCamera());
            if (bitmap != nullptr && !composed) {
                // The bitmap takes over the stereo method's view: its camera and eye.
                if (stereo != nullptr) {
                    bitmap->stereoEye = stereo->eye;
                    bitmap->setupCamera(traversal, stereo->viewCamera);
                } else {
                    bitmap->stereoEye = 0;
                    bitmap->setupCamera(traversal, player_.getCamera());
                }
            }
            state->setTextureUnitsInUse(0);
            state->resetTextureStage();
            if (pass > 0)
                traversal.reset();
            ++traversal.depth;
            if (options.useBackground)
                drawBackground(traversal);
            int32_t lights = 0;
            if (options.headlight) {
                const GCamera& active = player_.getCamera();
                const Point3<float> direction = (active.eye - active.target).normalized();
                placeHeadlight(&direction, lights);
            } else {
                placeHeadlight(nullptr, lights);
            }
            placeGlobalLights(lights);
            state->disableLightsAbove(lights - 1);
            traversal.lastLightIndex = lights - 1;
            // The world's own lights take the indices above these, and closing a group's light scope
            // switches off only what lies above them.
            setBaseLightIndex(traversal, lights - 1);
            if (renderModeMethod_)
                renderModeMethod_->renderFrame(traversal, *world);
            else
                traverseScene(traversal);
            // The interface switch's scene is drawn with the world.
            if (GvScene* interfaceScene = player_.worldServices().interfaceScene())
                traverseNode(traversal, interfaceScene);
            traversal.drawTransparentQueue(0);
            traversal.popAttributes();
            state->disableLightsAbove(-1);
            traversal.lastLightIndex = -1;
            setBaseLightIndex(traversal, -1);
            traversal.drawLayers(0);
            drawOverlays(traversal);
            traversal.reset();
            if (bitmap != nullptr && !composed)
                bitmap->endPass(traversal);
            method->endPass(traversal);
        }
        method->endFrame(traversal);
        if (composed)
            bitmap->endPass(traversal);
        if (bitmap != nullptr)
            bitmap->endFrame(traversal);
        std::copy(std::begin(traversal.currentStats), std::end(traversal.currentStats),
                  frameStats_.traversalStats);
        insideLoads = frameLoadCounters_[2];
        if (insideLoads > 0)
            player_.worldLoader().markSceneInfoDirty();
        keepWorldBox(worldBox.measured);
        if (insideLoads >= loadLimits_[0] || frameLoadCounters_[4] >= loadLimits_[2])
            player_.setRedraw();
    }

    // End of the frame, also without a world.
    const int32_t ended = state->endScene();
    --openScenes_;
    state->finish();
    if (ended < 0) {
        ++failedFrames_;
        if (ended == kSurfaceLost || ended == kWrongMode)
            player_.setRedraw();
    } else {
        failedFrames_ = 0;
    }
    state->disableLightsAbove(-1);
    if ((flags & GPlayer::kFrameNoPresent) == 0)
        state->present();
    if (state->drawBufferMode != drawBufferMode)
        state->setDrawBufferMode(drawBufferMode);
    player_.renderCounter.setValue(player_.renderCounter.getValue() + 1);

    // Statistics over the last eight frames.
    FrameStats& stats = frameStats_;
    const double now = nowMs();
    if (now > start) {
        stats.lastRenderMs = now - start;
        stats.frameIntervalMs = now - stats.lastFrameEndMs;
        // A preload frame fills every slot, so that later averages do not mix in preload frames.
        const int32_t first = options.preload ? 0 : stats.ringIndex;
        const int32_t last = options.preload ? 7 : stats.ringIndex;
        for (int32_t slot = first; slot <= last; ++slot) {
            stats.renderMsRing[slot] = stats.lastRenderMs;
            stats.primitiveRing[slot] = state->statisticsCounter2;
            stats.drawCallRing[slot] = state->statisticsCounter;
        }
        stats.ringIndex = (stats.ringIndex + 1) % 8;
        if (stats.ringIndex == 1) {
            stats.minRenderMs = stats.lastRenderMs;
            stats.maxRenderMs = stats.lastRenderMs;
        } else if (stats.lastRenderMs < stats.minRenderMs) {
            stats.minRenderMs = stats.lastRenderMs;
        } else if (stats.lastRenderMs > stats.maxRenderMs) {
            stats.maxRenderMs = stats.lastRenderMs;
        }
    }
    float sum = 0.0f;
    int64_t primitives = 0;
    int64_t drawCalls = 0;
    for (int32_t i = 0; i < 8; ++i) {
        sum += static_cast<float>(stats.renderMsRing[i]);
        primitives += stats.primitiveRing[i];
        drawCalls += stats.drawCallRing[i];
    }
    stats.averageRenderMs = sum * 0.125f;
    stats.averagePrimitives = static_cast<int32_t>(static_cast<double>(primitives) * 0.125);
    stats.averageDrawCalls = static_cast<int32_t>(static_cast<double>(drawCalls) * 0.125);
    std::fill(std::begin(stats.further), std::end(stats.further), 0);
    stats.lastFrameEndMs = now;
    stats.lastRenderSeconds = static_cast<float>(stats.lastRenderMs * 0.001);
    player_.setLastFrameSeconds(stats.lastRenderMs * 0.001);
    stats.traversalStats[0] = state->frameNumber;

    // Adaptive NURBS tessellation when enough surfaces were tessellated in the frame.
    if (stats.traversalStats[1] > 8 && (options.tessellationMode & 0x2) != 0 && options.targetFps >= 1.0f &&
        stats.lastRenderSeconds > 0.0f) {
        adaptTessellation(stats.lastRenderSeconds);
    }

    ++frameCounter_;
    std::fill(std::begin(frameLoadCounters_), std::end(frameLoadCounters_), 0);
    if (frameCounter_ % 1024 == 0) {
        if (GResourceManager* manager = player_.getResourceManager())
            manager->purgeUnused();
        if (frameCounter_ % 4096 == 0) {
            state->purgeResources();
        } else {
            state->purgeTextures();
            state->purgeLights();
            if (!keepTextures_)
                state->releaseSomeTextures(1);
        }
    } else if (fullLoadRequested_ && !player_.isMoving.getValue()) {
        fullLoadRequested_ = false;
        if (player_.getScene() != nullptr)
            player_.worldLoader().loadInlines(0, true, true);
    }
    if (player_.worldLoader().isSceneInfoDirty() && player_.getScene() != nullptr && !options.sceneInfoLock)
        player_.updateSceneInfo(0, 0);
    player_.purgeInlines();
    player_.picker().endFrameSensors();
    if (GDSSoundDevice* sound = player_.worldServices().existingSoundDevice()) {
        sound->update();
        sound->releaseUnusedBuffers();
    }
    player_.endFrame.setValue(player_.getWorldTime());
    player_.currentMemoryUsage.setValue(GPlayer::getMemoryUsage());
    frameRendered_ = true;
    return true;
}

void GFrameRenderer::drawOverlays(GGvglRenderTraversal& traversal)
{
    GRenderState* state = player_.getRenderState();
    GWorldServices& services = player_.worldServices();
    const auto drawOver = [&](const auto& draw) {
        // An overlay draws its faces, textured, whatever the world's render mode draws.
        GPassStyle& faces = state->style(GDrawPass::faces);
        const uint32_t worldFlags = faces.flags;
        faces.flags |= GRenderModeSettings::kStyleDrawn | GRenderModeSettings::kStyleTextured;
        traversal.reset();
        draw();
        traversal.drawTransparentQueue(0);
        state->disableLightsAbove(-1);
        traversal.lastLightIndex = -1;
        traversal.drawLayers(0);
        faces.flags = worldFlags;
    };
    const GPlayerView& view = player_.view();
    const float fade = view.fadeValue();
    if (view.fadeTransitions() && fade != 0.0f) {
        services.ensureFadeLayer();
        if (GvSFFloat* transparency = services.fadeTransparency())
            transparency->setValue(1.0f - fade * fade);
        if (const GvMFNode* nodes = services.fadeNodes()) {
            drawOver([&] {
                for (int32_t i = 0; i < nodes->getCount(); ++i)
                    traverseNode(traversal, nodes->get1Value(i));
            });
        }
    }
    if (GvScene* builtin = services.builtinScene(); builtin != nullptr && services.isBuiltinSceneShown())
        drawOver([&] { traverseNode(traversal, builtin); });
}

GvBrowserServices::FrameBackground GFrameRenderer::frameBackground()
{
    GvBrowserServices::FrameBackground background;
    background.drawn = player_.options().useBackground;
    background.replacement = player_.worldServices().currentBackground().nodes[0].get();
    background.bound = player_.binding().background.bound().getValue();
    return background;
}

void GFrameRenderer::drawBackground(GGvglRenderTraversal& traversal)
{
    GViewpointBinding& bindings = player_.binding();
    if (bindings.backgroundChanged) {
        bindings.reapplyBound(GvSceneInfoNode::Kind::kBackground);
        bindings.backgroundChanged = false;
    }
    // A background set in place of the bound one draws without fog.
    if (auto* override = rtCast<GvBackgroundNode>(frameBackground().replacement)) {
        GRenderState* state = player_.getRenderState();
        const bool fog = state->fog;
        state->setFog(false);
        override->renderBackground(traversal, false);
        state->setFog(fog);
        return;
    }
    auto* background = rtCast<GvBackgroundNode>(bindings.background.bound().getValue());
    if (background == nullptr)
        return;
    // The bound background draws in the frame of its parents, which it takes its rotation from.
    Matrix placement;
    if (!bindings.background.path.accumulatedMatrix(placement)) {
        background->renderBackground(traversal, false);
        return;
    }
    ++traversal.depth;
    traversal.loadMatrix(placement);
    background->renderBackground(traversal, false);
    traversal.popRenderAttributes();
}

void GFrameRenderer::keepWorldBox(bool measured)
{
    // A world whose fields did not change since the last measure keeps its box: it is not walked again.
    GvBrowserServices* counter = GvBrowserServices::lockedOnThisThread();
    if (!measured && counter == &player_ && counter->sceneChangeCount() == boxChangeCount_)
        measured = true;
    GCamera& navigationCamera = player_.getNavigationCamera();
    if (!navigationCamera.autoView && !navigationCamera.autoDepthRange) {
        if (!measured && !player_.options().sceneInfoLock)
            measureWorldBox();
        return;
    }
    // The world may have grown during the frame (Scripts, inlines): a box it outgrew refits the far distance.
    const BBox old = player_.worldLoader().worldBox();
    if (!measured)
        measureWorldBox();
    const BBox& box = player_.worldLoader().worldBox();
    if (!navigationCamera.autoDepthRange || box.isEmpty())
        return;
    // Only a box that grew beyond the old one can leave geometry behind the far plane.
    if (!old.isEmpty() && old.contains(box.minimum) && old.contains(box.maximum))
        return;
    GCamera& camera = player_.getWorldCamera();
    camera.fitDepthToBox(box);
    navigationCamera.nearDistance = camera.nearDistance;
    navigationCamera.farDistance = camera.farDistance;
    navigationCamera.invalidate();
    if (navigationCamera.changeCount > 0)
        player_.setRedraw();
}

void GFrameRenderer::measureWorldBox()
{
    player_.worldLoader().computeWorldBox(false);
    GvBrowserServices* counter = GvBrowserServices::lockedOnThisThread();
    boxChangeCount_ = counter == &player_ ? counter->sceneChangeCount() : ~uint64_t{0};
}

float GFrameRenderer::frameRate() const
{
    const float average = frameStats_.averageRenderMs;
    return average > 0.0f ? 1000.0f / average : 0.0f;
}

void GFrameRenderer::setOptionMethod(std::unique_ptr<GRenderMethod> method)
{
    // Without a method of its own the next frame takes the plain one again.
    if (renderMethod_ == nullptr || renderMethod_ == optionMethod_.get() || renderMethod_ == plainMethod_.get())
        renderMethod_ = method.get();
    optionMethod_ = std::move(method);
}

float GFrameRenderer::setTargetFps(float fps)
{
    GPlayerOptions& options = player_.options();
    options.targetFps = GFuzzyController::build(nurbsController_, fps);
    return options.targetFps;
}

float GFrameRenderer::adaptTessellation(float frameSeconds)
{
    GPlayerOptions& options = player_.options();
    options.tessellationScale = nurbsController_->adaptScale(options.tessellationScale, frameSeconds);
    return options.tessellationScale;
}

int32_t GFrameRenderer::placeHeadlight(const Point3<float>* direction, int32_t& lightCounter)
{
    GRenderState* state = player_.getRenderState();
    if (state == nullptr)
        return 1;
    if (direction == nullptr) {
        state->releaseLight(&headlightHandle_);
        return 1;
    }
    Point3<float> shining{-direction->x, -direction->y, -direction->z};
    const float length = std::sqrt(shining.x * shining.x + shining.y * shining.y + shining.z * shining.z);
    if (length > 0.0f)
        shining = Point3<float>{shining.x / length, shining.y / length, shining.z / length};
    state->setDirectionalLight(headlightHandle_, lightCounter, 0.0f, 1.0f, Point3<float>{1.0f, 1.0f, 1.0f}, shining);
    state->noteLightReach(lightCounter, {}, -1.0f);
    ++lightCounter;
    return 1;
}

void GFrameRenderer::releaseDeviceObjects()
{
    if (GRenderState* state = player_.getRenderState())
        state->releaseLight(&headlightHandle_);
}

void GFrameRenderer::resizeMethods(GRenderState* state)
{
    for (GRenderMethod* method : {stereoMethod_, renderMethod_, renderModeMethod_.get()}) {
        if (method != nullptr)
            method->resize(state);
    }
}

bool GFrameRenderer::mayCreateTexture() const
{
    return frameLoadCounters_[4] < loadLimits_[2];
}

void GFrameRenderer::countTextureCreated(bool failed)
{
    ++texturesLoaded_;
    ++frameLoadCounters_[4];
    if (failed)
        ++texturesFailed_;
}
