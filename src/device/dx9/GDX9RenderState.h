#pragma once
// The Direct3D 9 render state: turns the render state's operations into device calls. This holds its
// construction, the binding to its device, the capabilities it reads and the texture-format table.

#include "device/dx9/GDX9Device.h"
#include "device/dx9/GDX9Material.h"
#include "platform/com/ComRef.h"
#include "platform/d3d9/D3D9.h"
#include "traversal/GRenderState.h"
#include "traversal/GTextureOptions.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class GDX9FragmentShader;
class GDX9FXShader;
class GglShaderProgram;
class GOpenGLCalls;
class GDX9Light;
class GDX9RenderTargets;
class GDX9Texture;
class GDX9TiledTexture;
class GDX9VertexBuffer;
class GDX9VertexShader;
class GImageBuffer;

class GDX9RenderState : public GRenderState, public GEffectStates, public GDeviceTextures {
public:
    using GRenderState::setFog;

    static constexpr int32_t kStages = 32;
    static constexpr int32_t kStageStates = 33;
    static constexpr int32_t kSamplerStates = 14;
    // Units whose texture matrix reaches the device.
    static constexpr int32_t kMatrixUnits = 8;
    // Entries of the texture-format table; 0 where the device lacks the format.
    enum FormatEntry : int32_t {
        kPalette, kSpare, kBestRgb, kX8R8G8B8, kR8G8B8, kRgb16, kBestRgba, kA8R8G8B8, kA1R5G5B5, kAlpha1,
        kA4R4G4B4, kL8, kA8L8, kA8, kFormatEntries
    };

    GDX9RenderState();
    ~GDX9RenderState() override;

    // Takes the device's interfaces; the device stays its owner's.
    void bindDevice(GDX9Device* device);
    // The device's off-screen targets draw with this state; they are emptied before it goes.
    void setOffscreenTargets(std::shared_ptr<GDX9RenderTargets> targets);
    // The bounds of the device's shader compiles; null without a device.
    D3DXCompileBounds* compileBounds() const { return device_ != nullptr ? &device_->compileBounds() : nullptr; }
    // Reads the device's capabilities into the held state; false when the device gave none.
    bool readCaps();
    // The format for an image of kind (5 cube, 6 volume, else 2D) and format code, checked with usage.
    D3DFORMAT chooseTextureFormat(int32_t imageKind, int32_t code, uint32_t usage) const;
    // The format for a DirectDraw-style description when the device takes it as a texture, else the best
    // RGB entry, else the palette entry; chosen receives the description of the format answered.
    D3DFORMAT textureFormatFor(const DDPIXELFORMAT& pixelFormat, DDPIXELFORMAT& chosen) const;
    // Reports a failed call with its place through the device's reporter; without a device it is traced to
    // the owner's reporter when that is verbose. Answers result.
    HRESULT reportD3DError(const wchar_t* message, HRESULT result, const char* file, int32_t line) const;
    void setTraceReporter(GReporter* reporter) { traceReporter_ = reporter; }

    D3DFORMAT textureFormat(FormatEntry entry) const { return textureFormats_[entry]; }
    GTextureOptions* getTextureOptions() override { return &textureOptions_; }
    const D3DCAPS9& caps() const { return caps_; }
    IDirect3DDevice9* d3dDevice() const { return d3dDevice_; }
    bool attachMoviePlayer(DSPlayerTex& player) override;

    int32_t availableTextureMemory() override;
    bool initCapabilities() override;
    int32_t releaseDeviceObjects() override;
    void restoreState() override;
    void applyFrameState() override;
    void purgeResources() override;
    void finish() override;
    int32_t loadEntryPoints() override;
    void releaseSceneResources() override;
    void setCulling(bool cull, bool clockwise) override;
    void applyDepthTest() override;
    void applyDepthWrite() override;
    void setDepthFunc(int32_t func) override;
    void setClipPlaneMask(uint32_t mask) override;
    bool setCamera(const GCamera& camera, int32_t mode) override;
    void applyTwoSidedLighting() override;
    void applyLocalViewer() override;
    void resetViewport() override;
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void applyViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void getViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override;
    void applyClipping() override;
    bool hasDeviceWork() override;
    void setLineSmooth(bool on) override;
    void applyFillMode() override;
    void applyDither() override;
    void setDrawBuffer(int32_t code) override;
    int32_t setDrawBufferMode(int32_t mode) override;
    int32_t present() override;
    int32_t copyToFront() override;
    int32_t clear(bool color, bool depth, bool stencil, bool accumulation) override;
    void setColorWriteMask(uint32_t mask) override;
    void setAmbient(const Point4<float>& color) override;
    void applyNormalize() override;
    void applyShadeModel() override;
    void applyLighting() override;
    bool setDirectionalLight(GLightHandle& light, int32_t index, float ambientIntensity, float intensity, const Point3<float>& color, const Point3<float>& direction) override;
    bool setPointLight(GLightHandle& light, int32_t index, float ambientIntensity, float intensity, const Point3<float>& color, const Point3<float>& location, const Point3<float>& direction, int32_t unused, const Point3<float>& attenuation, float beamWidth, float cutOffAngle) override;
    bool enableLight(int32_t index, GLightHandle& light) override;
    bool disableLight(int32_t index) override;
    void disableLightsAbove(int32_t index) override;
    bool isLightOn(int32_t index) const override;
    void switchLight(int32_t index, bool on) override;
    void applyFog() override;
    bool setFog(const wchar_t* typeName, bool useClearColor, const Point3<float>& color, float start, float end, float density, bool rangeBased) override;
    void disableAllLights() override;
    void purgeLights() override;
    void releaseLight(GLightHandle* light) override;
    bool setMaterialColor(GMaterialHandle* material, const Point4<float>& color) override;
    bool setMaterial(GMaterialHandle& material, const Point3<float>& ambient, const Point3<float>& diffuse, const Point3<float>& specular, const Point3<float>& emissive, float alpha, float shininess, bool diffuseWhite) override;
    bool applyMaterial(GMaterialHandle& material, bool flag) override;
    bool applyMaterialObject(GMaterialHandle& material) override;
    bool applyCurrentMaterial() override;
    void applyColorMaterial() override;
    void applySpecular() override;
    void applyLastPixel() override;
    void resetMaterials() override;
    void applyTextureEnvironment() override;
    void setTextureFactor(const Point3<float>& color, float alpha) override;
    void applyTextureParams(GTextureHandle& handle, const GTextureParams& params) override;
    // Stage 0 and 1 operations as they were before applyAttributeColorAsFactor.
    struct FactorColorSave {
        uint64_t stages[2][6] = {};
        uint32_t factor = 0;
    };
    // Primitives draw in color (packed A8R8G8B8) whatever their records hold: stage 0 selects the texture
    // factor, later stages are off. Answers what restoreAfterColorFactor puts back.
    FactorColorSave applyAttributeColorAsFactor(uint32_t color);
    void restoreAfterColorFactor(const FactorColorSave& saved);
    void setTextureStageState(int32_t unit, int32_t state, uint32_t value) override;
    void resetTextureStage() override;
    void setTextureStage(const GTextureStageRecord& stage) override;
    void setTextureStageMode(int32_t mode, const GTextureStageRecord& stage) override;
    bool createTexture(GTextureHandle& handle, GImageBuffer* image, uint32_t flags, int32_t unused) override;
    bool createTextureFromData(GTextureHandle& handle, int32_t width, int32_t height, int32_t format, int32_t unused, const void* pixels, uint32_t flags, int32_t unused2) override;
    bool loadTexture(GTextureHandle& handle, const wchar_t* fileName, const wchar_t* cacheName, int32_t option, int32_t option2, GImageBuffer* image, uint32_t flags, int32_t key) override;
    bool createTextureFromRecord(const GTextureDescription& description) override;
    bool findTexture(GTextureHandle& handle, const wchar_t* name, int32_t key) override;
    bool checkTexture(GTextureHandle& handle) override;
    bool textureFromSurface(GTextureHandle& handle, GDeviceSurface* surface, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) override;
    bool bindTexture(GTextureHandle& handle) override;
    bool readTextureLevel0(GTextureHandle& handle, std::vector<uint32_t>& argb, int32_t& width, int32_t& height, int32_t& format) override;
    // Window pixels: depth read from a lockable depth surface (D32F_LOCKABLE, bound as a depth target), and
    // pictures and stencil patterns drawn as pre-transformed quads (GDX9RenderStateWindowPixels.cpp). The
    // window's depth may have no stencil (D24X8): a pattern goes into a D24S8 depth target.
    bool readDepth(int32_t x, int32_t y, int32_t width, int32_t height, float* depths) override;
    int32_t ownDepthFormat(bool readable) const override;
    bool drawStencilPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t alignment,
                           const uint8_t* values) override;
    bool drawLuminancePixels(int32_t x, int32_t y, int32_t width, int32_t height, const float* values) override;
    int32_t createDCTexture(GTextureHandle& handle, int32_t format, int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight, bool wantAlpha, uint32_t flags) override;
    int32_t createTextureFromDib(GTextureHandle& handle, int32_t width, int32_t height, const void* pixels, bool fullColorFormat) override;
    void applyTexturing() override;
    void setTextureWrap(bool repeatS, bool repeatT) override;
    void unbindTexture() override;
    void setTextureFilter(bool linear, bool mipmap, float anisotropy) override;
    void getTextureFilter(bool& linear, bool& mipmap, float& anisotropy) override;
    void applyLodBias() override;
    int32_t pixelFormatInfo(int32_t format, GPixelFormatDescription& description) override;
    void fitTextureSize(int32_t& width, int32_t& height, int32_t threshold) override;
    // The device's own largest texture, 0 by 0 before its capabilities are read.
    void maxTextureSize(int32_t& width, int32_t& height) override;
    int32_t chooseSurfacePixelFormat(const DDPIXELFORMAT& wanted, DDPIXELFORMAT& chosen) override;
    int32_t releaseAllTextures(bool reload) override;
    bool releaseSomeTextures(int32_t count) override;
    bool releaseOldTextures(int32_t age, int32_t count) override;
    bool releaseOversizedTextures(int32_t count) override;
    void largestTextureSize(int32_t& width, int32_t& height, int32_t& count) override;
    int32_t deleteAllTextures() override;
    int32_t clearBoundTextures() override;
    bool purgeTextures() override;
    GTextureHandle& boundTexture(GTextureHandle& handle, int32_t unit) override;
    void releaseForReset() override;
    std::unique_ptr<GEffect> loadEffect(const wchar_t* fileName, GReporter* reporter) override;
    void registerEffect(GEffect& effect) override;
    void unregisterEffect(GEffect& effect) override;
    bool canQueryOcclusion() const override;
    bool beginQuery(bool suppressWrites) override;
    bool endQuery(int32_t& samples, bool restoreWrites) override;
    // The occlusion queries issued and those that found no sample.
    int32_t queriesIssued() const { return occlusion_.issued; }
    int32_t queriesHidden() const { return occlusion_.hidden; }
    void onDeviceLost(int32_t unused) override;
    void attachDevice(void* device) override;
    void applyBlending() override;
    void applyAlphaTest() override;
    void setBlendFunc(int32_t source, int32_t destination) override;
    void setBlendFuncSeparate(int32_t source, int32_t destination, int32_t alphaSource, int32_t alphaDestination) override;
    void setBlendOp(int32_t operation) override;
    void setBlendColor(const Point4<float>& color) override;
    void setTextureUnit(int32_t unit) override;
    void setTextureUnitsInUse(int32_t count) override;
    int32_t createRenderTarget(const GRenderTargetDescription& description) override;
    int32_t createBlurTarget(GTextureHandle& target, int32_t width, int32_t height, int32_t colorFormat,
                             int32_t depthFormat) override;
    bool createRenderTargetTexture(GTextureHandle& handle, int32_t width, int32_t height, uint32_t flags) override;
    bool createCubeTexture(GTextureHandle& handle, int32_t deviceFormat, int32_t edge, uint32_t flags) override;
    int32_t copyTexture(GTextureHandle& source, GTextureHandle& destination, int32_t face, int32_t level, int32_t x, int32_t y) override;
    int32_t setRenderTargets(GRenderTargets& targets) override;
    int32_t restoreRenderTargets(GRenderTargets& targets) override;
    int32_t renderTargetLimit() override { return maxRenderTargets; }
    void beginLightCollection() override;
    void endLightCollection() override;
    std::span<const GShaderLight> collectedLights() const override { return collectedLights_; }
    bool selectEffectTechnique(GShader* effect, const wchar_t* technique, GReporter* reporter) override;
    const wchar_t* effectBaseTechnique(GShader* effect) override;
    int32_t beginEffect(GShader* effect) override;
    bool beginEffectPass(GShader* effect, int32_t pass) override;
    void endEffectPass(GShader* effect) override;
    void endEffect(GShader* effect) override;
    void setLineStipple(int32_t pattern, int32_t factor) override;
    void* device() override;
    int32_t kind() override;
    int32_t beginScene() override;
    int32_t endScene() override;
    GRenderer2D* renderer2D() override;
    int32_t drawPolygon(int32_t unused, int32_t count, const Point3<float>* points, const Point3<float>* normals, const Point3<float>* colors, int32_t texCoordSets, const Point3<float>* const* texCoords, const int32_t* indices, int32_t indexCount, const Point3<float>* defaultNormal) override;
    bool drawLine(const Point3<float>& from, const Point3<float>& to) override;
    bool drawLineLoop(const float* points) override;
    bool drawTexturedRect(float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1, float v1) override;
    int32_t drawArrays(GFvfVertexArray& vertices, int32_t type, int32_t primitives, int32_t first) override;
    int32_t drawIndexed(GFvfVertexArray& vertices, int32_t type, int32_t count, const int32_t* indices) override;
    QuadBatchPath quadBatchPath() const override { return QuadBatchPath::kDynamicBuffers; }
    bool createDynamicBuffer(GVertexBuffer*& buffer, int32_t vertexCount, std::span<const uint16_t> indices) override;
    bool fillDynamicBuffer(GVertexBuffer& buffer, const void* records, int32_t bytes) override;
    int32_t drawIndexedBuffer(GVertexBuffer& buffer, int32_t vertexCount, int32_t triangles) override;
    int32_t drawShell(GGeometryTraversal& traversal, GShellDrawData& shell) override;
    std::unique_ptr<GInstanceBuffers> createInstanceBuffers() override;
    int32_t drawShellInstances(GGeometryTraversal& traversal, GShellDrawData& shell, GInstanceDraw& draw) override;
    void applyAlphaFunc() override;
    void applyAlphaReference() override;

    // Shaders and effects. Each list holds one reference per entry; a current effect runs with no program
    // bound.
    void addShader(GShader* shader);
    void addEffect(GDX9FXShader* effect);
    // The compiled effect of that file name; null when none.
    GDX9FXShader* findEffect(const wchar_t* name) const;
    void setCurrentEffect(GDX9FXShader* effect);
    void clearCurrentEffect() override;
    void lightEffectAt(const Point3<float>& point) override;
    void endLightEffect() override;
    GShader* currentEffectShader() const override;
    void restoreCurrentEffect(GShader* effect) override;
    // The lit light lightEffectAt hands over for point; null for none.
    const GDX9Light* nearestLight(const Point3<float>& point) const;
    GShader* compileHlslProgram(bool pixel, int32_t languageCode, const wchar_t* fileName, const char* text,
                                uint32_t length, const GShaderParameterSemantic* mapper, GReporter* reporter) override;
    GShader* compileEffect(const wchar_t* fileName, const char* text, uint32_t length,
                           const GShaderParameterSemantic* mapper, GReporter* reporter, bool debug) override;
    bool useHlslProgram(GShader* program, GSetStateParameter& setter) override;
    int32_t useEffect(GShader* effect, const wchar_t* technique, GSetStateParameter& setter,
                      GReporter* reporter) override;
    uint32_t effectGeneration(const GShader* effect) const override;
    GShaderParameters* programParameters(GShader* program) override;
    // HLSL and effects always; GLSL where the layer's GL underneath links programs.
    bool runsShaderLanguage(std::wstring_view language) override;
    // GLSL programs, built on the layer's GL context and drawn in place of the fixed-function stages.
    GShader* createVertexShader(const wchar_t* source, const wchar_t* name, GReporter* reporter) override;
    GShader* createFragmentShader(const wchar_t* source, const wchar_t* name, GReporter* reporter) override;
    GShader* createLinkedProgram(GShader* const* shaders, int32_t count, const wchar_t* name,
                                 GReporter* reporter) override;
    bool useLinkedProgram(GShader* program) override;
    bool programDeclaresTransparent(GShader* program) override;
    // draw once, or once in each pass of the current effect when one runs; draw's last answer.
    int32_t drawThroughEffect(const std::function<int32_t()>& draw);
    GDX9FXShader* currentEffect() const { return currentEffect_; }
    // Binds the program (null unbinds) unless it is bound already; false without a device.
    bool useVertexShader(GDX9VertexShader* shader);
    bool usePixelShader(GDX9FragmentShader* shader);
    // Deletes the shaders and effects that only the lists still hold.
    void purgeShaders();
    // While an override program is installed, unbinding or binding another vertex program keeps it bound.
    void unbindShaders() override;
    void clearShaders() override;
    GEffectStates& effects() override { return *this; }
    GDeviceTextures& deviceTextures() override { return *this; }
    bool setOverrideProgram(GShader* program) override;
    GDX9VertexShader* overrideProgram() const { return overrideProgram_; }
    void unbindVertexShader() override;
    GShader* currentVertexShader() override { return boundVertexShader_; }
    void unbindPixelShader() override;
    GShader* currentPixelShader() override { return boundPixelShader_; }

    // Further operations of the interface this back end sends to its device.
    int32_t setAttributeValue(int32_t id, const float* value) override;
    int32_t setAttribute(int32_t id, int32_t value) override;
    bool getAttributeValue(int32_t id, float* value) override;
    bool getAttribute(int32_t id, int32_t& value) override;
    void setClearColor(const Point4<float>& color) override;
    void applyStencilTest() override;
    void setStencilFunc(int32_t func, int32_t reference, uint32_t readMask) override;
    void setStencilOp(int32_t fail, int32_t depthFail, int32_t pass) override;
    void setClearStencil(int32_t value) override;
    void setStencilWriteMask(uint32_t mask) override;
    void applyStencilState() override;
    void setClipPlane(int32_t index, const Plane& plane) override;
    void loadIdentityWorld() override;
    void setWorldMatrix(const Matrix& matrix) override;
    void setViewMatrix(const Matrix& matrix) override;
    void setProjectionMatrix(const Matrix& matrix) override;
    void applyScissorTest() override;
    void setScissorRect(const GRenderRect& rect) override;
    void setColor(float r, float g, float b, float alpha) override;
    void setLightingAllowed(bool on) override;
    void applyDepthBias() override;
    void setDepthBiasRaw(float bias, float slopeScaledBias) override;
    // Depth is offset through the bias pair alone (setDepthBiasRaw, biasShadows): no polygon offset.
    void setPolygonOffset(float /*factor*/, float /*units*/) override {}
    void enablePolygonOffsetFill(bool /*on*/) override {}
    void enablePolygonOffsetLine(bool /*on*/) override {}
    // Textures read back as A8R8G8B8 (readTextureLevel0); OpenGL's device names mean nothing here.
    bool readTextureRgb(GTextureHandle& /*handle*/, std::vector<uint8_t>& /*pixels*/, int32_t& /*width*/,
                        int32_t& /*height*/) override
    {
        return false;
    }
    bool adoptDeviceTexture(GTextureHandle& /*handle*/, uint32_t /*name*/, uint32_t /*flags*/) override
    {
        return false;
    }
    // The float bias kShadowDepthBias with slope 0; restoring sets both to 0.
    void biasShadows() override;
    void restoreShadowBias(int32_t savedBias) override;
    static constexpr float kShadowDepthBias = -0.0001f;
    void setTextureMatrix(const Matrix& matrix, int32_t serial) override;
    void resetTextureMatrix() override;
    int32_t textureUnitCount() const override;
    const GCodeName* textureOperationNames() override;
    const GCodeName* textureArgumentNames() override;
    bool canGenerateTexCoords() override { return true; }
    bool canGenerateReflectionMaps() override { return true; }
    int32_t generateTexCoords(int32_t unit, std::wstring_view mode, const float* params, int32_t count,
                              bool extended) override;
    bool stopTexCoordGeneration(int32_t unit) override;
    // The unit's texture-coordinate index mode (0: the shell's own set).
    void setTexCoordGen(int32_t unit, uint32_t indexMode);
    bool linesNeedVertexColors() override { return true; }
    bool renderTargetsTopDown() override { return true; }
    bool vertexColorsChangeMaterial() override { return false; }
    bool splitsIndexedShells() override { return false; }
    bool projectsToGLClipSpace() override { return false; }
    bool clipsLayerViewports() override { return true; }
    int32_t devicePixelFormat(int32_t format) override { return format; }
    // Direct3D 9 draws points unsmoothed.
    void setPointSmooth(bool /*on*/) override {}
    bool lineSmooth() override { return lineSmoothing; }
    void setCullEnabled(bool cull) override { setCulling(cull, frontClockwise); }
    void setRenderMode(int32_t mode) override;
    void setLineWidth(float width) override;

    // The cached device setters: a value equal to the cached one sends nothing.
    void setRenderState(D3DRENDERSTATETYPE state, uint32_t value);
    void setCullMode(uint32_t mode);
    void setFvf(uint32_t fvf);
    void setSamplerStateAt(int32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value);
    void setSamplerState(D3DSAMPLERSTATETYPE type, uint32_t value);
    void forceSamplerState(int32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value);
    void forceTextureStageState(int32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value);
    // Sets the two-argument depth bias (both sent as given).
    void setDepthBiasPair(float bias, float slope);
    void setDeviceViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void recomputeAmbient();
    void applyFogSettings();
    void applyTextureStageDefaults();
    void applyTextureBlend();
    void invalidateMaterials();
    void purgeMaterials();
    // Makes the tiled texture the current stage's texture and binds its tile (none past the count).
    bool bindTextureTile(GDX9TiledTexture& texture, int32_t tile);
    // Forgets texture wherever a unit has it bound.
    void forgetBoundTexture(const GTexture* texture);
    // Texture objects: made into the render state's list, filled from decoded images, deleted by the purge.
    GDX9Texture* makeTexture();
    bool newTexture(GTextureHandle& handle) override;
    bool createEmptyTexture(GTextureHandle& handle, int32_t format, int32_t width, int32_t height, int32_t levels,
                            uint32_t flags, uint32_t fillArgb) override;
    std::shared_ptr<GWritableTexture> writableTexture(GTextureHandle& handle) override;
    bool setDeviceTexture(GTextureHandle& handle, IUnknown* object, bool flipped) override;
    bool createTiledTexture(GTextureHandle& handle, GImageBuffer& image, uint32_t flags, int32_t maxTileWidth,
                            int32_t maxTileHeight) override;
    int32_t textureTileLimit() override { return kTileLimit; }
    bool textureTiling(GTextureHandle& handle, GTextureTiling& tiling) override;
    bool textureTileRect(GTextureHandle& handle, int32_t tile, int32_t rect[4]) override;
    bool bindTextureTile(GTextureHandle& handle, int32_t tile) override;
    bool addFinerTextureLevel(GTextureHandle& handle, GImageBuffer& image) override;
    bool dropFinestTextureLevel(GTextureHandle& handle) override;
    // DDS files through D3DX.
    int32_t saveTargetImages(GTextureHandle& handle, const wchar_t* imageName, const wchar_t* depthName,
                             bool& depthWritten) override;
    // Tiles one image may become.
    static constexpr int32_t kTileLimit = 16;
    bool restoreTexture(GTextureHandle& handle) override;
    // The shells' vertex buffers this state made; each leaves the list when it goes.
    void addVertexBuffer(GDX9VertexBuffer* buffer) { vertexBuffers_.push_back(buffer); }
    void forgetVertexBuffer(GDX9VertexBuffer* buffer);
    int32_t vertexBufferCount() const { return static_cast<int32_t>(vertexBuffers_.size()); }
    // Fills the texture from a decoded image under the device's size, format, compression and mip-map
    // rules; false (and the texture marked failed) when it cannot.
    bool fillTextureFromImage(GDX9Texture& texture, GImageBuffer& image, uint32_t creation);
    // Fills the texture from the rectangle (the whole surface when empty or outside it) of a Direct3D 9
    // surface; false (and the texture marked failed) when it cannot.
    bool fillTextureFromSurface(GDX9Texture& texture, IDirect3DSurface9* source, int32_t x, int32_t y,
                                int32_t width, int32_t height, uint32_t flags);
    int32_t textureCount() const { return static_cast<int32_t>(textures_.size()); }
    // After the device ran out of texture memory for image: purges, lowers the best formats, evicts the
    // textures that no longer match and halves the size limit, one step at a time; true when the step made
    // room and the texture may be tried again.
    bool reduceTextureMemory(const GImageBuffer* image);
    int32_t evictMismatchedTextures();
    // Compressed textures where the size allows (the "compressedTextures" setting).
    void setTextureCompression(bool on) { compressedTextures = on; }
    // The render state's own sends of the draw attributes (the vertices ... bounding-box passes).
    bool applyPassStyle(GDrawPass pass);
    int32_t lightCount() const { return static_cast<int32_t>(activeLights_.size()); }
    GDX9Light* activeLight(int32_t index) const;
    const Matrix& viewportProjection() const { return viewportProjection_; }
    bool projectsViewport() const { return projectViewport_; }
    uint32_t ambientArgb() const { return ambientArgb_; }
    // The scene's ambient light with the enabled lights' ambient parts added, as effects take it.
    Point4<float> effectAmbient() const;
    // getMatrix as HLSL programs and effects take it: the matrices made with the projection carry the
    // half-pixel move of the projection sendTransform sends, since the layer moves their positions to
    // Direct3D's pixel centres as it does fixed-function ones; GLSL programs take getMatrix.
    const Matrix* programMatrix(int32_t kind);
    uint32_t colorArgb() const { return colorArgb_; }
    int32_t fogTypeIndex() const { return fogType_; }
    // What effects read of the state: the current material (null before one) and the fog record.
    const GDX9Material* currentMaterialObject() const { return currentMaterial_; }
    const Point4<float>& fogColor() const { return fogColor_; }
    void fogRange(float& start, float& end, float& density) const
    {
        start = fogStart_;
        end = fogEnd_;
        density = fogDensity_;
    }
    // The most primitives one draw call may take.
    int32_t maxPrimitivesPerDraw() const { return maxPrimitiveCount_; }
    // Draws primitives of a triangle or line list from the stream source and indices set, in as many calls
    // as the device's limit on primitives per call asks; the first failure's result, else D3D_OK.
    HRESULT drawIndexedInParts(D3DPRIMITIVETYPE type, uint32_t vertexCount, int32_t primitives);
    uint32_t cullMode() const { return cullModeCache_; }
    // The kind of the texture bound to unit (5 a cube map); 0 with none.
    int16_t boundTextureKind(int32_t unit) const;
    uint32_t beginCubeReflection();
    // The units that look their cube map up along the reflection while a shell draws.
    uint32_t reflectingUnits() const { return reflectingUnits_; }
    // Whether a vertex program or an effect is current: it reads the shape's coordinates, textured or not.
    bool programReadsTexCoords() const { return boundVertexShader_ != nullptr || currentEffect_ != nullptr; }
    void endCubeReflection(uint32_t units);
    // A white texture carrying the pixels' alpha (0xAARRGGBB rows): A8R8G8B8 with flag 0x1 (edges kept)
    // or 0x2, else the device's A8L8, A4R4G4B4 or 1-bit alpha format.
    bool createAlphaTexture(GTextureHandle& handle, int32_t width, int32_t height, const void* pixels,
                            uint32_t flags);
    // The shared plain surface of that size, format and pool (made anew when another is asked for), with a
    // reference for the caller.
    HRESULT getScratchSurface(int32_t width, int32_t height, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DSurface9** surface);
    // The pool of textures the device manages: D3DPOOL_MANAGED, or D3DPOOL_DEFAULT on a 9Ex device.
    D3DPOOL managedPool() const;

protected:
    // Coordinates are generated through the stages' index modes (setTexCoordGen), never through setTexGen.
    void applyTexGen(int32_t /*unit*/, uint32_t /*mask*/, int32_t /*mode*/, const float* /*planes*/) override {}

private:
    // Registered effects drop their device objects.
    void loseEffects();
    // The nearest light to the pending place into the effect's first light record.
    void handNearestLight(GDX9FXShader& effect);
    // A shape's matrices reach the programs and effect in use once its transform is loaded: they took the
    // state's matrices when applied, before the shape's own. The texture matrices follow the same way: an
    // appearance binds its program before its texture transform loads the unit's matrix.
    void writeStateMatrices(int32_t first = kMatrixWorld, int32_t end = kMatrixTexture);
    // Shaders and effects drop their device objects; with forget the lists let go of them too.
    void releaseShaders(bool forget);
    // The GL entry points of GLSL programs, loaded at the first need, with the layer's context made current;
    // false where the layer has no GL (the recording mode) or no shader objects.
    bool glslReady();
    GShader* createGlslShader(uint32_t type, const wchar_t* source, const wchar_t* name, GReporter* reporter);
    // The GLSL program goes from the layer's draws.
    void unbindGlslProgram();
    // A list entry drops its device objects (GLSL ones with the GL context current).
    void dropDeviceObjects(GShader* shader);
    bool makeOcclusionQuery();
    bool bindDeviceTexture(GTexture& texture, IDirect3DBaseTexture9* deviceTexture);
    GDX9Light* lightOf(GLightHandle& handle);
    GDX9Material* materialOf(GMaterialHandle& handle);
    void sendMaterial(GDX9Material& material);
    void fillLightColors(GDX9Light& light, float ambientIntensity, float intensity, const Point3<float>& color);
    int32_t windowWidth() const;
    int32_t windowHeight() const;
    // A width x height picture (0xAARRGGBB, rows bottom-up) drawn at window coordinates of the bound target
    // (y from the bottom) as a pre-transformed quad, with states set while it draws; every device state it
    // sets is given back after.
    bool drawWindowPicture(int32_t x, int32_t y, int32_t width, int32_t height, const std::vector<uint32_t>& argb,
                           std::span<const std::pair<D3DRENDERSTATETYPE, uint32_t>> states);
    void sendTransform(D3DTRANSFORMSTATETYPE state, const Matrix& matrix);
    // Sets the device viewport; a new size sends the projection again, whose pixel offset depends on it.
    void sendViewport(const D3DVIEWPORT9& deviceViewport);
    int32_t currentStage() const;
    void sendDefaultArguments(int32_t stage, bool force);
    // Unlit lines in the current colour, texturing off on stage 0 while they draw.
    bool drawColoredLines(const Point3<float>* ends, int32_t lines);
    bool loadTextureFile(GDX9Texture& texture, const wchar_t* url, const wchar_t* file, int32_t type,
                         GImageBuffer* image, uint32_t creation);
    // Releases the device textures of those chosen (not bound this frame and so on); the number of created
    // ones that went. Clears every texture's bound mark.
    template <class Chosen>
    int32_t evictTextures(Chosen chosen);
    void deleteTexture(GDX9Texture* texture);
    // What a texture keeps of its image as first read, however often it is made.
    struct ImageTraits {
        bool known = false;
        bool grey = false;
        bool transparentColor = false;
        bool alpha = false;
        bool opaqueTexels = false;
    };
    // One try of fillTextureFromImage: the device's result, E_FAIL for an image that cannot be used.
    HRESULT fillTextureOnce(GDX9Texture& texture, GImageBuffer& image, uint32_t creation, ImageTraits& traits);
    // From the file, or from the bytes of streamed's stream when given.
    bool loadTextureThroughD3DX(GDX9Texture& texture, const wchar_t* file, int32_t type, uint32_t creation,
                                const GImageBuffer* streamed = nullptr);
    HRESULT loadSurfaceFromImage(IDirect3DSurface9* surface, const GImageBuffer& image, bool colorKey);
    void applyPassAttribute(const GPassStyle& style);
    void releaseDeviceStateObjects();

    std::array<uint64_t, kStages * kStageStates> stageStateCache_{};
    std::array<uint64_t, kStages * kSamplerStates> samplerStateCache_{};
    uint32_t cullModeCache_ = 1;
    uint32_t currentFvf_ = 0;
    uint32_t ambientArgb_ = 0;
    Point4<float> lightAmbient_{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t colorArgb_ = 0;
    uint32_t clearColorArgb_ = 0;
    std::vector<GDX9Light*> lightList_;
    std::vector<GDX9Light*> activeLights_;
    // The lights set up while a collection runs: one record per light and description.
    void collectLight(const GDX9Light& light);
    bool collectingLights_ = false;
    std::vector<GShaderLight> collectedLights_;
    std::unordered_map<const GDX9Light*, size_t> collectedIndex_;
    std::vector<GDX9Material*> materialList_;
    GDX9Material* currentMaterial_ = nullptr;
    GDX9Material defaultMaterialObject_;
    GDX9Material colorMaterialObject_;
    bool materialChanged_ = false;
    GTexture* boundTextures_[kStages] = {};
    std::array<bool, kStages> wrapS_{};
    std::array<bool, kStages> wrapT_{};
    // Point sampling until the browser's filter settings arrive, as its default settings ask.
    uint32_t magFilter_ = 1;
    uint32_t minFilter_ = 1;
    uint32_t mipFilter_ = 0;
    float anisotropy_ = 1.0f;
    GRenderRect viewportRect_;
    uint32_t deviceViewportWidth_ = 0;
    uint32_t deviceViewportHeight_ = 0;
    Matrix programMatrix_;
    Matrix viewportProjection_;
    bool projectViewport_ = false;
    bool projectionAdjusted_ = false;
    Point4<float> fogColor_{0.0f, 0.0f, 0.0f, 1.0f};
    bool fogUseClearColor_ = false;
    int32_t fogType_ = 3;
    float fogStart_ = 0.0f;
    float fogEnd_ = 1.0f;
    float fogDensity_ = 1.0f;
    bool fogRadial_ = false;
    bool fixedFunctionFog_ = true;
    bool colorVertex_ = true;
    bool alphaTestByTexture_ = false;
    uint8_t stateFlagBytes_[4] = {};
    bool silhouetteFlag_ = false;
    // Points and lines of the vertex, wireframe and silhouette modes are lit.
    bool orthographicView_ = false;
    float slopeScaledBias_ = 0.0f;
    float rawDepthBias_ = 0.0f;
    uint32_t texCoordGenMask_ = 0;
    int32_t openScenes_ = 0;
    uint32_t reflectingUnits_ = 0;
    std::vector<uint32_t> drawScratch_;
    std::vector<GDX9Texture*> textures_;
    std::vector<GDX9VertexBuffer*> vertexBuffers_;
    ComRef<IDirect3DSurface9> scratchSurface_;

    GDX9Device* device_ = nullptr;
    std::shared_ptr<GDX9RenderTargets> offscreenTargets_;
    GReporter* traceReporter_ = nullptr;
    IDirect3DDevice9* d3dDevice_ = nullptr;
    std::vector<GEffect*> effects_;
    GShader* shaderList_ = nullptr;
    GShader* effectList_ = nullptr;
    GDX9FXShader* currentEffect_ = nullptr;
    // Set by lightEffectAt until endLightEffect: the place whose nearest light effects made current take.
    bool effectLightPending_ = false;
    Point3<float> effectLightPoint_;
    GShader* boundVertexShader_ = nullptr;
    GDX9VertexShader* overrideProgram_ = nullptr;  // not owned: the shader list holds it
    GShader* boundPixelShader_ = nullptr;
    // GLSL: the entry points on the layer's context (tried once: 1 loaded, -1 none) and the program drawn.
    std::unique_ptr<GOpenGLCalls> glsl_;
    int32_t glslState_ = 0;
    GglShaderProgram* boundGlslProgram_ = nullptr;  // not owned: the shader list holds it
    // What setRenderTargets replaced, for restoreRenderTargets of the same record.
    struct SavedTargets {
        SavedTargets() = default;
        ~SavedTargets() { clear(); }
        SavedTargets(const SavedTargets&) = delete;
        SavedTargets& operator=(const SavedTargets&) = delete;
        const GRenderTargets* key = nullptr;
        int32_t count = 0;
        std::vector<IDirect3DSurface9*> surfaces;
        IDirect3DSurface9* depth = nullptr;
        int32_t windowWidth = -1;
        int32_t windowHeight = -1;
        // Gives the surfaces back; the record can be used again.
        void clear();
    };
    std::vector<std::unique_ptr<SavedTargets>> savedTargets_;
    // Records restoreRenderTargets gave back, so binding a target each frame allocates nothing.
    std::vector<std::unique_ptr<SavedTargets>> spareTargets_;
    std::unique_ptr<SavedTargets> takeSavedTargets();
    void giveBackSavedTargets(std::unique_ptr<SavedTargets> saved);
    int32_t boundTargets_ = 1;
    struct OcclusionQuery {
        ~OcclusionQuery() { release(); }
        void release();
        IDirect3DQuery9* query = nullptr;
        bool unsupported = false;
        bool savedDepthWrite = true;
        uint32_t savedColorWriteMask = 15;
        int32_t issued = 0;
        int32_t hidden = 0;
    } occlusion_;
    D3DCAPS9 caps_{};
    std::array<D3DFORMAT, kFormatEntries> textureFormats_{};
    GTextureOptions textureOptions_;
    bool textureAlphaSupported_ = false;
    bool nonPowerOfTwoConditional_ = false;
    bool autoMipmapGeneration_ = false;
    bool mipmapFiltering_ = false;
    bool wBufferAvailable_ = false;
    bool fogVertexClamped_ = false;
    bool blendOpSupported_ = false;
    bool colorWriteSupported_ = false;
    bool allCullModes_ = false;
    bool alphaCompareGreater_ = false;
    bool alphaToCoverage_ = false;
    bool supersampledAlphaTest_ = false;
    int32_t maxPrimitiveCount_ = 0xFFFF;
    int32_t maxVertexIndex_ = 0xFFFF;
    int32_t simultaneousTextures_ = 0;
    int32_t stageCount_ = 0;
    int32_t usableUnits_ = 0;
    uint32_t enabledStageOp_ = 4;
    bool texturesReleased_ = false;
};
