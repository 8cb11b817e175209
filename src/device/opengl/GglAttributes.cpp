// The OpenGL render state's attribute ids: render options set and read by number. Most ids store a value
// and hand it to the operation that sends it; codes outside their table are ignored, so no invalid enum
// reaches GL.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "device/opengl/GglRenderState.h"

namespace {

// Counts of the code tables, for the range checks of the ids that carry a code.
constexpr int32_t kComparisonCodes = 9;
constexpr int32_t kBlendFactorCodes = 18;
constexpr int32_t kBlendOperationCodes = 6;
constexpr int32_t kStencilOperationCodes = 9;
constexpr int32_t kFillModeCodes = 4;
constexpr int32_t kShadeModeCodes = 4;
constexpr int32_t kFogModeCodes = 4;

bool inTable(int32_t code, int32_t count)
{
    return code >= 0 && code < count;
}

// A factor code that GL takes as a blend factor (code 0 has no meaning of its own).
bool isBlendFactor(int32_t code)
{
    return code >= 1 && code < kBlendFactorCodes;
}

// Truncation toward zero that stays defined for values outside the integer range and for NaN (0).
int32_t truncated(float value)
{
    if (!(std::fabs(value) < 2147483520.0f))
        return std::isnan(value) ? 0 : (value < 0.0f ? std::numeric_limits<int32_t>::min()
                                                     : std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value);
}

void store4(float* out, const Point4<float>& value)
{
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
    out[3] = value.w;
}

}  // namespace

int32_t GglRenderState::setAttribute(int32_t id, int32_t value)
{
    const bool on = value > 0;
    switch (id) {
    case 0:
        setDepthTest(on);
        break;
    case 1:
        setDepthWrite(on);
        break;
    case 2:
        if (value >= 1 && value < kComparisonCodes)
            setDepthFunc(value);
        break;
    case 3:
        setAlphaTest(on);
        break;
    case 4:
        if (inTable(value, kComparisonCodes))
            setAlphaFunc(value, alphaReference);
        break;
    case 5:
        setAlphaFunc(alphaFunc, static_cast<float>(value) / 255.0f);
        break;
    case 6:
        setBlendingRequested(on);
        break;
    case 7:
        if (isBlendFactor(value) && value != blendSource)
            setBlendFunc(value, blendDestination);
        break;
    case 8:
        if (isBlendFactor(value) && value != blendDestination)
            setBlendFunc(blendSource, value);
        break;
    case 10:
        setDepthBias(value);
        break;
    case 11:
        if (static_cast<float>(value) != lodBiasValue) {
            lodBiasValue = static_cast<float>(value);
            applyLodBias();
        }
        break;
    case 14:
        setLighting(on);
        break;
    case 15:
        setCulling(on, frontClockwise);
        break;
    case 16:
        setCulling(cullFaces, on);
        break;
    case 17:
        setRenderMode(value);
        break;
    case 18:
        setTextureFilter(textureOptions.magFilter > GL_NEAREST, on, textureOptions.maxAnisotropy);
        break;
    case 19:
        textureOptions.maxAnisotropy = std::min(static_cast<float>(value), maxAnisotropy);
        setTextureFilter(textureOptions.magFilter > GL_NEAREST, on, textureOptions.maxAnisotropy);
        break;
    case 20:
    case 21:
        autoMipmaps = on;
        break;
    case 22:
        compressedTextures = on;
        break;
    case 23:
        setLocalViewer(on);
        break;
    case 24:
        if (twoSidedLighting != on) {
            twoSidedLighting = on;
            applyTwoSidedLighting();
        }
        break;
    case 25:
        setNormalize(on);
        break;
    case 26:
        setDither(on);
        break;
    case 27:
        if (inTable(value, kFillModeCodes))
            setFillMode(value);
        break;
    case 28:
        if (inTable(value, kShadeModeCodes))
            setShadeModel(value);
        break;
    case 29:
        setFog(on);
        break;
    case 30:
        setGlobalAlpha(static_cast<float>(value) / 255.0f);
        break;
    case 42:
        setClipPlaneMask(static_cast<uint32_t>(value));
        break;
    case 43:
        if (hasPnTriangles) {
            pnTrianglesOn = on;
            enableCap(GL_PN_TRIANGLES_ATI, on);
        }
        break;
    case 44:
    case 45:
        (id == 44 ? pnCubicPoints : pnQuadraticNormals) = on;
        if (hasPnTriangles && glPNTrianglesiATI != nullptr)
            sendPNTriangleModes(pnCubicPoints, pnQuadraticNormals, pnTessellation ? 1 : 0);
        break;
    case 46:
        if (hasPnTriangles && glPNTrianglesiATI != nullptr) {
            pnTessellation = on;
            // The level sent is the byte, as the id has always done.
            glPNTrianglesiATI(GL_PN_TRIANGLES_TESSELATION_LEVEL_ATI, pnTessellation ? 1 : 0);
        }
        break;
    case 47:
        pnFlag = on;
        break;
    case 48:
        pnLevel = std::min(value, pnMaxLevel);
        break;
    case 49:
        clear((value & 1) != 0, (value & 2) != 0, (value & 4) != 0, (value & 8) != 0);
        break;
    case 50:
        setColorWriteMask(static_cast<uint32_t>(value));
        break;
    case 51:
        setStencilTest(on);
        break;
    case 52:
        if (inTable(value, kComparisonCodes))
            setStencilFunc(value, stencilReference, stencilReadMask);
        break;
    case 53:
        setStencilFunc(stencilFunc, value, stencilReadMask);
        break;
    case 54:
        setStencilFunc(stencilFunc, stencilReference, static_cast<uint32_t>(value));
        break;
    case 55:
        if (inTable(value, kStencilOperationCodes))
            setStencilOp(value, stencilDepthFail, stencilPass);
        break;
    case 56:
        if (inTable(value, kStencilOperationCodes))
            setStencilOp(stencilFail, value, stencilPass);
        break;
    case 57:
        if (inTable(value, kStencilOperationCodes))
            setStencilOp(stencilFail, stencilDepthFail, value);
        break;
    case 58:
        setStencilWriteMask(static_cast<uint32_t>(value));
        break;
    case 59:
        setClearStencil(value);
        break;
    case 60:
        if (isBlendFactor(value) && value != alphaBlendSource)
            setBlendFuncSeparate(blendSource, blendDestination, value, alphaBlendDestination);
        break;
    case 61:
        if (isBlendFactor(value) && value != alphaBlendDestination)
            setBlendFuncSeparate(blendSource, blendDestination, alphaBlendSource, value);
        break;
    case 62:
        if (inTable(value, kBlendOperationCodes))
            setBlendOp(value);
        break;
    case 64:
        setBlendColor(blendColor);
        break;
    case 66:
        enablePolygonOffsetFill(on);
        break;
    case 67:
        enablePolygonOffsetLine(on);
        break;
    case 68:
        enablePolygonOffsetPoint(on);
        break;
    case 78:
        setDrawSilhouettes(on);
        break;
    case 79:
        drawAllBoundaryEdges = on;
        break;
    case 95:
        if (inTable(value, kFogModeCodes)) {
            fogRecord.mode = fogModeToGl(value);
            glFogi(GL_FOG_MODE, static_cast<GLint>(fogRecord.mode));
        }
        break;
    case 100:
        break;
    default:
        return -1;
    }
    return 0;
}

bool GglRenderState::getAttribute(int32_t id, int32_t& value)
{
    switch (id) {
    case 0:
        value = depthTest;
        return true;
    case 1:
        value = depthWrite;
        return true;
    case 2:
        value = depthFunc;
        return true;
    case 3:
        value = alphaTest;
        return true;
    case 4:
        value = alphaFunc;
        return true;
    case 5:
        value = truncated(alphaReference);
        return true;
    case 6:
        value = blending;
        return true;
    case 7:
        value = blendSource;
        return true;
    case 8:
        value = blendDestination;
        return true;
    case 10:
        value = depthBias;
        return true;
    case 11:
        value = truncated(lodBiasValue);
        return true;
    case 14:
        value = lighting;
        return true;
    case 15:
        value = cullFaces;
        return true;
    case 16:
        value = frontClockwise;
        return true;
    case 17:
        value = renderMode;
        return true;
    case 19:
        value = truncated(textureOptions.maxAnisotropy);
        return true;
    case 20:
    case 21:
        value = autoMipmaps;
        return true;
    case 22:
        value = compressedTextures;
        return true;
    case 23:
        value = localViewer;
        return true;
    case 24:
        value = twoSidedLighting;
        return true;
    case 25:
        value = normalize;
        return true;
    case 26:
        value = dither;
        return true;
    case 27:
        value = fillMode;
        return true;
    case 28:
        value = shadeModel;
        return true;
    case 29:
        value = fog;
        return true;
    case 30:
        value = truncated(globalAlphaFactor);
        return true;
    case 42:
        value = static_cast<int32_t>(clipPlaneMask);
        return true;
    case 43:
        value = pnTrianglesOn;
        return true;
    case 44:
        value = pnCubicPoints;
        return true;
    case 45:
        value = pnQuadraticNormals;
        return true;
    case 46:
        value = pnTessellation;
        return true;
    case 47:
        value = pnFlag;
        return true;
    case 48:
        value = pnLevel;
        return true;
    case 50:
        value = static_cast<int32_t>(colorWriteMask);
        return true;
    case 51:
        value = stencilTest;
        return true;
    case 52:
        value = stencilFunc;
        return true;
    case 53:
        value = stencilReference;
        return true;
    case 54:
        value = static_cast<int32_t>(stencilReadMask);
        return true;
    case 55:
        value = stencilFail;
        return true;
    case 56:
        value = stencilDepthFail;
        return true;
    case 57:
        value = stencilPass;
        return true;
    case 58:
        value = static_cast<int32_t>(stencilWriteMask);
        return true;
    case 59:
        value = clearStencil;
        return true;
    case 60:
        value = alphaBlendSource;
        return true;
    case 61:
        value = alphaBlendDestination;
        return true;
    case 62:
        value = blendOp;
        return true;
    case 78:
        value = drawSilhouettes;
        return true;
    case 79:
        value = drawAllBoundaryEdges;
        return true;
    case 95:
        value = static_cast<int32_t>(fogRecord.mode);
        return true;
    case 100:
        value = 0;
        return true;
    default:
        return false;
    }
}

int32_t GglRenderState::setAttributeValue(int32_t id, const float* value)
{
    if (value == nullptr)
        return -1;
    const float first = value[0];
    // Scalars that are not numbers would reach GL or an integer conversion; they change nothing.
    const bool finite = std::isfinite(first);
    switch (id) {
    case 5:
        if (finite)
            setAlphaFunc(alphaFunc, first);
        break;
    case 10:
        if (finite)
            setDepthBias(truncated(first));
        break;
    case 11:
        if (finite && first != lodBiasValue) {
            lodBiasValue = first;
            applyLodBias();
        }
        break;
    case 30:
        if (finite)
            setGlobalAlpha(first);
        break;
    case 64:
        setBlendColor({value[0], value[1], value[2], 1.0f});
        break;
    case 65:
        if (finite && std::isfinite(value[1]))
            setPolygonOffset(value[0], value[1]);
        break;
    case 69:
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
        passColors[id - 69] = {value[0], value[1], value[2], value[3]};
        break;
    case 75:
    case 76:
    case 77:
        break;
    case 88: {
        // The border colour is a texture parameter: it goes to the options every texture takes it from
        // and to the texture bound on the active unit, never to the texture environment.
        for (int32_t i = 0; i < 4; ++i)
            textureOptions.borderColor[i] = value[i];
        const int32_t unit = std::clamp(activeUnit, 0, kUnits - 1);
        if (boundTextures[unit] != nullptr)
            glTexParameterfv(boundTargets[unit], GL_TEXTURE_BORDER_COLOR, textureOptions.borderColor);
        break;
    }
    case 91:
        if (finite) {
            fogRecord.start = first;
            glFogf(GL_FOG_START, first);
        }
        break;
    case 92:
        if (finite) {
            fogRecord.end = first;
            glFogf(GL_FOG_END, first);
        }
        break;
    case 93:
        // GL refuses a negative density.
        if (finite && first >= 0.0f) {
            fogRecord.density = first;
            glFogf(GL_FOG_DENSITY, first);
        }
        break;
    case 94: {
        fogRecord.color = {value[0], value[1], value[2], value[3]};
        const GLfloat color[4] = {value[0], value[1], value[2], value[3]};
        glFogfv(GL_FOG_COLOR, color);
        break;
    }
    case 96:
        setClearColor({value[0], value[1], value[2], 1.0f});
        break;
    case 97:
        setAmbient({value[0], value[1], value[2], 1.0f});
        break;
    case 100:
        break;
    default:
        return -1;
    }
    return 0;
}

bool GglRenderState::getAttributeValue(int32_t id, float* value)
{
    if (value == nullptr)
        return false;
    switch (id) {
    case 5:
        value[0] = alphaReference;
        return true;
    case 11:
        value[0] = lodBiasValue;
        return true;
    case 30:
        value[0] = globalAlphaFactor;
        return true;
    case 64:
        store4(value, blendColor);
        return true;
    case 65: {
        GLfloat factor = 0.0f;
        GLfloat units = 0.0f;
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
        value[0] = factor;
        value[1] = units;
        return true;
    }
    case 69:
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
        store4(value, passColors[id - 69]);
        return true;
    case 91:
        value[0] = fogRecord.start;
        return true;
    case 92:
        value[0] = fogRecord.end;
        return true;
    case 93:
        value[0] = fogRecord.density;
        return true;
    case 94:
        store4(value, fogRecord.color);
        return true;
    case 96:
        store4(value, clearColor);
        return true;
    case 97:
        store4(value, ambient);
        return true;
    case 100:
        return true;
    default:
        return false;
    }
}
