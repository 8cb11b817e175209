#include "device/dx9/GDX9ShaderNames.h"

#include <cctype>

namespace {

struct NamedId {
    const char* name;
    int32_t id;
};

constexpr NamedId kMatrixNames[] = {
    {"model", 4},
    {"WORLD", 4},
    {"world", 4},
    {"modelI", 5},
    {"worldInverse", 5},
    {"modelT", 6},
    {"worldTranspose", 6},
    {"modelIT", 7},
    {"worldInverseTranspose", 7},
    {"modelView", 8},
    {"WORLDVIEW", 8},
    {"worldView", 8},
    {"WORLDMATRIX", 8},
    {"gl_ModelViewMatrix", 8},
    {"modelViewI", 9},
    {"worldViewInverse", 9},
    {"modelViewT", 10},
    {"worldViewTranspose", 10},
    {"NORMALMATRIX", 11},
    {"modelViewIT", 11},
    {"worldViewInverseTranspose", 11},
    {"gl_NormalMatrix", 11},
    {"view", 12},
    {"VIEWMATRIX", 12},
    {"viewI", 13},
    {"viewInverse", 13},
    {"viewT", 14},
    {"viewIT", 15},
    {"viewInverseTranspose", 15},
    {"modelViewProjection", 16},
    {"WORLDVIEWPROJECTION", 16},
    {"worldViewProjection", 16},
    {"WVPMATRIX", 16},
    {"gl_ModelViewProjectionMatrix", 16},
    {"modelViewProjectionI", 17},
    {"worldViewProjectionInverse", 17},
    {"modelViewProjectionT", 18},
    {"worldViewProjectionTranspose", 18},
    {"modelViewProjectionIT", 19},
    {"worldViewProjectionInverseTranspose", 19},
    {"projection", 20},
    {"proj", 20},
    {"PROJMATRIX", 20},
    {"projectionI", 21},
    {"projectionInverse", 21},
    {"projectionT", 22},
    {"projectionTranspose", 22},
    {"projectionIT", 23},
    {"projectionInverseTranspose", 23},
    {"viewProjection", 24},
    {"viewProjectionI", 25},
    {"viewProjectionInverse", 25},
    {"viewProjectionT", 26},
    {"viewProjectionTranspose", 26},
    {"viewProjectionIT", 27},
    {"viewProjectionInverseTranspose", 27},
    {"texture0", 32},
    {"texture1", 33},
    {"texture2", 34},
    {"texture3", 35},
    {"texture4", 36},
    {"texture5", 37},
    {"texture6", 38},
    {"texture7", 39},
    {"lightViewProjection", 123},
};

constexpr NamedId kOtherNames[] = {
    {"viewPosition", 40},
    {"VIEWPOSITION", 40},
    {"CAMERAPOSITION", 40},
    {"cameraPosition", 40},
    {"view_position", 40},
    {"WorldEyePosition", 40},
    {"viewTarget", 41},
    {"VIEWTARGET", 41},
    {"viewUp", 42},
    {"VIEWUP", 42},
    {"viewDirection", 43},
    {"VIEWDIRECTION", 43},
    {"view_direction", 43},
    {"viewRight", 44},
    {"VIEWRIGHT", 44},
    {"viewFovY", 45},
    {"VIEWFOVY", 45},
    {"viewZRange", 46},
    {"VIEWZRANGE", 46},
    {"VIEWPOSITIONLOCAL", 47},
    {"viewportPixelSize", 48},
    {"time", 49},
    {"time_0_X", 49},
    {"lasttime", 50},
    {"random", 51},
    {"stereoPass", 52},
    {"stereoMaxPass", 53},
    {"PASS", 54},
    {"CURRENTPASS", 54},
    {"MATERIAL", 55},
    {"LIGHT", 56},
    {"LIGHT0", 56},
    {"LIGHT1", 57},
    {"LIGHT2", 58},
    {"LIGHT3", 59},
    {"LIGHT4", 60},
    {"LIGHT5", 61},
    {"LIGHT6", 62},
    {"LIGHT7", 63},
    {"currentColor", 64},
    {"ambientColor", 65},
    {"diffuseColor", 66},
    {"specularColor", 67},
    {"emissionColor", 68},
    {"emissiveColor", 68},
    {"shininess", 69},
    {"alphaRef", 70},
    {"pointSize", 71},
    {"fogEnabled", 72},
    {"fogType", 73},
    {"fogColor", 74},
    {"fogParam", 75},
    {"ambient", 76},
    {"numLights", 77},
    {"TEXTURE_DIFFUSE", 110},
    {"texture", 110},
    {"TEXTURE_MAP0", 111},
    {"TEXTURE_MAP1", 112},
    {"TEXTURE_MAP2", 113},
    {"TEXTURE_MAP3", 114},
    {"TEXTURE_MAP4", 115},
    {"TEXTURE_MAP5", 116},
    {"TEXTURE_MAP6", 117},
    {"TEXTURE_MAP7", 118},
    {"textureFactor", 119},
    {"MULTITEXTUREMODE", 120},
    {"transparent", 121},
    {"lightShadowDepthMap", 122},
    {"lightViewProjection", 123},
};

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <size_t N> int32_t findName(const NamedId (&table)[N], std::string_view name, bool ignoreCase)
{
    for (const NamedId& entry : table)
        if (ignoreCase ? sameIgnoringCase(entry.name, name) : name == entry.name)
            return entry.id;
    return -1;
}

}  // namespace

int32_t dx9MatrixParameterId(std::string_view name, bool ignoreCase)
{
    return findName(kMatrixNames, name, ignoreCase);
}

int32_t dx9OtherParameterId(std::string_view name)
{
    return findName(kOtherNames, name, true);
}

uint32_t dx9TechniqueNameHash(std::string_view name)
{
    uint32_t hash = 0;
    int32_t shift = 0;
    for (const char c : name) {
        hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) << shift;
        shift = shift + 5 > 24 ? shift - 19 : shift + 5;
    }
    return hash;
}
