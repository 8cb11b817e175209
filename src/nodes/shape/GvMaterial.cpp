#include "nodes/shape/GvMaterial.h"

#include <algorithm>

#include "traversal/GRefCnt.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvMaterial, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvMaterial)

namespace {

constexpr float kAmbientDefault = 0.2f;
constexpr float kDiffuseDefault = 0.8f;
constexpr float kShininessDefault = 0.2f;
constexpr float kPowerScale = 128.0f;
constexpr float kOpaqueEnough = 0.001f;
constexpr double kInvisibleFrom = 0.999;

bool isColour(const Point3<float>& colour, float r, float g, float b)
{
    return colour.x == r && colour.y == g && colour.z == b;
}

}  // namespace

GvMaterial::GvMaterial()
{
    ambientIntensity.setValue(kAmbientDefault);
    diffuseColor.setValue(kDiffuseDefault, kDiffuseDefault, kDiffuseDefault);
    shininess.setValue(kShininessDefault);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"ambientIntensity", ambientIntensity, GvFieldEntry::kExposedField);
    table.addField(L"diffuseColor", diffuseColor, GvFieldEntry::kExposedField);
    table.addField(L"emissiveColor", emissiveColor, GvFieldEntry::kExposedField);
    table.addField(L"shininess", shininess, GvFieldEntry::kExposedField);
    table.addField(L"specularColor", specularColor, GvFieldEntry::kExposedField);
    table.addField(L"transparency", transparency, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

GvMaterial::~GvMaterial()
{
    refReleaseObject(device_.object);
    device_.object = nullptr;
}

int32_t GvMaterial::apply(GRenderState& renderState, int32_t marks)
{
    const double clear = transparency.getValue();
    if (clear > 0.0) {
        marks |= kTransparent;
        if (clear >= kInvisibleFrom)
            return marks | kInvisible;
    }
    const Point3<float>& colour = diffuseColor.getValue();
    renderState.setColor(colour.x, colour.y, colour.z, 1.0f - transparency.getValue());
    return marks;
}

int32_t GvMaterial::apply(GglRenderTraversal& traversal, int32_t flags, int32_t textureFlags)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return flags;
    const float alpha = 1.0f - transparency.getValue();
    if (transparency.getValue() > 0.0f) {
        flags |= kTransparent;
        // Nothing is drawn: the render state stays as it is and the device material is not rebuilt.
        if (alpha <= kOpaqueEnough)
            return flags | kTransparent | kInvisible;
        state->setMaterialAlpha(alpha);
        traversal.materialFlags = static_cast<uint32_t>(flags);
        if (state->alphaTest && state->alphaTestFromTexture && state->alphaReference > 0.0f)
            state->setAlphaFunc(state->alphaFunc, 0.0f);
    }
    const bool white = (flags & kWhiteForTexture) != 0;
    const Point3<float>& diffuse = diffuseColor.getValue();
    const Point3<float>& emissive = emissiveColor.getValue();
    if (changed_ == 0 && (flags & kForcedColour) == 0 && state->applyMaterial(device_, white)) {
        if (white) {
            state->setColor(1.0f, 1.0f, 1.0f, alpha);
            flags |= kWhiteForTexture;
        } else {
            const Point3<float>& shown = (flags & kUnlit) != 0 ? emissive : diffuse;
            state->setColor(shown.x, shown.y, shown.z, alpha);
        }
    } else if ((flags & (kUnlit | kForcedColour)) != 0 || state->isLightingSwitchedOff()) {
        // Only this material or the browser-wide switch decide: the shape before may have been unlit.
        Point3<float> colour{std::max(emissive.x, diffuse.x), std::max(emissive.y, diffuse.y),
                             std::max(emissive.z, diffuse.z)};
        if ((flags & kForcedColour) != 0)
            colour = traversal.linesUseEmissive != 0 ? emissive : diffuse;
        state->setMaterialColor(&device_, Point4<float>{colour.x, colour.y, colour.z, alpha});
        flags |= kUnlit;
    } else {
        // A colour texture takes the diffuse colour's place in the ambient term too: the texture modulates
        // white.
        const float ambientShare = ambientIntensity.getValue();
        const Point3<float> base = white ? Point3<float>{1.0f, 1.0f, 1.0f} : diffuse;
        const Point3<float> ambient{base.x * ambientShare, base.y * ambientShare, base.z * ambientShare};
        state->setMaterial(device_, ambient, diffuse, specularColor.getValue(), emissive, alpha,
                           shininess.getValue() * kPowerScale, white);
    }
    if ((flags & kTransparent) == 0) {
        if ((textureFlags & kTextureBlends) != 0)
            state->setBlending(true);
        else
            state->resetMaterialAlpha();
    }
    state->setLightingAllowed((flags & (kUnlit | kForcedColour)) == 0);
    if ((textureFlags & kTextureNoSpecular) != 0)
        state->setSpecular(false);
    if (traversal.currentLineProperties != traversal.defaultLineProperties) {
        traversal.currentLineProperties = traversal.defaultLineProperties;
        traversal.linePropertiesApplied = false;
    }
    changed_ = 0;
    return flags;
}

bool GvMaterial::isSelfLit()
{
    if ((selfLit_ & kSelfLitUnknown) != 0) {
        const Point3<float>& emissive = emissiveColor.getValue();
        const bool bright = emissive.x >= 0.99f && emissive.y >= 0.99f && emissive.z >= 0.99f;
        const bool dark = isColour(diffuseColor.getValue(), 0.0f, 0.0f, 0.0f) &&
                          isColour(specularColor.getValue(), 0.0f, 0.0f, 0.0f);
        selfLit_ = bright || dark ? 1 : 0;
    }
    return selfLit_ == 1;
}

bool GvMaterial::testTransparency(uint32_t& flags) const
{
    const double clear = transparency.getValue();
    if (clear <= 0.0)
        return false;
    flags |= kTransparent;
    if (clear >= kInvisibleFrom)
        flags |= kInvisible;
    return true;
}

int32_t GvMaterial::fieldChanged(GvField*)
{
    selfLit_ = kSelfLitUnknown;
    changed_ = 1;
    return setChanged();
}

int32_t GvMaterial::setChanged()
{
    changed_ = 1;
    setRedraw();
    return GvAttribute::setChanged();
}

bool GvMaterial::markDefaultFields()
{
    bool allDefault = true;
    auto mark = [&allDefault](GvField& field, bool equal) {
        if (equal)
            field.setDefault(true);
        allDefault = allDefault && equal;
    };
    mark(ambientIntensity, ambientIntensity.getValue() == kAmbientDefault);
    mark(diffuseColor, isColour(diffuseColor.getValue(), kDiffuseDefault, kDiffuseDefault, kDiffuseDefault));
    mark(specularColor, isColour(specularColor.getValue(), 0.0f, 0.0f, 0.0f));
    mark(emissiveColor, isColour(emissiveColor.getValue(), 0.0f, 0.0f, 0.0f));
    mark(shininess, shininess.getValue() == kShininessDefault);
    mark(transparency, transparency.getValue() == 0.0f);
    return allDefault;
}
