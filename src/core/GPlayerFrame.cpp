// Frame rendering, render modes, default render nodes and the entry of every world walk.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cwctype>

#include "core/GPlayer.h"
#include "core/GPlayerNavigationWorld.h"
#include "geometry/GShell.h"
#include "nodes/lighting/GvDirectionalLight.h"
#include "platform/win32/Window.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderBitmapMethod.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderMethodDummy.h"
#include "traversal/GRenderMethodSolidEdges.h"
#include "traversal/GRenderState.h"
#include "traversal/GvLightElement.h"
#include "traversal/GvSceneInfo.h"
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

// The world's box, computed only when the depth fit asks for it.
class WorldBox final : public GWorldBoxSource {
public:
    WorldBox(GPlayer& player, GvNode* scene) : player_(player), scene_(scene) {}
    const BBox& updateWorldBox() override
    {
        if (!computed_ && scene_ != nullptr)
            player_.computeBBox(*scene_, box_, false);
        computed_ = true;
        return box_;
    }

private:
    GPlayer& player_;
    GvNode* scene_;
    BBox box_;
    bool computed_ = false;
};

}  // namespace

void GPlayer::adoptDevice(std::unique_ptr<GRenderDevice> device)
{
    releaseOffscreenTargets();
    if (renderDevice)
        renderDevice->setCallback(nullptr);
    renderState.reset();
    renderDevice = std::move(device);
    deviceKind = renderDevice ? renderDevice->kind() : kDeviceUnset;
    if (renderDevice)
        renderDevice->setCallback(this);
}

int32_t GPlayer::traverseScene(GTraversal& traversal)
{
    traversal.browser = this;
    traversal.defaultAppearance = defaultAppearance.get();
    traversal.defaultMaterial = defaultMaterial.get();
    traversal.defaultLineProperties = defaultLineProperties.get();
    traversal.defaultTexture = defaultTexture.get();
    if (auto* render = rtCast<GglRenderTraversal>(&traversal))
        render->lastLightIndex = -1;
    currentTraversal = &traversal;
    int32_t result = 0;
    // The walk may replace the world: hold it until the walk is over.
    GvNodeHandle world(scene_.get());
    if (world)
        result = world->traverse(traversal);
    currentTraversal = nullptr;
    return result;
}

int32_t GPlayer::traverseNode(GTraversal& traversal, GvNode* node)
{
    traversal.browser = this;
    traversal.defaultAppearance = defaultAppearance.get();
    traversal.defaultMaterial = defaultMaterial.get();
    traversal.defaultLineProperties = defaultLineProperties.get();
    traversal.defaultTexture = defaultTexture.get();
    if (auto* render = rtCast<GglRenderTraversal>(&traversal))
        render->lastLightIndex = -1;
    currentTraversal = &traversal;
    int32_t result = 0;
    GvNodeHandle held(node);
    if (held)
        result = held->traverse(traversal);
    currentTraversal = nullptr;
    return result;
}

int32_t GPlayer::traverseSceneWithoutAvatar(GTraversal& traversal)
{
    // The user's avatar has no switch to hide it by until avatars are bound.
    return traverseScene(traversal);
}

void GPlayer::createDefaultRenderNodes()
{
    // Appearance, material and line-properties nodes come with their node classes; until then shapes
    // without them draw with the render state's own defaults.
    defaultTexture.set(nullptr);
    Point3<float> corners[8];
    int32_t n = 0;
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 2; ++j)
            for (int32_t k = 0; k < 2; ++k)
                corners[n++] = {k - 1.5f, j - 1.5f, i - 1.5f};
    static constexpr int32_t kFaces[30] = {4, 0, 2, 3, 1, 4, 1, 3, 7, 5, 4, 5, 7, 6, 4,
                                           4, 6, 2, 0, 4, 4, 2, 6, 7, 3, 4, 0, 1, 5, 4};
    defaultBoxShell.set(new GShell(8, corners, 30, kFaces));
}

int32_t GPlayer::setRenderMode(int32_t code)
{
    const bool changed = code != renderMode;
    renderMode = code;
    GRenderState* state = getRenderState();
    if (state == nullptr)
        return 0;
    const bool silhouetteBit = (state->style(GDrawPass::silhouette).flags & 0x1) != 0;
    state->setRenderMode(code);
    if (changed) {
        renderModeMethod.reset();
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
            renderModeMethod = std::move(method);
        };
        switch (code) {
        case 3:
            faces.flags |= GRenderModeSettings::kStyleKeepColors;
            if (texturing)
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
            transparentMode = 1;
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
            transparentMode = 0;
            break;
        }
    }
    if (state->globalAlpha() < 1.0f) {
        state->blendingRequested = true;
        state->applyBlending();
        state->setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendInverseSourceAlpha);
    }
    redrawRequested = 1;
    return 0;
}

int32_t GPlayer::setRenderModeByName(const wchar_t* name)
{
    GRenderState* state = getRenderState();
    if (state == nullptr || name == nullptr)
        return 0;
    std::wstring lower(name);
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    const int32_t code = state->renderModeByName(lower.c_str());
    setRenderMode(code);
    return code;
}

void GPlayer::placeGlobalLights(int32_t& lightCounter)
{
    GRenderState* state = getRenderState();
    const GvSceneInfo* info = getSceneInfo(false);
    if (state == nullptr || info == nullptr)
        return;
    const size_t count = std::min(info->lights.size(), info->lightPaths.size());
    for (size_t i = 0; i < count && lightCounter < state->maxLights; ++i) {
        // Point and spot lights still light through their own render hook; a global directional light
        // skips its hook and is lit only here.
        auto* light = rtCast<GvDirectionalLight>(info->lights[i].get());
        const GvPath& path = info->lightPaths[i];
        if (light == nullptr || light->on.getValue() == 0 || light->global.getValue() == 0 ||
            path.getStartIndex() > 0 || path.isHiddenBySwitch())
            continue;
        Matrix matrix;
        path.accumulatedMatrix(matrix);
        // The model-view holds the frame's view here, so the light's world direction lands in eye space.
        if (light->setLight(*state, lightCounter, matrix))
            ++lightCounter;
    }
}

bool GPlayer::renderFrame(const RECT& target, int32_t flags)
{
    auto refuse = [this] {
        frameRendered = true;
        return false;
    };
    auto refuseAndClear = [this, &refuse] {
        redrawRequested = 0;
        return refuse();
    };

    // Device check.
    GRenderState* state = getRenderState();
    if (!renderDevice || !renderDevice->isInitialized() || state == nullptr)
        return refuse();
    renderDevice->makeCurrent();
    if (openScenes > 0)
        return refuse();
    const int32_t level = renderDevice->testCooperativeLevel();
    if (level < 0 && level != kWrongMode) {
        if (level == kDeviceLost) {
            releaseDeviceResources();
            return refuseAndClear();
        }
        if (level != kDeviceNotReset)
            return refuseAndClear();
        releaseDeviceResources();
        if (!renderDevice->resetDevice() || renderDevice->testCooperativeLevel() < 0)
            return refuseAndClear();
        onDeviceReset(renderDevice.get());
        createDefaultRenderNodes();
    }

    // Start of the frame.
    ++state->frameNumber;
    state->statisticsCounter = state->drawCalls;
    state->statisticsCounter2 = state->primitivesDrawn;
    state->drawCalls = 0;
    state->primitivesDrawn = 0;
    const double start = nowMs();
    if (renderModeSettingPending >= 0) {
        const int32_t pending = renderModeSettingPending;
        renderModeSettingPending = -1;
        setRenderMode(pending);
    }
    const int32_t drawBufferMode = state->drawBufferMode;

    // The last simulation step: the cascade already ran when a frame step came first.
    if (inEventCascade) {
        deliverScriptEvents();
    } else {
        tickTime();
        processEvents();
    }
    inEventCascade = false;

    // The bound viewpoint's frame: the navigation camera lives in it.
    GViewpointBinding& bindings = binding();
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
    navigation.world = &navigationWorld;
    navigation.runCameraAnimations();
    navigation.step(worldClock.clockRealTime);

    // Cameras: the main camera is the navigation camera in world space, fitted in depth every frame.
    bool changed = navigationCamera->changeCount > 0;
    *camera = *navigationCamera;
    if (!viewpointFrame.viewpointMatrixIdentity)
        camera->transform(viewpointFrame.viewpointMatrix);
    const Rotation orientation = computeLookAtOrientation(camera->eye, camera->target, camera->up);
    if (!changed) {
        const Point3<float>& position = viewpointPosition.getValue();
        const Rotation& shown = viewpointOrientation.getValue();
        changed = position.x != camera->eye.x || position.y != camera->eye.y || position.z != camera->eye.z ||
                  shown.x != orientation.x || shown.y != orientation.y || shown.z != orientation.z ||
                  shown.angle != orientation.angle;
    }
    {
        GDepthRangeInputs inputs;
        inputs.visibilityFactor = visibilityFactor;
        inputs.visibilityLimit = bindings.visibilityLimit;
        inputs.noVisibilityLimit = bindings.noVisibilityLimit;
        inputs.avatarNearDistance = bindings.avatarNearDistance;
        WorldBox world(*this, scene_.get());
        getCamera().updateDepthRange(*navigationCamera, *camera, inputs, world);
    }
    if (changed) {
        viewpointPosition.setValue(camera->eye);
        viewpointOrientation.setValue(orientation);
        viewpointFieldOfView.setValue(static_cast<float>(camera->getFieldOfView()));
        lastViewProjectionMatrix.setValue(viewProjectionMatrix.getValue());
        lastViewMatrix.setValue(viewMatrix.getValue());
        lastProjectionMatrix.setValue(projectionMatrix.getValue());
        GCamera& active = getCamera();
        active.updateMatrices();
        viewProjectionMatrix.setValue(active.getViewProjection());
        projectionMatrix.setValue(active.projectionMatrix);
        viewMatrix.setValue(active.viewMatrix);
    }
    beginFrame.setValue(getWorldTime());

    // Viewport and clear: the clear covers the window, the frame then draws into the target.
    const int32_t targetWidth = target.right - target.left;
    const int32_t targetHeight = target.bottom - target.top;
    const Point2d<float> windowExtent = windowSize.getValue();
    state->setViewport(0, 0, static_cast<int32_t>(windowExtent.x), static_cast<int32_t>(windowExtent.y));
    if ((flags & kFrameClearDepthOnly) != 0 || !clearFrame) {
        if (state->depthTest)
            state->clear(false, true, false, false);
    } else {
        state->clearAll();
    }
    if ((flags & kFrameTargetIsWindow) != 0) {
        state->applyViewport(target.left, target.top, targetWidth, targetHeight);
        setWindowSize(targetWidth, targetHeight);
    } else if (!fullScreen) {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        state->getViewport(x, y, width, height);
        if (width != targetWidth || height != targetHeight)
            state->applyViewport(target.left, target.top, targetWidth, targetHeight);
    }
    redrawRequested = 0;

    const int32_t begun = state->beginScene();
    if (begun < 0) {
        if (begun == kSurfaceLost || begun == kWrongMode)
            redrawRequested = 1;
        return refuse();
    }
    ++openScenes;

    if (renderMethod == nullptr) {
        if (!plainMethod)
            plainMethod = std::make_unique<GRenderMethodDummy>();
        renderMethod = plainMethod.get();
    }
    GRenderMethod* method = stereoMethod != nullptr ? stereoMethod : renderMethod;
    GRenderBitmapMethod* bitmap = rtCast<GRenderBitmapMethod>(renderMethod);
    if (bitmap == method)
        bitmap = nullptr;

    int32_t insideLoads = 0;
    if (GvNode* world = scene_.get()) {
        if (!defaultBoxShell)
            createDefaultRenderNodes();
        // Fewer loads start per frame while the viewer moves.
        const int32_t limit = isMoving.getValue() ? 5 : 10;
        loadLimits[0] = limit;
        loadLimits[2] = limit;
        GGvglRenderTraversal traversal(state);
        traversal.browser = this;
        traversal.applyTextures = texturing && useTextures;
        traversal.preloadInlines = preloadInlines;
        traversal.maxInlineLevel = maxInlineDepth;
        traversal.viewCulling = viewCulling;
        traversal.hasResourceManager = resourceManager != nullptr;
        traversal.loadLevel[kLoadInlines] = 2;
        traversal.loadLevel[kLoadPrototypes] = 3;
        traversal.loadLevel[kLoadScripts] = 3;
        traversal.loadLevel[kLoadImageTextures] = traversal.applyTextures ? textureState : 0;
        traversal.loadLevel[kLoadMovieTextures] = useMovies ? movieState : 0;
        // No sound device: audio does not load.
        traversal.loadLevel[kLoadAudioClips] = 0;
        traversal.clampLayer = deviceKind != kDeviceOpenGL;
        {
            int32_t viewport[4] = {};
            state->getViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
            std::copy(std::begin(viewport), std::end(viewport), traversal.viewportRect);
            std::copy(std::begin(viewport), std::end(viewport), traversal.frameViewportRect);
            std::copy(std::begin(viewport), std::end(viewport), traversal.windowRect);
        }
        traversal.defaultBoxShell = static_cast<GShell*>(defaultBoxShell.get());
        traversal.primitiveTessellation = primitiveTessellation;
        traversal.nurbsTessellationMode = tessellationMode;
        traversal.nurbsTessellationScale = tessellationScale;
        // Transparent shapes are queued and drawn sorted after the opaque scene.
        traversal.sortTransparent = 1;
        std::copy(std::begin(frameStats.traversalStats), std::end(frameStats.traversalStats),
                  traversal.previousStats);
        traversal.initStacks();
        method->setViewContext(traversal, camera.get());
        if (bitmap != nullptr)
            bitmap->setViewContext(traversal, camera.get());
        method->beginFrame(traversal);
        if (bitmap != nullptr)
            bitmap->beginFrame(traversal);
        for (int32_t pass = 0; pass < method->passCount(); ++pass) {
            beginPath.setValue(pass);
            method->beginPass(traversal, pass);
            if (bitmap != nullptr)
                bitmap->beginPass(traversal, pass);
            navigationCamera->changeCount = 0;
            camera->changeCount = 0;
            thirdPersonCamera->changeCount = 0;
            method->setupCamera(traversal, getCamera());
            if (bitmap != nullptr)
                bitmap->setupCamera(traversal, getCamera());
            state->setTextureUnitsInUse(0);
            state->resetTextureStage();
            if (pass > 0)
                traversal.reset();
            ++traversal.depth;
            int32_t lights = 0;
            if (headlight) {
                const Point3<float> direction = (getCamera().eye - getCamera().target).normalized();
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
            if (renderModeMethod)
                renderModeMethod->renderFrame(traversal, *world);
            else
                traverseScene(traversal);
            traversal.drawTransparentQueue(0);
            traversal.popAttributes();
            state->disableLightsAbove(-1);
            traversal.lastLightIndex = -1;
            setBaseLightIndex(traversal, -1);
            traversal.drawLayers(0);
            traversal.reset();
            if (bitmap != nullptr)
                bitmap->endPass(traversal);
            method->endPass(traversal);
        }
        method->endFrame(traversal);
        if (bitmap != nullptr)
            bitmap->endFrame(traversal);
        std::copy(std::begin(traversal.currentStats), std::end(traversal.currentStats),
                  frameStats.traversalStats);
        insideLoads = frameLoadCounters[2];
        if (insideLoads > 0)
            ++sceneInfoDirty;
        if (insideLoads >= loadLimits[0] || frameLoadCounters[4] >= loadLimits[2])
            redrawRequested = 1;
    }

    // End of the frame, also without a world.
    const int32_t ended = state->endScene();
    --openScenes;
    state->finish();
    if (ended < 0) {
        ++failedFrames;
        if (ended == kSurfaceLost || ended == kWrongMode)
            redrawRequested = 1;
    } else {
        failedFrames = 0;
    }
    state->disableLightsAbove(-1);
    if ((flags & kFrameNoPresent) == 0)
        state->present();
    if (state->drawBufferMode != drawBufferMode)
        state->setDrawBufferMode(drawBufferMode);
    renderCounter.setValue(renderCounter.getValue() + 1);

    // Statistics over the last eight frames.
    FrameStats& stats = frameStats;
    const double now = nowMs();
    if (now > start) {
        stats.lastRenderMs = now - start;
        stats.frameIntervalMs = now - stats.lastFrameEndMs;
        stats.renderMsRing[stats.ringIndex] = stats.lastRenderMs;
        stats.primitiveRing[stats.ringIndex] = state->statisticsCounter2;
        stats.drawCallRing[stats.ringIndex] = state->statisticsCounter;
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
    stats.traversalStats[0] = state->frameNumber;

    // Adaptive NURBS tessellation when enough surfaces were tessellated in the frame.
    if (stats.traversalStats[1] > 8 && (tessellationMode & 0x2) != 0 && targetFps >= 1.0f &&
        stats.lastRenderSeconds > 0.0f) {
        adaptTessellation(stats.lastRenderSeconds);
    }

    ++frameCounter;
    std::fill(std::begin(frameLoadCounters), std::end(frameLoadCounters), 0);
    if (frameCounter % 1024 == 0) {
        if (frameCounter % 4096 == 0) {
            state->purgeResources();
        } else {
            state->purgeTextures();
            state->purgeLights();
        }
    }
    if (sceneInfoDirty > 0 && scene_)
        updateSceneInfo(0, 0);
    endFrameSensors();
    endFrame.setValue(getWorldTime());
    currentMemoryUsage.setValue(getMemoryUsage());
    frameRendered = true;
    return true;
}
