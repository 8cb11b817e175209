#pragma once

// The OpenGL render state: GRenderState's operations turned into OpenGL calls through the entry-point
// table, with caches that keep every state GL already has from being sent again. The WGL device makes
// one per device before a context exists; initialize runs once the context is current. Every operation
// runs on the thread that has the context current; the state takes no locks.
//
// The operations are spread over files by subject: construction, initialisation, the caches and the
// device-level operations here (GglRenderState.cpp), lights (GglLights.cpp), fixed-function state
// (GglFixedFunction.cpp), geometry drawing (GglDrawing.cpp), shells (GglShellDrawer.cpp) and the 2D part
// (GglRenderer2D.cpp).

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "device/opengl/GOpenGLCalls.h"
#include "device/opengl/GglShader.h"
#include "device/opengl/GglTextureOptions.h"
#include "platform/loader/DynamicLibrary.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderer2D.h"

class GReporter;
class GRenderDevice;
class GShader;
class GglShader;
class GglShaderProgram;
class GTexture;
class GVertexBuffer;
class GglRttTexture;
class GglRttTextureFBO;
class GglTexture;
class glRenderBuffer;

// One material as GL receives it.
struct GglMaterialRecord {
    Point4<float> ambient{0.0f, 0.0f, 0.0f, 0.0f};
    Point4<float> diffuse{0.0f, 0.0f, 0.0f, 0.0f};
    Point4<float> specular{0.0f, 0.0f, 0.0f, 0.0f};
    Point4<float> emission{0.0f, 0.0f, 0.0f, 0.0f};
    float shininess = 0.0f;
    float factor = 0.0f;

    // Ambient 0.2, diffuse 0.8, specular and emission black (alpha 1), shininess 0, factor 1.
    void setDefaults();
    // The four colours black with alpha 1.
    void reset();
};

// A counted array of materials (the Direct3D effect scripts keep their material lists in one).
struct GglMaterialArray {
    std::vector<GglMaterialRecord> records;
};
// New records are zero; a count of 0 frees the storage.
void resizeMaterialArray(GglMaterialArray& array, int32_t count);

// The texture-environment values last sent for one unit.
struct GglTexEnvRecord {
    GLint mode = GL_MODULATE;
    GLint combineRgb = 0;
    GLint combineAlpha = 0;
    GLint sourceRgb[3] = {};
    GLint sourceAlpha[3] = {};
    GLint operandRgb[3] = {};
    GLint operandAlpha[3] = {};
    GLfloat rgbScale = 0.0f;
    GLfloat alphaScale = 0.0f;
    GLfloat color[4] = {};
};

struct GglFogRecord {
    bool enabled = false;
    bool radial = false;
    // The fog colour is taken from the clear colour.
    bool colorFromBackground = false;
    GLenum mode = GL_EXP;
    float start = 0.0f;
    float end = 1.0f;
    float density = 1.0f;
    Point4<float> color{0.0f, 0.0f, 0.0f, 1.0f};
    GLenum hint = GL_DONT_CARE;
    GLenum distanceMode = 0;
};

// A matrix read back from GL; recompute is cleared right after a read.
struct GglReadbackMatrix {
    GLfloat m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    int32_t recompute = 1;
};

// One client array for setClientArrays: component count, GL type, pointer or buffer offset, array kind.
struct GglArrayDescription {
    GLint count = 0;
    GLenum type = 0;
    const void* pointer = nullptr;
    int32_t kind = 0;
};

class GglRenderState : public GRenderState, public GRenderer2D, public GOpenGLCalls {
public:
    using GRenderState::setFog;

    static constexpr int32_t kUnits = kMaxTextureUnits;
    // The image format code of GL's two-component signed bump layout.
    static constexpr int32_t kPixelGlBump = 200;
    // Fixed-function texture units at most.
    static constexpr int32_t kMaxFixedFunctionUnits = 8;

    GglRenderState();
    ~GglRenderState() override;

    // Library loading: the answer is whether every name of the table resolved.
    bool loadOpenGL();
    bool loadGlu();
    // The same through a resolver instead of the library (the library is then not opened).
    bool loadOpenGL(const GlResolver& resolve);

    // Code tables: GRenderState codes to GL values. Codes outside a table give the value of code 0, so
    // no invalid enum reaches GL.
    static GLenum comparisonToGl(int32_t code);
    static GLenum blendFactorToGl(int32_t code);
    static GLenum blendOperationToGl(int32_t code);
    static GLenum stencilOperationToGl(int32_t code);
    static GLenum fillModeToGl(int32_t code);
    static GLenum shadeModeToGl(int32_t code);
    static GLenum primitiveToGl(int32_t code);
    static GLenum drawBufferToGl(int32_t code);
    static GLenum fogModeToGl(int32_t code);
    // A fog type name ("linear", "exp", "exp2", "LINEAR", "EXPONENTIAL", "EXPONENTIAL2"); any other name
    // keeps previous, so GL never receives an invalid mode.
    static GLenum fogModeFromName(const wchar_t* name, GLenum previous);

    // glEnable or glDisable of cap as on says.
    void enableCap(GLenum cap, bool on) { enableFunctions[on ? 1 : 0](cap); }

    // GRenderState operations, in interface order.
    bool initCapabilities() override;  // initialize
    int32_t releaseDeviceObjects() override;  // shutdown
    void restoreState() override;  // restoreAfterReset
    void applyFrameState() override;  // applyAll
    void purgeResources() override;  // releaseDeviceObjects
    void finish() override;
    int32_t loadEntryPoints() override;  // initExtensions
    void releaseSceneResources() override;  // onDeviceLost
    void setClearColor(const Point4<float>& color) override;

    void setCulling(bool cull, bool clockwise) override;
    void setCullEnabled(bool cull) override;  // applyCullFace
    void applyDepthTest() override;
    void applyDepthWrite() override;
    void setDepthFunc(int32_t func) override;
    void applyStencilTest() override;
    void setStencilFunc(int32_t func, int32_t reference, uint32_t readMask) override;
    void setStencilOp(int32_t fail, int32_t depthFail, int32_t pass) override;
    void setClearStencil(int32_t value) override;
    void setStencilWriteMask(uint32_t mask) override;
    void applyStencilState() override;
    void setClipPlaneMask(uint32_t mask) override;
    void setClipPlane(int32_t index, const Plane& plane) override;

    void loadIdentityWorld() override;  // loadViewMatrix
    void setWorldMatrix(const Matrix& matrix) override;  // setModelMatrix
    void setViewMatrix(const Matrix& matrix) override;
    void setProjectionMatrix(const Matrix& matrix) override;
    bool setCamera(const GCamera& camera, int32_t mode) override;
    void applyTwoSidedLighting() override;
    void applyLocalViewer() override;
    void setViewportSize(int32_t width, int32_t height) override;  // setRenderSize
    void resetViewport() override;
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void applyViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void getViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override;
    void applyClipping() override;  // applyClipVolumeHint

    // One of GL_FASTEST, GL_NICEST, GL_DONT_CARE as the perspective-correction hint; other values are ignored.
    void setPerspectiveHint(int32_t hint);
    int32_t perspectiveHint = 0;
    bool hasDeviceWork() override;
    void setPointSmooth(bool on) override;
    void setLineSmooth(bool on) override;
    bool lineSmooth() override;
    void applyFillMode() override;
    void applyDither() override;
    void setDrawBuffer(int32_t code) override;
    int32_t setDrawBufferMode(int32_t mode) override;  // setBufferMode
    int32_t present() override;
    int32_t copyToFront() override;  // copyBackToFront
    int32_t clear(bool color, bool depth, bool stencil, bool accumulation) override;
    int32_t clearAll() override;  // clearFrame
    void setColorWriteMask(uint32_t mask) override;  // setColorMask
    void setAmbient(const Point4<float>& color) override;  // setAmbientLight
    void applyNormalize() override;
    void applyShadeModel() override;
    void applyLighting() override;

    bool setDirectionalLight(GLightHandle& light, int32_t index, float ambientIntensity, float intensity,
                             const Point3<float>& color, const Point3<float>& direction) override;
    bool setPointLight(GLightHandle& light, int32_t index, float ambientIntensity, float intensity,
                       const Point3<float>& color, const Point3<float>& location, const Point3<float>& direction,
                       int32_t radius, const Point3<float>& attenuation, float beamWidth,
                       float cutOffAngle) override;  // setPositionalLight
    bool enableLight(int32_t index, GLightHandle& light) override;
    bool disableLight(int32_t index) override;
    void disableLightsAbove(int32_t index) override;  // limitLights
    bool isLightOn(int32_t index) const override;
    void switchLight(int32_t index, bool on) override;
    void applyFog() override;
    bool setFog(const wchar_t* typeName, bool useClearColor, const Point3<float>& color, float start, float end,
                float density, bool rangeBased) override;
    void disableAllLights() override;
    void purgeLights() override;
    void releaseLight(GLightHandle* light) override;

    bool setMaterialColor(GMaterialHandle* material, const Point4<float>& color) override;  // setDrawColor
    bool setMaterial(GMaterialHandle& material, const Point3<float>& ambient, const Point3<float>& diffuse,
                     const Point3<float>& specular, const Point3<float>& emissive, float alpha, float shininess,
                     bool diffuseWhite) override;
    bool applyMaterial(GMaterialHandle& material, bool flag) override;
    bool applyMaterialObject(GMaterialHandle& material) override;
    bool applyCurrentMaterial() override;  // applyMaterial
    void applyColorMaterial() override;
    void setColor(float r, float g, float b, float alpha) override;  // setColorValues
    void setLightingAllowed(bool on) override;
    void applySpecular() override;
    void applyLastPixel() override;
    void resetMaterials() override;
    void applyTextureEnvironment() override;  // applyTextureSampling2D

    void setTextureFactor(const Point3<float>& color, float alpha) override;
    void setTextureStageState(int32_t unit, int32_t state, uint32_t value) override;
    void resetTextureStage() override;  // applyTextureEnvMode
    void setTextureStage(const GTextureStageRecord& stage) override;
    void setTextureStageMode(int32_t mode, const GTextureStageRecord& stage) override;
    bool createTexture(GTextureHandle& handle, GImageBuffer* image, uint32_t flags, int32_t unused) override;
    bool createTextureFromData(GTextureHandle& handle, int32_t width, int32_t height, int32_t format,
                               int32_t unused, const void* pixels, uint32_t flags, int32_t unused2) override;
    bool loadTexture(GTextureHandle& handle, const wchar_t* fileName, const wchar_t* cacheName, int32_t option,
                     int32_t option2, GImageBuffer* image, uint32_t flags, int32_t key) override;
    bool createTextureFromRecord(const GTextureDescription& description) override;  // wrapTexture
    bool findTexture(GTextureHandle& handle, const wchar_t* name, int32_t key) override;
    bool checkTexture(GTextureHandle& handle) override;  // checkTextureHandle
    bool textureFromSurface(GTextureHandle& handle, GDeviceSurface* surface, int32_t x, int32_t y, int32_t width,
                            int32_t height, uint32_t flags) override;
    void applyTextureParams(GTextureHandle& handle, const GTextureParams& params) override;
    bool bindTexture(GTextureHandle& handle) override;  // bindTextureHandle
    void applyTexturing() override;
    void setTextureWrap(bool repeatS, bool repeatT) override;  // setTextureRepeat
    void unbindTexture() override;
    void setTextureFilter(bool linear, bool mipmap, float anisotropy) override;  // setTextureFiltering
    void getTextureFilter(bool& linear, bool& mipmap, float& anisotropy) override;  // getTextureFiltering
    void applyLodBias() override;  // applyTextureLodBias
    void applyDepthBias() override;
    void setPolygonOffset(float factor, float units) override;
    void enablePolygonOffsetFill(bool on) override;
    void enablePolygonOffsetLine(bool on) override;
    void enablePolygonOffsetPoint(bool on);
    int32_t pixelFormatInfo(int32_t format, GPixelFormatDescription& description) override;  // describePixelFormat
    int32_t releaseAllTextures(bool reload) override;
    bool releaseSomeTextures(int32_t count) override;  // releaseUnusedTextures
    bool releaseOldTextures(int32_t age, int32_t count) override;
    bool releaseOversizedTextures(int32_t count) override;
    // Releases the device side of the textures chosen, stopping after count + 1 reloadable ones; true when
    // any was released.
    bool releaseTexturesWhere(int32_t count, const std::function<bool(const GglTexture&)>& chosen);
    void largestTextureSize(int32_t& width, int32_t& height, int32_t& count) override;  // getLargestTextureSize
    int32_t deleteAllTextures() override;
    int32_t clearBoundTextures() override;  // forgetBoundTextures
    bool purgeTextures() override;
    // Frees texture memory before texture is made again: unreferenced textures first, then textures over
    // the size limit and, when mayShrinkTextures allows, a halved limit. True when anything was freed.
    bool makeRoomForTexture(const GTexture* texture);
    bool freeTextureMemory(const GTexture* wanted) override { return makeRoomForTexture(wanted); }
    GTextureHandle& boundTexture(GTextureHandle& handle, int32_t unit) override;  // getBoundTexture
    void releaseForReset() override;
    void onDeviceLost(int32_t unused) override;
    void attachDevice(void* device) override;

    void applyBlending() override;
    void setAlphaFunc(int32_t func, float reference) override;
    void applyAlphaTest() override;
    void setBlendFunc(int32_t source, int32_t destination) override;
    void setBlendFuncSeparate(int32_t source, int32_t destination, int32_t alphaSource,
                              int32_t alphaDestination) override;
    void setBlendOp(int32_t operation) override;  // setBlendEquation
    void setBlendColor(const Point4<float>& color) override;

    void setTextureUnit(int32_t unit) override;  // selectTextureUnit
    void setTextureUnitsInUse(int32_t count) override;  // disableTextureUnitsFrom
    // The units that have a texture matrix and coordinates of their own (fixed-function units).
    int32_t textureUnitCount() const override;
    bool canGenerateTexCoords() override;
    bool canGenerateReflectionMaps() override;
    int32_t generateTexCoords(int32_t unit, std::wstring_view mode, const float* params, int32_t count,
                              bool extended) override;
    bool stopTexCoordGeneration(int32_t unit) override;
    // GLSL, and CG programs, which are read as GLSL.
    bool runsShaderLanguage(std::wstring_view language) override;
    // Two-component bump maps (V8U8, V16U16) load as kPixelGlBump.
    int32_t devicePixelFormat(int32_t format) override;
    // name: a GL 2D texture object.
    bool adoptDeviceTexture(GTextureHandle& handle, uint32_t name, uint32_t flags) override;
    // Colour material tracks vertex colours into the material.
    bool vertexColorsChangeMaterial() override;
    bool splitsIndexedShells() override;
    bool projectsToGLClipSpace() override { return true; }
    bool clipsLayerViewports() override { return false; }
    bool linesNeedVertexColors() override { return false; }
    bool renderTargetsTopDown() override { return false; }
    // Movies play through the stream player, which uploads its frames.
    bool attachMoviePlayer(DSPlayerTex& /*player*/) override { return false; }
    // OpenGL tells no free texture memory.
    int32_t availableTextureMemory() override { return -1; }
    // The units combine through the record (setTextureStage), not by named stage operations.
    const GCodeName* textureOperationNames() override { return nullptr; }
    const GCodeName* textureArgumentNames() override { return nullptr; }
    // The scissor follows the viewport (setViewport).
    void applyScissorTest() override {}
    void setScissorRect(const GRenderRect& /*rect*/) override {}
    // Shadows are offset by the polygon offset of the integer depth bias.
    void biasShadows() override { setDepthBias(1); }
    void restoreShadowBias(int32_t savedBias) override { setDepthBias(savedBias); }
    int32_t createBlurTarget(GTextureHandle& target, int32_t width, int32_t height, int32_t colorFormat,
                             int32_t depthFormat) override;
    bool readTextureRgb(GTextureHandle& handle, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) override;
    int32_t createRenderTarget(const GRenderTargetDescription& description) override;
    bool createRenderTargetTexture(GTextureHandle& handle, int32_t width, int32_t height,
                                   uint32_t flags) override;  // createCubeTexture
    int32_t copyTexture(GTextureHandle& source, GTextureHandle& destination, int32_t face, int32_t level, int32_t x,
                        int32_t y) override;  // copyToCubeFace
    int32_t setRenderTargets(GRenderTargets& targets) override;  // beginRenderToTexture
    int32_t renderTargetLimit() override;
    // Takes texture off every unit that has it bound.
    void unbindFromUnits(GglTexture* texture);
    // The texture of handle when it can join first's framebuffer as a further colour (or the depth) target.
    GglTexture* attachableTarget(GTextureHandle* handle, const GglTexture& first, bool depth);
    // The further colour targets and the depth target of targets on first's bound framebuffer, with the
    // draw buffers selected; and their removal.
    void attachFurtherTargets(GglRttTextureFBO& first, GRenderTargets& targets);
    void detachFurtherTargets(GglRttTextureFBO& first, GRenderTargets& targets);
    int32_t restoreRenderTargets(GRenderTargets& targets) override;  // endRenderToTexture
    void setPointSize(float size) override;  // also the 2D part's
    void setLineStipple(int32_t pattern, int32_t factor) override;  // setLineStyle (style, width)
    void setLineWidth(float width) override;

    void* device() override;  // getDevice
    int32_t kind() override;  // getKind
    int32_t beginScene() override;
    int32_t endScene() override;
    bool canQueryOcclusion() const override { return occlusionAvailable; }
    bool beginQuery(bool suppressWrites) override;  // beginOcclusionQuery
    bool endQuery(int32_t& samples, bool restoreWrites) override;  // endOcclusionQuery
    void unbindShaders() override;  // clearShaderProgram
    // No override program or effect to drop: the shaders off are all there is.
    void clearShaders() override { unbindShaders(); }
    // OpenGL runs GLSL programs only.
    GEffectStates& effects() override { return noEffects_; }
    // Textures are made from images, pixels and render targets only.
    GDeviceTextures& deviceTextures() override { return noDeviceTextures_; }
    GRenderer2D* renderer2D() override;  // getRenderer2D

    void setRenderMode(int32_t mode) override;

    int32_t drawPolygon(int32_t unused, int32_t count, const Point3<float>* points, const Point3<float>* normals,
                        const Point3<float>* colors, int32_t texCoordSets, const Point3<float>* const* texCoords,
                        const int32_t* indices, int32_t indexCount,
                        const Point3<float>* defaultNormal) override;  // drawIndexedPolygon
    bool drawLine(const Point3<float>& from, const Point3<float>& to) override;  // drawBox (min, max)
    bool drawLineLoop(const float* points) override;  // drawQuadOutline
    bool drawTexturedRect(float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1,
                          float v1) override;
    int32_t drawArrays(GFvfVertexArray& vertices, int32_t type, int32_t primitives, int32_t first) override;
    // Particle batches draw from buffers they fill again each frame where buffer objects are used.
    QuadBatchPath quadBatchPath() const override
    {
        return useVertexBufferObject ? QuadBatchPath::kDynamicBuffers : QuadBatchPath::kClientArrays;
    }
    bool createDynamicBuffer(GVertexBuffer*& buffer, int32_t vertexCount, std::span<const uint16_t> indices) override;
    bool fillDynamicBuffer(GVertexBuffer& buffer, const void* records, int32_t bytes) override;
    int32_t drawIndexedBuffer(GVertexBuffer& buffer, int32_t vertexCount, int32_t triangles) override;
    int32_t drawIndexed(GFvfVertexArray& vertices, int32_t type, int32_t count,
                        const int32_t* indices) override;  // drawVertexArray
    // Through a GglShellDrawer (GglShellDrawer.cpp); vertex and face colours make the traversal forget its
    // current material.
    int32_t drawShell(GGeometryTraversal& traversal, GShellDrawData& shell) override;
    // Cube textures without coordinates of their own look up the reflection vector, turned to world axes:
    // the units switched over for one shell, and their restore.
    uint32_t beginCubeReflection();
    void endCubeReflection(uint32_t units);
    // OpenGL draws the copies of an instanced node one by one.
    std::unique_ptr<GInstanceBuffers> createInstanceBuffers() override;
    int32_t drawShellInstances(GGeometryTraversal& traversal, GShellDrawData& shell, GInstanceDraw& draw) override;
    // The depth offset is the polygon offset (applyDepthBias, setPolygonOffset).
    void setDepthBiasRaw(float /*bias*/, float /*slopeScaledBias*/) override {}
    // The cube map's format is the one the state's render targets take.
    bool createCubeTexture(GTextureHandle& handle, int32_t deviceFormat, int32_t edge, uint32_t flags) override;
    bool readDepth(int32_t x, int32_t y, int32_t width, int32_t height, float* depths) override;
    // The frame's own depth is read back and its own stencil (when the window has one) takes the pattern.
    int32_t ownDepthFormat(bool /*readable*/) const override { return 0; }
    bool drawStencilPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t alignment,
                           const uint8_t* values) override;
    bool drawLuminancePixels(int32_t x, int32_t y, int32_t width, int32_t height, const float* values) override;

    // GLSL shader objects and programs, and the attribute ids (GglShaders.cpp, GglAttributes.cpp).
    // Attributes by id; -1 (or false) for an id the state does not know.
    int32_t setAttributeValue(int32_t id, const float* value) override;  // setAttributeVector
    int32_t setAttribute(int32_t id, int32_t value) override;
    bool getAttributeValue(int32_t id, float* value) override;  // getAttributeVector
    bool getAttribute(int32_t id, int32_t& value) override;
    // A shader compiled from source (converted to the ANSI code page), in the state's shader list with no
    // reference yet; it is answered whether or not it compiled (its failed flag tells).
    GglShader* createFragmentShader(const wchar_t* source, const wchar_t* name, GReporter* reporter) override;
    GglShader* createVertexShader(const wchar_t* source, const wchar_t* name, GReporter* reporter) override;
    // An empty program in the state's program list with no reference yet.
    GglShaderProgram* createShaderProgram();
    // Makes the program current. A program without a GL object or whose last link failed is not bound:
    // the fixed pipeline draws instead, and the answer is false.
    bool useShaderProgram(GglShaderProgram* program);
    // Deletes the shaders and programs that nothing references, with their GL objects.
    void purgeShaders();
    // The shader nodes' programs: GglShader objects attached to a new GglShaderProgram.
    GShader* createLinkedProgram(GShader* const* shaders, int32_t count, const wchar_t* name,
                                 GReporter* reporter) override;
    GShaderParameters* programParameters(GShader* program) override;
    bool useLinkedProgram(GShader* program) override;
    bool programDeclaresTransparent(GShader* program) override;
    // Fills the program's state-bound uniforms from the state before a draw.
    void applyAutoParameters(GglShaderProgram& program);

    // The one operation beyond GRenderState's: storage of a format and size with no pixels.
    virtual bool createBlankTexture(GTextureHandle& handle, int32_t format, int32_t width, int32_t height,
                                    uint32_t flags);

    // GRenderer2D.
    void drawPolyline(int32_t count, const Point3<float>* points) override;
    void drawPolygon2(int32_t count, const Point3<float>* points) override;
    void drawPoints3(int32_t count, const Point3<float>* points) override;
    void drawGrid(const Point2d<float>& min, const Point2d<float>& max, int32_t columns, int32_t rows,
                  bool lines) override;
    void beginContour() override;
    void endContour() override;
    void beginPolygon() override;
    void endPolygon() override;
    void setColor(const Point4<float>& color) override;
    void setMaterialColor(const Point4<float>& color) override;
    void reserved2D() override;

    // Own services of the fixed-function state.
    void sendMaterialRecord(const GglMaterialRecord& material, GLenum face);
    void sendCurrentColor();
    // Colours went to GL past the cache (vertex colours, the tessellated fill): the next material and
    // colour are sent whatever they are.
    void forgetSentColors()
    {
        sentMaterial.diffuse = {-1.0f, -1.0f, -1.0f, -1.0f};
        sentMaterial.ambient = {-0.5f, -0.5f, -0.5f, -1.0f};
    }
    void color3fvWithAlpha(const GLfloat* rgb);
    void sendFog(const GglFogRecord& record);
    void sendLineStipple();
    void sendLineSmooth();
    void sendPNTriangleModes(bool cubicPoints, bool quadraticNormals, int32_t level);
    bool applyPassStyle(const GPassStyle& style);
    bool beginVerticesPass();
    bool beginEdgesPass();
    bool beginFacesPass();
    bool beginNormalsPass();
    bool beginBoundingBoxesPass();
    // The silhouette pass's style and colour, as the other passes.
    bool beginSilhouettePass();

    // Own services of geometry drawing.
    // Client array kinds: texture-coordinate unit u is kArrayTexCoords + u.
    static constexpr int32_t kArrayVertices = 0;
    static constexpr int32_t kArrayNormals = 2;
    static constexpr int32_t kArrayColors = 3;
    static constexpr int32_t kArrayTexCoords = 8;
    bool bindArrayBuffer(GLuint name);
    bool bindElementBuffer(GLuint name);
    uint32_t enableClientArray(int32_t kind, GLint size, GLenum type, GLsizei stride, const void* pointer);
    void disableClientArrays(uint32_t mask);
    uint32_t setClientArrays(int32_t count, const GglArrayDescription* descriptions, GLsizei stride);
    void drawRangeElements(GLenum mode, GLuint end, GLsizei count, GLenum type, const void* indices);
    // The attribute pointers of a buffer's elements, offsets into the bound array buffer.
    uint32_t setBufferArrays(const glRenderBuffer& buffer);
    // Bytes of one element of the array; 0 for a type GL arrays do not take.
    static int32_t glArrayBytes(const GglArrayDescription& description);
    // count points into interleaved memory at the description's offset (its pointer), padded with 1.0 up
    // to its component count.
    static void copyVertices(const GglArrayDescription& description, void* destination, int32_t stride,
                             int32_t count, const Point3<float>* points);
    // Deletes a buffer object and forgets its binding.
    void deleteBuffer(GLuint name);
    // glActiveTextureARB only when u is not the active unit.
    void activateTextureUnit(int32_t unit);
    int32_t addRenderBuffer(glRenderBuffer* buffer);
    glRenderBuffer* findRenderBuffer(int32_t key, int32_t a, int32_t b);
    // A pool of the layout with free vertex and index ranges of the sizes, the ranges taken; null when none.
    // largest is then the layout's largest pool, null when it has none.
    glRenderBuffer* findPool(uint32_t attributeMask, int32_t vertexBytes, int32_t indexBytes, int32_t& vertexAt,
                             int32_t& indexAt, const glRenderBuffer*& largest);
    // The buffers outlive the state in their shells: they forget it and their GL names.
    void detachRenderBuffers();
    const Matrix& getSemanticMatrix(int32_t code);
    void drawSubdividedSphere(float radius, const Point3<float>& centre, int32_t depth, bool vertexNormals,
                              bool faceNormals);
    void subdivideTriangle(int32_t depth, const Point3<float>& a, const Point3<float>& b, const Point3<float>& c,
                           bool vertexNormals, bool faceNormals);
    void drawBoxLines(const Point3<float>& min, const Point3<float>& max);

    // Own services of the 2D part.
    void createTessellator();

    // The abstract part's values that GRenderState does not hold.
    GRenderDevice* renderDevice = nullptr;
    bool stencilPresent = false;
    int32_t redBits = 0;
    int32_t greenBits = 0;
    int32_t blueBits = 0;
    int32_t alphaBits = 0;
    int32_t depthBits = 0;
    int32_t stencilBits = 0;
    bool stereo = false;
    int32_t fixedFunctionUnits = 1;
    int32_t maxTextureUnits = 1;
    bool multitexture = false;
    bool pointSmoothing = false;
    bool polygonSmoothing = false;
    int32_t lineStyle = 1;
    bool nearestMipmap = false;
    bool autoMipmapAvailable = false;
    bool occlusionAvailable = false;
    int32_t queriesIssued = 0;
    int32_t queriesHidden = 0;
    // The state draws hidden lines by its own face and edge passes.
    bool hiddenLineByPasses = false;
    bool colorWriteMaskSupported = false;
    // Always offered: all culling modes, mip-mapping, the greater-than alpha compare, texture-coordinate
    // generation and five more.
    bool capAllCullModes = false;
    bool capMipmaps = false;
    bool capAlphaGreater = false;
    bool capTexCoordGeneration = false;
    bool capFurther[5] = {};
    int32_t maxVertexIndex = 0;
    int32_t maxPrimitiveCount = 0;
    bool programInUse = false;
    bool silhouettePass = false;
    bool separateBlendingAvailable = false;
    bool blendEquationAvailable = false;

    // Own fields.
    using GlCapabilityFn = void (*)(GLenum cap);
    // glDisable, glEnable.
    GlCapabilityFn enableFunctions[2] = {};

    bool openglLoadAttempted = false;
    bool openglComplete = false;
    bool gluLoadAttempted = false;
    bool gluComplete = false;
    DynamicLibrary openglLibrary;
    DynamicLibrary gluLibrary;

    // The minification filter of linear mip-mapped sampling.
    GLenum trilinearMinFilter = GL_LINEAR_MIPMAP_LINEAR;
    // The vertex buffers of shells (glRenderBuffer), one reference each; a null entry is free.
    std::vector<GVertexBuffer*> renderBuffers;
    GLuint boundArrayBuffer = 0;
    GLuint boundElementBuffer = 0;
    uint32_t enabledClientArrays = 0;

    // The material GL has; negative values match nothing a caller sends.
    struct SentMaterial {
        Point4<float> diffuse{-1.0f, -1.0f, -1.0f, -1.0f};
        Point4<float> ambient{-0.5f, -0.5f, -0.5f, -1.0f};
        Point4<float> specular{-0.0f, -0.0f, -0.0f, -1.0f};
        Point4<float> emission{-0.0f, -0.0f, -0.0f, -1.0f};
        float shininess = -1.0f;
    } sentMaterial;
    // Light slots GL has on, and those holding a point or spot light, one bit per slot; the largest colour
    // component of each slot's light.
    uint32_t enabledLights = 0;
    uint32_t positionalLights = 0;
    float lightStrength[32] = {};

    GTexture* textureList = nullptr;
    GTexture* boundTextures[kUnits] = {};
    GLenum boundTargets[kUnits];
    // The coordinates setTexGen switched on, per unit.
    uint32_t unitTexGen[kUnits] = {};
    GglTexEnvRecord texEnvCache[kUnits];
    // The unit GL has active.
    int32_t activeUnit = 0;

    bool polygonOpen = false;
    bool contourOpen = false;
    GLUtesselator* tessellator = nullptr;
    // Vertex data handed to the tessellator; kept until the polygon ends.
    std::deque<std::array<GLdouble, 3>> tessellatorVertices;

    Matrix scratchMatrix;
    bool stereoShift = true;
    GLint maxModelviewDepth = 0;
    GLint maxTextureStackDepth = 0;
    GglMaterialRecord frontMaterial;
    GglMaterialRecord backMaterial;
    int32_t lineStippleOn = 0;
    bool vendorIsIntel = false;
    bool testExtensionsAtInit = true;
    // Shells draw through client arrays (up to maxElementsVertices vertices).
    bool useVertexArrays = false;
    // Shells issue their normals negated (and so draw without arrays).
    bool negateNormals = false;

    bool vertexArrayExtOn = false;
    bool compiledVertexArrayOn = false;
    bool hasDrawRangeElements = false;
    PFNGLDRAWRANGEELEMENTSEXTPROC drawRangeElementsEntry = nullptr;
    int32_t maxElementsVertices = 2147483647;
    int32_t maxElementsIndices = 2147483647;
    int32_t maxRectangleTextureSize = 0;
    int32_t max3DTextureSize = 0;
    int32_t maxCubeMapTextureSize = 0;

    bool hasOcclusionTest = false;
    bool hasOcclusionQuery = false;
    // The sample-counting queries of OpenGL 1.5, used when the NV kind is missing.
    bool hasSampleQuery = false;
    GLuint occlusionQuery = 0;
    GLuint sampleQuery = 0;
    bool savedDepthWrite = false;
    uint32_t savedColorMask = 0;

    bool hasEnvmapBumpmap = false;
    PFNGLTEXBUMPPARAMETERIVATIPROC glTexBumpParameterivATI = nullptr;
    PFNGLTEXBUMPPARAMETERFVATIPROC glTexBumpParameterfvATI = nullptr;
    bool hasPnTriangles = false;
    PFNGLPNTRIANGLESIATIPROC glPNTrianglesiATI = nullptr;
    PFNGLPNTRIANGLESFATIPROC glPNTrianglesfATI = nullptr;
    bool pnTrianglesOn = false;
    bool pnCubicPoints = true;
    bool pnQuadraticNormals = true;
    bool pnTessellation = true;
    // The driver's highest tessellation level, read by the detection.
    int32_t pnMaxLevel = 8;
    bool pnFlag = true;
    int32_t pnLevel = 8;

    bool hasSwapHint = false;
    bool hasSwapControl = false;
    bool hasTexEnvAdd = false;
    bool hasTexEnvCombine = false;
    bool hasTexEnvDot3 = false;
    bool hasMultitexture = false;
    bool hasMultitexture2 = false;
    bool hasSeparateSpecular = false;
    bool hasTexgenReflection = false;
    bool hasTexgenEmboss = false;
    bool hasFogDistance = false;

    GLenum colorMaterialMode = GL_DIFFUSE;
    // Perspective correction, point, line and polygon smoothing.
    GLenum hints[4] = {GL_NICEST, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE};
    GglFogRecord fogRecord;
    GglTextureOptions textureOptions;
    GglReadbackMatrix modelviewReadback;
    GglReadbackMatrix projectionReadback;

    GShader* currentProgram = nullptr;
    GShader* shaderObjects = nullptr;
    GShader* shaderPrograms = nullptr;


    // Textures, texture stages, uploads and render targets (GglTextures.cpp, GglTextureUpload.cpp).
    void setTextureMatrix(const Matrix& matrix, int32_t serial) override;
    void resetTextureMatrix() override;
    void setTextureSizeLimit(int32_t width, int32_t height) override;  // setMaxTextureSize
    void getTextureSizeLimit(int32_t& width, int32_t& height) override;  // getMaxTextureSize
    void maxTextureSize(int32_t& width, int32_t& height) override;  // getHardwareTextureSize
    // The shared rounding with the threshold of the creation flags (512 with 0x80, 256 with 0x40).
    void clampTextureSize(int32_t& width, int32_t& height, uint32_t flags) override;
    void fitTextureSize(int32_t& width, int32_t& height, int32_t threshold) override;
    int32_t chooseSurfacePixelFormat(const DDPIXELFORMAT& wanted, DDPIXELFORMAT& chosen) override;
    uint32_t textureCapFlags();  // getTextureOptionFlags
    void setTextureParamsDefaults(GTextureParams& params) override;  // initTextureParams

    // One texture-stage state on the active unit; false when it is not handled.
    bool applyTextureStageState(int32_t state, uint32_t value);
    // A texture operation for the colour or the alpha part of the active unit; false when not handled.
    bool setCombineOp(int32_t operation, bool alphaPart);
    // The combiner source of an argument's low four bits.
    static GLenum textureArgToGlSource(uint32_t argument);
    void setTexEnvModeCached(GLenum mode);
    void setEnvMode(GLenum mode);
    void setUnitTexturing(int32_t unit, bool on);
    // Texturing off on the active unit.
    void setUnitTexturingOff();
    GTextureOptions* getTextureOptions() override { return &textureOptions; }
    void applyWrap(const GglTextureOptions& options, GLenum target);
    void applyFilter(const GglTextureOptions& options, bool mipmapped, GLenum target);
    void applySamplerParams(const GTextureParams& params, bool mipmapped, GLenum target);
    void roundTextureSize(int32_t& width, int32_t& height, int32_t threshold);

    // GL format, internal format, type and alpha of a pixel-format code; false for a code with no entry.
    bool glFormatForPixelFormat(int32_t code, bool compress, GLenum& format, GLint& internal, GLenum& type,
                                bool& alpha) const;
    // Into the bound 2D texture; 1, or 0 when the pixels cannot be scaled. Out: the texture size.
    int32_t uploadTexImage(GLint internal, GLenum format, GLenum type, int32_t width, int32_t height,
                           int32_t bytesPerPixel, const void* pixels, uint32_t creation, bool softwareMipmaps,
                           int32_t maxWidth, int32_t maxHeight, int32_t& textureWidth, int32_t& textureHeight);
    // The mip-map chain of the bound 2D texture built here; 0 or an error code of the GLU family.
    int32_t buildMipmaps(GLint internal, int32_t width, int32_t height, GLenum format, GLenum type,
                         const void* pixels);
    // b = the smallest power of two >= a; b / 2 when that is nearer.
    static int32_t nearestPowerOfTwo(int32_t a);
    // Bytes a pixel of format and type takes; 0 when unknown.
    static int32_t glPixelBytes(GLenum format, GLenum type);

    // Binds on the active unit through the caches; null unbinds. Answers the unit.
    int32_t bindTexture(GglTexture* texture);
    void disableOtherTarget(GLenum target);
    bool wrapTexture(GTextureHandle& handle, GLuint name, GLenum target, uint32_t flags);
    // Links a new texture into the list and hands it to the handle.
    GglTexture* adoptTexture(std::unique_ptr<GglTexture> texture, GTextureHandle& handle);
    // The handle's texture, or a new one (then the creation flags get 0x1000).
    GglTexture* textureForFill(GTextureHandle& handle, uint32_t& creation);
    // The pixel-buffer kind of render target, when framebuffer objects are missing.
    int32_t createPixelBufferTarget(GTextureHandle& handle, const GRenderTargetDescription& description,
                                    int32_t width, int32_t height, uint32_t flags);
    int32_t beginPixelBufferRender(GglRttTexture& texture, GRenderTargets& targets);
    int32_t endPixelBufferRender(GglRttTexture& texture, GRenderTargets& targets);
    // The render target being drawn into has a depth buffer.
    bool renderTargetHasDepth = false;
    // makeRoomForTexture may halve the texture size limit.
    bool mayShrinkTextures = true;

private:
    // applyAll's last step: the current program again, or none.
    void bindCurrentProgram();
    GglShader* createShader(GLenum type, const wchar_t* source, const wchar_t* name, GReporter* reporter);
    // The destructor's part: GL objects deleted, unreferenced objects deleted, referenced ones detached.
    void releaseShaderObjects();

protected:
    void applyAlphaFunc() override;
    void applyAlphaReference() override;
    void applyTexGen(int32_t unit, uint32_t mask, int32_t mode, const float* planes) override;

private:
    GEffectStates noEffects_;
    GDeviceTextures noDeviceTextures_;
    // Applies a pass's style and, unless it keeps the object's colours, its colour.
    bool beginPass(GDrawPass pass);
    // The capability steps of initialize.
    void queryLimits();
    void buildTextureOperationList();
    // Binds every texture-matrix unit's identity and re-enables the units that texture.
    void applyTextureUnits();
    // The back buffer's render-size corner copied to the front buffer, enlarged by zoom.
    void copyBackToFront(float zoom);
    // glDrawPixels at window point (x, y) with the fragment stages that would change the values off.
    void drawWindowPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t alignment, GLenum format,
                          GLenum type, const void* values);
    GLint getInteger(GLenum name, GLint fallback);
    GLfloat getFloat(GLenum name, GLfloat fallback);
};
