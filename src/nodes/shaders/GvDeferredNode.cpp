/*
 * Draws a group with deferred shading. The children go through one global effect into the render
 * targets while their lights are collected, each light is then added up by a screen-filling strip,
 * and an optional post-processing chain composes the frame. doRender decides whether the global
 * effect can be used and draws the plain group after a failure. renderDeferred runs the passes in
 * a fixed order, since the light pass needs the filled targets and lights_, and compose needs the
 * depth and the queue marks. globalState_ and lightState_ also remember failures, so that a
 * lasting one is not reported in each frame.
 */
#include "nodes/shaders/GvDeferredNode.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "base/GRect.h"
#include "io/GReporter.h"
#include "nodes/navigation/GvLayerPlacement.h"
#include "nodes/navigation/GvSceneBackdrop.h"
#include "nodes/shaders/GvDeferredLights.h"
#include "nodes/shaders/GvPackagedShader.h"
#include "nodes/shaders/GvPostProcessing.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "traversal/GCamera.h"
#include "traversal/GFvfVertexArray.h"
#include "traversal/GRenderBitmapMethod.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GShader.h"
#include "traversal/GTexture.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvDeferredNode, GvGroup)
GV_DEFINE_FIELD_TABLE(GvDeferredNode)

namespace {

// Load states of the effect that end in failure: an entry failed, or every entry was given up.
constexpr int32_t kDeferredEffectFailed = 2;
// The most render targets one geometry pass draws into.
constexpr int32_t kMaxTargets = GRenderTargets::kMaxColorTargets;
// Every light of the geometry pass is set up, so that the state collects them all.
constexpr int32_t kCollectAllLights = 32000;

template <class T>
T* deferredNode(GvNode* node)
{
    // The effective node is looked up before the cast, so an empty field and a node of another
    // type both come out as null and callers need one test.
    return rtCast<T>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
}

bool effectFailed(int32_t state)
{
    return state == kDeferredEffectFailed || state == GvShaderNode::kStateGivenUp;
}

bool updatesNever(const GvCompositeTexture3D& target)
{
    // The match is exact and case-sensitive.
    return std::wstring_view(target.update.getValue().text()) == L"NONE";
}

const wchar_t* lightTechnique(int32_t kind)
{
    switch (kind) {
    case GShaderLight::kDirectional: return L"directionalLight";
    case GShaderLight::kSpot: return L"spotLight";
    default: return L"pointLight";
    }
}

// The render state's values the light pass changes, put back when it ends.
struct LightPassState {
    // Copies the values when constructed, so it has to be made before the light pass sets its
    // first one. There is no destructor to put them back; restore must be called.
    explicit LightPassState(GRenderState& state)
        : blending(state.blending), blendSource(state.blendSource), blendDestination(state.blendDestination),
          blendOp(state.blendOp), colorWriteMask(state.colorWriteMask), lighting(state.lighting), fog(state.fog),
          alphaTest(state.alphaTest), textureAlphaTest(state.alphaTestFromTexture), ambient(state.ambient),
          cullFaces(state.cullFaces), frontClockwise(state.frontClockwise), fillMode(state.fillMode),
          clipPlaneMask(state.clipPlaneMask), scissorTest(state.scissorTest), scissorRect(state.scissorRect)
    {
    }
    void restore(GRenderState& state) const
    {
        // The test is off while the rectangle is exchanged, so clipping starts again only with the
        // saved rectangle in place.
        state.setScissorTest(false);
        state.setScissorRect(scissorRect);
        state.setScissorTest(scissorTest);
        state.setBlendFunc(blendSource, blendDestination);
        state.setBlendOp(blendOp);
        state.setBlending(blending);
        state.setColorWriteMask(colorWriteMask);
        state.setLighting(lighting);
        state.setFog(fog);
        state.setAlphaTest(alphaTest);
        state.setTextureAlphaTest(textureAlphaTest);
        state.setAmbient(ambient);
        state.setCulling(cullFaces, frontClockwise);
        state.setFillMode(fillMode);
        state.setClipPlaneMask(clipPlaneMask);
    }

    bool blending;
    int32_t blendSource;
    int32_t blendDestination;
    int32_t blendOp;
    uint32_t colorWriteMask;
    bool lighting;
    bool fog;
    bool alphaTest;
    bool textureAlphaTest;
    Point4<float> ambient;
    bool cullFaces;
    bool frontClockwise;
    int32_t fillMode;
    uint32_t clipPlaneMask;
    bool scissorTest;
    GRenderRect scissorRect;
};

// The browser's background behind the geometry pass, as its frames draw it: a background set in place of the
// bound one draws without fog. Nothing while the browser draws no backgrounds.
void drawBrowserBackground(GglRenderTraversal& traversal, GvBrowserServices* browser)
{
    if (browser == nullptr)
        return;
    const GvBrowserServices::FrameBackground background = browser->frameBackground();
    if (!background.drawn)
        return;
    GvBackdrop* replacement = backdropOf(background.replacement);
    GvBackdrop* backdrop = replacement != nullptr ? replacement : backdropOf(background.bound);
    if (backdrop == nullptr)
        return;
    GRenderState& state = *traversal.renderState;
    // The backdrop draws with transparencyPass at 0 whatever pass the traversal is in, and the
    // children then see the earlier value again.
    const int32_t transparencyPass = traversal.transparencyPass;
    const bool fog = state.fog;
    traversal.transparencyPass = 0;
    if (replacement != nullptr)
        state.setFog(false);
    backdrop->renderBackground(traversal, false);
    state.setFog(fog);
    traversal.transparencyPass = transparencyPass;
}

// The first target with a depth surface of its own: the depth the geometry pass drew.
GvCompositeTexture3D* depthHolder(std::span<GvCompositeTexture3D* const> targets)
{
    // The entries are used without a null test; renderDeferred passes only targets that
    // prepareTarget accepted.
    for (GvCompositeTexture3D* target : targets) {
        const GTexture* texture = target->handle.texture();
        if (texture != nullptr && texture->hasDepthSurface())
            return target;
    }
    return nullptr;
}

// Effect mode for a pass: shapes without shaders draw through the effect; left again when the scope ends.
class EffectMode {
public:
    EffectMode(GglRenderTraversal& traversal, GvNode* effect) : traversal_(traversal)
    {
        traversal_.effectMode = true;
        traversal_.defaultEffectNode = effect;
        traversal_.effectApplied = true;
    }
    // Leaving sets the three values to off and not to what they were before, so two of these
    // scopes must not nest. renderDeferred closes the scope of the geometry pass before compose
    // opens its own.
    ~EffectMode()
    {
        traversal_.effectMode = false;
        traversal_.defaultEffectNode = nullptr;
        traversal_.effectApplied = false;
    }
    EffectMode(const EffectMode&) = delete;
    EffectMode& operator=(const EffectMode&) = delete;

private:
    GglRenderTraversal& traversal_;
};

}  // namespace

GvDeferredNode::GvDeferredNode()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
    table.addField(L"globalShader", globalShader, kExposed);
    table.addField(L"lightShader", lightShader, kExposed);
    table.addField(L"renderTargets", renderTargets, kExposed);
    table.addField(L"lightRenderTarget", lightRenderTarget, kExposed);
    table.addField(L"combinePostProcess", combinePostProcess, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
}

GvDeferredNode::~GvDeferredNode() = default;

// Null until compose makes the texture on the first bitmap frame. The unchecked cast holds because
// compose stores nothing but a GvCompositeTexture3D there.
GvCompositeTexture3D* GvDeferredNode::compositionTexture() const
{
    return static_cast<GvCompositeTexture3D*>(composition_.get());
}

int32_t GvDeferredNode::doRender(GTraversal& traversal)
{
    // Other traversals, and a render traversal without a render state, see an ordinary group.
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return GvGroup::doRender(traversal);
    auto* effect = deferredNode<GvPackagedShader>(globalShader.getValue());
    traversal.appearanceApplied = 0;
    if (effect == nullptr) {
        // -1 also marks the error as told, so the message appears on the first frame without an
        // effect and not on those that follow. The children are not drawn on this path.
        if (globalState_ != -1) {
            reportError(traversal.getReporter(), L"DeferredNode: No PackagedShader node defined.");
            globalState_ = -1;
        }
        return lastAnswer_ = kNoGlobalEffect;
    }
    // After a recorded failure the effect is no longer applied here; the children draw as a plain
    // group.
    if (globalState_ == -1) {
        GvGroup::doRender(traversal);
        return lastAnswer_ = 0;
    }
    const int32_t applied = effect->apply(*render);
    // Read after apply, so that the state reflects this frame's attempt and a failure is dealt
    // with at once.
    const int32_t state = effect->loadState();
    if (effectFailed(state)) {
        reportError(traversal.getReporter(), L"DeferredNode: Can not load global shader.");
        globalState_ = -1;
        GvGroup::doRender(traversal);
        return lastAnswer_ = applied;
    }
    // Neither failed nor compiled: nothing is drawn this frame, and globalState_ stays as it is,
    // so that the next frame tries again.
    if (state != GvShaderNode::kStateCompiled)
        return lastAnswer_ = 0;
    return lastAnswer_ = renderDeferred(*render, *effect);
}

bool GvDeferredNode::prepareTarget(GvCompositeTexture3D& target, GglRenderTraversal& traversal, bool viewportChanged,
                                   double time)
{
    // The request has to come before loadWhenNeeded, so that this very call can act on it.
    if (viewportChanged)
        target.recreateRequested = true;
    target.loadWhenNeeded(traversal);
    if (!target.isApplied() || !target.handle.isValid()) {
        // Told once per target until it is defined again.
        if (undefinedTargets_.insert(&target).second)
            reportError(traversal.getReporter(), L"Error during defining CompositeTexture3D %s in DeferredNode",
                        getName().text());
        return false;
    }
    // Forgetting the target here lets a later failure be reported anew.
    undefinedTargets_.erase(&target);
    // This node fills the texture itself, so a pending request is dropped and the frame's time is
    // noted as the last rendering.
    target.renderRequested = false;
    target.lastRenderTime = time;
    if (GTexture* texture = target.handle.texture())
        texture->flags |= GTexture::kUpsideDown;
    return true;
}

int32_t GvDeferredNode::renderDeferred(GglRenderTraversal& traversal, GvPackagedShader& effect)
{
    GRenderState& state = *traversal.renderState;
    GRenderRect viewport;
    state.getViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    // The whole rectangle is compared, so a viewport that only moved counts as changed too.
    const bool viewportChanged = viewport != lastViewport_;
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    const double time = browser != nullptr ? browser->getTime() : 0.0;
    // Both marks are taken before the children are drawn, so that compose can tell what this node
    // queued from what was there already.
    const int32_t transparentMark = traversal.transparentCount();
    const auto layerMark = static_cast<int32_t>(traversal.layerEntries.size());

    // Gather the targets first: a target that never updates abandons the frame before anything changed.
    std::array<GvCompositeTexture3D*, kMaxTargets> gathered{};
    int32_t gatheredCount = 0;
    bool firstIsTarget = false;
    // At least one target is considered even when the state reports a limit of 0. Six listed
    // targets on a device that takes four give at most 4.
    const int32_t limit = std::min({renderTargets.getCount(), kMaxTargets, std::max(state.renderTargetLimit(), 1)});
    for (int32_t i = 0; i < limit; ++i) {
        auto* target = deferredNode<GvCompositeTexture3D>(renderTargets.get1Value(i));
        if (target != nullptr && updatesNever(*target))
            return kFrameAbandoned;
    }
    // A second loop, since preparing may recreate a texture: with both steps in one loop, the
    // first target could be recreated before the second turned out to be NONE.
    for (int32_t i = 0; i < limit; ++i) {
        auto* target = deferredNode<GvCompositeTexture3D>(renderTargets.get1Value(i));
        if (target == nullptr)
            continue;
        if (i == 0)
            firstIsTarget = true;
        if (!prepareTarget(*target, traversal, viewportChanged, time))
            continue;
        target->sendMatrices(traversal);
        gathered[size_t(gatheredCount++)] = target;
    }

    GRenderTargets targets;
    const bool bound = firstIsTarget && gatheredCount > 0;
    if (bound) {
        targets.target = &gathered[0]->handle;
        // The first texture is the main target and the others follow it: three gathered textures
        // give a moreTargetCount of 2.
        for (int32_t i = 1; i < gatheredCount; ++i)
            targets.moreTargets[targets.moreTargetCount++] = &gathered[size_t(i)]->handle;
        if (state.setRenderTargets(targets) <= 0)
            return kFrameAbandoned;
        // The pass covers the used area of the texture, which can differ from the viewport; the
        // rectangle read at the start is set again after the light pass.
        if (const GTexture* texture = gathered[0]->handle.texture())
            state.setViewport(0, 0, texture->usedWidth, texture->usedHeight);
    }

    // Geometry pass: every shape draws through the global effect, and every light it meets is collected.
    {
        EffectMode mode(traversal, &effect);
        state.setEffectFlag(true);
        ++traversal.depth;
        traversal.loadMatrix(Matrix());
        // The call answers the former limit, which is put back once the children are drawn.
        const int32_t lightLimit = state.setActiveLightLimit(kCollectAllLights);
        const Point4<float> clearColor = state.clearColor;
        const float clearDepth = state.clearDepth;
        const bool depthWrite = state.depthWrite;
        state.setClearColor(Point4<float>{0.0f, 0.0f, 0.0f, 0.0f});
        state.setClearDepth(1.0f);
        // OpenGL clears depth only while depth writing is on, so it is switched on for the clear
        // and then returned to its earlier setting.
        state.setDepthWrite(true);
        state.clear(true, true, false, false);
        state.setDepthWrite(depthWrite);
        drawBrowserBackground(traversal, browser);
        // Reset again because the background may have applied an appearance of its own, which the
        // children must not take for theirs.
        traversal.appearanceApplied = 0;
        const bool textureReplacesColor = state.textureReplacesColor;
        state.textureReplacesColor = false;
        // Collection starts after the background and ends right after the children, so lights_
        // receives what the children set up.
        state.effects().beginLightCollection();
        renderChildren(traversal);
        state.effects().endLightCollection();
        state.textureReplacesColor = textureReplacesColor;
        state.setClearColor(clearColor);
        state.setClearDepth(clearDepth);
        state.setActiveLightLimit(lightLimit);
        const std::span<const GShaderLight> collected = state.effects().collectedLights();
        // The span only views the render state's list; the copy in lights_ is what drawLights
        // reads later and takes pointers into.
        lights_.assign(collected.begin(), collected.end());
        traversal.popRenderAttributes();
        state.setEffectFlag(false);
    }
    state.clearShaders();
    traversal.appearanceApplied = 0;

    // Runs while the geometry targets are still bound. A light target is set and released inside
    // the call, so the two sets nest. An abandoned light pass also comes back here, and the
    // restoring below still happens.
    int32_t answer = lightPass(traversal, viewport, time);
    // Stored only now because lightPass compares the viewport with the previous one as well; an
    // earlier update would hide a resize from it.
    lastViewport_ = viewport;
    if (bound) {
        state.restoreRenderTargets(targets);
        // Noted a second time after drawing, so that a request raised during the passes does not
        // stay pending.
        for (int32_t i = 0; i < gatheredCount; ++i) {
            gathered[size_t(i)]->renderRequested = false;
            gathered[size_t(i)]->lastRenderTime = time;
        }
    }
    state.setViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    // Follows the return to the frame's own targets and viewport. The geometry depth is passed on
    // only if the targets were really bound.
    if (combinePostProcess.getCount() > 0)
        answer = compose(traversal, effect, viewport, transparentMark, layerMark, answer,
                         bound ? depthHolder(std::span(gathered.data(), size_t(gatheredCount))) : nullptr);
    return answer;
}

// Adds the collected lights into the light target. lightState_ is -1 after a reported failure, 0
// when the effect's locations must be looked up, and 1 once drawLights has prepared them. The
// answer is -1 without a usable effect, 0 while it loads, kFrameAbandoned when the target is set
// never to update or cannot be bound, and otherwise what applying the effect gave.
int32_t GvDeferredNode::lightPass(GglRenderTraversal& traversal, const GRenderRect& viewport, double time)
{
    GRenderState& state = *traversal.renderState;
    const bool viewportChanged = viewport != lastViewport_;
    auto* target = deferredNode<GvCompositeTexture3D>(lightRenderTarget.getValue());
    bool defined = false;
    if (target != nullptr) {
        if (updatesNever(*target))
            return kFrameAbandoned;
        defined = prepareTarget(*target, traversal, viewportChanged, time);
    }
    auto* effect = deferredNode<GvPackagedShader>(lightShader.getValue());
    if (effect == nullptr) {
        if (lightState_ != -1)
            reportError(traversal.getReporter(), L"DeferredNode: No PackagedShader node for lightShader defined.");
        lightState_ = -1;
        return -1;
    }
    const int32_t applied = effect->apply(traversal);
    const int32_t loadState = effect->loadState();
    if (effectFailed(loadState)) {
        if (lightState_ != -1)
            reportError(traversal.getReporter(), L"DeferredNode: Can not load ligthShader.");
        lightState_ = -1;
        return -1;
    }
    if (loadState != GvShaderNode::kStateCompiled)
        return 0;
    // The effect object goes with the device and comes back as another: its locations are looked up again.
    GShader* shader = effect->effectShader();
    // Both a new effect object and one that is no longer valid lead back to 0, so drawLights asks
    // for the locations again before it uses them.
    if (lightState_ != 0 && (shader == nullptr || shader != preparedEffect_ || !shader->isValid()))
        lightState_ = 0;

    GRenderTargets targets;
    // The size starts as the viewport's and is replaced by the texture's used size when there is a
    // defined light target, so strip and scissor rectangles match what is drawn into.
    int32_t width = viewport.width;
    int32_t height = viewport.height;
    if (defined) {
        targets.target = &target->handle;
        if (state.setRenderTargets(targets) <= 0)
            return kFrameAbandoned;
        if (const GTexture* texture = target->handle.texture()) {
            width = texture->usedWidth;
            height = texture->usedHeight;
        }
    }
    // The scene camera's matrices place the lights; the pass then draws with its own.
    const Matrix sceneView = state.viewMatrix;
    // Copied by value on the next line, before the screen camera below takes the place of the
    // scene's.
    const Matrix* viewProjection = state.getMatrix(GRenderState::kMatrixViewProjection);
    const Matrix sceneViewProjection = viewProjection != nullptr ? *viewProjection : Matrix();
    // Taken before the layer pass starts and restored after its block has closed, so nothing done
    // on leaving that block can overwrite the restored values.
    const LightPassState saved(state);
    {
        const GRect rect{traversal.tileOriginX(), traversal.tileOriginY(), std::max(width, 1), std::max(height, 1)};
        GvLayerPass pass(traversal, rect, rect);
        GCamera camera;
        setScreenPassCamera(camera, rect, true);
        pass.useCamera(camera);
        pass.noDepth();
        state.setClearColor(Point4<float>{0.0f, 0.0f, 0.0f, 0.0f});
        state.clear(true, false, false, false);
        // Source and destination both count in full, so the lights add up on the cleared target:
        // contributions of 0.25 and 0.5 leave 0.75.
        state.setBlending(true);
        state.setBlendOp(GRenderState::kBlendOpAdd);
        state.setBlendFunc(GRenderState::kBlendOne, GRenderState::kBlendOne);
        state.setColorWriteMask(15);
        // Unit 0 comes last so that it is the selected unit when the loop ends.
        for (const int32_t unit : {1, 0}) {
            state.setTextureUnit(unit);
            state.resetTextureMatrix();
        }
        state.setLighting(false);
        state.setFog(false);
        state.setAlphaTest(false);
        state.setAmbient(Point4<float>{1.0f, 1.0f, 1.0f, 1.0f});
        state.setClearColor(Point4<float>{0.0f, 0.0f, 0.0f, 1.0f});
        state.setCulling(false, false);
        state.setFillMode(GRenderState::kFillSolid);
        state.setClipPlaneMask(0);
        state.setScissorTest(false);
        state.setTextureAlphaTest(false);
        // Lights are drawn through effects; elsewhere the pass only clears the light target.
        if (shader != nullptr && state.runsShaderLanguage(L"HLSL") && state.programParameters(shader) != nullptr)
            drawLights(traversal, *shader, width, height, sceneView, sceneViewProjection, viewportChanged);
    }
    saved.restore(state);
    state.clearShaders();
    // Follows the direct changes to the render state, so that the traversal does not go on relying
    // on what it had set before the pass.
    traversal.resetState();
    if (defined) {
        state.restoreRenderTargets(targets);
        target->renderRequested = false;
        target->lastRenderTime = time;
    }
    return applied;
}

void GvDeferredNode::prepareLightPass(GglRenderTraversal& traversal, GShader& effect)
{
    GShaderParameters& parameters = *traversal.renderState->programParameters(&effect);
    GReporter* reporter = traversal.getReporter();
    // -1 stands for a missing parameter, and drawLights skips the value then; the error does not
    // stop the lights from being drawn.
    halfPixelLocation_ = -1;
    if (!parameters.getParameterLocation(L"halfPixel", halfPixelLocation_)) {
        halfPixelLocation_ = -1;
        reportError(reporter, L"Could not set halfPixel parameter in lightShader. Missing float2 halfPixel statement.");
    }
    const int32_t count = std::min(renderTargets.getCount(), kMaxTargets);
    // One slot per listed target, in field order, so that slot 2 belongs to the parameter
    // renderTarget2. A slot left at -1 is passed over when the textures are set.
    renderTargetLocations_.assign(size_t(count), -1);
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        const std::wstring name = L"renderTarget" + std::to_wstring(i);
        int32_t location = -1;
        if (parameters.getParameterLocation(name.c_str(), location)) {
            renderTargetLocations_[size_t(i)] = location;
            ++found;
        }
    }
    // Only a message: the effect is still used with the parameters it has.
    if (found < 2)
        reportError(reporter, L"Not enough renderTarget parameter in lightShader. Minimum two rendertargets are required.");
    // A newly prepared effect may have other techniques, so each missing one may be reported once
    // more.
    missingTechniques_ = 0;
    // Kept so that lightPass can compare it with the current effect object on later frames.
    preparedEffect_ = &effect;
}

// Draws the same strip once per light and effect pass, with the scissor rectangle limiting point
// and spot lights to the pixels they can reach. The effect must have parameters, since they are
// dereferenced without a test; lightPass checks this before the call.
void GvDeferredNode::drawLights(GglRenderTraversal& traversal, GShader& effect, int32_t width, int32_t height,
                                const Matrix& sceneView, const Matrix& sceneViewProjection, bool viewportChanged)
{
    GRenderState& state = *traversal.renderState;
    GShaderParameters& parameters = *state.programParameters(&effect);
    // Read before lightState_ becomes 1 below, because the strip also has to be rebuilt for a
    // newly prepared effect.
    const bool prepare = lightState_ == 0;
    if (prepare)
        prepareLightPass(traversal, effect);
    if (prepare || viewportChanged) {
        // A screen-filling strip, moved by half a pixel onto Direct3D's pixel centres.
        const float hx = -1.0f / float(width);
        const float hy = 1.0f / float(height);
        // The corners run bottom left, top left, bottom right, top right, the order a strip needs
        // for two triangles. The last two numbers are texture coordinates, with v = 1 at the
        // bottom because y points up and v down. At a width of 800 a pixel spans 2/800 in clip
        // space, so half of one is 1/800.
        quad_ = {{{hx - 1.0f, hy - 1.0f, 1.0f, 0.0f, 1.0f},
                  {hx - 1.0f, hy + 1.0f, 1.0f, 0.0f, 0.0f},
                  {hx + 1.0f, hy - 1.0f, 1.0f, 1.0f, 1.0f},
                  {hx + 1.0f, hy + 1.0f, 1.0f, 1.0f, 0.0f}}};
    }
    lightState_ = 1;
    // Set anew on each call, since a target may have been recreated or exchanged while the
    // parameter locations stayed the same.
    for (size_t i = 0; i < renderTargetLocations_.size(); ++i) {
        auto* target = deferredNode<GvCompositeTexture3D>(renderTargets.get1Value(int32_t(i)));
        if (renderTargetLocations_[i] >= 0 && target != nullptr)
            parameters.setTexture(state, renderTargetLocations_[i], target->handle);
    }
    if (halfPixelLocation_ >= 0)
        parameters.setVector2(halfPixelLocation_, Point2d<float>{1.0f / float(width), 1.0f / float(height)});

    // Pointers are sorted and not the lights themselves, so lights_ must not change until the loop
    // below has ended.
    std::vector<const GShaderLight*> order;
    order.reserve(lights_.size());
    for (const GShaderLight& light : lights_)
        order.push_back(&light);
    sortDeferredLights(order);

    GFvfVertexArray vertices;
    vertices.data = quad_.data();
    vertices.format = GFvfVertexArray::kPosition | (1u << 8);
    vertices.stride = sizeof(QuadVertex);
    vertices.vertexCount = int32_t(quad_.size());
    constexpr int32_t kTriangleStrip = 5;
    // No light kind is -1, so the first light always selects a technique.
    int32_t kind = -1;
    int32_t passes = 0;
    for (const GShaderLight* light : order) {
        if (light == nullptr)
            break;
        // The lights are sorted by kind, so each technique is begun once for its whole group. The
        // group before is ended first, and only if it was really begun.
        if (light->kind != kind) {
            if (passes > 0)
                state.effects().endEffect(&effect);
            passes = 0;
            kind = light->kind;
            // A technique the effect lacks is told once; the lights of its kind are not drawn.
            const uint32_t bit = 1u << uint32_t(kind & 7);
            // Once the bit is set the reporter is null, so the selection is tried again on later
            // frames without a message.
            GReporter* reporter = (missingTechniques_ & bit) == 0 ? traversal.getReporter() : nullptr;
            if (state.effects().selectEffectTechnique(&effect, lightTechnique(kind), reporter))
                passes = state.effects().beginEffect(&effect);
            else
                missingTechniques_ |= bit;
        }
        // The kind has no usable technique; its remaining lights are passed over until the kind
        // changes.
        if (passes <= 0)
            continue;
        if (light->kind == GShaderLight::kDirectional) {
            // A directional light reaches every pixel, so nothing may be cut off.
            state.setScissorTest(false);
        } else {
            const GRenderRect rect = light->kind == GShaderLight::kSpot
                                         ? spotLightRect(*light, sceneViewProjection, width, height)
                                         : pointLightRect(*light, sceneViewProjection, width, height);
            // A light wholly outside the view ends up with an empty rectangle and needs no
            // drawing.
            if (rect.width < 1 || rect.height < 1)
                continue;
            state.setScissorRect(rect);
            state.setScissorTest(true);
        }
        // Each light goes into the same slot, replacing the one before, and is set before the
        // passes begin so that all of them see it. It takes the scene's view matrix, because the
        // state now holds that of the screen camera.
        parameters.setLight(0, 0, true, *light, sceneView);
        for (int32_t p = 0; p < passes; ++p) {
            // A pass that did not begin must not be ended, so it skips the drawing and
            // endEffectPass together.
            if (!state.effects().beginEffectPass(&effect, p))
                continue;
            state.drawArrays(vertices, kTriangleStrip, 2, 0);
            state.effects().endEffectPass(&effect);
        }
    }
    // Ends the last group, which no change of kind closes inside the loop.
    if (passes > 0)
        state.effects().endEffect(&effect);
}

// Runs the post-processing entries, then draws the geometry pass's transparent shapes and the
// layers over their result. When rendering to a bitmap, the last entry is led into a texture of
// this node, which is shown on the frame's own target at the end. combinePostProcess must not be
// empty, since its last entry is read at once; renderDeferred checks that.
int32_t GvDeferredNode::compose(GglRenderTraversal& traversal, GvPackagedShader& effect, const GRenderRect& viewport,
                                int32_t transparentMark, int32_t layerMark, int32_t answer,
                                GvCompositeTexture3D* depthSource)
{
    GRenderState& state = *traversal.renderState;
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    const bool toBitmap = browser != nullptr && rtCast<GRenderBitmapMethod>(browser->renderMethod()) != nullptr;
    const int32_t lastIndex = combinePostProcess.getCount() - 1;
    GvNode* last = combinePostProcess.get1Value(lastIndex);
    GvNode* lastNode = last != nullptr ? last->getEffectiveNode(false) : nullptr;
    // Only the last entry's output is redirected, and only if it is a GvPostProcessing node;
    // otherwise output stays null and the chain draws where it would anyway.
    auto* post = lastNode != nullptr && lastNode->isOfType(GvPostProcessing::rtTypeInfo)
                     ? static_cast<GvPostProcessing*>(lastNode)
                     : nullptr;
    GvCompositeTexture3D* output = nullptr;
    std::vector<GvNodeHandle> given;
    if (toBitmap && post != nullptr) {
        // One texture serves every frame; its target follows the frame's size.
        if (composition_.get() == nullptr) {
            GvNodeHandle made(new GvCompositeTexture3D);
            auto* texture = static_cast<GvCompositeTexture3D*>(made.get());
            texture->setBrowser(browser);
            static constexpr const wchar_t* kParameters[] = {L"mipmap=false", L"format=X8R8G8B8", L"depth=NONE"};
            // With depth=NONE the texture brings no depth of its own; the depth of the geometry
            // pass is attached further down.
            texture->parameter.setValues(3, kParameters);
            composition_ = made;
        }
        output = compositionTexture();
        // The world's own outputs step aside for this frame and come back afterwards.
        for (int32_t i = 0; i < post->outputTexture.getCount(); ++i)
            given.emplace_back(post->outputTexture.get1Value(i));
        // The handles in given hold the nodes while the field is without them; the same entries
        // are appended in the same order at the end.
        post->outputTexture.removeAll();
        post->outputTexture.append(output);
    }

    // The answer handed in is replaced by that of the last entry that is not empty, or 0 if there
    // is none.
    answer = 0;
    for (int32_t i = 0; i <= lastIndex; ++i) {
        if (GvNode* entry = combinePostProcess.get1Value(i))
            answer = entry->traverse(traversal);
    }
    state.setViewport(viewport.x, viewport.y, viewport.width, viewport.height);

    GRenderTargets targets;
    bool bound = false;
    bool depthBound = false;
    if (output != nullptr) {
        // The texture counts only if the chain really defined it; otherwise bound stays false and
        // the rest draws into the frame's current target.
        if (output->isApplied() && output->handle.isValid()) {
            targets.target = &output->handle;
            if (depthSource != nullptr && depthSource->handle.isValid())
                targets.depthTarget = &depthSource->handle;
            bound = state.setRenderTargets(targets) > 0;
        }
    } else if (depthSource != nullptr && depthSource->handle.isValid()) {
        // The frame keeps drawing where it draws; only the depth becomes the geometry pass's.
        targets.depthTarget = &depthSource->handle;
        // bound and depthBound belong to different branches, so at most one is set and targets is
        // restored once.
        depthBound = state.setRenderTargets(targets) > 0;
    }
    // Transparent shapes of the geometry pass draw through the global effect over the composition, behind the
    // surfaces the geometry pass drew where its depth reaches.
    {
        EffectMode mode(traversal, &effect);
        traversal.effectApplied = false;
        // lightPass cleared the shaders and the post-processing entries may have put others in
        // place, so the global effect is applied again before the queue is drawn.
        effect.apply(traversal);
        traversal.effectApplied = true;
        // Starts at the mark from before the geometry pass, so entries queued earlier by other
        // parts of the scene are left to their own turn.
        traversal.drawTransparentQueue(transparentMark);
    }
    state.clearShaders();
    traversal.drawLayers(layerMark);
    state.clearShaders();
    traversal.resetState();
    if (depthBound)
        state.restoreRenderTargets(targets);
    // The target is given back before the texture is shown, since the texture cannot be drawn into
    // and read from at once. output is not null here, because bound is set only in its branch.
    if (bound) {
        state.restoreRenderTargets(targets);
        showComposition(traversal, *output, viewport);
    }
    if (post != nullptr && output != nullptr) {
        post->outputTexture.removeAll();
        for (const GvNodeHandle& entry : given)
            post->outputTexture.append(entry.get());
    }
    return answer;
}

void GvDeferredNode::showComposition(GglRenderTraversal& traversal, GvCompositeTexture3D& texture,
                                     const GRenderRect& viewport)
{
    GRenderState& state = *traversal.renderState;
    // These values are changed directly on the render state below and put back by hand once the
    // layer pass has closed.
    const bool lighting = state.lighting;
    const bool fog = state.fog;
    const bool cullFaces = state.cullFaces;
    const bool frontClockwise = state.frontClockwise;
    {
        // Sizes below 1 are raised to 1, which also keeps the divisions for the half-pixel shift
        // away from zero.
        const GRect rect{traversal.tileOriginX(), traversal.tileOriginY(), std::max(viewport.width, 1),
                         std::max(viewport.height, 1)};
        GvLayerPass pass(traversal, rect, rect);
        GCamera camera;
        setScreenPassCamera(camera, rect, true);
        pass.useCamera(camera);
        pass.noDepth();
        state.setTextureUnit(0);
        state.resetTextureMatrix();
        state.setLighting(false);
        state.setFog(false);
        state.setCulling(false, false);
        state.setColor(1.0f, 1.0f, 1.0f, 1.0f);
        texture.apply(traversal);
        // Half a pixel onto Direct3D's pixel centres.
        const float hx = -1.0f / float(rect.width);
        const float hy = 1.0f / float(rect.height);
        // The shift moves left and up: on a 640 x 480 frame hx is -1/640 and hy is 1/480, each
        // half a pixel in clip space.
        state.drawTexturedRect(hx - 1.0f, hy - 1.0f, hx + 1.0f, hy + 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        state.unbindTexture();
    }
    state.setLighting(lighting);
    state.setFog(fog);
    state.setCulling(cullFaces, frontClockwise);
    traversal.resetState();
}
