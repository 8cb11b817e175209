#pragma once

// A render-state back end for tests: every device-side operation appends one line to calls (its name,
// and for the apply operations the value the state holds at that moment) and answers a settable result.
// Shells handed to drawShell are recorded apart, as copies of their draw views.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/BBox.h"
#include "device/opengl/GglTexCoordGeneration.h"
#include "traversal/GCamera.h"
#include "traversal/GEffect.h"
#include "traversal/GInstanceDraw.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"
#include "traversal/GShellDrawData.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GTextureStageRecord.h"

class RecordingRenderState : public GRenderState, public GEffectStates, public GDeviceTextures {
public:
    using GRenderState::setFog;

    RecordingRenderState() = default;
    GEffectStates& effects() override { return *this; }
    GDeviceTextures& deviceTextures() override { return *this; }

    std::vector<std::string> calls;
    // Screen quads drawn while back faces were culled (they wind clockwise and vanish).
    int32_t culledTexturedRects = 0;

    // What each light call sent, in order.
    struct SentLight {
        int32_t index = 0;
        Point3<float> vector{};  // a directional light's direction, else the location
        Point3<float> attenuation{};
        float beamWidth = 0.0f;
        float cutOffAngle = 0.0f;
    };
    std::vector<SentLight> sentLights;
    // The device lights that are on (bit = 1 << slot) and each switch of one for a shape, in order.
    uint32_t lightsOn = 0;
    std::vector<std::pair<int32_t, bool>> switchedLights;

    // A copy of one draw view as drawShell received it.
    struct DrawnShell {
        GShellDrawData::Kind kind = GShellDrawData::Kind::faces;
        bool indexed = false;
        int32_t vertexCount = 0;
        std::vector<Point3<float>> positions;
        std::vector<Point3<float>> normals;
        std::vector<Point3<float>> colors;
        std::vector<Point4<float>> colorsRGBA;
        int32_t texCoordSetCount = 0;
        std::vector<Point3<float>> texCoords[GShellDrawData::kMaxTexCoordSets];
        bool texCoordsByVertex[GShellDrawData::kMaxTexCoordSets] = {};
        std::vector<ShellVertexIndexRecord> tuples;
        std::vector<int32_t> faces;
        std::vector<Point3<float>> faceNormals;
        std::vector<Point3<float>> faceColors;
        std::vector<int32_t> strips;
        // Built through the view when recordIndexLists is set.
        std::vector<int32_t> triangles;
        std::vector<int32_t> lines;
        std::vector<int32_t> edges;
        int32_t meshColumns = 0;
        int32_t meshRows = 0;
        bool bufferStale = false;
        // The state the shell drew with.
        uint32_t textureGenerationMask = 0;
        Point4<float> currentColor{};
        bool blending = false;
        uint32_t edgesStyle = 0;
        uint32_t facesStyle = 0;
        Matrix worldMatrix;
        uint32_t clipPlaneMask = 0;
    };
    std::vector<DrawnShell> drawnShells;
    bool recordIndexLists = false;
    int32_t drawShellAnswer = 0;

    // The current effect: what currentEffectShader answers and restoreCurrentEffect and clearCurrentEffect set.
    GShader* currentEffect = nullptr;
    GShader* currentEffectShader() const override { return currentEffect; }
    void restoreCurrentEffect(GShader* effect) override { currentEffect = effect; }
    void clearCurrentEffect() override { currentEffect = nullptr; }

    // Instanced draws: made only while instancing is set; each draw's copy count is kept and answered with
    // instanceAnswer.
    struct NoInstanceBuffers final : GInstanceBuffers {
        void release() override {}
    };
    bool instancing = false;
    int32_t instanceAnswer = GInstanceDraw::kDrawn;
    std::vector<size_t> instancedCopies;
    std::unique_ptr<GInstanceBuffers> createInstanceBuffers() override
    {
        return instancing ? std::make_unique<NoInstanceBuffers>() : nullptr;
    }
    int32_t drawShellInstances(GGeometryTraversal&, GShellDrawData&, GInstanceDraw& draw) override
    {
        instancedCopies.push_back(draw.records.size() / GInstanceDraw::kRecordFloats);
        draw.techniqueAsked = draw.plainTechnique;
        draw.result = instanceAnswer;
        return draw.result;
    }

    int32_t drawShell(GGeometryTraversal&, GShellDrawData& shell) override
    {
        auto copy = [](const auto& span) { return std::vector(span.begin(), span.end()); };
        DrawnShell drawn;
        drawn.kind = shell.kind;
        drawn.indexed = shell.indexed;
        drawn.vertexCount = shell.vertexCount;
        drawn.positions = copy(shell.positions);
        drawn.normals = copy(shell.normals);
        drawn.colors = copy(shell.colors);
        drawn.colorsRGBA = copy(shell.colorsRGBA);
        drawn.texCoordSetCount = shell.texCoordSetCount;
        for (int32_t set = 0; set < GShellDrawData::kMaxTexCoordSets; ++set) {
            drawn.texCoords[set] = copy(shell.texCoords[set]);
            drawn.texCoordsByVertex[set] = shell.texCoordsByVertex[set];
        }
        drawn.tuples = copy(shell.tuples);
        drawn.faces = copy(shell.faces);
        drawn.faceNormals = copy(shell.faceNormals);
        drawn.faceColors = copy(shell.faceColors);
        drawn.strips = copy(shell.strips);
        drawn.meshColumns = shell.meshColumns;
        drawn.meshRows = shell.meshRows;
        drawn.bufferStale = shell.bufferStale;
        drawn.textureGenerationMask = textureGenerationMask;
        drawn.currentColor = currentColor;
        drawn.blending = blending;
        drawn.edgesStyle = style(GDrawPass::edges).flags;
        drawn.facesStyle = style(GDrawPass::faces).flags;
        drawn.worldMatrix = worldMatrix;
        drawn.clipPlaneMask = clipPlaneMask;
        if (recordIndexLists) {
            shell.buildIndexList(kPrimitiveTriangleList);
            drawn.triangles = copy(shell.indices);
            shell.buildIndexList(kPrimitiveLineList);
            drawn.lines = copy(shell.indices);
            shell.buildEdges();
            drawn.edges = copy(shell.edges);
        }
        drawnShells.push_back(std::move(drawn));
        return drawShellAnswer;
    }

    // Answers of the texture-memory operations, consumed front to back (false once used up).
    std::vector<bool> purgeAnswers;
    std::vector<bool> oversizedAnswers;
    int32_t largestWidth = 0;
    int32_t largestHeight = 0;
    // What device() answers (a GRenderDevice for tests that read frames back).
    void* recordedDevice = nullptr;

    // Occlusion queries answered here when set (else the base's answers): each reports querySamples, and
    // none starts while it is negative.
    bool answerQueries = false;
    int32_t querySamples = -1;
    bool keepsMaterials = false;
    bool materialDefined = false;
    bool beginQuery(bool suppressWrites) override
    {
        if (!answerQueries)
            return GRenderState::beginQuery(suppressWrites);
        return record("beginQuery", querySamples >= 0);
    }
    bool endQuery(int32_t& samples, bool restoreWrites) override
    {
        if (!answerQueries)
            return GRenderState::endQuery(samples, restoreWrites);
        samples = querySamples;
        return record("endQuery", true);
    }

    bool initCapabilities() override { return record("initCapabilities", true); }
    int32_t releaseDeviceObjects() override { return record("releaseDeviceObjects", 0); }
    void restoreState() override { record("restoreState"); }
    void applyFrameState() override { record("applyFrameState"); }
    void purgeResources() override { record("purgeResources"); }
    void finish() override { record("finish"); }
    int32_t loadEntryPoints() override { return record("loadEntryPoints", 0); }
    void releaseSceneResources() override { record("releaseSceneResources"); }
    void setCulling(bool cull, bool clockwise) override
    {
        cullFaces = cull;
        frontClockwise = clockwise;
        record("setCulling " + std::to_string(cull) + " " + std::to_string(clockwise));
    }
    void applyDepthTest() override { record("applyDepthTest " + std::to_string(depthTest)); }
    void applyDepthWrite() override { record("applyDepthWrite " + std::to_string(depthWrite)); }
    void setDepthFunc(int32_t func) override { depthFunc = func; }
    // Numbered render attributes as they were set, in order; answered as the base answers.
    std::vector<std::pair<int32_t, int32_t>> attributes;
    int32_t setAttribute(int32_t id, int32_t value) override
    {
        attributes.emplace_back(id, value);
        return GRenderState::setAttribute(id, value);
    }
    void setClipPlaneMask(uint32_t mask) override { clipPlaneMask = mask; }
    // Each user clip plane set, and each four-float attribute, in order.
    std::vector<std::pair<int32_t, Plane>> clipPlanes;
    void setClipPlane(int32_t index, const Plane& plane) override { clipPlanes.emplace_back(index, plane); }
    std::vector<std::pair<int32_t, Point4<float>>> floatAttributes;
    int32_t setAttributeValue(int32_t id, const float* value) override
    {
        floatAttributes.emplace_back(id, Point4<float>{value[0], value[1], value[2], value[3]});
        return GRenderState::setAttributeValue(id, value);
    }
    // The eye and the third-eye factor of each setCamera.
    std::vector<std::pair<int32_t, double>> cameraEyes;
    bool setCamera(const GCamera& camera, int32_t eye) override
    {
        cameraEyes.emplace_back(eye, camera.stereoFactor);
        return record("setCamera", true);
    }
    void applyTwoSidedLighting() override { record("applyTwoSidedLighting"); }
    void applyLocalViewer() override { record("applyLocalViewer " + std::to_string(localViewer)); }
    void resetViewport() override { record("resetViewport"); }
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        viewport = {x, y, width, height};
        record("setViewport " + rect(x, y, width, height));
    }
    void applyViewport(int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        record("applyViewport " + rect(x, y, width, height));
    }
    void getViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override
    {
        x = viewport.x;
        y = viewport.y;
        width = viewport.width;
        height = viewport.height;
    }
    void applyClipping() override { record("applyClipping"); }
    bool hasDeviceWork() override { return false; }
    void setLineSmooth(bool on) override { lineSmoothing = on; }
    void applyFillMode() override { record("applyFillMode " + std::to_string(fillMode)); }
    void applyDither() override { record("applyDither " + std::to_string(dither)); }
    void setDrawBuffer(int32_t code) override { drawBuffer = code; }
    int32_t setDrawBufferMode(int32_t mode) override { return drawBufferMode = mode; }
    int32_t present() override { return record("present", 1); }
    int32_t copyToFront() override { return record("copyToFront", 0); }
    int32_t clear(bool color, bool depth, bool stencil, bool accumulation) override
    {
        return record("clear " + std::to_string(color) + std::to_string(depth) + std::to_string(stencil) +
                          std::to_string(accumulation),
                      1);
    }
    std::vector<uint32_t> colorMasks;
    void setColorWriteMask(uint32_t mask) override
    {
        colorMasks.push_back(mask);
        colorWriteMask = mask;
    }
    void setAmbient(const Point4<float>& color) override { ambient = color; }
    void applyNormalize() override { record("applyNormalize " + std::to_string(normalize)); }
    void applyShadeModel() override { record("applyShadeModel " + std::to_string(shadeModel)); }
    void applyLighting() override { record("applyLighting " + std::to_string(lighting)); }
    bool setDirectionalLight(GLightHandle&, int32_t index, float, float, const Point3<float>&,
                             const Point3<float>& direction) override
    {
        sentLights.push_back(SentLight{index, direction, {}, 0.0f, 0.0f});
        return record("setDirectionalLight", true);
    }
    bool setPointLight(GLightHandle&, int32_t index, float, float, const Point3<float>&,
                       const Point3<float>& location, const Point3<float>&, int32_t,
                       const Point3<float>& attenuation, float beamWidth, float cutOffAngle) override
    {
        sentLights.push_back(SentLight{index, location, attenuation, beamWidth, cutOffAngle});
        return record("setPointLight", index < maxLights);
    }
    bool enableLight(int32_t, GLightHandle&) override { return record("enableLight", true); }
    bool disableLight(int32_t) override { return record("disableLight", true); }
    void disableLightsAbove(int32_t index) override { highestLight = index; }
    bool isLightOn(int32_t index) const override
    {
        return index >= 0 && index < 32 && (lightsOn >> index & 1u) != 0;
    }
    void switchLight(int32_t index, bool on) override { switchedLights.emplace_back(index, on); }
    void applyFog() override { record("applyFog " + std::to_string(fog)); }
    // What the last fog record held.
    struct SentFog {
        std::wstring type;
        Point3<float> color{};
        float start = 0.0f;
        float end = 0.0f;
        float density = 0.0f;
        bool radial = false;
    };
    SentFog sentFog;
    bool setFog(const wchar_t* type, bool, const Point3<float>& color, float start, float end, float density,
                bool radial) override
    {
        sentFog = SentFog{type != nullptr ? type : L"", color, start, end, density, radial};
        return record("setFog record", true);
    }
    void disableAllLights() override { record("disableAllLights"); }
    void purgeLights() override { record("purgeLights"); }
    void releaseLight(GLightHandle*) override { record("releaseLight"); }
    // Like the OpenGL back end, both material calls leave the shown colour as the current colour.
    bool setMaterialColor(GMaterialHandle* material, const Point4<float>& color) override
    {
        materialDefined = materialDefined || material != nullptr;
        currentColor = {color.x, color.y, color.z, color.w * globalAlphaFactor};
        return record("setMaterialColor", true);
    }
    bool setMaterial(GMaterialHandle&, const Point3<float>&, const Point3<float>& diffuse, const Point3<float>&,
                     const Point3<float>&, float alpha, float shininess, bool diffuseWhite) override
    {
        const float a = alpha * globalAlphaFactor;
        currentColor = diffuseWhite ? Point4<float>{1.0f, 1.0f, 1.0f, a} : Point4<float>{diffuse.x, diffuse.y, diffuse.z, a};
        lastShininess = shininess;
        return record("setMaterial", true);
    }
    // The specular power of the last lit material.
    float lastShininess = -1.0f;
    // A material defined through setMaterialColor is reused when keepsMaterials is set.
    bool applyMaterial(GMaterialHandle&, bool) override { return keepsMaterials && materialDefined; }
    bool applyMaterialObject(GMaterialHandle&) override { return false; }
    bool applyCurrentMaterial() override { return record("applyCurrentMaterial", true); }
    void applyColorMaterial() override { record("applyColorMaterial"); }
    void applySpecular() override { record("applySpecular"); }
    void applyLastPixel() override { record("applyLastPixel"); }
    void resetMaterials() override { record("resetMaterials"); }
    void applyTextureEnvironment() override { record("applyTextureEnvironment"); }
    void setTextureFactor(const Point3<float>& color, float alpha) override
    {
        textureFactor = {color.x, color.y, color.z, alpha};
    }
    void setTextureStageState(int32_t unit, int32_t state, uint32_t value) override
    {
        record("setTextureStageState " + std::to_string(unit) + " " + std::to_string(state) + " " +
               std::to_string(value));
    }
    // Device generation of texture coordinates, offered when generatesTexCoords is set; every call recorded.
    bool generatesTexCoords = false;
    bool generatesReflectionMaps = false;
    bool canGenerateTexCoords() override { return generatesTexCoords; }
    bool canGenerateReflectionMaps() override { return generatesReflectionMaps; }
    void applyTexGen(int32_t unit, uint32_t mask, int32_t mode, const float*) override
    {
        record("setTexGen " + std::to_string(unit) + " " + std::to_string(mask) + " " + std::to_string(mode));
    }
    // The intent-level operations answer as OpenGL does while kindAnswer is 2. Otherwise generation
    // records its request and answers generateAnswer.
    int32_t generateAnswer = 0;
    int32_t generateTexCoords(int32_t unit, std::wstring_view mode, const float* params, int32_t count,
                              bool extended) override
    {
        if (kindAnswer == 2)
            return ggl::generateTexCoords(*this, unit, mode, params, count, extended);
        record("generateTexCoords " + std::to_string(unit) + " " + std::string(mode.begin(), mode.end()) + " " +
               std::to_string(count));
        return generateAnswer;
    }
    bool stopTexCoordGeneration(int32_t unit) override
    {
        if (kindAnswer == 2) {
            ggl::stopTexCoordGeneration(*this, unit);
            return true;
        }
        record("stopTexCoordGeneration " + std::to_string(unit));
        return true;
    }
    bool runsShaderLanguage(std::wstring_view language) override
    {
        return (kindAnswer == 2 && (language == L"GLSL" || language == L"CG")) ||
               (kindAnswer == 6 && (language == L"FX" || language == L"HLSL"));
    }
    int32_t devicePixelFormat(int32_t format) override
    {
        return kindAnswer == 2 && (format == 60 || format == 64) ? 200 : format;
    }
    bool vertexColorsChangeMaterial() override { return kindAnswer == 2; }
    bool linesNeedVertexColors() override { return kindAnswer == 6; }
    bool splitsIndexedShells() override { return kindAnswer == 2; }
    bool renderTargetsTopDown() override { return kindAnswer == 6; }
    bool projectsToGLClipSpace() override { return kindAnswer == 2; }
    bool clipsLayerViewports() override { return kindAnswer != 2; }
    // What readTextureRgb answers: these pixels (width x height x 3) when not empty.
    std::vector<uint8_t> textureRgb;
    int32_t textureRgbWidth = 0;
    bool readTextureRgb(GTextureHandle&, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) override
    {
        if (textureRgb.empty() || textureRgbWidth <= 0)
            return false;
        pixels = textureRgb;
        width = textureRgbWidth;
        height = static_cast<int32_t>(textureRgb.size() / 3) / textureRgbWidth;
        return true;
    }
    void resetTextureStage() override { record("resetTextureStage"); }
    // Each stage record sent, with the unit and (-2 for setTextureStage) the fallback mode.
    struct SentStage {
        int32_t unit = 0;
        int32_t mode = -2;
        GTextureStageRecord stage;
    };
    std::vector<SentStage> sentStages;
    void setTextureStage(const GTextureStageRecord& stage) override
    {
        sentStages.push_back({textureUnit, -2, stage});
        record("setTextureStage");
    }
    void setTextureStageMode(int32_t mode, const GTextureStageRecord& stage) override
    {
        sentStages.push_back({textureUnit, mode, stage});
        record("setTextureStageMode");
    }
    bool createTexture(GTextureHandle&, GImageBuffer*, uint32_t, int32_t) override { return false; }
    bool createTextureFromData(GTextureHandle&, int32_t, int32_t, int32_t, int32_t, const void*, uint32_t,
                               int32_t) override
    {
        return false;
    }
    bool loadTexture(GTextureHandle&, const wchar_t*, const wchar_t*, int32_t, int32_t, GImageBuffer*, uint32_t,
                     int32_t) override
    {
        return false;
    }
    bool createTextureFromRecord(const GTextureDescription&) override { return false; }
    bool findTexture(GTextureHandle&, const wchar_t*, int32_t) override { return false; }
    bool checkTexture(GTextureHandle&) override { return false; }
    bool textureFromSurface(GTextureHandle&, GDeviceSurface*, int32_t, int32_t, int32_t, int32_t, uint32_t) override
    {
        return false;
    }
    bool bindTexture(GTextureHandle&) override { return record("bindTexture", true); }
    void applyTexturing() override
    {
        record("applyTexturing " + std::to_string(textureUnit) + " " + std::to_string(unitTexturing[unitIndex()]));
    }
    void setTextureWrap(bool, bool) override { record("setTextureWrap"); }
    void unbindTexture() override { record("unbindTexture"); }
    void setTextureFilter(bool, bool, float) override { record("setTextureFilter"); }
    void getTextureFilter(bool& linear, bool& mipmap, float& anisotropy) override
    {
        linear = false;
        mipmap = false;
        anisotropy = 1.0f;
    }
    void applyLodBias() override { record("applyLodBias"); }
    int32_t pixelFormatInfo(int32_t, GPixelFormatDescription&) override { return -1; }
    int32_t releaseAllTextures(bool) override { return record("releaseAllTextures", 0); }
    bool releaseSomeTextures(int32_t) override { return false; }
    bool releaseOldTextures(int32_t, int32_t) override { return false; }
    bool releaseOversizedTextures(int32_t count) override
    {
        record("releaseOversizedTextures " + std::to_string(count) + " limit " +
               std::to_string(textureCaps.limitWidth) + "x" + std::to_string(textureCaps.limitHeight));
        return next(oversizedAnswers);
    }
    void largestTextureSize(int32_t& width, int32_t& height, int32_t& count) override
    {
        width = largestWidth;
        height = largestHeight;
        count = largestWidth > 0 ? 1 : 0;
    }
    int32_t deleteAllTextures() override { return 0; }
    int32_t clearBoundTextures() override { return 0; }
    bool purgeTextures() override
    {
        record("purgeTextures");
        return next(purgeAnswers);
    }
    GTextureHandle& boundTexture(GTextureHandle& handle, int32_t) override { return handle; }
    void releaseForReset() override { record("releaseForReset"); }
    void onDeviceLost(int32_t) override { record("onDeviceLost"); }
    void attachDevice(void*) override { record("attachDevice"); }
    void setPolygonOffset(float factor, float units) override
    {
        record("setPolygonOffset " + std::to_string(factor) + " " + std::to_string(units));
    }
    void enablePolygonOffsetFill(bool on) override { record("enablePolygonOffsetFill " + std::to_string(on)); }
    void enablePolygonOffsetLine(bool on) override { record("enablePolygonOffsetLine " + std::to_string(on)); }
    void applyBlending() override { record("applyBlending " + std::to_string(blending)); }
    void applyAlphaTest() override { record("applyAlphaTest " + std::to_string(alphaTest)); }
    void setBlendFunc(int32_t source, int32_t destination) override
    {
        blendSource = source;
        blendDestination = destination;
    }
    void setBlendFuncSeparate(int32_t, int32_t, int32_t, int32_t) override { record("setBlendFuncSeparate"); }
    void setBlendOp(int32_t operation) override { blendOp = operation; }
    void setBlendColor(const Point4<float>& color) override { blendColor = color; }
    void setTextureUnit(int32_t unit) override { textureUnit = unit; }
    void setTextureUnitsInUse(int32_t count) override { textureUnitsInUse = count; }
    // What createRenderTarget answers, and the targets set and restored.
    int32_t renderTargetAnswer = -1;
    int32_t renderTargetsSet = 0;
    int32_t renderTargetsRestored = 0;
    // Each description asked for; on success the handle gets renderTargetTexture when one is set.
    std::vector<GRenderTargetDescription> targetDescriptions;
    GTexture* renderTargetTexture = nullptr;
    int32_t setRenderTargetsAnswer = -1;
    int32_t ownDepthFormatAnswer = 0;
    int32_t ownDepthFormat(bool) const override { return ownDepthFormatAnswer; }
    int32_t createRenderTarget(const GRenderTargetDescription& description) override
    {
        targetDescriptions.push_back(description);
        if (renderTargetAnswer > 0 && renderTargetTexture != nullptr && description.handle != nullptr)
            description.handle->assign(renderTargetTexture);
        return renderTargetAnswer;
    }
    bool createRenderTargetTexture(GTextureHandle&, int32_t, int32_t, uint32_t) override { return false; }
    bool createCubeTexture(GTextureHandle&, int32_t, int32_t, uint32_t) override { return false; }
    int32_t createBlurTarget(GTextureHandle& target, int32_t width, int32_t height, int32_t colorFormat,
                             int32_t depthFormat) override
    {
        if (kindAnswer != 2 && kindAnswer != 6)
            return -1;
        GRenderTargetDescription description;
        description.handle = &target;
        description.kind = kindAnswer == 2 ? 3 : 2;
        description.colorFormat = colorFormat;
        description.depthFormat = depthFormat;
        description.width = width;
        description.height = height;
        return createRenderTarget(description);
    }
    int32_t copyTexture(GTextureHandle&, GTextureHandle&, int32_t, int32_t, int32_t, int32_t) override { return -1; }
    // The first target of each set, in order.
    std::vector<GTextureHandle*> targetsSet;
    int32_t setRenderTargets(GRenderTargets& targets) override
    {
        ++renderTargetsSet;
        targetsSet.push_back(targets.target);
        return setRenderTargetsAnswer;
    }
    int32_t restoreRenderTargets(GRenderTargets&) override
    {
        ++renderTargetsRestored;
        return -1;
    }
    // What newTexture hands out (null: it fails) and the effect the next loadEffect answers, with the files
    // asked for and the effects registered.
    GTexture* newTextureObject = nullptr;
    std::unique_ptr<GEffect> effectToLoad;
    std::vector<std::wstring> effectFiles;
    std::vector<GEffect*> registeredEffects;
    bool newTexture(GTextureHandle& handle) override
    {
        handle.assign(newTextureObject);
        return newTextureObject != nullptr;
    }
    std::unique_ptr<GEffect> loadEffect(const wchar_t* fileName, GReporter*) override
    {
        effectFiles.emplace_back(fileName != nullptr ? fileName : L"");
        return std::move(effectToLoad);
    }
    void registerEffect(GEffect& effect) override { registeredEffects.push_back(&effect); }
    void unregisterEffect(GEffect& effect) override { std::erase(registeredEffects, &effect); }
    void setLineStipple(int32_t pattern, int32_t factor) override
    {
        lineStipplePattern = pattern;
        lineStippleFactor = factor;
    }
    void* device() override { return recordedDevice; }
    int32_t kind() override { return kindAnswer; }
    // 2 is OpenGL; 6 stands in for Direct3D 9.
    int32_t kindAnswer = 2;
    int32_t beginScene() override { return record("beginScene", 0); }
    int32_t endScene() override { return record("endScene", 0); }
    GRenderer2D* renderer2D() override { return nullptr; }
    int32_t drawPolygon(int32_t, int32_t count, const Point3<float>* points, const Point3<float>*,
                        const Point3<float>*, int32_t, const Point3<float>* const*, const int32_t*, int32_t,
                        const Point3<float>*) override
    {
        return count < 3 || points == nullptr ? -1 : record("drawPolygon", 0);
    }
    bool drawLine(const Point3<float>&, const Point3<float>&) override { return record("drawLine", true); }
    bool drawLineLoop(const float*) override { return record("drawLineLoop", true); }
    bool drawTexturedRect(float, float, float, float, float, float, float, float, float) override
    {
        culledTexturedRects += cullFaces ? 1 : 0;
        return record("drawTexturedRect", true);
    }
    int32_t drawArrays(GFvfVertexArray&, int32_t, int32_t, int32_t) override { return record("drawArrays", 0); }
    int32_t drawIndexed(GFvfVertexArray&, int32_t, int32_t, const int32_t*) override
    {
        return record("drawIndexed", 0);
    }

    // The depth bias values of the Direct3D 9 path.
    void setDepthBiasRaw(float bias, float slopeScaledBias) override
    {
        record("setDepthBiasRaw " + std::to_string(bias) + " " + std::to_string(slopeScaledBias));
    }
    // What createLinkedProgram answers, and how many shader objects it was given.
    GShader* linkedProgram = nullptr;
    GShaderParameters* linkedParameters = nullptr;
    std::vector<int32_t> linkedStageCounts;
    GShader* createLinkedProgram(GShader* const*, int32_t count, const wchar_t*, GReporter*) override
    {
        linkedStageCounts.push_back(count);
        return linkedProgram;
    }
    bool useLinkedProgram(GShader* program) override { return record("useProgram", program != nullptr); }
    // The GLSL sources compiled, by stage ("vertex", "fragment"); no shader object is made.
    std::vector<std::pair<std::wstring, std::wstring>> compiledSources;
    GShader* createVertexShader(const wchar_t* source, const wchar_t*, GReporter*) override
    {
        compiledSources.emplace_back(L"vertex", source != nullptr ? source : L"");
        return nullptr;
    }
    GShader* createFragmentShader(const wchar_t* source, const wchar_t*, GReporter*) override
    {
        compiledSources.emplace_back(L"fragment", source != nullptr ? source : L"");
        return nullptr;
    }
    GShaderParameters* programParameters(GShader* program) override
    {
        return program != nullptr ? linkedParameters : nullptr;
    }

    using GRenderState::unitIndex;

protected:
    void applyAlphaFunc() override { record("applyAlphaFunc " + std::to_string(alphaFunc)); }
    void applyAlphaReference() override { record("applyAlphaReference " + std::to_string(alphaReferenceByte)); }

private:
    void record(std::string call) { calls.push_back(std::move(call)); }
    template <class T>
    T record(std::string call, T answer)
    {
        calls.push_back(std::move(call));
        return answer;
    }
    static bool next(std::vector<bool>& answers)
    {
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    static std::string rect(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
               std::to_string(height);
    }
};
