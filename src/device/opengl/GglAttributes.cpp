// The OpenGL render state's attribute ids: render options set and read by number. Most ids store a value
// and hand it to the operation that sends it; codes outside their table are ignored, so no invalid enum
// reaches GL.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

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
// Ids 69 to 74 are the six pass colours.
constexpr int32_t kFirstPassColor = 69;
constexpr int32_t kPassColors = 6;

bool isPassColor(int32_t id)
{
    return id >= kFirstPassColor && id < kFirstPassColor + kPassColors;
}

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

// Calls the setter of state that table pairs with id; false when the table has no such id.
template <class Table, class State, class Value>
bool callMember(const Table& table, State& state, int32_t id, Value value)
{
    for (const auto& [key, setter] : table) {
        if (key == id) {
            (state.*setter)(value);
            return true;
        }
    }
    return false;
}

// value = the member of state that table pairs with id (a real truncated, a mask as its bits); false when
// the table has no such id.
template <class Table, class State>
bool readMember(const Table& table, const State& state, int32_t id, int32_t& value)
{
    for (const auto& [key, member] : table) {
        if (key != id)
            continue;
        using Value = std::remove_cvref_t<decltype(state.*member)>;
        if constexpr (std::is_same_v<Value, float>)
            value = truncated(state.*member);
        else
            value = static_cast<int32_t>(state.*member);
        return true;
    }
    return false;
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
    using S = GglRenderState;
    const bool on = value > 0;
    if (id == 100)
        return 0;
    // Ids that switch something, set a mask, or set a code that is ignored outside its table.
    static const std::pair<int32_t, void (S::*)(bool)> kSwitches[] = {
        {0, &S::setDepthTest}, {1, &S::setDepthWrite}, {3, &S::setAlphaTest}, {6, &S::setBlendingRequested},
        {14, &S::setLighting}, {23, &S::setLocalViewer}, {25, &S::setNormalize}, {26, &S::setDither},
        {29, &S::setFog}, {51, &S::setStencilTest}, {66, &S::enablePolygonOffsetFill},
        {67, &S::enablePolygonOffsetLine}, {68, &S::enablePolygonOffsetPoint}, {78, &S::setDrawSilhouettes}};
    static constexpr std::pair<int32_t, bool S::*> kFlags[] = {
        {20, &S::autoMipmaps}, {21, &S::autoMipmaps}, {22, &S::compressedTextures}, {47, &S::pnFlag},
        {79, &S::drawAllBoundaryEdges}};
    static const std::pair<int32_t, void (S::*)(uint32_t)> kMasks[] = {
        {42, &S::setClipPlaneMask}, {50, &S::setColorWriteMask}, {58, &S::setStencilWriteMask}};
    struct CodeSetter {
        int32_t id;
        int32_t codes;
        void (S::*set)(int32_t);
    };
    static const CodeSetter kCodes[] = {
        {27, kFillModeCodes, &S::setFillMode}, {28, kShadeModeCodes, &S::setShadeModel},
        {62, kBlendOperationCodes, &S::setBlendOp}};
    if (callMember(kSwitches, *this, id, on) || callMember(kMasks, *this, id, static_cast<uint32_t>(value)))
        return 0;
    for (const auto& [key, flag] : kFlags) {
        if (key == id) {
            this->*flag = on;
            return 0;
        }
    }
    for (const CodeSetter& entry : kCodes) {
        if (entry.id == id) {
            if (inTable(value, entry.codes))
                (this->*entry.set)(value);
            return 0;
        }
    }
    // Ids whose value is a real (alpha reference and global alpha in 255ths) take the real path.
    switch (id) {
    case 5:
    case 30: {
        const float real = static_cast<float>(value) / 255.0f;
        return setAttributeValue(id, &real);
    }
    case 11: {
        const float real = static_cast<float>(value);
        return setAttributeValue(id, &real);
    }
    case 10:
        setDepthBias(value);
        break;
    case 2:
        if (value >= 1 && value < kComparisonCodes)
            setDepthFunc(value);
        break;
    case 4:
        if (inTable(value, kComparisonCodes))
            setAlphaFunc(value, alphaReference);
        break;
    case 7:
        if (isBlendFactor(value) && value != blendSource)
            setBlendFunc(value, blendDestination);
        break;
    case 8:
        if (isBlendFactor(value) && value != blendDestination)
            setBlendFunc(blendSource, value);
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
    case 24:
        if (twoSidedLighting != on) {
            twoSidedLighting = on;
            applyTwoSidedLighting();
        }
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
    case 48:
        pnLevel = std::min(value, pnMaxLevel);
        break;
    case 49:
        clear((value & 1) != 0, (value & 2) != 0, (value & 4) != 0, (value & 8) != 0);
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
    case 56:
    case 57:
        if (inTable(value, kStencilOperationCodes)) {
            // Fail, depth-fail and pass go to GL together: the id replaces one of them.
            int32_t operations[3] = {stencilFail, stencilDepthFail, stencilPass};
            operations[id - 55] = value;
            setStencilOp(operations[0], operations[1], operations[2]);
        }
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
    case 64:
        setBlendColor(blendColor);
        break;
    case 95:
        if (inTable(value, kFogModeCodes)) {
            fogRecord.mode = fogModeToGl(value);
            glFogi(GL_FOG_MODE, static_cast<GLint>(fogRecord.mode));
        }
        break;
    default:
        return -1;
    }
    return 0;
}

bool GglRenderState::getAttribute(int32_t id, int32_t& value)
{
    using S = GglRenderState;
    // Ids whose value is a member as it stands.
    static constexpr std::pair<int32_t, bool S::*> kFlags[] = {
        {0, &S::depthTest}, {1, &S::depthWrite}, {3, &S::alphaTest}, {6, &S::blending}, {14, &S::lighting},
        {15, &S::cullFaces}, {16, &S::frontClockwise}, {20, &S::autoMipmaps}, {21, &S::autoMipmaps},
        {22, &S::compressedTextures}, {23, &S::localViewer}, {24, &S::twoSidedLighting}, {25, &S::normalize},
        {26, &S::dither}, {29, &S::fog}, {43, &S::pnTrianglesOn}, {44, &S::pnCubicPoints},
        {45, &S::pnQuadraticNormals}, {46, &S::pnTessellation}, {47, &S::pnFlag}, {51, &S::stencilTest},
        {78, &S::drawSilhouettes}, {79, &S::drawAllBoundaryEdges}};
    static constexpr std::pair<int32_t, int32_t S::*> kNumbers[] = {
        {2, &S::depthFunc}, {4, &S::alphaFunc}, {7, &S::blendSource}, {8, &S::blendDestination},
        {10, &S::depthBias}, {17, &S::renderMode}, {27, &S::fillMode}, {28, &S::shadeModel}, {48, &S::pnLevel},
        {52, &S::stencilFunc}, {53, &S::stencilReference}, {55, &S::stencilFail}, {56, &S::stencilDepthFail},
        {57, &S::stencilPass}, {59, &S::clearStencil}, {60, &S::alphaBlendSource},
        {61, &S::alphaBlendDestination}, {62, &S::blendOp}};
    static constexpr std::pair<int32_t, uint32_t S::*> kMasks[] = {
        {42, &S::clipPlaneMask}, {50, &S::colorWriteMask}, {54, &S::stencilReadMask}, {58, &S::stencilWriteMask}};
    static constexpr std::pair<int32_t, float S::*> kReals[] = {
        {5, &S::alphaReference}, {11, &S::lodBiasValue}, {30, &S::globalAlphaFactor}};
    if (readMember(kFlags, *this, id, value) || readMember(kNumbers, *this, id, value) ||
        readMember(kMasks, *this, id, value) || readMember(kReals, *this, id, value))
        return true;
    switch (id) {
    case 19:
        value = truncated(textureOptions.maxAnisotropy);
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
    // Id 100 is accepted and sets nothing.
    if (id == 100)
        return 0;
    if (isPassColor(id)) {
        passColors[id - kFirstPassColor] = {value[0], value[1], value[2], value[3]};
        return 0;
    }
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
    default:
        return -1;
    }
    return 0;
}

bool GglRenderState::getAttributeValue(int32_t id, float* value)
{
    if (value == nullptr)
        return false;
    if (isPassColor(id)) {
        store4(value, passColors[id - kFirstPassColor]);
        return true;
    }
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
