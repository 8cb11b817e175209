#pragma once

// The abstract render state: the one interface through which traversals, render methods, the geometry
// kernel and nodes draw. It holds the current value of every piece of device state, offers setters that
// reach the back end only when a value changes, and fixes the operations each back end (Direct3D 9 and
// OpenGL) implements. Operations with a body here are shared by both back ends; a back end that also has
// to tell its device overrides them and calls the body. Codes for compare functions, blend factors,
// stencil operations, fill and shade modes and texture stages are the Direct3D 9 numbers.
//
// Created only by a back end; used only by the thread that renders for its browser, under its lock.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/GCodeTable.h"
#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Matrix.h"
#include "traversal/GDeviceTextures.h"
#include "traversal/GEffectStates.h"
#include "traversal/GRenderModeSettings.h"
#include "traversal/GRenderStateTypes.h"
#include "traversal/GShaderParameters.h"

class BBox;
class DSPlayerTex;

struct DDPIXELFORMAT;
struct IUnknown;
struct Plane;
class GEffect;
class GGeometryTraversal;
class GImageBuffer;
class GInstanceBuffers;
struct GInstanceDraw;
class GReporter;
class GShader;
class GShaderParameters;
class GShellDrawData;
class GTexture;
class GTextureHandle;
class GTextureOptions;
class GVertexBuffer;
class GWritableTexture;
class GTextureParams;
class GShaderParameters;
class GSetStateParameter;
class GShaderParameterSemantic;

// (a << 24 | r << 16 | g << 8 | b) of components in 0..1, each times 255 rounded to nearest. Components
// outside 0..1 (and NaN, as 0) are clamped so they cannot spill into the next channel.
uint32_t packColorArgb(float r, float g, float b, float a);

class GRenderState : public GRenderModeSettings {
public:
    static constexpr int32_t kMaxTextureUnits = 32;

    // Compare codes.
    static constexpr int32_t kCompareNever = 1;
    static constexpr int32_t kCompareLess = 2;
    static constexpr int32_t kCompareAlways = 8;
    // Blend factors and operations.
    static constexpr int32_t kBlendZero = 1;
    static constexpr int32_t kBlendOne = 2;
    static constexpr int32_t kBlendSourceAlpha = 5;
    static constexpr int32_t kBlendInverseSourceAlpha = 6;
    static constexpr int32_t kBlendOpAdd = 1;
    static constexpr int32_t kStencilKeep = 1;
    static constexpr int32_t kFillPoints = 1;
    static constexpr int32_t kFillLines = 2;
    static constexpr int32_t kFillSolid = 3;
    static constexpr int32_t kShadeFlat = 1;
    static constexpr int32_t kShadeSmooth = 2;

    // getMatrix kinds: the first of each group of four (plain, inverse, transposed, inverse transposed).
    static constexpr int32_t kMatrixWorld = 4;
    static constexpr int32_t kMatrixWorldView = 8;
    static constexpr int32_t kMatrixView = 12;
    static constexpr int32_t kMatrixWorldViewProjection = 16;
    static constexpr int32_t kMatrixProjection = 20;
    static constexpr int32_t kMatrixViewProjection = 24;
    static constexpr int32_t kMatrixTexture = 32;  // units 0-7
    static constexpr int32_t kMatrixTextureUnits = 8;

    GRenderState(const GRenderState&) = delete;
    GRenderState& operator=(const GRenderState&) = delete;

    // Compare-then-apply setters: equal values return at once, a change is stored and applied.
    void setDepthTest(bool on);
    void setDepthWrite(bool on);
    void setLocalViewer(bool on);
    void setScissorTest(bool on);
    void setFillMode(int32_t mode);
    void setDither(bool on);
    void setNormalize(bool on);
    void setShadeModel(int32_t model);
    void setLighting(bool on);
    void setFog(bool on);
    // Texturing of the current unit.
    void setTexturing(bool on);
    void setBlending(bool on);
    void setAlphaTest(bool on);
    // The alpha test, recorded as set because of a texture's alpha.
    void setTextureAlphaTest(bool on);
    void setStencilTest(bool on);
    void setDepthBias(int32_t bias);
    // Shadows drawn over the surfaces they lie on win the depth test: by default an integer bias of 1;
    // restoring gives savedBias back.
    virtual void biasShadows();
    virtual void restoreShadowBias(int32_t savedBias);
    // Specular highlights (a texture may switch them off for its shape).
    void setSpecular(bool on);
    bool specular() const { return specular_; }

    // The browser-wide switch: the render mode draws everything unlit.
    bool isLightingSwitchedOff() const { return unlit; }
    // The current shape is lit: its appearance allows lighting and the render mode does not switch it off.
    bool isShapeLit() const { return lightingAllowed && !unlit; }

    // The primitives that count indices of type make (points, lists, strips, fans); 0 for other types.
    static int32_t primitiveCount(int32_t type, int32_t count);

    // The render-mode names and the texture-stage operation and argument names; the Direct3D 9 back end
    // answers the last two from textureOperationNames and textureArgumentNames.
    static const GCodeName* renderModeTable();
    static const GCodeName* textureOperationTable();
    static const GCodeName* textureArgumentTable();

    // The operations, in interface order.

    // Device life and attributes.
    virtual ~GRenderState();
    // Reads the device's limits once it exists; false without a device.
    virtual bool initCapabilities() = 0;
    // Unbinds every unit and releases every device object before the device goes.
    virtual int32_t releaseDeviceObjects() = 0;
    // One attribute by id (the back ends own the ids); -1 or false for an id the back end does not know.
    virtual int32_t setAttributeValue(int32_t id, const float* value);
    virtual int32_t setAttribute(int32_t id, int32_t value);
    virtual bool getAttributeValue(int32_t id, float* value);
    virtual bool getAttribute(int32_t id, int32_t& value);
    // -1: not known.
    virtual int32_t availableTextureMemory();
    // Sends every held value to the device again (after creation and after a reset).
    virtual void restoreState() = 0;
    virtual void applyFrameState() = 0;
    virtual void purgeResources() = 0;
    virtual void finish() = 0;
    virtual int32_t loadEntryPoints() = 0;
    virtual void releaseSceneResources() = 0;
    virtual void setClearColor(const Point4<float>& color);

    // Raster state.
    void setClearDepth(float depth);
    virtual void setCulling(bool cull, bool clockwise) = 0;
    virtual void setCullEnabled(bool cull);
    virtual void applyDepthTest() = 0;
    virtual void applyDepthWrite() = 0;
    virtual void setDepthFunc(int32_t func) = 0;
    virtual void applyStencilTest();
    virtual void setStencilFunc(int32_t func, int32_t reference, uint32_t readMask);
    virtual void setStencilOp(int32_t fail, int32_t depthFail, int32_t pass);
    virtual void setClearStencil(int32_t value);
    virtual void setStencilWriteMask(uint32_t mask);
    virtual void applyStencilState();
    virtual void setClipPlaneMask(uint32_t mask) = 0;
    virtual void setClipPlane(int32_t index, const Plane& plane);

    // Matrices and viewport. The bodies store and drop the derived matrices that depend on the change.
    virtual void loadIdentityWorld();
    virtual void setWorldMatrix(const Matrix& matrix);
    virtual void setViewMatrix(const Matrix& matrix);
    virtual void setProjectionMatrix(const Matrix& matrix);
    // A held or derived matrix by kind (see kMatrix...); derived ones are computed on first request and
    // kept until world, view or projection changes. Transposed kinds come in a scratch matrix that the
    // next call may overwrite. Kinds outside the groups give the identity.
    const Matrix* getMatrix(int32_t kind);
    virtual bool setCamera(const GCamera& camera, int32_t mode) = 0;
    virtual void applyTwoSidedLighting() = 0;
    virtual void applyLocalViewer() = 0;
    virtual void setViewportSize(int32_t width, int32_t height);
    virtual void resetViewport() = 0;
    void setViewportRect(const GRenderRect& rect);
    virtual void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void applyViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    void getViewportRect(GRenderRect& rect);
    // y counted from the bottom edge; stored as the held viewport.
    virtual void getViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) = 0;
    virtual void applyClipping() = 0;

    // Buffers, present and clear.
    virtual void applyScissorTest();
    virtual void setScissorRect(const GRenderRect& rect);
    void reservedHint(int32_t value);
    virtual bool hasDeviceWork() = 0;
    virtual void setPointSmooth(bool on);
    virtual void setLineSmooth(bool on) = 0;
    virtual bool lineSmooth();
    virtual void applyFillMode() = 0;
    virtual void applyDither() = 0;
    // 0 back buffer, 1 left back buffer, 2 right back buffer, 3 front buffer.
    virtual void setDrawBuffer(int32_t code) = 0;
    // 0 back buffer, 1 front buffer, 2 back buffer with a half-size viewport.
    virtual int32_t setDrawBufferMode(int32_t mode) = 0;
    virtual int32_t present() = 0;
    virtual int32_t copyToFront() = 0;
    // Nothing chosen: 1 without a device call.
    virtual int32_t clear(bool color, bool depth, bool stencil, bool accumulation) = 0;
    // Colour always, depth and stencil while the depth test is on, stencil while the stencil test is on.
    virtual int32_t clearAll();
    virtual void setColorWriteMask(uint32_t mask) = 0;
    virtual void setAmbient(const Point4<float>& color) = 0;
    virtual void applyNormalize() = 0;
    virtual void applyShadeModel() = 0;
    virtual void applyLighting() = 0;

    // Lights, fog and pass lighting.
    virtual bool setDirectionalLight(GLightHandle& light, int32_t index, float ambientIntensity, float intensity,
                                     const Point3<float>& color, const Point3<float>& direction) = 0;
    // An attenuation of (0, 0, 0) counts as (1, 0, 0); false when index is not below maxLights.
    virtual bool setPointLight(GLightHandle& light, int32_t index, float ambientIntensity, float intensity,
                               const Point3<float>& color, const Point3<float>& location,
                               const Point3<float>& direction, int32_t unused, const Point3<float>& attenuation,
                               float beamWidth, float cutOffAngle) = 0;
    virtual bool enableLight(int32_t index, GLightHandle& light) = 0;
    // Light slots are shared: every light that sends its values into a slot notes it and gets a number, and
    // a light whose slot another light has filled since must send its values again.
    uint64_t noteLightSent(int32_t index);
    bool lightSlotHolds(int32_t index, uint64_t sent) const;
    // Where the light in a slot reaches (world space): a sphere of range around centre; a range below 0
    // reaches everywhere. The light nodes note it whenever they set up their slot.
    void noteLightReach(int32_t index, const Point3<float>& centre, float range);
    // Switches off, for the shape drawn next, the lights on whose reach misses box (world space), and answers
    // them (bit = 1 << slot, slots below 64); switchLightsOn takes that answer back after the shape.
    uint64_t switchOffLightsBeyond(const BBox& box);
    void switchLightsOn(uint64_t lights);
    virtual bool disableLight(int32_t index) = 0;
    virtual void disableLightsAbove(int32_t index) = 0;
    // Whether the slot's light is on in the device, and switching it without changing what the slot holds
    // (for one shape); the base has no device lights.
    virtual bool isLightOn(int32_t index) const;
    virtual void switchLight(int32_t index, bool on);
    virtual void applyFog() = 0;
    // Fills the back end's fog record (type names "linear", "exp", "exp2", "LINEAR", "EXPONENTIAL",
    // "EXPONENTIAL2") and sends it; answers whether fog is on. Back ends that override it bring the
    // compare-then-apply setFog (bool) back into scope.
    virtual bool setFog(const wchar_t* typeName, bool useClearColor, const Point3<float>& color, float start,
                        float end, float density, bool rangeBased) = 0;
    // The lit bit of the vertices, edges and faces styles.
    void setPassLighting(bool on);
    virtual void disableAllLights() = 0;
    virtual void purgeLights() = 0;
    virtual void releaseLight(GLightHandle* light) = 0;

    // Material and colour.
    virtual bool setMaterialColor(GMaterialHandle* material, const Point4<float>& color) = 0;
    // alpha is multiplied by the global alpha; diffuseWhite makes the diffuse colour (1, 1, 1).
    virtual bool setMaterial(GMaterialHandle& material, const Point3<float>& ambient, const Point3<float>& diffuse,
                             const Point3<float>& specular, const Point3<float>& emissive, float alpha,
                             float shininess, bool diffuseWhite) = 0;
    virtual bool applyMaterial(GMaterialHandle& material, bool flag) = 0;
    virtual bool applyMaterialObject(GMaterialHandle& material) = 0;
    virtual bool applyCurrentMaterial() = 0;
    void setBlendingRequested(bool on);
    virtual void applyColorMaterial() = 0;
    // The alpha is multiplied by the global alpha; it becomes the current alpha too.
    virtual void setColor(float r, float g, float b, float alpha);
    void setColorRGBA(const Point4<float>& color);
    // Turning it off switches lighting off.
    virtual void setLightingAllowed(bool on);
    virtual void applySpecular() = 0;
    virtual void applyLastPixel() = 0;
    virtual void resetMaterials() = 0;
    void reservedReset();
    virtual void applyTextureEnvironment() = 0;
    GTextureCaps* textureCapsRecord();
    // The texture creation options in force (size limits, power-of-two and square rules, accepted layouts);
    // null on a back end without such a record.
    virtual GTextureOptions* getTextureOptions();

    // Texture stages, texture objects and texture matrices.
    virtual void setTextureParamsDefaults(GTextureParams& params);
    virtual void setTextureFactor(const Point3<float>& color, float alpha) = 0;
    virtual void setTextureStageState(int32_t unit, int32_t state, uint32_t value) = 0;
    virtual void resetTextureStage() = 0;
    // The current unit combines as the record says (Direct3D 9: stage states; OpenGL: combiners).
    virtual void setTextureStage(const GTextureStageRecord& stage) = 0;
    // The current unit's environment for a mode word: the record where the device combines, otherwise the
    // fallback mode (GTextureStageRecord::kEnv...; kEnvNone when the unit has no mode word).
    virtual void setTextureStageMode(int32_t mode, const GTextureStageRecord& stage) = 0;
    virtual const GCodeName* textureOperationNames();
    virtual const GCodeName* textureArgumentNames();
    virtual bool createTexture(GTextureHandle& handle, GImageBuffer* image, uint32_t flags, int32_t unused) = 0;
    virtual bool createTextureFromData(GTextureHandle& handle, int32_t width, int32_t height, int32_t format,
                                       int32_t unused, const void* pixels, uint32_t flags, int32_t unused2) = 0;
    virtual bool loadTexture(GTextureHandle& handle, const wchar_t* fileName, const wchar_t* cacheName,
                             int32_t option, int32_t option2, GImageBuffer* image, uint32_t flags, int32_t key) = 0;
    virtual bool createTextureFromRecord(const GTextureDescription& description) = 0;
    virtual bool findTexture(GTextureHandle& handle, const wchar_t* name, int32_t key) = 0;
    virtual bool checkTexture(GTextureHandle& handle) = 0;
    virtual bool textureFromSurface(GTextureHandle& handle, GDeviceSurface* surface, int32_t x, int32_t y,
                                    int32_t width, int32_t height, uint32_t flags) = 0;
    // Sends a texture's own sampler parameters (address modes, filters, anisotropy) to its device texture;
    // back ends without them keep their defaults.
    virtual void applyTextureParams(GTextureHandle& handle, const GTextureParams& params);
    // A handle without texture unbinds the current unit.
    virtual bool bindTexture(GTextureHandle& handle) = 0;
    virtual void applyTexturing() = 0;
    // Repeat, else clamp, on the current unit.
    virtual void setTextureWrap(bool repeatS, bool repeatT) = 0;
    virtual void unbindTexture() = 0;
    virtual void setTextureFilter(bool linear, bool mipmap, float anisotropy) = 0;
    virtual void getTextureFilter(bool& linear, bool& mipmap, float& anisotropy) = 0;
    virtual void applyLodBias() = 0;
    float lodBias();
    virtual void applyDepthBias();
    virtual void setPolygonOffset(float factor, float units) = 0;
    virtual void enablePolygonOffsetFill(bool on) = 0;
    virtual void enablePolygonOffsetLine(bool on) = 0;
    virtual void setDepthBiasRaw(float bias, float slopeScaledBias) = 0;
    // The current unit's texture matrix and the serial (tag) it was set with; the unit counts as holding
    // the identity exactly when the serial is 0. A matrix of identity kind resets the unit instead.
    virtual void setTextureMatrix(const Matrix& matrix, int32_t serial);
    // The next serial number (after -1 comes 1), then setTextureMatrix.
    void loadTextureMatrix(const Matrix& matrix);
    // Identity unless the current unit's matrix already is.
    virtual void resetTextureMatrix();
    // Fits a texture size between the device's minimum and the current limit, as a power of two where the
    // device needs one (rounded up, then down where the limit is smaller). flags are the texture's
    // creation flags.
    virtual void clampTextureSize(int32_t& width, int32_t& height, uint32_t flags);
    // Fits a texture size to the device in place: where the device needs power-of-two sides, each becomes
    // one (the nearest, upwards where that would fall below threshold) within the current limit; otherwise
    // each side is clamped between the minimum and the limit.
    virtual void fitTextureSize(int32_t& width, int32_t& height, int32_t threshold);
    // The surface pixel format the device can make textures of for a wanted one (the device's default
    // texture format when it takes none like it); at least 0 when one was found.
    virtual int32_t chooseSurfacePixelFormat(const DDPIXELFORMAT& wanted, DDPIXELFORMAT& chosen);
    virtual void getTextureSizeLimit(int32_t& width, int32_t& height);
    int32_t reservedQuery(int32_t value, int32_t value2);
    virtual int32_t pixelFormatInfo(int32_t format, GPixelFormatDescription& description) = 0;
    void releaseTexture(GTextureHandle& handle);
    // Every texture's device resource except kept ones; reload marks each for loading again.
    virtual int32_t releaseAllTextures(bool reload) = 0;
    virtual bool releaseSomeTextures(int32_t count) = 0;
    virtual bool releaseOldTextures(int32_t age, int32_t count) = 0;
    // Textures larger than the current limit, at most count of them; true when any went.
    virtual bool releaseOversizedTextures(int32_t count) = 0;
    virtual void largestTextureSize(int32_t& width, int32_t& height, int32_t& count) = 0;
    // Kept between the device's minimum and maximum.
    virtual void setTextureSizeLimit(int32_t width, int32_t height);
    virtual void maxTextureSize(int32_t& width, int32_t& height);
    virtual int32_t deleteAllTextures() = 0;
    virtual int32_t clearBoundTextures() = 0;
    // Deletes textures that no handle holds; true when any went.
    virtual bool purgeTextures() = 0;
    bool setTexturesLod(int32_t value);
    virtual GTextureHandle& boundTexture(GTextureHandle& handle, int32_t unit) = 0;
    virtual void releaseForReset() = 0;
    void releaseBeforeReset(int32_t unused);
    virtual void onDeviceLost(int32_t unused) = 0;
    virtual void attachDevice(void* device) = 0;
    // Makes room when a texture cannot be created: purges; failing that releases up to two textures over
    // the size limit; failing that, when the wanted texture is over the limit, lowers the limit to half the
    // larger side of the largest texture in use or wanted (not below the minimum) and releases once more.
    // True when anything was released.
    virtual bool freeTextureMemory(const GTexture* wanted);

    // Blending and global alpha.
    virtual void applyBlending() = 0;
    // Current alpha := alpha times the global alpha; blending is requested when that is below 1.
    void setMaterialAlpha(float alpha);
    // Current alpha := the global alpha; a blending request goes while the global alpha is at least 1.
    void resetMaterialAlpha();
    // Answers whether global alpha is active (the factor is not 1).
    bool setGlobalAlpha(float factor);
    float globalAlpha();
    // The reference (0..1) reaches the device as round(reference x 255) within 0..255; function and
    // reference are each sent only when they changed.
    virtual void setAlphaFunc(int32_t func, float reference);
    virtual void applyAlphaTest() = 0;
    // Switches separate alpha blending off.
    virtual void setBlendFunc(int32_t source, int32_t destination) = 0;
    virtual void setBlendFuncSeparate(int32_t source, int32_t destination, int32_t alphaSource,
                                      int32_t alphaDestination) = 0;
    virtual void setBlendOp(int32_t operation) = 0;
    virtual void setBlendColor(const Point4<float>& color) = 0;
    void reservedBlend(int32_t value);

    // Texture units, render targets and line style.
    virtual void setTextureUnit(int32_t unit) = 0;
    virtual void setTextureUnitsInUse(int32_t count) = 0;
    // Usable texture units: units at or above the count are ignored by the device. The base offers all
    // kMaxTextureUnits.
    virtual int32_t textureUnitCount() const;
    virtual int32_t createRenderTarget(const GRenderTargetDescription& description) = 0;
    virtual bool createRenderTargetTexture(GTextureHandle& handle, int32_t width, int32_t height, uint32_t flags) = 0;
    // A cube map of edge x edge faces in a device format taken from its faces (a back end's own code, which a
    // back end that chooses its cube maps' format itself passes over).
    virtual bool createCubeTexture(GTextureHandle& handle, int32_t deviceFormat, int32_t edge, uint32_t flags) = 0;
    virtual int32_t copyTexture(GTextureHandle& source, GTextureHandle& destination, int32_t face, int32_t level,
                                int32_t x, int32_t y) = 0;
    int32_t saveRenderTargets(GRenderTargets& targets);
    virtual int32_t setRenderTargets(GRenderTargets& targets) = 0;
    virtual int32_t restoreRenderTargets(GRenderTargets& targets) = 0;
    virtual void setPointSize(float size);
    virtual void setLineStipple(int32_t pattern, int32_t factor) = 0;
    virtual void setLineWidth(float width);

    // Texture-coordinate generation by the device, for the generator nodes.
    static constexpr uint32_t kTexGenS = 0x1;
    static constexpr uint32_t kTexGenT = 0x2;
    static constexpr uint32_t kTexGenR = 0x4;
    static constexpr uint32_t kTexGenQ = 0x8;
    enum TexGenMode : int32_t {
        kTexGenOff = 0,
        kTexGenObjectLinear = 1,
        kTexGenEyeLinear = 2,
        kTexGenSphereMap = 3,
        kTexGenNormalMap = 4,
        kTexGenReflectionMap = 5,
    };
    // Whether the device generates coordinates (setTexGen, or a back end's own index modes); the base does not.
    virtual bool canGenerateTexCoords();
    // Normal and reflection maps are offered.
    virtual bool canGenerateReflectionMaps();
    // The coordinates in mask of unit generate in mode (kTexGenOff: switched off); the linear modes take
    // planes, four floats per coordinate of mask in S, T, R, Q order. The current unit stays. A unit counts
    // as generating from a mode other than off until all its coordinates are switched off.
    void setTexGen(int32_t unit, uint32_t mask, int32_t mode, const float* planes);
    // The units whose coordinates the device generates (bit per unit).
    uint32_t texGenMask() const { return texGenMask_; }

    // Intent-level operations: what nodes ask of the device, each back end doing it its own way. The
    // bodies here are the answers of a back end that offers nothing more.
    // Generates unit's coordinates on the device for a generator mode word with its parameters (count
    // floats; extended: the camera-space normal and reflection words mean the cube-map modes). The answer
    // is the generator's code (1 off, 3 view-dependent, 5 object-bound, 11 reflection); 0 where the device
    // does not generate that mode, and the coordinates are then computed in software.
    virtual int32_t generateTexCoords(int32_t unit, std::wstring_view mode, const float* params, int32_t count,
                                      bool extended);
    // Stops the device's generation for unit; false where there was none to stop.
    virtual bool stopTexCoordGeneration(int32_t unit);
    // Shader programs written in the language (GLSL, CG, HLSL, FX ...) compile and run on this state.
    virtual bool runsShaderLanguage(std::wstring_view language);
    // The device's code for an image pixel format (a back end may keep bump maps in a layout of its own).
    virtual int32_t devicePixelFormat(int32_t format);
    // Adopts a texture the device already holds, by its device name, into handle; false where the back
    // end cannot.
    virtual bool adoptDeviceTexture(GTextureHandle& handle, uint32_t name, uint32_t flags);
    // Drawing a shell's vertex colours leaves the device's material changed: send it again afterwards.
    virtual bool vertexColorsChangeMaterial();
    // Lines draw only vertex colours: per-line colours must be spread over their vertices.
    virtual bool linesNeedVertexColors();
    // Indexed shells of more than a few vertices draw in parts no larger than maxVerticesPerBuffer.
    virtual bool splitsIndexedShells();
    // How batches of camera-facing quads with per-vertex colours (particles) reach the device: through a
    // shell of the caller's own (the base), drawIndexed from client memory, or a ring of dynamic buffers.
    enum class QuadBatchPath : int32_t { kShell, kClientArrays, kDynamicBuffers };
    virtual QuadBatchPath quadBatchPath() const { return QuadBatchPath::kShell; }
    // The ring's buffers: buffer (made, or its device buffers made again) as a dynamic buffer of vertexCount
    // records of position, packed colour and u v, with indices as its index list; false where it cannot be.
    virtual bool createDynamicBuffer(GVertexBuffer*& /*buffer*/, int32_t /*vertexCount*/,
                                     std::span<const uint16_t> /*indices*/)
    {
        return false;
    }
    // Copies bytes of records into the buffer, locked with discard; false when the lock fails.
    virtual bool fillDynamicBuffer(GVertexBuffer& /*buffer*/, const void* /*records*/, int32_t /*bytes*/)
    {
        return false;
    }
    // Draws triangles of the buffer's index list over vertexCount records; the device's result, 0 when drawn.
    virtual int32_t drawIndexedBuffer(GVertexBuffer& /*buffer*/, int32_t /*vertexCount*/, int32_t /*triangles*/)
    {
        return -1;
    }
    // Rendered images hold their rows top-down: maps projected from them flip v, and a region read back
    // counts its rows from the top of the target (else from the bottom).
    virtual bool renderTargetsTopDown();
    // Projections map depth to -1 .. 1 as OpenGL's do: a tile of a larger image loads a projection of its
    // own (else it moves the camera's window), and an explicit projection unprojects that way.
    virtual bool projectsToGLClipSpace();
    // A layer's viewport is clipped to its parent's, and a tile draws only the layers wholly inside it.
    virtual bool clipsLayerViewports();
    // A colour render target of width x height for a blur's passes, into target; 1, or a negative code
    // (-1 where the back end has no such target).
    virtual int32_t createBlurTarget(GTextureHandle& target, int32_t width, int32_t height, int32_t colorFormat,
                                     int32_t depthFormat);
    // The texture's first level as 8-bit RGB rows, bottom row first, tightly packed; false where the back
    // end cannot read it back.
    virtual bool readTextureRgb(GTextureHandle& handle, std::vector<uint8_t>& pixels, int32_t& width,
                                int32_t& height) = 0;
    // The textures the device makes, writes and reads in its own ways; a state without them answers an
    // interface that makes none.
    virtual GDeviceTextures& deviceTextures() = 0;

    // Device, scene, queries and shaders.
    virtual void* device() = 0;
    // Lets the texture player make its frame textures on this state's device; false where it cannot (the
    // base): the movie then plays through the stream player and uploads its frames.
    virtual bool attachMoviePlayer(DSPlayerTex& player);
    // 2 OpenGL, 6 Direct3D 9.
    virtual int32_t kind() = 0;
    virtual int32_t beginScene() = 0;
    virtual int32_t endScene() = 0;
    void reservedScene();
    void reservedScene2(int32_t value);
    // Whether beginQuery can answer; the base cannot.
    virtual bool canQueryOcclusion() const { return false; }
    // An occlusion query; suppressWrites switches depth and colour writes off until endQuery restores them.
    virtual bool beginQuery(bool suppressWrites);
    // samples: the samples that passed (0x7FFFFFFF for a device that only knows visible).
    virtual bool endQuery(int32_t& samples, bool restoreWrites);
    virtual void unbindShaders();
    // Vertex and fragment shaders off, and the current program or effect with them; an override program too.
    virtual void clearShaders();
    // The HLSL programs and effects the state runs; a state that runs none answers an interface that does
    // nothing.
    virtual GEffectStates& effects() = 0;
    // Forgets the texture units given to the current program's samplers: nothing to forget, as both back
    // ends' programs fix each sampler's unit when they link.
    void resetSamplerUnits();
    // GLSL shader objects compiled from source into the state's shader list, with their failed flag set
    // when the compile failed; null where the back end has no GLSL (the base).
    virtual GShader* createVertexShader(const wchar_t* source, const wchar_t* name, GReporter* reporter);
    virtual GShader* createFragmentShader(const wchar_t* source, const wchar_t* name, GReporter* reporter);
    virtual GRenderer2D* renderer2D() = 0;

    // Render mode. Back ends also rewrite the pass styles for the mode.
    virtual void setRenderMode(int32_t mode);
    // -1 for an unknown name.
    int32_t renderModeByName(const wchar_t* name);
    // The first name of the code; null for an unknown code.
    const wchar_t* renderModeName(int32_t mode);

    // Drawing from user memory.
    // -1 when count is below 3 or there are no points.
    virtual int32_t drawPolygon(int32_t unused, int32_t count, const Point3<float>* points,
                                const Point3<float>* normals, const Point3<float>* colors, int32_t texCoordSets,
                                const Point3<float>* const* texCoords, const int32_t* indices, int32_t indexCount,
                                const Point3<float>* defaultNormal) = 0;
    virtual bool drawLine(const Point3<float>& from, const Point3<float>& to) = 0;
    // Four points, three floats each; drawn unlit.
    virtual bool drawLineLoop(const float* points) = 0;
    virtual bool drawTexturedRect(float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1,
                                  float v1) = 0;
    virtual int32_t drawArrays(GFvfVertexArray& vertices, int32_t type, int32_t primitives, int32_t first) = 0;
    virtual int32_t drawIndexed(GFvfVertexArray& vertices, int32_t type, int32_t count, const int32_t* indices) = 0;
    // Draws a shell's passes from its draw view, as the back end draws shells; the back end's answer.
    virtual int32_t drawShell(GGeometryTraversal& traversal, GShellDrawData& shell) = 0;
    // The device objects of a node's instanced draws; null where the state draws no copies in one call: the
    // node then draws each copy.
    virtual std::unique_ptr<GInstanceBuffers> createInstanceBuffers() = 0;
    // Draws the shell's faces once for every record of draw, under the current world matrix; draw.result
    // receives the answer (GInstanceDraw's codes), which is also returned; refused where the state draws no
    // copies in one call.
    virtual int32_t drawShellInstances(GGeometryTraversal& traversal, GShellDrawData& shell,
                                       GInstanceDraw& draw) = 0;

    // Pixel transfers at window coordinates (y from the bottom), rows bottom-up, with zoom 1 and the
    // matrices, lighting, fog, depth and alpha tests, clip planes and scissor left out of the way. A
    // device without the transfer answers false and touches nothing.
    // width x height depth values, 0 at the near plane and 1 at the far one.
    virtual bool readDepth(int32_t x, int32_t y, int32_t width, int32_t height, float* depths);
    // Where a depth target binds alone in place of the frame's depth (the colour target kept) and the frame's
    // own depth may not serve: the format code of one that readDepth reads (readable) or of one with a stencil;
    // 0 where the frame's own depth and stencil serve.
    virtual int32_t ownDepthFormat(bool readable) const;
    // width x height stencil bytes, each row padded to a multiple of alignment bytes.
    virtual bool drawStencilPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t alignment,
                                   const uint8_t* values);
    // width x height luminance values (0..1) drawn as grey.
    virtual bool drawLuminancePixels(int32_t x, int32_t y, int32_t width, int32_t height, const float* values);

    // GLSL programs of shader nodes; the base makes none. A program linked from the shaders given (null
    // entries are left out), its link reported to reporter and its uniforms collected, in the state's
    // program list with no reference yet; null where the state cannot make one.
    virtual GShader* createLinkedProgram(GShader* const* shaders, int32_t count, const wchar_t* name,
                                         GReporter* reporter);
    // The parameter interface of a program createLinkedProgram made; null for anything else.
    virtual GShaderParameters* programParameters(GShader* program);
    // Makes the program current; false (no program bound) for none, one without a device object or one
    // whose link failed.
    virtual bool useLinkedProgram(GShader* program);
    // Whether the program declares the uniform "transparent" (its shapes draw as transparent).
    virtual bool programDeclaresTransparent(GShader* program);
    // How many colour textures one render into textures takes (setRenderTargets binds one).
    virtual int32_t renderTargetLimit();

    // The most lights set up at once (maxLights); answers the limit it replaces.
    int32_t setActiveLightLimit(int32_t limit);
    // Set while a deferred geometry pass draws: effects of shapes keep the technique the pass runs and
    // only note the one they ask for.
    void setEffectFlag(bool on) { effectFlag_ = on; }
    bool effectFlag() const { return effectFlag_; }

    // The held state. Write through the setters and operations above, which keep the device in step.

    int32_t lastResult = 0;

    Point4<float> clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    float clearDepth = 1.0f;
    int32_t clearStencil = 0;

    bool depthTest = false;
    bool depthWrite = true;
    bool useWBuffer = false;
    int32_t depthFunc = kCompareLess;

    bool stencilTest = false;
    int32_t stencilFail = kStencilKeep;
    int32_t stencilDepthFail = kStencilKeep;
    int32_t stencilPass = kStencilKeep;
    int32_t stencilFunc = kCompareAlways;
    int32_t stencilReference = 0;
    uint32_t stencilReadMask = 0xFFFFFFFFu;
    uint32_t stencilWriteMask = 0xFFFFFFFFu;

    int32_t maxClipPlanes = 0;
    // The render targets the device binds at once (setRenderTargets binds one).
    int32_t maxRenderTargets = 1;
    uint32_t clipPlaneMask = 0;

    bool localViewer = true;
    bool twoSidedLighting = false;
    bool lighting = false;
    // The current shape's flag, set by its appearance (false for self-lit and forced colours); while false
    // the pass styles do not light.
    bool lightingAllowed = false;
    // The render mode's choice for the whole frame.
    bool unlit = false;
    Point4<float> ambient{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t highestLight = -1;
    int32_t maxLights = 8;

    Matrix worldMatrix;
    Matrix viewMatrix;
    Matrix projectionMatrix;

    GRenderRect viewport;
    GRenderRect scissorRect;
    bool scissorTest = false;
    bool clipping = true;
    int32_t backBufferWidth = -1;
    int32_t backBufferHeight = -1;
    int32_t viewportWidth = -1;
    int32_t viewportHeight = -1;

    bool cullFaces = true;
    bool frontClockwise = false;

    bool dither = false;
    int32_t shadeModel = kShadeSmooth;
    int32_t fillMode = kFillSolid;
    uint32_t colorWriteMask = 15;  // red 1, green 2, blue 4, alpha 8
    int32_t drawBuffer = 0;
    int32_t drawBufferMode = 0;
    // How setCamera projects the eyes of a stereo pair: 0 and above 3 move the eye, 1 turns and 2 shears
    // the view, 3 shifts eye, target and window.
    int32_t stereoProjectionMode = 0;
    // 2 (split): the window size gives a viewport of half its width and height.
    static constexpr int32_t kViewportSplit = 2;
    int32_t viewportMode = 0;

    bool fog = false;

    Point4<float> currentColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool normalize = false;
    bool colorMaterial = true;
    bool lastPixel = false;
    bool lineSmoothing = false;
    float pointSize = 1.0f;
    int32_t lineStipplePattern = 0xFFFF;
    int32_t lineStippleFactor = 0;
    float lineWidth = 1.0f;

    bool textures16Bit = false;
    bool compressedTextures = false;
    bool textureManager = true;
    bool autoMipmaps = false;

    int32_t textureUnit = 0;
    int32_t textureUnitsInUse = 0;
    bool unitTexturing[kMaxTextureUnits] = {};
    bool unitTextureMatrixIdentity[kMaxTextureUnits];
    Matrix textureMatrices[kMaxTextureUnits];
    Point4<float> textureFactor{1.0f, 1.0f, 1.0f, 1.0f};
    float lodBiasValue = 0.0f;
    int32_t depthBias = 0;  // applied as a polygon offset
    int32_t textureMatrixSerial = 0;
    int32_t textureMatrixCounter = 0;
    float maxAnisotropy = 1.0f;
    bool anisotropyAvailable = false;
    GTextureCaps textureCaps;

    bool blendingRequested = false;
    bool blending = false;
    int32_t blendSource = kBlendOne;
    int32_t blendDestination = kBlendZero;
    bool separateAlphaBlending = false;
    int32_t alphaBlendSource = kBlendOne;
    int32_t alphaBlendDestination = kBlendZero;
    int32_t blendOp = kBlendOpAdd;
    int32_t alphaBlendOp = kBlendOpAdd;
    Point4<float> blendColor{1.0f, 1.0f, 1.0f, 1.0f};

    bool alphaTest = false;
    bool alphaTestFromTexture = false;
    // Textures with alpha may be alpha tested on unit 0; alpha-tested textures are also blended.
    bool textureAlphaTestOffered = true;
    bool blendAlphaTestedTextures = false;
    // A colour texture replaces the material's diffuse colour (the material is lit in white).
    bool textureReplacesColor = true;
    int32_t alphaFunc = kCompareAlways;
    float alphaReference = 0.0f;
    uint8_t alphaReferenceByte = 0;

    float globalAlphaFactor = 1.0f;
    bool globalAlphaActive = false;
    float currentAlpha = 1.0f;

    // What the texture-coordinate generators of the shape being drawn answered (0x1 restore after drawing).
    uint32_t textureGenerationMask = 0;
    // The most vertices of one device buffer (the device's limit once known); larger shells draw in parts.
    int32_t maxVerticesPerBuffer = 1048576;

    // The draw-mode setting: 3 draws no NURBS surfaces.
    int32_t drawMode = 0;

    int32_t frameNumber = 0;
    int32_t drawCalls = 0;
    int32_t primitivesDrawn = 0;
    int32_t statisticsCounter = 0;
    int32_t statisticsCounter2 = 0;

    // Space-separated names of the texture-stage operations the device supports.
    GString textureOperationList;
    GString vertexShaderProfile;
    GString pixelShaderProfile;

protected:
    GRenderState();

    // The device side of setAlphaFunc: send alphaFunc, or alphaReferenceByte.
    virtual void applyAlphaFunc() = 0;
    virtual void applyAlphaReference() = 0;

    // The current texture unit as an index into the per-unit members.
    int32_t unitIndex() const;
    // Sets or clears unit's bit in texGenMask (for back ends that generate through index modes).
    void markTexGen(int32_t unit, bool generating);

    // The device side of setTexGen.
    virtual void applyTexGen(int32_t unit, uint32_t mask, int32_t mode, const float* planes) = 0;

private:
    // Derived-matrix groups, as getMatrix numbers them from kMatrixWorld.
    enum MatrixGroup : int32_t { world, worldView, view, worldViewProjection, projection, viewProjection };

    const Matrix& plainMatrix(int32_t group);
    const Matrix& inverseMatrix(int32_t group);
    // Drops the cached matrices of the groups in groupMask (bit = 1 << group).
    void invalidateMatrices(uint32_t groupMask);

    Matrix derived_[6][2];  // [group][inverse]; the plain world, view and projection are the members
    uint32_t derivedValid_ = 0;  // bit 2 * group + inverse
    Matrix transposed_;
    std::vector<uint64_t> lightSlots_;  // per slot, the number of the last send into it
    struct LightReach {
        Point3<float> centre{};
        float range = -1.0f;
    };
    std::vector<LightReach> lightReach_;  // per slot
    uint64_t lightSends_ = 0;
    uint32_t texGenMask_ = 0;
    bool specular_ = true;
    bool effectFlag_ = false;
};
