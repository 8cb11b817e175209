#pragma once

// The Material node: the colours of the lighting model. Applying it puts a lit or unlit device material on
// the render state; the device material is kept so that an unchanged material is made current again
// without being rebuilt.

#include <cstdint>

#include "traversal/GRenderStateTypes.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class GRenderState;
class GglRenderTraversal;

class GvMaterial : public GvAttribute {
    RT_DECLARE_TYPE(GvMaterial);
    GV_DECLARE_FIELD_TABLE();

    GvMaterial();
    ~GvMaterial() override;

    // Material flags.
    static constexpr int32_t kUnlit = 0x01;
    static constexpr int32_t kTransparent = 0x02;
    static constexpr int32_t kWhiteForTexture = 0x04;
    static constexpr int32_t kInvisible = GvAppearanceApply::kInvisible;
    static constexpr int32_t kForcedColour = 0x20;
    // Texture flags read here.
    static constexpr int32_t kTextureBlends = 0x02;
    static constexpr int32_t kTextureNoSpecular = 0x200;

    // Colour only: the diffuse colour with opacity 1 - transparency; invisible (nothing set) when clear.
    virtual int32_t apply(GRenderState& renderState, int32_t marks);
    // Puts the material on the traversal's render state; answers flags with the material flags added.
    virtual int32_t apply(GglRenderTraversal& traversal, int32_t flags, int32_t textureFlags);

    // Every emissive component 0.99 or more, or diffuse and specular both exactly black; cached.
    bool isSelfLit();
    // False when not transparent; otherwise adds kTransparent (and kInvisible at 0.999 or more) to flags.
    bool testTransparency(uint32_t& flags) const;

    int32_t fieldChanged(GvField* field) override;
    int32_t setChanged() override;
    bool markDefaultFields() override;

    // Whether the device material must be built again at the next application.
    bool needsRebuild() const { return changed_ != 0; }

    GvSFFloat ambientIntensity;
    GvSFColor diffuseColor;
    GvSFColor specularColor;
    GvSFColor emissiveColor;
    GvSFFloat shininess;
    GvSFFloat transparency;

private:
    static constexpr uint8_t kSelfLitUnknown = 0x80;

    uint8_t selfLit_ = kSelfLitUnknown;
    uint8_t changed_ = 1;
    GMaterialHandle device_;
};
