/*
 * Drives an OpenGL context and keeps fields that mirror what was sent to it. Construction fills in
 * harmless defaults and loads the system's GL and GLU libraries; initCapabilities then needs a
 * current context, because it reads the extension string, loads entry points, queries limits and
 * finally sends the whole frame state. Later setters store a value and pass it on, so that the
 * frame state can be sent again from the fields. Texture unit changes go through one cached
 * selector, and frames reach the window by a buffer swap or by a pixel copy, depending on the draw
 * buffer mode.
 */
#include "device/opengl/GglRenderState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "base/GCodeTable.h"
#include "device/opengl/GglTexCoordGeneration.h"
#include "device/opengl/GglTexture.h"
#include "media/image/GImageBuffer.h"
#include "platform/wgl/PixelFormat.h"
#include "traversal/GInstanceDraw.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GVertexBuffer.h"

namespace {

// Entries that stand in for missing extension entry points, so that their calls do nothing.
void noActiveTexture(GLenum) {}
// Serves both the two- and the three-coordinate entry, whose signatures are the same.
void noMultiTexCoordv(GLenum, const GLfloat*) {}
void noDrawRangeElements(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*) {}
// Fills the enable and disable slots until the core entries are loaded, and afterwards if one of
// them was not found.
void noCapability(GLenum) {}

// The tables below are indexed by the engine's codes. Entry 0 doubles as the answer for codes
// outside the table, so it has to be a sensible default: an unknown comparison becomes GL_LEQUAL.
constexpr GLenum kComparison[] = {GL_LEQUAL, GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                  GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
constexpr GLenum kBlendFactor[] = {GL_SRC_COLOR,
                                   GL_ZERO,
                                   GL_ONE,
                                   GL_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA,
                                   GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR,
                                   GL_SRC_ALPHA_SATURATE,
                                   GL_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_COLOR,
                                   GL_CONSTANT_ALPHA,
                                   GL_ONE_MINUS_CONSTANT_ALPHA,
                                   GL_CONSTANT_COLOR,
                                   GL_ONE_MINUS_CONSTANT_COLOR};
constexpr GLenum kBlendOperation[] = {GL_FUNC_ADD,     GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                      GL_MIN,          GL_MAX};
constexpr GLenum kStencilOperation[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                        GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
constexpr GLenum kFillMode[] = {GL_FILL, GL_POINT, GL_LINE, GL_FILL};
// Flat shading is chosen by code 1 alone; the other codes, known or not, shade smoothly.
constexpr GLenum kShadeMode[] = {GL_SMOOTH, GL_FLAT, GL_SMOOTH, GL_SMOOTH};
constexpr GLenum kPrimitive[] = {GL_POINTS,    GL_POINTS,    GL_LINES,         GL_LINE_STRIP,
                                 GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
constexpr GLenum kDrawBuffer[] = {GL_BACK, GL_BACK_LEFT, GL_BACK_RIGHT, GL_FRONT, GL_LEFT, GL_RIGHT};
constexpr GLenum kFogMode[] = {GL_LINEAR, GL_EXP, GL_EXP2, GL_LINEAR};

// The sign is tested before the cast, since a negative code would turn into a huge index. Code 7
// in the seven-entry primitive table is one past the end and gives GL_POINTS.
template <size_t N>
GLenum lookUp(const GLenum (&table)[N], int32_t code)
{
    return code >= 0 && static_cast<size_t>(code) < N ? table[code] : table[0];
}

// Two spellings lead to each mode, and the entry with the null name ends the table.
constexpr GCodeName kFogNames[] = {
    {GL_LINEAR, L"linear"},   {GL_LINEAR, L"LINEAR"},        {GL_EXP, L"exp"}, {GL_EXP, L"EXPONENTIAL"},
    {GL_EXP2, L"exp2"},       {GL_EXP2, L"EXPONENTIAL2"},    {0, nullptr},
};

// At least one unit is reported even if the driver answers 0, so code that loops over units or
// uses unit 0 keeps working.
int32_t clampUnits(GLint units)
{
    return std::clamp<GLint>(units, 1, GRenderState::kMaxTextureUnits);
}

// 2 to the integer part of log2 of size; 1 for sizes below 2.
int32_t powerOfTwoBelow(GLint size)
{
    int32_t p = 1;
    // Comparing with half the size keeps p from overflowing for large sizes. For 5000 the loop
    // stops at 4096, because 4096 is more than 2500; 4096 itself stays 4096.
    while (p <= size / 2)
        p <<= 1;
    return p;
}

// The names of an extension string, split once so that each test is one lookup.
class ExtensionNames {
public:
    // The set holds views into the list and copies no text, so the string must outlive this
    // object. A null list gives an empty set. Names match whole, so a name that is merely the
    // beginning of a longer one is not found by mistake.
    explicit ExtensionNames(const char* list)
    {
        const std::string_view text = list != nullptr ? std::string_view(list) : std::string_view();
        size_t start = 0;
        while (start < text.size()) {
            // The last name may have no blank after it: find then returns npos and the text's size
            // is taken instead. Two blanks in a row give an empty name, which is skipped.
            const size_t end = std::min(text.find(' ', start), text.size());
            if (end > start)
                names_.insert(text.substr(start, end - start));
            start = end + 1;
        }
    }

    bool operator()(const char* name) const { return names_.count(name) != 0; }

private:
    std::unordered_set<std::string_view> names_;
};

}  // namespace

// The colours and the shininess are GL's own initial material values, so a record with these
// defaults describes a fresh context.
void GglMaterialRecord::setDefaults()
{
    ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    specular = {0.0f, 0.0f, 0.0f, 1.0f};
    emission = {0.0f, 0.0f, 0.0f, 1.0f};
    shininess = 0.0f;
    factor = 1.0f;
}

// Turns the four colours to opaque black; shininess and factor keep their values, unlike in
// setDefaults.
void GglMaterialRecord::reset()
{
    ambient = diffuse = specular = emission = {0.0f, 0.0f, 0.0f, 1.0f};
}

void resizeMaterialArray(GglMaterialArray& array, int32_t count)
{
    if (count <= 0) {
        // Swapping with an empty vector gives the memory back, which resize(0) would not do.
        std::vector<GglMaterialRecord>().swap(array.records);
        return;
    }
    array.records.resize(static_cast<size_t>(count));
}

GLenum GglRenderState::comparisonToGl(int32_t code)
{
    return lookUp(kComparison, code);
}

GLenum GglRenderState::blendFactorToGl(int32_t code)
{
    return lookUp(kBlendFactor, code);
}

GLenum GglRenderState::blendOperationToGl(int32_t code)
{
    return lookUp(kBlendOperation, code);
}

GLenum GglRenderState::stencilOperationToGl(int32_t code)
{
    return lookUp(kStencilOperation, code);
}

GLenum GglRenderState::fillModeToGl(int32_t code)
{
    return lookUp(kFillMode, code);
}

GLenum GglRenderState::shadeModeToGl(int32_t code)
{
    return lookUp(kShadeMode, code);
}

GLenum GglRenderState::primitiveToGl(int32_t code)
{
    return lookUp(kPrimitive, code);
}

GLenum GglRenderState::drawBufferToGl(int32_t code)
{
    return lookUp(kDrawBuffer, code);
}

GLenum GglRenderState::fogModeToGl(int32_t code)
{
    return lookUp(kFogMode, code);
}

// An unknown name leaves the caller's previous mode in force. The GL mode values are positive, so
// the sign alone tells a hit from a miss.
GLenum GglRenderState::fogModeFromName(const wchar_t* name, GLenum previous)
{
    const int32_t mode = codeTableFind(kFogNames, name);
    return mode >= 0 ? static_cast<GLenum>(mode) : previous;
}

GglRenderState::GglRenderState()
{
    // Units are enabled and disabled through this array, so it must hold a valid target even
    // before a texture is bound.
    std::fill(std::begin(boundTargets), std::end(boundTargets), static_cast<GLenum>(GL_TEXTURE_2D));
    lineStippleFactor = 1;
    pointSize = 1.0f;
    lineWidth = 1.0f;
    lineStipplePattern = 0xFFFF;
    maxAnisotropy = 1.0f;
    fixedFunctionUnits = 1;
    capAllCullModes = capMipmaps = capAlphaGreater = capTexCoordGeneration = true;
    std::fill(std::begin(capFurther), std::end(capFurther), true);
    maxVertexIndex = 2147483647;
    maxPrimitiveCount = 2147483647;
    scratchMatrix.kind = Matrix::kGeneral;
    // Until queryLimits has asked the driver, the texture limits come from the options and sizes
    // are taken to be powers of two.
    textureCaps.maxWidth = textureCaps.limitWidth = textureOptions.maxWidth;
    textureCaps.maxHeight = textureCaps.limitHeight = textureOptions.maxHeight;
    textureCaps.flags |= GTextureCaps::kPowerOfTwo;

    // These go in before any library is loaded. If opengl32.dll cannot be opened, loadOpenGL
    // returns early and unit selection and capability switches still have something to call.
    glActiveTextureARB = noActiveTexture;
    glClientActiveTextureARB = noActiveTexture;
    glMultiTexCoord2fvARB = noMultiTexCoordv;
    glMultiTexCoord3fvARB = noMultiTexCoordv;
    drawRangeElementsEntry = noDrawRangeElements;
    enableFunctions[0] = enableFunctions[1] = noCapability;

    loadOpenGL();
    loadGlu();
    // The tessellator is a GLU object, so it can be made only after GLU has been loaded.
    createTessellator();
}

// The order matters: GL objects are deleted while their entry points are still set, the
// tessellator goes before the GLU library that implements it, and the table of entries is cleared
// last. The work that needs core GL is skipped when the library did not load completely.
GglRenderState::~GglRenderState()
{
    releaseShaderObjects();
    if (openglComplete) {
        // A zero name means that no query was created.
        if (occlusionQuery != 0 && glDeleteOcclusionQueriesNV != nullptr)
            glDeleteOcclusionQueriesNV(1, &occlusionQuery);
        if (sampleQuery != 0 && glDeleteQueries != nullptr)
            glDeleteQueries(1, &sampleQuery);
        purgeResources();
    }
    deleteAllTextures();
    detachRenderBuffers();
    // Here the list gives up its reference to each buffer whoever else holds one, whereas
    // purgeResources leaves shared buffers alone.
    for (GVertexBuffer*& buffer : renderBuffers) {
        if (buffer != nullptr)
            refRelease(buffer);
    }
    if (tessellator != nullptr && gluDeleteTess != nullptr)
        gluDeleteTess(tessellator);
    tessellator = nullptr;
    if (openglComplete)
        glFlush();
    gluLibrary.reset();
    gluLoadAttempted = gluComplete = false;
    std::vector<GVertexBuffer*>().swap(renderBuffers);
    // Assigns to the base part alone, which clears the entry points; the fields of this class stay
    // until their own destructors run.
    static_cast<GOpenGLCalls&>(*this) = GOpenGLCalls();
}

bool GglRenderState::loadOpenGL()
{
    openglLibrary = DynamicLibrary("opengl32.dll");
    if (!openglLibrary.isLoaded()) {
        // Marking the attempt while complete stays false is what makes initCapabilities refuse to
        // run.
        openglLoadAttempted = true;
        openglComplete = false;
        return false;
    }
    const HMODULE module = openglLibrary.handle();
    // GetProcAddress finds the functions the DLL exports. Those of extensions and later GL
    // versions are asked for in loadEntryPoints, once a context is current.
    return loadOpenGL([module](const char* name) { return reinterpret_cast<GlProc>(GetProcAddress(module, name)); });
}

bool GglRenderState::loadOpenGL(const GlResolver& resolve)
{
    openglLoadAttempted = true;
    openglComplete = loadCoreEntries(resolve);
    // Index 0 disables and index 1 enables, so a flag can pick the function. The slots are filled
    // after loadCoreEntries, since that is what sets the two entries.
    enableFunctions[0] = glDisable != nullptr ? glDisable : noCapability;
    enableFunctions[1] = glEnable != nullptr ? glEnable : noCapability;
    return openglComplete;
}

bool GglRenderState::loadGlu()
{
    gluLoadAttempted = true;
    gluLibrary = DynamicLibrary("glu32.dll");
    if (!gluLibrary.isLoaded()) {
        gluComplete = false;
        return false;
    }
    const HMODULE module = gluLibrary.handle();
    gluComplete =
        loadGluEntries([module](const char* name) { return reinterpret_cast<GlProc>(GetProcAddress(module, name)); });
    return gluComplete;
}

GLint GglRenderState::getInteger(GLenum name, GLint fallback)
{
    // GL writes nothing when it does not know the name, so the fallback put in beforehand is what
    // comes back.
    GLint value = fallback;
    glGetIntegerv(name, &value);
    return value;
}

GLfloat GglRenderState::getFloat(GLenum name, GLfloat fallback)
{
    GLfloat value = fallback;
    glGetFloatv(name, &value);
    return value;
}

// Needs a current context, and each stage feeds the next: the extension flags steer the hints and
// queryLimits, and the fields set on the way are sent by applyFrameState at the end. Returns
// false, with nothing touched, if the core entries are not there.
bool GglRenderState::initCapabilities()
{
    if (!openglLoadAttempted || !openglComplete)
        return false;

    const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    glGetString(GL_RENDERER);
    glGetString(GL_VERSION);
    // The vendor string is null when no context is current, hence the test before the search.
    vendorIsIntel = vendor != nullptr && std::strstr(vendor, "Intel") != nullptr;

    // With the test switched off the extension flags keep the values they already have, and the
    // steps below go by those.
    if (testExtensionsAtInit)
        loadEntryPoints();

    // The bits added here and for hasAbgr do not overlap, so a driver with both extensions gets
    // both sets.
    if (hasBgra)
        textureOptions.flags |= 0x8C000u;
    if (hasAbgr)
        textureOptions.flags |= 0x40000u;
    // GL then adds the highlight after texturing; otherwise it would be multiplied by the
    // texture's colour along with the rest of the lighting.
    if (hasSeparateSpecular)
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);

    buildTextureOperationList();

    // Only the cache is set here. The mode reaches GL through the glTexEnvi call in
    // applyFrameState.
    texEnvCache[0].mode = static_cast<GLint>(textureOptions.defaultEnvMode);
    glClearDepth(1.0);
    applyNormalize();
    hints[0] = GL_NICEST;
    perspectiveHint = GL_NICEST;
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    if (hasTextureCompression)
        glHint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
    if (hasGenerateMipmap)
        glHint(GL_GENERATE_MIPMAP_HINT_SGIS, GL_NICEST);

    // Has to follow loadEntryPoints, because its branches test the version and extension flags
    // found there.
    queryLimits();

    redBits = getInteger(GL_RED_BITS, 0);
    greenBits = getInteger(GL_GREEN_BITS, 0);
    blueBits = getInteger(GL_BLUE_BITS, 0);
    alphaBits = getInteger(GL_ALPHA_BITS, 0);
    depthBits = getInteger(GL_DEPTH_BITS, 0);
    stencilBits = getInteger(GL_STENCIL_BITS, 0);
    // One bit per channel: 15 means that red, green, blue and alpha are all written, which is also
    // GL's initial state.
    colorWriteMask = 15;
    stencilPresent = stencilBits != 0;
    hiddenLineByPasses = true;
    colorWriteMaskSupported = true;
    GLboolean stereoBuffers = GL_FALSE;
    glGetBooleanv(GL_STEREO, &stereoBuffers);
    stereo = stereoBuffers == GL_TRUE;
    separateBlendingAvailable = hasBlendFuncSeparate;
    blendEquationAvailable = hasBlendMinmax || hasBlendSubtract || hasGL12;
    // One of the three ways of testing occlusion is enough.
    occlusionAvailable = hasOcclusionTest || hasOcclusionQuery || hasSampleQuery;

    if (hasShaderObjects)
        glGetString(GL_SHADING_LANGUAGE_VERSION);
    glMatrixMode(GL_MODELVIEW);

    // Supplies the emission and the factor, which the lines below leave as they are.
    frontMaterial.setDefaults();
    frontMaterial.ambient = {0.4f, 0.4f, 0.4f, 1.0f};
    frontMaterial.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    frontMaterial.specular = {0.8f, 0.8f, 0.8f, 1.0f};
    frontMaterial.shininess = 80.0f;
    backMaterial = frontMaterial;
    // The back material differs from the front one in this colour alone, so with two-sided
    // lighting back faces stand out in red.
    backMaterial.diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
    sendMaterialRecord(backMaterial, GL_BACK);

    // Comes last, since it reads fields filled above, such as the cached texture mode and the
    // first hint.
    applyFrameState();
    return true;
}

// Lists the texture operations by name. The first four need no extension; the combine extension
// adds the arithmetic and blending ones, and the dot product and bump entries are considered only
// together with it. A driver with just the add extension gains ADD. Names end in a blank, so that
// further pieces can simply be appended.
void GglRenderState::buildTextureOperationList()
{
    GString list(L"DISABLE MODULATE REPLACE SELECTARG1 ");
    if (hasTexEnvCombine) {
        list.append(L"MODULATE2X MODULATE4X ADD ADDSIGNED ADDSIGNED2X SUBTRACT BLENDDIFFUSEALPHA "
                    L"BLENDTEXTUREALPHA BLENDFACTORALPHA BLENDCURRENTALPHA ");
        if (hasTexEnvDot3)
            list.append(L"DOTPRODUCT3 ");
        if (hasEnvmapBumpmap)
            list.append(L"BUMPENVMAP ");
    } else if (hasTexEnvAdd) {
        list.append(L"ADD ");
    }
    textureOperationList = list;
}

// Most queries pass the current field as fallback, so a driver that does not answer leaves the
// earlier limit standing. The later blocks may replace what the earlier ones stored, so their
// order counts.
void GglRenderState::queryLimits()
{
    maxModelviewDepth = getInteger(GL_MAX_MODELVIEW_STACK_DEPTH, 0);
    maxTextureStackDepth = getInteger(GL_MAX_TEXTURE_STACK_DEPTH, 0);
    // The state keeps one bit per light slot.
    maxLights = std::min(getInteger(GL_MAX_LIGHTS, maxLights), 32);
    maxClipPlanes = getInteger(GL_MAX_CLIP_PLANES, maxClipPlanes);

    // The driver gives one number for both directions. It is rounded down, so a limit of 5000 is
    // used as 4096.
    const int32_t maxSize = powerOfTwoBelow(getInteger(GL_MAX_TEXTURE_SIZE, textureOptions.hardwareMaxWidth));
    textureOptions.hardwareMaxWidth = textureOptions.hardwareMaxHeight = maxSize;
    textureOptions.maxWidth = textureOptions.maxHeight = maxSize;
    textureOptions.powerOfTwo = textureOptions.powerOfTwoMipmapped = !hasNonPowerOfTwo;
    textureCaps.maxWidth = textureCaps.limitWidth = maxSize;
    textureCaps.maxHeight = textureCaps.limitHeight = maxSize;
    // The flag is written in both cases because the constructor has already set it.
    if (hasNonPowerOfTwo)
        textureCaps.flags &= ~GTextureCaps::kPowerOfTwo;
    else
        textureCaps.flags |= GTextureCaps::kPowerOfTwo;

    if (hasGL12 || hasDrawRangeElements) {
        maxElementsVertices = getInteger(GL_MAX_ELEMENTS_VERTICES, maxElementsVertices);
        maxElementsIndices = getInteger(GL_MAX_ELEMENTS_INDICES, maxElementsIndices);
        // A driver that recommends no vertices per range turns vertex arrays off.
        useVertexArrays = maxElementsVertices > 0;
    }
    if (hasGL12)
        max3DTextureSize = getInteger(GL_MAX_3D_TEXTURE_SIZE, max3DTextureSize);
    if (hasGL13) {
        // These features are part of core GL from 1.3 on, so they count as present even if the
        // driver does not list them as extensions.
        hasTexEnvCombine = hasMultitexture = hasMultitexture2 = hasTexEnvDot3 = true;
        maxTextureUnits = clampUnits(getInteger(GL_MAX_TEXTURE_UNITS, 1));
        // Kept apart from maxTextureUnits, which the shader block below may raise.
        fixedFunctionUnits = std::min(maxTextureUnits, kMaxFixedFunctionUnits);
        multitexture = maxTextureUnits > 1;
    }
    if (hasShaderObjects) {
        maxTextureCoords = getInteger(GL_MAX_TEXTURE_COORDS, 0);
        maxTextureImageUnits = getInteger(GL_MAX_TEXTURE_IMAGE_UNITS, 0);
        // Shaders can sample from more units than the fixed pipeline has. A driver with 4 fixed
        // units and 16 image units ends up with 16 here, as far as kMaxTextureUnits allows, while
        // fixedFunctionUnits stays at 4 or its own lower cap.
        maxTextureUnits = clampUnits(maxTextureImageUnits);
        maxVertexTextureImageUnits = getInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 0);
        maxCombinedTextureImageUnits = getInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 0);
    }
}

// Fills in the extension flags, entry points and the limits that belong to them; a context must be
// current. A feature with functions generally counts when its name is listed and loadExtension
// succeeds, and the && means that an unlisted name is not loaded at all. The result is 0 in every
// case.
int32_t GglRenderState::loadEntryPoints()
{
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const ExtensionNames listed(extensions);

    // Set again so that a second run does not keep an entry found by an earlier one.
    drawRangeElementsEntry = noDrawRangeElements;
    resolveExtension(wglGetExtensionsStringARB, "wglGetExtensionsStringARB");
    const char* wglExtensions = nullptr;
    // The WGL names come in a string of their own, which is asked for by device context. Without
    // this entry the pointer stays null and the WGL block below is skipped.
    if (wglGetExtensionsStringARB != nullptr)
        wglExtensions = wglGetExtensionsStringARB(wglGetCurrentDC != nullptr ? wglGetCurrentDC() : nullptr);

    // Versions are not names in the extension string, so they are tried without looking them up.
    // They come first because later tests, such as those for LOD bias and sample queries, use the
    // results.
    hasGL15 = loadExtension("GL_VERSION_1_5");
    hasGL14 = loadExtension("GL_VERSION_1_4");
    hasGL13 = loadExtension("GL_VERSION_1_3");
    hasGL12 = loadExtension("GL_VERSION_1_2");

    hasBgra = listed("GL_EXT_bgra");
    hasAbgr = listed("GL_EXT_abgr");
    hasPalettedTexture = listed("GL_EXT_paletted_texture") && loadExtension("GL_EXT_paletted_texture");
    hasApplePackedPixels = listed("GL_APPLE_packed_pixels");
    hasAppleClientStorage = listed("GL_APPLE_client_storage");

    // Two flags are kept: one says that the driver lists the extension, the other that its
    // functions were loaded as well.
    vertexArrayExtOn = listed("GL_EXT_vertex_array");
    hasVertexArrayExt = vertexArrayExtOn && loadExtension("GL_EXT_vertex_array");
    compiledVertexArrayOn = listed("GL_EXT_compiled_vertex_array");
    hasCompiledVertexArray = compiledVertexArrayOn && loadExtension("GL_EXT_compiled_vertex_array");

    hasDrawRangeElements = false;
    if (listed("GL_EXT_draw_range_elements")) {
        // Resolved into a local variable, so that a failure leaves the do-nothing entry in
        // drawRangeElementsEntry.
        PFNGLDRAWRANGEELEMENTSEXTPROC entry = nullptr;
        hasDrawRangeElements = resolveExtension(entry, "glDrawRangeElementsEXT");
        if (hasDrawRangeElements)
            drawRangeElementsEntry = entry;
    }

    hasSwapHint = listed("GL_WIN_swap_hint");
    if (hasSwapHint)
        resolveExtension(glAddSwapHintRectWIN, "glAddSwapHintRectWIN");

    // Only the OpenGL string counts here; a driver that names it only in the WGL string keeps its interval.
    hasSwapControl = listed("WGL_EXT_swap_control");
    if (hasSwapControl) {
        resolveExtension(wglGetSwapIntervalEXT, "wglGetSwapIntervalEXT");
        // An interval of 0 makes buffer swaps stop waiting for the display's vertical retrace.
        if (resolveExtension(wglSwapIntervalEXT, "wglSwapIntervalEXT"))
            wglSwapIntervalEXT(0);
    }

    if (wglExtensions != nullptr) {
        // The views in this set point into the WGL string, which stays in use just for this block.
        const ExtensionNames wglListed(wglExtensions);
        if (wglListed("WGL_ARB_pbuffer"))
            hasPbuffer = loadExtension("WGL_ARB_pbuffer");
        if (wglListed("WGL_ARB_pixel_format"))
            hasPixelFormat = loadExtension("WGL_ARB_pixel_format");
        if (wglListed("WGL_ARB_render_texture"))
            hasRenderTexture = loadExtension("WGL_ARB_render_texture");
        if (wglListed("WGL_NV_render_texture_rectangle"))
            hasRenderTextureRectangle = loadExtension("WGL_NV_render_texture_rectangle");
        if (wglListed("WGL_NV_render_depth_texture"))
            hasRenderDepthTexture = loadExtension("WGL_NV_render_depth_texture");
        if (wglListed("WGL_NV_float_buffer"))
            hasFloatBuffer = loadExtension("WGL_NV_float_buffer");
        if (wglListed("WGL_ARB_make_current_read")) {
            hasMakeCurrentRead = true;
            resolveExtension(wglMakeContextCurrentARB, "wglMakeContextCurrentARB");
            resolveExtension(wglGetCurrentReadDCARB, "wglGetCurrentReadDCARB");
        }
    }

    if (listed("GL_EXT_texture_object"))
        loadExtension("GL_EXT_texture_object");
    hasTexEnvAdd = listed("GL_EXT_texture_env_add");

    // LOD bias became core in GL 1.4, so either source will do.
    hasLodBias = listed("GL_EXT_texture_lod_bias") || hasGL14;
    if (hasLodBias)
        maxLodBias = getFloat(GL_MAX_TEXTURE_LOD_BIAS_EXT, 1.0f);

    hasTexEnvCombine = listed("GL_EXT_texture_env_combine");
    hasTexEnvDot3 = listed("GL_EXT_texture_env_dot3");

    hasAnisotropicFilter = listed("GL_EXT_texture_filter_anisotropic");
    anisotropyAvailable = hasAnisotropicFilter;
    if (hasAnisotropicFilter)
        maxAnisotropy = getFloat(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);

    // These extensions add values for existing calls and no functions of their own, so being
    // listed is enough.
    hasRescaleNormal = listed("GL_EXT_rescale_normal");
    hasClipVolumeHint = listed("GL_EXT_clip_volume_hint");
    hasGenerateMipmap = listed("GL_SGIS_generate_mipmap");
    autoMipmapAvailable = hasGenerateMipmap;
    hasSeparateSpecular = listed("GL_EXT_separate_specular_color");

    hasBlendFuncSeparate = listed("GL_EXT_blend_func_separate") && loadExtension("GL_EXT_blend_func_separate");
    hasBlendColor = listed("GL_EXT_blend_color") && loadExtension("GL_EXT_blend_color");
    hasBlendMinmax = listed("GL_EXT_blend_minmax") && loadExtension("GL_EXT_blend_minmax");
    hasBlendSubtract = listed("GL_EXT_blend_subtract") && loadExtension("GL_EXT_blend_subtract");

    hasTexgenReflection = listed("GL_NV_texgen_reflection");
    hasTexgenEmboss = listed("GL_NV_texgen_emboss");
    hasFogDistance = listed("GL_NV_fog_distance");

    if (listed("GL_ARB_multitexture")) {
        hasMultitexture = hasMultitexture2 = loadExtension("GL_ARB_multitexture");
        // At this point both limits are the same number; queryLimits may set them apart later.
        maxTextureUnits = fixedFunctionUnits = clampUnits(getInteger(GL_MAX_TEXTURE_UNITS_ARB, 1));
        multitexture = maxTextureUnits > 1;
    }
    // A partly loaded multitexture group must not leave unit selection calling through null.
    if (glActiveTextureARB == nullptr)
        glActiveTextureARB = noActiveTexture;
    if (glClientActiveTextureARB == nullptr)
        glClientActiveTextureARB = noActiveTexture;
    if (glMultiTexCoord2fvARB == nullptr)
        glMultiTexCoord2fvARB = noMultiTexCoordv;
    if (glMultiTexCoord3fvARB == nullptr)
        glMultiTexCoord3fvARB = noMultiTexCoordv;

    hasTextureCubeMap = listed("GL_ARB_texture_cube_map");
    if (hasTextureCubeMap)
        maxCubeMapTextureSize = getInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB, 0);
    const bool texture3DListed = listed("GL_EXT_texture3D");
    hasTexture3D = texture3DListed && loadExtension("GL_EXT_texture3D");
    if (texture3DListed)
        max3DTextureSize = getInteger(GL_MAX_3D_TEXTURE_SIZE, 0);
    hasTextureCompression = listed("GL_ARB_texture_compression") && loadExtension("GL_ARB_texture_compression");

    // Here too the string decides alone: these names stand for formats, wrap modes and targets,
    // not for functions.
    hasS3tc = listed("GL_EXT_texture_compression_s3tc");
    hasVtc = listed("GL_NV_texture_compression_vtc");
    hasNonPowerOfTwo = listed("GL_ARB_texture_non_power_of_two");
    hasMirroredRepeat = listed("GL_ARB_texture_mirrored_repeat");
    hasRectangleNv = listed("GL_NV_texture_rectangle");
    hasRectangleExt = listed("GL_EXT_texture_rectangle");
    hasRectangleArb = listed("GL_ARB_texture_rectangle");
    if (hasRectangleArb)
        maxRectangleTextureSize = getInteger(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, 0);

    const bool framebufferListed = listed("GL_ARB_framebuffer_object");
    hasFramebufferObject = framebufferListed && loadExtension("GL_ARB_framebuffer_object");
    if (framebufferListed) {
        maxRenderbufferSize = getInteger(GL_MAX_RENDERBUFFER_SIZE, maxRenderbufferSize);
        maxColorAttachments = getInteger(GL_MAX_COLOR_ATTACHMENTS, maxColorAttachments);
        maxSamples = getInteger(GL_MAX_SAMPLES, maxSamples);
    }
    const bool framebufferExtListed = listed("GL_EXT_framebuffer_object");
    hasFramebufferObjectExt = framebufferExtListed && loadExtension("GL_EXT_framebuffer_object");
    if (framebufferExtListed) {
        // Both framebuffer extensions share these limits. With the value found above as fallback,
        // a failed query here does not lose it.
        maxRenderbufferSize = getInteger(GL_MAX_RENDERBUFFER_SIZE, maxRenderbufferSize);
        maxColorAttachments = getInteger(GL_MAX_COLOR_ATTACHMENTS, maxColorAttachments);
    }
    const bool multisampleListed = listed("GL_EXT_framebuffer_multisample");
    hasFramebufferMultisample = multisampleListed && loadExtension("GL_EXT_framebuffer_multisample");
    if (multisampleListed)
        maxSamples = getInteger(GL_MAX_SAMPLES_EXT, maxSamples);
    hasFramebufferBlit = listed("GL_EXT_framebuffer_blit") && loadExtension("GL_EXT_framebuffer_blit");
    hasDrawBuffers = listed("GL_ARB_draw_buffers") && loadExtension("GL_ARB_draw_buffers");
    // One target is the rule unless several draw buffers and a framebuffer object are both there.
    // The smaller limit wins: 8 draw buffers with 4 attachments give 4, provided kMaxColorTargets
    // is no lower.
    maxRenderTargets = 1;
    if (hasDrawBuffers && glDrawBuffersARB != nullptr && (hasFramebufferObject || hasFramebufferObjectExt))
        maxRenderTargets = std::clamp(std::min(getInteger(GL_MAX_DRAW_BUFFERS_ARB, 1),
                                               getInteger(GL_MAX_COLOR_ATTACHMENTS, 1)),
                                      1, GRenderTargets::kMaxColorTargets);
    // The loader does not know these names, so the string alone tells.
    hasColorBufferFloat = listed("GL_ARB_color_buffer_float");

    hasOcclusionTest = listed("GL_HP_occlusion_test");
    hasOcclusionQuery = listed("GL_NV_occlusion_query") && loadExtension("GL_NV_occlusion_query");
    if (hasGL15 && glGetQueryiv != nullptr && glBeginQuery != nullptr && glEndQuery != nullptr &&
        glGenQueries != nullptr && glGetQueryObjectuiv != nullptr) {
        // A driver may offer the query functions and still have a counter of 0 bits, which counts
        // nothing. Such a driver is treated as having no sample queries.
        GLint counterBits = 0;
        glGetQueryiv(GL_SAMPLES_PASSED, GL_QUERY_COUNTER_BITS, &counterBits);
        hasSampleQuery = counterBits > 0;
    }

    auto listedAndLoaded = [&](const char* name) { return listed(name) && loadExtension(name); };
    hasDepthTexture = listedAndLoaded("GL_ARB_depth_texture");
    hasMultisample = listedAndLoaded("GL_ARB_multisample");
    hasVertexBufferObject = useVertexBufferObject = listedAndLoaded("GL_ARB_vertex_buffer_object");
    hasVertexProgram = listedAndLoaded("GL_ARB_vertex_program");
    hasFragmentProgram = listedAndLoaded("GL_ARB_fragment_program");
    hasSecondaryColor = listedAndLoaded("GL_EXT_secondary_color");
    hasExtPointParameters = listedAndLoaded("GL_EXT_point_parameters");
    hasFogCoord = listedAndLoaded("GL_EXT_fog_coord");
    hasArbPointParameters = listedAndLoaded("GL_ARB_point_parameters");
    hasShaderObjects = listedAndLoaded("GL_ARB_shader_objects");
    hasVertexShader = listedAndLoaded("GL_ARB_vertex_shader");
    hasFragmentShader = listedAndLoaded("GL_ARB_fragment_shader");
    hasGlsl100 = listed("GL_ARB_shading_language_100");
    hasCgShader = listed("GL_EXT_Cg_shader");

    hasPnTriangles = listed("GL_ATI_pn_triangles");
    if (hasPnTriangles) {
        resolveExtension(glPNTrianglesiATI, "glPNTrianglesiATI");
        resolveExtension(glPNTrianglesfATI, "glPNTrianglesfATI");
        // Its own field: the texture-unit limits keep the unit count.
        pnMaxLevel = getInteger(GL_MAX_PN_TRIANGLES_TESSELATION_LEVEL_ATI, pnMaxLevel);
        pnTrianglesOn = false;
        sendPNTriangleModes(pnCubicPoints, pnQuadraticNormals, pnTessellation ? 1 : 0);
    }

    hasEnvmapBumpmap = listed("GL_ATI_envmap_bumpmap");
    if (hasEnvmapBumpmap) {
        resolveExtension(glTexBumpParameterivATI, "glTexBumpParameterivATI");
        resolveExtension(glTexBumpParameterfvATI, "glTexBumpParameterfvATI");
    }
    return 0;
}

int32_t GglRenderState::releaseDeviceObjects()
{
    // Texturing is turned off on the units in use before the textures go.
    setTextureUnitsInUse(0);
    releaseAllTextures(true);
    purgeTextures();
    glFlush();
    // Waits until the driver has carried out the deletions, where glFlush merely sends them off.
    glFinish();
    return 0;
}

void GglRenderState::restoreState()
{
    applyFrameState();
}

// Sends the stored state to GL without comparing it first, so it also repairs differences that
// arose behind the fields' back. It is not a pure resend: it may replace the fog colour, and it
// resets the texture matrices to identity.
void GglRenderState::applyFrameState()
{
    applyDepthTest();
    glDepthFunc(comparisonToGl(depthFunc));
    applyDepthWrite();
    glPointSize(pointSize);
    glLineWidth(lineWidth);
    sendLineStipple();
    applyNormalize();
    applyLighting();
    applyShadeModel();
    applyTwoSidedLighting();
    applyLocalViewer();
    applyCurrentMaterial();
    glClearColor(clearColor.x, clearColor.y, clearColor.z, clearColor.w);

    fog = fogRecord.enabled;
    // Written into the record itself, so distant geometry fades into the background and the
    // record's former colour is lost.
    if (fogRecord.enabled && fogRecord.colorFromBackground)
        fogRecord.color = clearColor;
    sendFog(fogRecord);

    const GLfloat ambientColor[4] = {ambient.x, ambient.y, ambient.z, ambient.w};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientColor);
    applyColorMaterial();
    enableCap(GL_CULL_FACE, cullFaces);
    glFrontFace(frontClockwise ? GL_CW : GL_CCW);

    applyTextureUnits();

    sendLineSmooth();
    glBlendFunc(blendFactorToGl(blendSource), blendFactorToGl(blendDestination));
    // An infinite or NaN reference value is replaced by 0 before it gets to GL.
    glAlphaFunc(comparisonToGl(alphaFunc), std::isfinite(alphaReference) ? alphaReference : 0.0f);
    resetTextureStage();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, texEnvCache[0].mode);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, hints[0]);
    glHint(GL_POINT_SMOOTH_HINT, hints[1]);
    glHint(GL_LINE_SMOOTH_HINT, hints[2]);
    glHint(GL_POLYGON_SMOOTH_HINT, hints[3]);
    enableCap(GL_POINT_SMOOTH, pointSmoothing);
    enableCap(GL_LINE_SMOOTH, lineSmoothing);
    enableCap(GL_POLYGON_SMOOTH, polygonSmoothing);

    bindCurrentProgram();
}

// Works in two passes: first it rebinds and enables the units marked as texturing, then it resets
// the texture matrix of each coordinate set. It ends in modelview mode with the unit from
// unitIndex active, which the calls after it in applyFrameState rely on.
void GglRenderState::applyTextureUnits()
{
    const int32_t inUse = std::clamp(textureUnitsInUse, 0, kUnits);
    for (int32_t unit = 0; unit < inUse; ++unit) {
        if (!unitTexturing[unit])
            continue;
        activateTextureUnit(unit);
        // A unit may be marked as texturing with no texture recorded; its target is then enabled
        // without a bind.
        if (const auto* texture = static_cast<const GglTexture*>(boundTextures[unit]))
            glBindTexture(texture->target, texture->glName);
        glEnable(boundTargets[unit]);
    }
    glMatrixMode(GL_TEXTURE);
    // Texture matrices exist for the fixed-function coordinate sets only.
    const int32_t units = std::clamp(std::max(fixedFunctionUnits, maxTextureCoords), 1, kUnits);
    for (int32_t unit = 0; unit < units; ++unit) {
        activateTextureUnit(unit);
        glLoadIdentity();
        // The stored matrix and its identity flag change together with GL's matrix; if one were
        // left out, later code would trust a stale copy.
        textureMatrices[unit].setIdentity();
        unitTextureMatrixIdentity[unit] = true;
    }
    glMatrixMode(GL_MODELVIEW);
    activateTextureUnit(unitIndex());
}

void GglRenderState::purgeResources()
{
    purgeTextures();
    purgeShaders();
    for (GVertexBuffer*& buffer : renderBuffers) {
        // A count of 1 means that the list holds the last reference. Buffers that are also used
        // elsewhere stay alive.
        if (buffer != nullptr && buffer->refCount <= 1)
            refRelease(buffer);
    }
    boundArrayBuffer = 0;
    boundElementBuffer = 0;
    // The mask tells which arrays to switch off, so it may be cleared only after this call.
    disableClientArrays(enabledClientArrays);
    enabledClientArrays = 0;
}

void GglRenderState::finish()
{
    glFinish();
}

void GglRenderState::releaseSceneResources()
{
    releaseAllTextures(false);
}

void GglRenderState::setClearColor(const Point4<float>& color)
{
    clearColor = color;
    glClearColor(color.x, color.y, color.z, color.w);
}

void GglRenderState::setViewportSize(int32_t width, int32_t height)
{
    // Kept apart from the viewport rectangle: copyBackToFront uses this size as the area to copy.
    viewportWidth = width;
    viewportHeight = height;
    setViewport(0, 0, width, height);
}

// Covers the whole window and turns the scissor test off. The scissor box is set all the same, so
// scissorRect agrees with GL when the test is enabled again.
void GglRenderState::resetViewport()
{
    // The window size is -1 until the device knows it; GL takes no negative size.
    const int32_t width = std::max(backBufferWidth, 0);
    const int32_t height = std::max(backBufferHeight, 0);
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    scissorTest = false;
    viewport = {0, 0, width, height};
    scissorRect = viewport;
}

// A rectangle equal to the full window needs no scissor. Any other gets a scissor box of the same
// size, because glViewport does not limit glClear. With an 800 by 600 window, (0, 0, 400, 300)
// turns the test on and (0, 0, 800, 600) turns it off.
void GglRenderState::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (x == 0 && y == 0 && width == backBufferWidth && height == backBufferHeight) {
        resetViewport();
        return;
    }
    // GL reports an error for a negative size and would keep the old rectangle.
    width = std::max(width, 0);
    height = std::max(height, 0);
    glViewport(x, y, width, height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    scissorTest = true;
    viewport = {x, y, width, height};
    scissorRect = viewport;
}

void GglRenderState::applyViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    setViewport(x, y, width, height);
}

void GglRenderState::getViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    // The stored rectangle goes in first, so it is returned if GL does not answer. Otherwise GL's
    // answer wins and also refreshes the field.
    GLint values[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
    glGetIntegerv(GL_VIEWPORT, values);
    viewport = {values[0], values[1], values[2], values[3]};
    x = values[0];
    y = values[1];
    width = values[2];
    height = values[3];
}

void GglRenderState::applyClipping()
{
    if (hasClipVolumeHint)
        glHint(GL_CLIP_VOLUME_CLIPPING_HINT_EXT, clipping ? GL_DONT_CARE : GL_FASTEST);
}

void GglRenderState::setPerspectiveHint(int32_t hint)
{
    const auto mode = static_cast<GLenum>(hint);
    // Only the three hint modes are GL values.
    if (mode != GL_FASTEST && mode != GL_NICEST && mode != GL_DONT_CARE)
        return;
    perspectiveHint = hint;
    // applyFrameState sends this slot, so the chosen mode survives a later resend of the state.
    hints[0] = mode;
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, mode);
}

bool GglRenderState::hasDeviceWork()
{
    return false;
}

bool GglRenderState::lineSmooth()
{
    return false;
}

void GglRenderState::applyFillMode()
{
    glPolygonMode(GL_FRONT_AND_BACK, fillModeToGl(fillMode));
}

void GglRenderState::applyDither()
{
    enableCap(GL_DITHER, dither);
}

void GglRenderState::setDrawBuffer(int32_t code)
{
    // The code is stored as given, even one outside the table, for which GL_BACK is used.
    drawBuffer = code;
    glDrawBuffer(drawBufferToGl(code));
}

// Mode 0 draws to the back buffer at full size for a swap, mode 1 draws straight to the front
// buffer, and mode 2 draws to a quarter of the back buffer that present enlarges. Other modes are
// recorded but leave the buffer and the viewport alone.
int32_t GglRenderState::setDrawBufferMode(int32_t mode)
{
    drawBufferMode = mode;
    switch (mode) {
    case 0:
        setViewportSize(backBufferWidth, backBufferHeight);
        glDrawBuffer(GL_BACK);
        break;
    case 1:
        setViewportSize(backBufferWidth, backBufferHeight);
        glDrawBuffer(GL_FRONT);
        break;
    case 2:
        glDrawBuffer(GL_BACK);
        // With an 800 by 600 window the scene is drawn at 400 by 300, and a copy zoomed by 2 fills
        // the window. Odd sizes lose a pixel in the division.
        setViewportSize(backBufferWidth / 2, backBufferHeight / 2);
        break;
    default:
        break;
    }
    return mode;
}

// Returns 1 only when the buffers were swapped. Mode 1 has nothing to do here, as its drawing is
// in the front buffer already.
int32_t GglRenderState::present()
{
    if (drawBufferMode == 0) {
        SwapBuffers(wglGetCurrentDC());
        return 1;
    }
    if (drawBufferMode == 2) {
        glDisable(GL_DITHER);
        copyBackToFront(2.0f);
        // The copy leaves dithering on, so the stored setting has to be applied again after it.
        applyDither();
    }
    return 0;
}

// Shows the picture without a swap. The back buffer keeps its contents, which SwapBuffers does not
// promise.
int32_t GglRenderState::copyToFront()
{
    if (drawBufferMode == 0)
        copyBackToFront(1.0f);
    else if (drawBufferMode == 2)
        copyBackToFront(2.0f);
    return 0;
}

// Copies the viewport-sized lower left part of the back buffer to the front, enlarged by zoom.
// Copied pixels pass through the fragment tests like drawn ones, so the depth and scissor tests
// are turned off for the copy. At the end the fields decide what is turned on again.
void GglRenderState::copyBackToFront(float zoom)
{
    // Nothing to copy before the device knows its size.
    if (backBufferWidth <= 0 || backBufferHeight <= 0 || viewportWidth <= 0 || viewportHeight <= 0)
        return;
    glDrawBuffer(GL_FRONT);
    glReadBuffer(GL_BACK);
    glViewport(0, 0, backBufferWidth, backBufferHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel in this projection, so the raster position below is exactly the
    // window's lower left corner.
    glOrtho(0.0, backBufferWidth, 0.0, backBufferHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    // The half-size viewport's scissor box would clip the enlarged copy to its own corner.
    glDisable(GL_SCISSOR_TEST);
    glRasterPos2i(0, 0);
    glPixelZoom(zoom, zoom);
    glCopyPixels(0, 0, viewportWidth, viewportHeight, GL_COLOR);
    glPixelZoom(1.0f, 1.0f);
    // Each stack is popped in its own matrix mode, and modelview comes last because that is the
    // mode used elsewhere.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DITHER);
    // Callers reach this method in modes 0 and 2, both of which draw to the back buffer.
    glDrawBuffer(GL_BACK);
    glViewport(0, 0, viewportWidth, viewportHeight);
    enableCap(GL_DEPTH_TEST, depthTest);
    enableCap(GL_LIGHTING, lighting);
    enableCap(GL_SCISSOR_TEST, scissorTest);
}

// GL's write masks and scissor box apply to clearing too: with depth writes off, asking for depth
// leaves the depth buffer as it was. No request means no GL call, and the result is still 1.
int32_t GglRenderState::clear(bool color, bool depth, bool stencil, bool accumulation)
{
    GLbitfield mask = 0;
    if (color)
        mask |= GL_COLOR_BUFFER_BIT;
    if (depth)
        mask |= GL_DEPTH_BUFFER_BIT;
    if (stencil)
        mask |= GL_STENCIL_BUFFER_BIT;
    if (accumulation)
        mask |= GL_ACCUM_BUFFER_BIT;
    if (mask != 0)
        glClear(mask);
    return 1;
}

int32_t GglRenderState::clearAll()
{
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    // Depth and stencil go together, and they are left alone while the depth test is off.
    if (depthTest)
        mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    glClear(mask);
    return 1;
}

void GglRenderState::setColorWriteMask(uint32_t mask)
{
    colorWriteMask = mask;
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha: a mask of 7 writes colour and keeps the
    // alpha already in the buffer.
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
}

bool GglRenderState::applyMaterial(GMaterialHandle&, bool)
{
    return false;
}

bool GglRenderState::applyMaterialObject(GMaterialHandle&)
{
    return false;
}

void GglRenderState::applySpecular() {}
void GglRenderState::applyLastPixel() {}
void GglRenderState::resetMaterials() {}


bool GglRenderState::textureFromSurface(GTextureHandle&, GDeviceSurface*, int32_t, int32_t, int32_t, int32_t,
                                        uint32_t)
{
    return false;
}

int32_t GglRenderState::pixelFormatInfo(int32_t, GPixelFormatDescription& description)
{
    // Descriptions below 24 bits are raised to 24 with eight bits per colour and no alpha, so 16
    // becomes 24 while 32 passes unchanged. The result is -1 either way.
    if (description.bitCount < 24) {
        description.bitCount = 24;
        description.redMask = 0xFF0000u;
        description.greenMask = 0xFF00u;
        description.blueMask = 0xFFu;
        description.alphaMask = 0;
    }
    return -1;
}

void GglRenderState::releaseForReset() {}
void GglRenderState::onDeviceLost(int32_t) {}

void GglRenderState::attachDevice(void* device)
{
    // The cast cannot check anything: the caller must pass a pointer that was a GRenderDevice
    // pointer when it became void.
    renderDevice = static_cast<GRenderDevice*>(device);
}

void GglRenderState::setTextureUnit(int32_t unit)
{
    // Units outside the per-unit arrays are ignored, and the earlier choice stays.
    if (unit < 0 || unit >= kUnits)
        return;
    textureUnit = unit;
    activateTextureUnit(unit);
}

// Uses the same formula as applyTextureUnits, so the count matches the units whose matrices are
// reset there.
int32_t GglRenderState::textureUnitCount() const
{
    return std::clamp(std::max(fixedFunctionUnits, maxTextureCoords), 1, kUnits);
}

bool GglRenderState::canGenerateTexCoords()
{
    return true;
}

bool GglRenderState::canGenerateReflectionMaps()
{
    // Either extension brings GL the reflection mode for generated coordinates.
    return hasTextureCubeMap || hasTexgenReflection;
}

int32_t GglRenderState::generateTexCoords(int32_t unit, std::wstring_view mode, const float* params, int32_t count,
                                          bool extended)
{
    return ggl::generateTexCoords(*this, unit, mode, params, count, extended);
}

bool GglRenderState::stopTexCoordGeneration(int32_t unit)
{
    ggl::stopTexCoordGeneration(*this, unit);
    return true;
}

bool GglRenderState::runsShaderLanguage(std::wstring_view language)
{
    // The comparison is exact, so a name in lower case is refused.
    return language == L"GLSL" || language == L"CG";
}

int32_t GglRenderState::devicePixelFormat(int32_t format)
{
    // Both bump formats share one device format; other formats are returned unchanged.
    return format == kPixelV8U8 || format == kPixelV16U16 ? kPixelGlBump : format;
}

// Wraps a GL texture name that already exists, and describes it as two-dimensional whatever it was
// created as.
bool GglRenderState::adoptDeviceTexture(GTextureHandle& handle, uint32_t name, uint32_t flags)
{
    GTextureDescription description;
    description.handle = &handle;
    description.name = name;
    description.target = GL_TEXTURE_2D;
    description.flags = flags;
    return createTextureFromRecord(description);
}

bool GglRenderState::vertexColorsChangeMaterial()
{
    return true;
}

bool GglRenderState::splitsIndexedShells()
{
    return true;
}

int32_t GglRenderState::createBlurTarget(GTextureHandle& target, int32_t width, int32_t height, int32_t colorFormat,
                                         int32_t depthFormat)
{
    static constexpr int32_t kTargetKindGL = 3;
    GRenderTargetDescription description;
    description.handle = &target;
    description.kind = kTargetKindGL;
    description.colorFormat = colorFormat;
    description.depthFormat = depthFormat;
    description.width = width;
    description.height = height;
    return createRenderTarget(description);
}

// Sets up generated coordinates on one unit. Bits 0 to 3 of mask pick S, T, R and Q, and the
// planes are packed for the picked coordinates alone: mask 5 reads the first four floats for S and
// the next four for R. A mode without a case of its own is treated as object linear.
void GglRenderState::applyTexGen(int32_t unit, uint32_t mask, int32_t mode, const float* planes)
{
    if (unit < 0 || unit >= kUnits)
        return;
    static constexpr GLenum kCoords[] = {GL_S, GL_T, GL_R, GL_Q};
    static constexpr GLenum kEnables[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    GLint glMode = GL_OBJECT_LINEAR;
    switch (mode) {
    case kTexGenEyeLinear: glMode = GL_EYE_LINEAR; break;
    case kTexGenSphereMap: glMode = GL_SPHERE_MAP; break;
    case kTexGenNormalMap: glMode = GL_NORMAL_MAP; break;
    case kTexGenReflectionMap: glMode = GL_REFLECTION_MAP; break;
    default: break;
    }
    activateTextureUnit(unit);
    const float* plane = planes;
    for (int32_t i = 0; i < 4; ++i) {
        if ((mask & (1u << i)) == 0)
            continue;
        if (mode == kTexGenOff) {
            glDisable(kEnables[i]);
            // The bits follow what is enabled in GL, coordinate by coordinate; those outside the
            // mask keep their state.
            unitTexGen[unit] &= ~(1u << i);
            continue;
        }
        glTexGeni(kCoords[i], GL_TEXTURE_GEN_MODE, glMode);
        if (plane != nullptr && (mode == kTexGenObjectLinear || mode == kTexGenEyeLinear)) {
            // GL transforms an eye plane by the inverse of the modelview matrix at the time of
            // this call, so that matrix has to be in place already.
            glTexGenfv(kCoords[i], mode == kTexGenEyeLinear ? GL_EYE_PLANE : GL_OBJECT_PLANE, plane);
            plane += 4;
        }
        glEnable(kEnables[i]);
        unitTexGen[unit] |= 1u << i;
    }
    activateTextureUnit(unitIndex());
}

// Lowering the count turns texturing off on the units that drop out: going from 4 to 2 disables
// units 2 and 3. Raising it only records the number, and the new units stay off until something
// enables them.
void GglRenderState::setTextureUnitsInUse(int32_t count)
{
    count = std::clamp(count, 0, kUnits);
    if (count < textureUnitsInUse) {
        for (int32_t unit = count; unit < textureUnitsInUse; ++unit) {
            activateTextureUnit(unit);
            // Disables the target recorded for the unit, so boundTargets must name the one that
            // was enabled.
            glDisable(boundTargets[unit]);
            unitTexturing[unit] = false;
        }
        activateTextureUnit(unitIndex());
    }
    textureUnitsInUse = count;
}

// Leaves out the GL call when the unit is already active. This works as long as unit changes come
// through here; a direct call to GL would make activeUnit stale and the next switch might be
// skipped.
void GglRenderState::activateTextureUnit(int32_t unit)
{
    if (unit == activeUnit)
        return;
    glActiveTextureARB(static_cast<GLenum>(GL_TEXTURE0 + unit));
    activeUnit = unit;
}

void* GglRenderState::device()
{
    return renderDevice;
}

int32_t GglRenderState::kind()
{
    return GRenderDevice::kKindOpenGL;
}

int32_t GglRenderState::beginScene()
{
    // GL has no calls that open or close a scene, so this and endScene just report 0.
    return 0;
}

int32_t GglRenderState::endScene()
{
    return 0;
}

void GglRenderState::unbindShaders()
{
    if (currentProgram != nullptr) {
        if (glUseProgramObjectARB != nullptr)
            glUseProgramObjectARB(0);
        currentProgram = nullptr;
    }
    programInUse = false;
}

GRenderer2D* GglRenderState::renderer2D()
{
    // The same object does the 2D drawing, so the caller gets a pointer it must not delete.
    return this;
}

std::unique_ptr<GInstanceBuffers> GglRenderState::createInstanceBuffers()
{
    // No instance buffers are made, in keeping with drawShellInstances, which refuses every
    // request.
    return nullptr;
}

int32_t GglRenderState::drawShellInstances(GGeometryTraversal&, GShellDrawData&, GInstanceDraw& draw)
{
    // The refusal is stored in the request as well as returned, so a caller may look at either.
    draw.result = GInstanceDraw::kRefused;
    return draw.result;
}

bool GglRenderState::createCubeTexture(GTextureHandle& handle, int32_t, int32_t edge, uint32_t flags)
{
    return createRenderTargetTexture(handle, edge, edge, flags);
}
