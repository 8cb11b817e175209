#pragma once

// The Appearance node: names the material, texture, texture transform and line styling of the shape it
// belongs to. Rendering it only makes it the traversal's current appearance; the geometry has it applied
// once before its first primitive. Wrong node types in its fields are looked at on the first application
// after a change: the field is emptied and the problem reported once.

#include <cstdint>
#include <memory>

#include "base/GString.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"

class GvAppearanceShaderState;
class GvMaterial;

class GvAppearance : public GvAppearanceNode, public GvAppearanceApply {
    RT_DECLARE_TYPE(GvAppearance);
    GV_DECLARE_FIELD_TABLE();

    // Appearance flags.
    static constexpr uint32_t kMaterialApplied = 0x01;
    static constexpr uint32_t kTextureApplied = 0x02;
    static constexpr uint32_t kMultiTextureApplied = 0x04;
    static constexpr uint32_t kTextureMatrixSet = 0x08;
    static constexpr uint32_t kShaderApplied = 0x10;
    static constexpr uint32_t kLinePropertiesApplied = 0x20;
    static constexpr uint32_t kTextureLoaded = 0x100;

    GvAppearance();
    ~GvAppearance() override;

    // The application: the first shader that runs on the render state, material transparency, texture
    // (loaded on first use), texture transform, material and line properties; the shader's answer (0
    // without one), or -1 when a field held a node of the wrong type.
    int32_t apply(GTraversal& traversal) override;
    // The material flags; after an error 0, so that the shape draws with the state that is current.
    int32_t applyAppearance(GglRenderTraversal& traversal) override;

    // A material, texture, texture transform or line properties node goes to its field, a shader node is
    // appended to shaders; anything else goes to the base (metadata).
    bool addChild(GvNode* child) override;
    // A path entry for the node, then the nodes of its fields, each recorded with its field and index.
    int32_t doPath(GTraversal& traversal) override;
    bool markDefaultFields() override;
    // Importers name a texture by its role: "DIFFUSE" on an empty texture field stores the texture
    // directly; other roles, and a second texture, go into a multi-texture (made here when the field holds
    // none, with a texture it held as "DIFFUSE"). False only without a role.
    bool setTextureForRole(const wchar_t* role, GvNode* textureNode);
    int32_t fieldChanged(GvField* field) override;
    int32_t setChanged() override;
    int32_t childChanged(GvNode* child) override;

    // The appearance flags of the last application.
    uint32_t appearanceFlags() const { return appearanceFlags_; }

    GvSFNode material;
    GvSFNode texture;
    GvSFNode textureTransform;
    GvSFNode fillProperties;
    GvSFNode lineProperties;
    GvMFNode shaders;

private:
    static constexpr uint16_t kChangedSinceApplied = 0x00ff;
    static constexpr uint16_t kValidateTypes = 0xff00;

    int32_t applyTo(GglRenderTraversal& traversal);
    // Empties the field and reports the message through this node's browser; -1.
    int32_t refuse(GvSFNode& field, const wchar_t* message);
    // Before a shader takes over: texture units and alpha test off, the current attributes and their
    // flags forgotten.
    static void forgetAttributeState(GglRenderTraversal& traversal);
    // In effect mode: the pass effect's technique for what this appearance applied.
    static void selectEffectVariant(GglRenderTraversal& traversal, uint32_t appearanceFlags, uint32_t materialFlags,
                                    uint32_t textureFlags);

    uint16_t state_ = kValidateTypes;
    uint32_t appearanceFlags_ = 0;
    // What the shader that took over keeps (the program of a vertex and a fragment node); made at its
    // first application.
    std::unique_ptr<GvAppearanceShaderState> shaderState_;
};
